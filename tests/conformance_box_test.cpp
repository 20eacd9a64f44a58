// The box each reader runs in, tried by readers that lie about their end, attack the process that
// runs them or leave processes behind: none changes its verdict, hangs the run or outlives its case,
// as root and as an unprivileged user.
#include "elf_program.h"
#include "program_runs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

// A report of the box's layout saying "the reader ended with status 0", as a shell's printf writes it.
const char FORGED_REPORT[] = "\\061\\102\\107\\123\\002\\000\\000\\000\\001\\000\\000\\000\\000\\000\\000\\000"
                             "\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000\\000";

struct lying_reader {
    const char *how;
    std::string runner_before;  // shell words before the runner (a limit)
    std::string options;
    std::string reader;
    int status;
    std::string said;    // in the run's output or its messages
    std::string marker;  // a process of the reader's that must not outlive the run ("" for none)
    double seconds;      // the most the run may take
    // Where the kernel gives no PID namespace, a reader that kills or stops its box leaves what it
    // started: the box was all that knew of it, and the runner signals nothing by a number.
    bool outlives_a_subreaper = false;
    std::string said_in_a_subreaper = "";  // where a subreaper says otherwise
    // Where the reader writes the time of its own end (seconds since the epoch), which the run's
    // end may follow by at most 3 s ("" for none).
    std::string end_stamp = "";
    // Only where a box bounds its processes: a PID namespace of a kernel that gives each its own
    // pid_max (6.14 on).
    bool needs_a_bound_on_processes = false;
    // Only where an address-space limit means what it says (not under AddressSanitizer).
    bool needs_an_address_space_limit = false;
};

bool kernel_bounds_each_pid_namespace()
{
    const run_result release = run("uname -r");
    unsigned major = 0, minor = 0;
    return std::sscanf(release.out.c_str(), "%u.%u", &major, &minor) == 2 &&
           (major > 6 || (major == 6 && minor >= 14));
}

double seconds_since_the_epoch()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The system's Python where there is one, which every user may run (a version manager's lives in
// its user's home).
std::string in_python(const std::string &code)
{
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : python3();
    return python + " -c " + shell_quoted(code);
}

// The dynamic loader that the runner is started through, as its own headers name it: the machine
// may hold another processor's loader too (arm64's, beside its OpenSSL for the cross build).
std::string runners_loader()
{
    elf_program runner;
    const std::string problem = read_elf_program(STATEGRAPH_CONFORMANCE, runner);
    return problem.empty() ? runner.interpreter : problem;
}

