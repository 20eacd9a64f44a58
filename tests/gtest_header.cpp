// The translation unit that GoogleTest's precompiled header is made in (tests/CMakeLists.txt).
