# Read by cpack before it packs: dates every file in the packages by SOURCE_DATE_EPOCH, which CPack
# honours, so two package runs of one commit give the same bytes. Unless the caller sets it, it is
# the date of the commit the build was configured at.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_STATEGRAPH_SOURCE_DATE_EPOCH}")
endif()
