// The arm64 preset's programs (build/arm64): statically linked 64-bit Arm programs, run here under
// qemu-aarch64 where the kernel runs no Arm code (tools/setup --all registers it in binfmt_misc, so
// that what the runner starts, its box and an Arm reader, runs under it too). They must print and
// judge what this build's programs do: both draw from glibc's rand, and plain char, unsigned on Arm
// and signed on x86-64, may show in no output. Skipped where the build or the emulator is missing.
#include "elf_program.h"
#include "program_runs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path ARM64_BUILD = fs::path(STATEGRAPH_SOURCE_DIR) / "build" / "arm64";
constexpr const char *PROGRAMS[] = {"stategraph", "stategraph-check", "stategraph-conformance",
                                    "stategraph-scale", "stategraph-box"};
constexpr std::uint16_t AARCH64 = 183;  // EM_AARCH64

// One of the build's programs, as a shell word.
std::string arm(const char *program)
{
    return shell_quoted((ARM64_BUILD / program).string());
}

class Arm64Build : public testing::Test {
  protected:
    void SetUp() override
    {
        for (const char *program : PROGRAMS)
            if (!fs::exists(ARM64_BUILD / program))
                GTEST_SKIP() << "no " << program
                             << " in build/arm64 (tools/setup --all; cmake --workflow --preset arm64)";
    }

    // Why this machine cannot run the build's programs, or "".
    static std::string why_arm_cannot_run()
    {
        if (!run(arm("stategraph-box") + " --version").out.starts_with("stategraph-box "))
            return "this machine runs no 64-bit Arm code, natively or through a registered emulator "
                   "(tools/setup --all, as root, registers qemu-aarch64 where binfmt_misc allows it)";
        return "";
    }

    static bool default_table() { return not_the_default_table(run(arm("chain-inspect")).out).empty(); }
};

TEST_F(Arm64Build, EveryProgramIsAStaticallyLinkedArmProgram)
{
    for (const char *name : PROGRAMS) {
        SCOPED_TRACE(name);
        elf_program program;
        ASSERT_EQ(read_elf_program(ARM64_BUILD / name, program), "");
        EXPECT_EQ(program.machine, AARCH64);
        EXPECT_TRUE(is_fully_static(program)) << "type " << program.type << ", interpreter '"
                                              << program.interpreter << "', dynamic " << program.dynamic;
    }
}

TEST_F(Arm64Build, MakesItsTableWithTheBuildMachinesChainBuildForGlibc)
{
    const fs::path chain_build = ARM64_BUILD / "build-machine" / "chain-build";
    elf_program build_machines, chain_builds;
    ASSERT_EQ(read_elf_program(STATEGRAPH, build_machines), "");
    ASSERT_EQ(read_elf_program(chain_build, chain_builds), "")
        << "the cross build did not make the build machine's chain-build";
    EXPECT_EQ(chain_builds.machine, build_machines.machine);
    const fs::path table = ARM64_BUILD / "chain/table/data/chain_table_data.S";
    EXPECT_NE(read_file(table).find(" * regenerate: chain-build --order 8 --number-for glibc "),
              std::string::npos);
    EXPECT_GE(fs::last_write_time(table), fs::last_write_time(chain_build));
}

TEST_F(Arm64Build, PrintsTheDocumentOfThisBuild)
{
    if (const std::string why = why_arm_cannot_run(); !why.empty())
        GTEST_SKIP() << why;
    const run_result document = run(arm("stategraph"));
    ASSERT_EQ(document.status, 0) << document.err;
    EXPECT_EQ(document.err, "");
    EXPECT_TRUE(document.out == run(shell_quoted(STATEGRAPH)).out)
        << "not the bytes of this build's document";
    EXPECT_TRUE(run(arm("stategraph") + " --help '%s%n' 7").out == document.out);
    if (default_table()) {
        EXPECT_EQ(sha256_of(document.out), GLIBC_DOCUMENT_SHA256);
    }
}

