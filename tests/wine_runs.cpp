/*
 * Composes shell command lines that run a build's programs under Wine, and tries such commands to
 * learn whether this machine can. Settings travel as assignments within each command, so the
 * calling process's own environment stays unchanged.
 */
#include "wine_runs.h"

#include "program_runs.h"

namespace fs = std::filesystem;

fs::path build_dir(const windows_build &build)
{
    return fs::path(STATEGRAPH_SOURCE_DIR) / "build" / build.preset;
}

fs::path wine_prefix(const windows_build &build)
{
    return build_dir(build) / "wine-prefix";
}

// No debugger to wait for when a background program crashes under emulation, and the preload
// library, which costs nothing where it is not needed (and makes creating a prefix quicker where
// qemu is registered).
std::string wine_environment(const windows_build &build)
{
    // Disabling mscoree and mshtml keeps a new prefix from offering to install Mono and Gecko. The
    // trailing space lets callers append a command directly.
    std::string environment = "WINEDEBUG=-all WINEDLLOVERRIDES='winedbg.exe=d;mscoree,mshtml=' WINEPREFIX=" +
                              shell_quoted(wine_prefix(build).string()) + " ";
    // $LIB is quoted so that the dynamic loader expands it, not the shell.
    if (*WINE_PRELOAD_DIR != '\0')
        environment +=
            "LD_PRELOAD=" + shell_quoted(std::string(WINE_PRELOAD_DIR) + "/$LIB/wine_preload.so") + " ";
    return environment;
}

std::string under_wine(const windows_build &build, const std::string &program, const std::string &arguments)
{
    // The arguments go in unquoted, so one string can hold several words; callers quote what needs
    // it.
    return wine_environment(build) + shell_quoted(build.wine) + " " +
           shell_quoted((build_dir(build) / program).string()) + " " + arguments;
}

std::string why_wine_cannot_run(const windows_build &build)
{
    // Tried before Wine, so that a missing 32-bit loader gets its own explanation.
    if (std::string(build.preset) == "win32" && run("/lib/ld-linux.so.2 --help").status != 0)
        return "this machine runs no 32-bit x86 code, natively or through a registered emulator "
               "(tools/setup --all, as root, registers qemu-i386 where binfmt_misc allows it)";
    if (run(wine_environment(build) + shell_quoted(build.wine) + " --version").status != 0)
        return std::string(build.wine) + " cannot run on this machine (tools/setup --all)";
    return "";
}

void stop_wine_server(const windows_build &build)
{
    // Assignments cover one command only, hence the repetition; -w waits for the server that -k
    // ends.
    if (fs::exists(wine_prefix(build)))
        run(wine_environment(build) + "wineserver -k; " + wine_environment(build) + "wineserver -w");
}
