// wine_servers start|stop: ctest's setup and cleanup around the Windows tests. Each test process
// would otherwise start Wine's server and its services anew for every program (some seconds under
// emulation) and stop them when it ends, so that no two tests could share a prefix. `start` makes
// each build's prefix and keeps a program running in it, which keeps the server and its services
// up for every test; `stop` ends every Wine process of both prefixes.
#include "program_runs.h"
#include "wine_runs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The keeper's bound: past it, should ctest itself have been stopped before its cleanup, the keeper
// ends, and with it the server and services it held up. Longer than any run of the Windows tests.
constexpr int KEEPER_SECONDS = 1800;

// Starts the checker under Wine, detached from this process, its standard input a pipe that it holds
// the writing end of itself: it waits there until its prefix's server ends it, or its bound.
bool start_keeper(const windows_build &build)
{
    const std::string command =
        "exec timeout " + std::to_string(KEEPER_SECONDS) + " env " + under_wine(build, "stategraph-check.exe");
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        int never_written[2];
        const int quiet = open("/dev/null", O_WRONLY);
        if (setsid() < 0 || pipe(never_written) != 0 || quiet < 0 || dup2(never_written[0], 0) < 0 ||
            dup2(quiet, 1) < 0 || dup2(quiet, 2) < 0)
            _exit(127);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return true;
}

int start()
{
    for (const windows_build &build : WINDOWS_BUILDS) {
        if (!std::filesystem::exists(build_dir(build) / "stategraph-check.exe")) {
            std::printf("%s: no build, nothing to start\n", build.preset);
            continue;
        }
        if (const std::string why = why_wine_cannot_run(build); !why.empty()) {
            std::printf("%s: %s\n", build.preset, why.c_str());
            continue;
        }
        // The first program in a new prefix makes it, which takes the longest: done here, once.
        const run_result first = run(under_wine(build, "stategraph-check.exe", "--version"));
        if (first.status != 0) {
            std::fprintf(stderr, "%s: the checker did not run under Wine (exit %d): %s\n", build.preset,
                         first.status, first.err.c_str());
            return 1;
        }
        if (!start_keeper(build)) {
            std::fprintf(stderr, "%s: cannot start a process: %s\n", build.preset, std::strerror(errno));
            return 1;
        }
        std::printf("%s: Wine's server and services kept running in %s\n", build.preset,
                    wine_prefix(build).c_str());
    }
    return 0;
}

int stop()
{
    for (const windows_build &build : WINDOWS_BUILDS)
        stop_wine_server(build);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "start") == 0)
        return start();
    if (argc == 2 && std::strcmp(argv[1], "stop") == 0)
        return stop();
    std::fprintf(stderr, "usage: wine_servers start|stop\n");
    return 2;
}
