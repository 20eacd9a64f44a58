// The platform the runner was built for, as a results file names it: "linux x86_64",
// "windows x86" and so on.
#pragma once

inline const char *platform_name()
{
#if defined(_WIN32)
#define STATEGRAPH_SYSTEM "windows"
#elif defined(__linux__)
#define STATEGRAPH_SYSTEM "linux"
#elif defined(__APPLE__)
#define STATEGRAPH_SYSTEM "macos"
#else
#define STATEGRAPH_SYSTEM "posix"
#endif
#if defined(__x86_64__) || defined(_M_X64)
    return STATEGRAPH_SYSTEM " x86_64";
#elif defined(__i386__) || defined(_M_IX86)
    return STATEGRAPH_SYSTEM " x86";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return STATEGRAPH_SYSTEM " aarch64";
#else
    return STATEGRAPH_SYSTEM;
#endif
#undef STATEGRAPH_SYSTEM
}
