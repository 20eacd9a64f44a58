// Running the Windows builds (the win32 and win64 presets) under Wine: which builds there are, the
// prefix and environment each runs in, and whether this machine can run it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct windows_build {
    const char *preset;
    const char *wine;       // the loader for programs of this width
    std::uint16_t machine;  // the PE header's machine field
};

inline constexpr windows_build WINDOWS_BUILDS[] = {
    {"win32", "/usr/lib/wine/wine", 0x014C},    // Intel 386
    {"win64", "/usr/lib/wine/wine64", 0x8664},  // x86-64
};

std::filesystem::path build_dir(const windows_build &build);
std::filesystem::path wine_prefix(const windows_build &build);

// What every Wine command of the tests runs with, as words for a shell command line.
std::string wine_environment(const windows_build &build);

// A command line that runs one of the build's programs under Wine, in a prefix of the build's own.
std::string under_wine(const windows_build &build, const std::string &program, const std::string &arguments = "");

// Why this machine cannot run the build's Wine, or "".
std::string why_wine_cannot_run(const windows_build &build);

// Ends every Wine process of the build's prefix, its server included, and waits for them.
void stop_wine_server(const windows_build &build);

// Set (to anything) in the environment of tests that ctest runs between its starting and stopping
// of the Wine servers (wine_servers start and stop): they then leave the servers running.
inline constexpr char WINE_SERVERS_KEPT[] = "STATEGRAPH_WINE_SERVERS_KEPT";
