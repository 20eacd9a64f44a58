# 64-bit Arm Linux, cross-built with Debian's toolchain (package g++-aarch64-linux-gnu). Its C and
# C++ libraries are the toolchain's own; OpenSSL's comes from Debian's multiarch package of the
# target (libssl-dev:arm64), which lies beside the build machine's, in /usr/lib/aarch64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers are looked for in the toolchain's folder and, through the library
# architecture above, in the multiarch folders of /usr; programs (gzip, mandoc) are the build
# machine's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# FindOpenSSL asks pkg-config first, and the build machine's would name its own libcrypto, whose
# folder find_library then prefers: pkg-config reads the target's files alone.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