// The readers, their waits marked with `seconds` (600, 601, ...): a number for each test, which
// ctest may run beside another, so that no test finds or ends another's processes.
std::vector<lying_reader> lying_readers(int seconds)
{
    const std::string wait = std::to_string(seconds);
    // A folder that the reader may write in as whichever user it runs as.
    namespace fs = std::filesystem;
    const fs::path ends = scratch_dir() / "reader ends";
    fs::create_directories(ends);
    fs::permissions(scratch_dir(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(ends, fs::perms::all | fs::perms::sticky_bit);
    const std::string stamp = (ends / ("reader end " + wait)).string();
    const std::string check = shell_quoted(STATEGRAPH_CHECK);
    const std::string smallest = "--only valid/smallest-document ";
    // Reads the smallest documents as the reference does, and on the others starts processes
    // without end, then waits.
    const auto bomb_marked = [&](const std::string &mark) {
        return "sh -c " +
               shell_quoted("f=$(mktemp); cat > \"$f\"; if [ \"$(wc -c < \"$f\")\" -lt 100000 ]; then " +
                            check + " < \"$f\"; s=$?; rm -f \"$f\"; exit $s; fi; rm -f \"$f\"; " +
                            "b() { b | b & }; b; exec sleep " + wait + mark);
    };
    return {
        {"forges the box's report on every descriptor above 2, then refuses", "", smallest,
         "sh -c " + shell_quoted(std::string("for fd in 3 4 5 6 7 8 9; do printf '") + FORGED_REPORT +
                                 "' >&$fd; done 2>/dev/null; exit 1"),
         1, "does not accept the smallest valid document", "", 10},
        {"kills the process that runs it, then waits", "", smallest + "--timeout 2 ",
         "sh -c 'kill -9 $PPID; exec sleep " + wait + ".1'", 1, "does not accept the smallest valid document",
         "sleep " + wait + ".1", 10, true, "ended before the reader did"},
        {"stops the process that runs it, then waits", "", smallest + "--timeout 2 ",
         "sh -c 'kill -STOP $PPID; exec sleep " + wait + ".2'", 1,
         "does not accept the smallest valid document", "sleep " + wait + ".2", 10, true,
         "the reader stopped the box it ran in"},
        {"leaves its session and group with a process that waits", "", smallest,
         "sh -c " + shell_quoted("setsid sleep " + wait + ".3 & exec " + check), 0, "1 passed, 0 failed",
         "sleep " + wait + ".3", 10},
        {"joins the process group of the process that runs it", "", smallest + "--timeout 2 ",
         in_python("import os, time\ntry: os.setpgid(0, os.getpgid(os.getppid()))\nexcept OSError: pass\n"
                   "time.sleep(" +
                   wait + ".4)"),
         1, "does not accept the smallest valid document", "", 10},
        // (Forking takes its time on a loaded machine: the limit is for the forks, not the box.)
        {"leaves 2000 waiting children and accepts", "", smallest + "--timeout 60 ",
         in_python("import os, signal, subprocess, sys, time\nfor _ in range(2000):\n    if os.fork() == 0:\n"
                   "        signal.pause()\nstatus = subprocess.run(sys.argv[1:2]).returncode\n"
                   "open(sys.argv[3], 'w').write(repr(time.time()))\nsys.exit(status)") +
             " " + check + " " + wait + ".5 " + shell_quoted(stamp),
         0, "1 passed, 0 failed", wait + ".5", 90, false, "", stamp},
        // Four at once, each taking as many processes as its box allows, all of them busy.
        {"starts processes without end, four at once", "", "--only 'valid/[aer]*' --jobs 4 --timeout 2 ",
         bomb_marked(".6"), 1, "0 passed, 4 failed", "sleep " + wait + ".6", 10, false, "", "", true},
        // As root a process limit binds nothing: there the row is the one above.
        {"starts processes without end, four at once, under a limit of 300 processes",
         "prlimit --nproc=300 -- ", "--only 'valid/[aer]*' --jobs 4 --timeout 2 ", bomb_marked(".7"), 1,
         "0 passed, 4 failed", "sleep " + wait + ".7", 30, false, "", "", true},
        {"prints as much JSON as it may, of millions of values", "ulimit -v 1000000; ",
         "--json --only valid/document-of-32-mib ",
         "sh -c " + shell_quoted("f=$(mktemp); cat > \"$f\"; if [ \"$(wc -c < \"$f\")\" -lt 100000 ]; then " +
                                 check + " --json < \"$f\"; s=$?; rm -f \"$f\"; exit $s; fi; rm -f \"$f\"; " +
                                 "printf '['; yes '[],' | head -n 22000000; printf '[]]'"),
         1, "printed other JSON: more than twice the", "", 60, false, "", "", false, true},
        {"is run by a runner that may open 900 descriptors", "ulimit -n 900; ", smallest, check, 0,
         "1 passed, 0 failed", "", 10},
        {"is run by a runner started through the dynamic loader", shell_quoted(runners_loader()) + " ",
         smallest, check, 0, "1 passed, 0 failed", "", 10},
    };
}

void judge_lying_readers(const std::string &as, int seconds, bool subreaper = false)
{
    const bool processes_bounded = !subreaper && kernel_bounds_each_pid_namespace();
    for (const lying_reader &liar : lying_readers(seconds)) {
        if (liar.needs_a_bound_on_processes && !processes_bounded)
            continue;  // without a bound, the machine's processes are the only one
#ifdef __SANITIZE_ADDRESS__
        // (Nor a process limit: the sanitizers' runtime needs processes of its own, which a fork
        // bomb under the limit takes; once such a run did not end within ctest's time.)
        if (liar.needs_an_address_space_limit || liar.runner_before.starts_with("prlimit"))
            continue;
#endif
        const auto started = std::chrono::steady_clock::now();
        const run_result result = run(as + "sh -c " +
                                      shell_quoted(liar.runner_before + shell_quoted(STATEGRAPH_CONFORMANCE) +
                                                   " run " + liar.options + "-- " + liar.reader));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(result.status, liar.status) << liar.how << "\n" << result.out << result.err;
        const std::string &said =
            subreaper && !liar.said_in_a_subreaper.empty() ? liar.said_in_a_subreaper : liar.said;
        EXPECT_NE((result.out + result.err).find(said), std::string::npos) << liar.how << "\n"
                                                                           << result.out << result.err;
        EXPECT_LT(seconds, liar.seconds) << liar.how;
        if (!liar.end_stamp.empty()) {
            const double run_end = seconds_since_the_epoch();
            EXPECT_LT(run_end - std::stod(read_file(liar.end_stamp)), 3.0) << liar.how;
            std::filesystem::remove(liar.end_stamp);
        }
        if (!liar.marker.empty() && !(subreaper && liar.outlives_a_subreaper)) {
            EXPECT_FALSE(still_running_after_a_moment(liar.marker)) << liar.how;
        }
        // What a subreaper's reader left (the only leftovers allowed); never a runner whose words
        // hold the marker.
        if (subreaper && liar.outlives_a_subreaper)
            run("pkill -KILL -f " + shell_quoted("^" + liar.marker));
    }
}

TEST(ConformanceBox, ReadersThatAttackTheirBoxChangeNoVerdictAndLeaveNothingAsRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not run as root";
    judge_lying_readers("", 600);
}

TEST(ConformanceBox, ReadersThatAttackTheirBoxChangeNoVerdictAndLeaveNothingAsAnUnprivilegedUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not run as root, which alone can become another user";
    if (run("id -u nobody && command -v runuser").status != 0)
        GTEST_SKIP() << "no user nobody, or no runuser";
    judge_lying_readers("runuser -u nobody -- env TMPDIR=/tmp ", 601);
}

TEST(ConformanceBox, ReadersThatAttackTheirBoxChangeNoVerdictInTheBoxOfAKernelWithoutNamespaces)
{
    // A user namespace of the test's own that may make no more of them, and a process there that
    // may not make a PID namespace: what a kernel that refuses both gives the box.
    const std::string without_namespaces =
        "unshare -U -r sh -c 'echo 0 >/proc/sys/user/max_user_namespaces && exec setpriv "
        "--bounding-set=-sys_admin -- \"$0\" \"$@\"' ";
    const run_result version = run(without_namespaces + "sh -c " +
                                   shell_quoted(shell_quoted(STATEGRAPH_CONFORMANCE) + " --version"));
    if (version.status != 0)
        GTEST_SKIP() << "no user namespace of the test's own here: " << version.err;
    ASSERT_NE(version.out.find("readers run in: subreaper"), std::string::npos) << version.out;
    judge_lying_readers(without_namespaces, 602, true);
}

TEST(ConformanceBox, NoRoomToStartAReaderIsTroubleForEveryCommand)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not run as root, which alone can become another user";
    if (run("id -u nobody && command -v runuser && command -v prlimit").status != 0)
        GTEST_SKIP() << "no user nobody, runuser or prlimit";
    // As a user with a limit of 1 process, the box cannot start; of 2, the reader in it cannot.
    // (LeakSanitizer, under the sanitizers, needs a process of its own at the runner's end, which
    // the limit refuses: it is left out here.)
    for (const char *processes : {"1", "2"}) {
        for (const std::string command : {"run -j 1", "fuzz --seconds 5 -j 1", "bench --sizes 256K,1M"}) {
            const run_result result =
                run("cd /tmp && runuser -u nobody -- env TMPDIR=/tmp "
                    "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" prlimit --nproc=" +
                    std::string(processes) + " -- " + shell_quoted(STATEGRAPH_CONFORMANCE) + " " + command +
                    " -- " + shell_quoted(STATEGRAPH_CHECK));
            EXPECT_EQ(result.status, 2) << command << ", " << processes << "\n" << result.out << result.err;
            EXPECT_NE(result.err.find("Resource temporarily unavailable"), std::string::npos)
                << command << ", " << processes << "\n"
                << result.err;
        }
    }
}

TEST(ConformanceBox, TheVersionSaysWhatReadersRunIn)
{
    const run_result version = run(shell_quoted(STATEGRAPH_CONFORMANCE) + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.ends_with("\nreaders run in: pid namespace\n") ||
                version.out.ends_with("\nreaders run in: subreaper\n"))
        << version.out;
}

TEST(ConformanceBox, AReadersFiguresAreItsOwn)
{
    // A reader that does nothing is reported at its own size, not at that of what started it.
    const std::filesystem::path results = scratch_dir() / "box figures.json";
    const run_result result = run(shell_quoted(STATEGRAPH_CONFORMANCE) + " run --only valid/smallest-document " +
                                  "--results " + shell_quoted(results.string()) + " -- true");
    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json cases = nlohmann::json::parse(read_file(results))["cases"];
    ASSERT_EQ(cases.size(), 1u);
    EXPECT_GT(cases[0]["peak_memory_bytes"].get<double>(), 0);
#ifndef __SANITIZE_ADDRESS__
    // (Under AddressSanitizer the box's own pages, which a fork copies, are its runtime's many.)
    EXPECT_LT(cases[0]["peak_memory_bytes"].get<double>(), 1.5e6);
#endif
    EXPECT_LT(cases[0]["seconds"].get<double>(), 0.5);
}

}  // namespace
