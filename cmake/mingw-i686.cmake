# 32-bit Windows, the program's own platform (package g++-mingw-w64-i686).
set(mingw_triplet i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
