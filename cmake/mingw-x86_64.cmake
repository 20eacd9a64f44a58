# 64-bit Windows (package g++-mingw-w64-x86-64): the same C library's rand and text mode as 32-bit
# Windows, for machines whose Wine can run only 64-bit programs.
set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
