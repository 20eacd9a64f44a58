// The static preset's programs (build/static): linked fully statically, so that they run on any
// Linux of their processor and in a root that holds nothing else. Skipped where that build is
// missing; the runs in an empty root need root, which alone may make one.
#include "elf_program.h"
#include "program_runs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path STATIC_BUILD = fs::path(STATEGRAPH_SOURCE_DIR) / "build" / "static";
constexpr const char *PROGRAMS[] = {"stategraph", "stategraph-check", "stategraph-conformance",
                                    "stategraph-scale", "stategraph-box"};

// What an empty root holds beside the programs: each is something the conformance runner needs
// (stategraph and stategraph-check need none of them).
struct root_holds {
    bool proc = true;      // /proc, mounted: the runner finds the box beside its own path in /proc/self/maps
    bool tmp = true;       // /tmp, empty: the run's folder of case files is made there ($TMPDIR is unset)
    bool dev_null = true;  // /dev/null: where a reader's output goes when it is not kept, and the box's own
};

// A new folder holding the static programs and what `holds` says, which programs run in as their
// root, with no environment, in a mount and a PID namespace of their own: the mounts there are
// never seen outside, and whatever runs there ends when its first process does, however the run
// ends (--kill-child: the namespace's first process is killed with unshare).
class empty_root {
  public:
    explicit empty_root(const root_holds &holds) : folder(scratch_dir() / "empty root")
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        folder = fs::canonical(folder);  // as a process's root is named
        for (const char *program : PROGRAMS)
            fs::copy_file(STATIC_BUILD / program, folder / program);
        if (holds.proc)
            fs::create_directory(folder / "proc");
        if (holds.tmp)
            fs::create_directory(folder / "tmp");
        if (holds.dev_null) {
            fs::create_directory(folder / "dev");
            std::ofstream(folder / "dev/null").flush();  // where /dev/null is bound, in the namespace
        }
    }

    // Runs `words` (a program of the root, by its path there, and its arguments) with the
    // redirections given, which the host's shell makes.
    run_result run(const std::string &words, const std::string &redirections = "") const
    {
        // sh is the namespace's first process: it mounts what the folder has room for and waits for
        // the program (dash does not exec its last command).
        static const char FIRST_PROCESS[] =
            "root=$1; shift; "
            "if [ -e \"$root/dev/null\" ]; then mount --bind /dev/null \"$root/dev/null\" || exit 125; fi; "
            "if [ -d \"$root/proc\" ]; then mount -t proc proc \"$root/proc\" || exit 125; fi; "
            "env -i \"$(command -v chroot)\" \"$root\" \"$@\"";
        return ::run("unshare --mount --pid --fork --kill-child sh -c " + shell_quoted(FIRST_PROCESS) +
                     " sh " + shell_quoted(folder.string()) + " " + words + " " + redirections);
    }

    // What is left of the runs: a mount in the folder that this test's namespace sees, or a process
    // whose root the folder is; "" for nothing.
    std::string leftovers() const
    {
        std::string left;
        std::string escaped;  // as mountinfo writes a path: a space as \040
        for (char c : folder.string())
            escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
        for (const std::string &line : lines_of(read_file("/proc/self/mountinfo"))) {
            if (line.find(" " + escaped) != std::string::npos)
                left += "mounted: " + line + "\n";
        }
        std::error_code error;
        for (const fs::directory_entry &process : fs::directory_iterator("/proc", error)) {
            const std::string pid = process.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::error_code gone;
            if (fs::read_symlink(process.path() / "root", gone) == folder)
                left += "running: " + read_file(process.path() / "comm");
        }
        return left;
    }

  private:
    fs::path folder;
};

class StaticBuild : public testing::Test {
  protected:
    void SetUp() override
    {
        for (const char *program : PROGRAMS)
            if (!fs::exists(STATIC_BUILD / program))
                GTEST_SKIP() << "no " << program << " in build/static (cmake --workflow --preset static)";
    }

    // Whether the programs can run in an empty root here; the reason why not, or "".
    static std::string why_no_empty_root()
    {
        if (geteuid() != 0)
            return "not run as root, which alone may make a mount namespace and change its root";
        if (run("command -v unshare && command -v mount && command -v chroot").status != 0)
            return "no unshare, mount or chroot here";
        return "";
    }
};

