# Run by CPack after each package is made. When STATEGRAPH_PACKAGES_DIRECTORY names a folder (the
# package presets do), the package is copied there: CPack stages in the folder it writes to, so the
# presets have it write into the build tree and the named folder holds the packages alone.
if(STATEGRAPH_PACKAGES_DIRECTORY)
  file(MAKE_DIRECTORY "${STATEGRAPH_PACKAGES_DIRECTORY}")
  file(COPY ${CPACK_PACKAGE_FILES} DESTINATION "${STATEGRAPH_PACKAGES_DIRECTORY}")
endif()
