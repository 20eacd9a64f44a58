# Installs a program stripped as Debian strips its packages' programs: no symbols, and none of the
# compiler's comments and notes.
function(install_program target)
  install(TARGETS ${target})
  if(WIN32 OR NOT CMAKE_STRIP)
    return()
  endif()
  install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                        --strip-unneeded \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
                                COMMAND_ERROR_IS_FATAL ANY)")
endfunction()