// Every case of the suite as both suites write it, read by both checkers: the same bytes, the same
// figures, reports and JSON, the same statuses.
TEST_F(Arm64Build, WritesAndReadsEveryCaseAsThisBuildDoes)
{
    if (const std::string why = why_arm_cannot_run(); !why.empty())
        GTEST_SKIP() << why;
    const fs::path here = scratch_dir() / "cases written here";
    const fs::path written = scratch_dir() / "cases written on arm64";
    ASSERT_EQ(run(shell_quoted(STATEGRAPH_CONFORMANCE) + " write " + shell_quoted(here.string())).status, 0);
    const run_result write = run(arm("stategraph-conformance") + " write " + shell_quoted(written.string()));
    ASSERT_EQ(write.status, 0) << write.err;
    const run_result differences =
        run("diff -r " + shell_quoted(here.string()) + " " + shell_quoted(written.string()));
    EXPECT_EQ(differences.status, 0) << differences.out.substr(0, 2000);
    EXPECT_EQ(run(arm("stategraph-conformance") + " list").out,
              run(shell_quoted(STATEGRAPH_CONFORMANCE) + " list").out);
    fs::remove_all(written);

    std::vector<fs::path> documents;
    for (const char *kind : {"valid", "invalid"})
        for (const fs::directory_entry &entry : fs::directory_iterator(here / kind))
            if (entry.path().extension() == ".txt")
                documents.push_back(entry.path());
    EXPECT_GT(documents.size(), 100u);
    const fs::path own = scratch_dir() / "document.txt";
    run(shell_quoted(STATEGRAPH) + " > " + shell_quoted(own.string()));
    documents.push_back(own);
    EXPECT_TRUE(run(arm("stategraph-check") + " --dot " + shell_quoted(own.string())).out ==
                run(shell_quoted(STATEGRAPH_CHECK) + " --dot " + shell_quoted(own.string())).out);
    for (const fs::path &document : documents) {
        for (const char *mode : {"", "--json "}) {
            SCOPED_TRACE(mode + document.filename().string());
            const std::string arguments = std::string(mode) + shell_quoted(document.string());
            const run_result armed = run(arm("stategraph-check") + " " + arguments);
            const run_result native = run(shell_quoted(STATEGRAPH_CHECK) + " " + arguments);
            EXPECT_EQ(armed.status, native.status);
            EXPECT_TRUE(armed.out == native.out) << armed.out.substr(0, 500) << "\n"
                                                 << native.out.substr(0, 500);
            EXPECT_EQ(armed.err, native.err);
        }
    }
}

TEST_F(Arm64Build, ScaleWritesTheBytesPinnedOnEveryPlatform)
{
    if (const std::string why = why_arm_cannot_run(); !why.empty())
        GTEST_SKIP() << why;
    if (!default_table())
        GTEST_SKIP() << "the arm64 build carries another table than the default one";
    for (const pinned_scale_document &pinned : PINNED_SCALE_DOCUMENTS) {
        const run_result written = run(arm("stategraph-scale") + " " + pinned.arguments);
        EXPECT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(sha256_of(written.out), pinned.sha256) << pinned.arguments;
    }
}

// The Arm runner, its box and the Arm checker, all under emulation.
TEST_F(Arm64Build, ConformanceSuitePassesTheArmCheckerWithTheSummaryOfThisBuild)
{
    if (const std::string why = why_arm_cannot_run(); !why.empty())
        GTEST_SKIP() << why;
    const run_result here =
        run(shell_quoted(STATEGRAPH_CONFORMANCE) + " run -- " + shell_quoted(STATEGRAPH_CHECK));
    ASSERT_EQ(here.status, 0) << here.out << here.err;
    const run_result armed = run(arm("stategraph-conformance") + " run -- " + arm("stategraph-check"));
    EXPECT_EQ(armed.status, 0) << armed.out << armed.err;
    EXPECT_EQ(without_run_figures(armed.out), without_run_figures(here.out));
    // The runner's own reading of JSON and of the line a refusal names.
    const run_result json =
        run(arm("stategraph-conformance") + " run --json --lines -- " + arm("stategraph-check") + " --json");
    EXPECT_EQ(json.status, 0) << json.out << json.err;
    EXPECT_NE(json.out.find(" passed, 0 failed\n"), std::string::npos) << json.out;
}

// The box under qemu-user: qemu refuses to fork into new namespaces and refuses PR_SET_CHILD_SUBREAPER,
// and its own thread makes every emulated process refuse unshare(CLONE_NEWUSER). As root the box is
// a PID namespace all the same (unshare(CLONE_NEWPID) passes through); as another user it is the
// reader's process group alone, and says so. Either way each verdict stands, and what the reader
// leaves in its box ends with it.
struct leaving_reader {
    const char *how;
    std::string options;
    std::string reader;
    int status;
    const char *said;
    const char
        *said_without_a_namespace;  // where a box that is no namespace says otherwise ("" for the same)
    std::string marker;             // its process that must not outlive the run, where the box reaches it
    bool escapes_its_group;         // it leaves the reader's group: only a namespace or a subreaper reach it
    bool outlives_a_killed_box;     // what it starts once it killed its box: only a namespace ends it
};