TEST_F(StaticBuild, EveryProgramIsLinkedFullyStatically)
{
    elf_program build_machines;
    ASSERT_EQ(read_elf_program(STATEGRAPH, build_machines), "");
    for (const char *name : PROGRAMS) {
        SCOPED_TRACE(name);
        const run_result ldd = run("ldd " + shell_quoted((STATIC_BUILD / name).string()));
        EXPECT_NE(ldd.status, 0);
        EXPECT_NE((ldd.out + ldd.err).find("not a dynamic executable"), std::string::npos)
            << ldd.out << ldd.err;
        elf_program program;
        ASSERT_EQ(read_elf_program(STATIC_BUILD / name, program), "");
        EXPECT_EQ(program.machine, build_machines.machine)
            << "not a program of the build machine's processor";
        EXPECT_TRUE(is_fully_static(program)) << "type " << program.type << ", interpreter '"
                                              << program.interpreter << "', dynamic " << program.dynamic;
    }
}

TEST_F(StaticBuild, PrintsThePinnedDocumentAndCheckerAcceptsItInARootOfNothingElse)
{
    if (const std::string why = why_no_empty_root(); !why.empty())
        GTEST_SKIP() << why;
    const empty_root root(root_holds{false, false, false});
    const fs::path document = scratch_dir() / "static document.txt";
    const run_result printed = root.run("/stategraph", "> " + shell_quoted(document.string()));
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.err, "");
    const std::string bytes = read_file(document);
    const bool pinned =
        not_the_default_table(run(shell_quoted((STATIC_BUILD / "chain-inspect").string())).out).empty();
    if (pinned) {
        EXPECT_EQ(sha256_of(bytes), GLIBC_DOCUMENT_SHA256);
    }
    // The same bytes as this build's dynamic programs print, and the same reading of them.
    EXPECT_EQ(bytes, run(shell_quoted(STATEGRAPH)).out);
    for (const char *mode : {"", " --json", " --dot"}) {
        SCOPED_TRACE(mode);
        const std::string input = "< " + shell_quoted(document.string());
        const run_result checked = root.run(std::string("/stategraph-check") + mode, input);
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
        EXPECT_EQ(checked.out, run(shell_quoted(STATEGRAPH_CHECK) + mode + " " + input).out);
        if (pinned && *mode == '\0') {
            EXPECT_NE(checked.out.find("known document: the Linux (glibc) build"), std::string::npos)
                << checked.out;
        }
    }
    EXPECT_EQ(root.leftovers(), "");
}

TEST_F(StaticBuild, ConformanceSuitePassesTheCheckerInAnEmptyRoot)
{
    if (const std::string why = why_no_empty_root(); !why.empty())
        GTEST_SKIP() << why;
    const empty_root root(root_holds{});
    const run_result suite = root.run("/stategraph-conformance run -- /stategraph-check");
    EXPECT_EQ(suite.status, 0) << suite.out << suite.err;
    const run_result here =
        run(shell_quoted(STATEGRAPH_CONFORMANCE) + " run -- " + shell_quoted(STATEGRAPH_CHECK));
    ASSERT_EQ(here.status, 0) << here.out << here.err;
    EXPECT_EQ(without_run_figures(suite.out), without_run_figures(here.out));
    const run_result version = root.run("/stategraph-conformance --version");
    EXPECT_TRUE(version.out.ends_with("\nreaders run in: pid namespace\n")) << version.out << version.err;
    EXPECT_EQ(root.leftovers(), "");
}

// What the runner needs of a root, each left out once: it says what it lacks and exits 2.
TEST_F(StaticBuild, TheRunnerNamesWhatAnEmptyRootLacks)
{
    if (const std::string why = why_no_empty_root(); !why.empty())
        GTEST_SKIP() << why;
    struct {
        root_holds holds;
        const char *message;
    } const cases[] = {
        {{false, true, true},
         "stategraph-conformance: cannot find stategraph-box, which runs each reader: this program's own "
         "path "
         "cannot be learned\n"},
        {{true, false, true},
         "stategraph-conformance: cannot make a temporary folder in /tmp: No such file or directory\n"},
        {{true, true, false}, "stategraph-conformance: cannot open /dev/null: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const empty_root root(c.holds);
        const run_result suite = root.run("/stategraph-conformance run -- /stategraph-check");
        EXPECT_EQ(suite.status, 2) << suite.out;
        EXPECT_EQ(suite.err, c.message);
        EXPECT_EQ(root.leftovers(), "");
    }
}

}  // namespace