std::vector<leaving_reader> leaving_readers(const std::string &wait)
{
    const std::string check = arm("stategraph-check");
    const std::string smallest = "--only valid/smallest-document ";
    return {
        {"leaves a waiting child in its group and accepts", smallest,
         "sh -c " + shell_quoted("sleep " + wait + ".1 & exec " + check), 0, "1 passed, 0 failed", "",
         "sleep " + wait + ".1", false, false},
        {"leaves its session and group with a waiting process and accepts", smallest,
         "sh -c " + shell_quoted("setsid sleep " + wait + ".2 & exec " + check), 0, "1 passed, 0 failed", "",
         "sleep " + wait + ".2", true, false},
        {"kills the process that runs it, then waits", smallest + "--timeout 2 ",
         "sh -c " + shell_quoted("kill -9 $PPID; exec sleep " + wait + ".3"), 1,
         "does not accept the smallest valid document", "ended before the reader did", "sleep " + wait + ".3",
         false, true},
        // It reads the smallest document as the reference does, so the run goes on to its case; the
        // limit holds for that first run too, which emulation slows.
        {"hangs past the time limit with a child", "--only valid/document-of-32-mib --timeout 5 ",
         "sh -c " + shell_quoted("f=$(mktemp); cat > \"$f\"; if [ \"$(wc -c < \"$f\")\" -lt 100000 ]; then " +
                                 check + " < \"$f\"; s=$?; rm -f \"$f\"; exit $s; fi; rm -f \"$f\"; sleep " +
                                 wait + ".4 & exec sleep " + wait + ".5"),
         1, "got a crash: no end within 5 s (killed)", "", "sleep " + wait + ".4", false, false},
    };
}

void judge_leaving_readers(const std::string &as, const std::string &wait)
{
    const run_result version = run(as + arm("stategraph-conformance") + " --version");
    const std::string box = version.out.substr(version.out.rfind(": ") + 2);
    ASSERT_TRUE(box == "pid namespace\n" || box == "subreaper\n" || box == "process group\n") << version.out;
    for (const leaving_reader &reader : leaving_readers(wait)) {
        SCOPED_TRACE(reader.how);
        const run_result result =
            run(as + arm("stategraph-conformance") + " run " + reader.options + "-- " + reader.reader);
        EXPECT_EQ(result.status, reader.status) << result.out << result.err;
        const std::string said = box != "pid namespace\n" && *reader.said_without_a_namespace != '\0'
                                     ? reader.said_without_a_namespace
                                     : reader.said;
        EXPECT_NE((result.out + result.err).find(said), std::string::npos) << result.out << result.err;
        const bool reached = box == "pid namespace\n" ||
                             (box == "subreaper\n" && !reader.outlives_a_killed_box) ||
                             (!reader.escapes_its_group && !reader.outlives_a_killed_box);
        if (reached) {
            EXPECT_FALSE(still_running_after_a_moment(reader.marker)) << "in a box of " << box;
        }
        // What such a box cannot reach, and nothing that is not the reader's.
        run("pkill -KILL -f " + shell_quoted("^sleep " + wait + "\\."));
    }
}

TEST_F(Arm64Build, TheBoxUnderEmulationKeepsEachVerdictAndEndsWhatItReachesAsRoot)
{
    if (const std::string why = why_arm_cannot_run(); !why.empty())
        GTEST_SKIP() << why;
    if (geteuid() != 0)
        GTEST_SKIP() << "not run as root";
    EXPECT_TRUE(
        run(arm("stategraph-conformance") + " --version").out.ends_with("\nreaders run in: pid namespace\n"));
    judge_leaving_readers("", "610");
}

TEST_F(Arm64Build, TheBoxUnderEmulationKeepsEachVerdictAndEndsWhatItReachesAsAnUnprivilegedUser)
{
    if (const std::string why = why_arm_cannot_run(); !why.empty())
        GTEST_SKIP() << why;
    if (geteuid() != 0)
        GTEST_SKIP() << "not run as root, which alone can become another user";
    if (run("id -u nobody && command -v runuser").status != 0)
        GTEST_SKIP() << "no user nobody, or no runuser";
    judge_leaving_readers("cd /tmp && runuser -u nobody -- env TMPDIR=/tmp ", "611");
}

}  // namespace
