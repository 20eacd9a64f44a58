// The Python wheels (packaging/wheel/make_wheel.py): made from what cmake --install stages, read back
// with Python's zipfile, installed with pip into a fresh virtual environment and run from there.
#include "program_runs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string VERSION = STATEGRAPH_VERSION;
const std::string LINUX_TAG = "manylinux_2_17_x86_64";
const std::string LINUX_WHEEL = "stategraph-" + VERSION + "-py3-none-" + LINUX_TAG + ".whl";
// The wheel format's folder for scripts: pip puts what lies here into the environment's bin
// folder.
const std::string DATA = "stategraph-" + VERSION + ".data/scripts/";
const std::string DIST_INFO = "stategraph-" + VERSION + ".dist-info/";
// The order matters: the expected listing of the wheel's entries is built by walking this list.
const std::vector<std::string> LINUX_PROGRAMS = {"stategraph", "stategraph-check", "stategraph-conformance",
                                                 "stategraph-scale", "stategraph-box"};

// Why this machine cannot make or read a wheel, or "".
std::string why_no_python()
{
    // Importing the modules tests more than that python3 starts: an interpreter without zipfile or
    // hashlib counts as none. Callers skip their test when the answer is not empty.
    return run(python3() + " -c 'import zipfile, hashlib'").status == 0 ? ""
                                                                        : "no python3 to make wheels with";
}

// A new folder in the scratch folder, its name holding a space and a quote, as a user's may.
fs::path new_folder(const std::string &name)
{
    // A folder that already exists is kept with what it holds, so a test that checks for leftovers
    // needs a name of its own. The space and the quote make any path that reaches the shell
    // without shell_quoted fail.
    const fs::path folder = scratch_dir() / (name + " 'x'");
    fs::create_directories(folder);
    return folder;
}

// The build's programs, installed as users install them (stripped), into a prefix of their own;
// returns its bin folder.
fs::path staged_programs()
{
    // The static makes the install run once per process, at the first call; later calls get the
    // same folder, so tests must copy the programs before changing them. A failed install is
    // reported with EXPECT, since ASSERT can only return from a function that returns void.
    static const fs::path bin = [] {
        const fs::path prefix = new_folder("stage");
        const run_result installed =
            run("cmake --install " + shell_quoted(BINARY_DIR) + " --prefix " + shell_quoted(prefix.string()));
        EXPECT_EQ(installed.status, 0) << installed.out << installed.err;
        return prefix / "bin";
    }();
    return bin;
}

// Whether the build's programs need the system's dynamic loader: then the manylinux tag overstates
// them, and make_wheel.py takes them only when told to (--allow-dynamic). A static build needs no
// such word.
bool programs_are_dynamic()
{
    // readelf prints this phrase for a program header of type INTERP, which names the dynamic
    // loader. Only stategraph is looked at, and its answer stands for the other programs.
    const run_result headers = run("readelf -l " + shell_quoted((staged_programs() / "stategraph").string()));
    return headers.out.find("Requesting program interpreter") != std::string::npos;
}

// Runs make_wheel.py through the shell. `environment` is empty or holds NAME=value words; it
// stands after -u because env takes its options first, so a SOURCE_DATE_EPOCH given here is set
// after the inherited one is dropped. `arguments` goes to the shell as it is, so callers quote
// their paths.
run_result make_wheel(const std::string &arguments, const std::string &environment = "")
{
    // The dates are make_wheel.py's own unless the test gives SOURCE_DATE_EPOCH.
    return run("env -u SOURCE_DATE_EPOCH " + environment + " " + python3() + " " + shell_quoted(MAKE_WHEEL) +
               " " + arguments);
}

// make_wheel.py's arguments for the build's Linux wheel, written to `out`.
std::string linux_wheel_arguments(const fs::path &out, const std::string &version = VERSION)
{
    // --allow-dynamic is added only for a dynamic build, so the same call makes a wheel from
    // either kind.
    return "--version " + shell_quoted(version) + " --platform-tag " + LINUX_TAG + " --programs " +
           shell_quoted(staged_programs().string()) + " --out " + shell_quoted(out.string()) +
           (programs_are_dynamic() ? " --allow-dynamic" : "");
}

// Makes the build's Linux wheel in a new folder; returns its path.
fs::path linux_wheel(const std::string &folder, const std::string &environment = "")
{
    const fs::path out = new_folder(folder);
    const run_result made = make_wheel(linux_wheel_arguments(out), environment);
    // The path is returned even when these checks fail, because EXPECT records the failure and
    // goes on; the caller's next step then fails on the missing wheel.
    EXPECT_EQ(made.status, 0) << made.err;
    // Standard output must be the wheel's path and a newline, nothing else, so that a script can
    // take it as it is.
    EXPECT_EQ(made.out, (out / LINUX_WHEEL).string() + "\n");
    return out / LINUX_WHEEL;
}

// Runs the helper script that reads wheels. The first word of `arguments` picks the job: "entries"
// lists what the wheel holds, "show" prints one entry and "record" checks RECORD against the
// entries.
run_result wheel_contents(const std::string &arguments)
{
    return run(python3() + " " + shell_quoted(WHEEL_CONTENTS) + " " + arguments);
}

// Returns the bytes of one entry, taken from the helper's standard output. A missing entry is
// reported as a failure here, and the caller goes on with whatever was printed.
std::string entry(const fs::path &wheel, const std::string &name)
{
    const run_result shown =
        wheel_contents("show " + shell_quoted(wheel.string()) + " " + shell_quoted(name));
    EXPECT_EQ(shown.status, 0) << name << ": " << shown.err;
    return shown.out;
}

std::vector<std::string> names_in(const fs::path &folder)
{
    std::vector<std::string> names;
    // The iterator leaves out only "." and "..", so hidden temporary files are found as well. Its
    // order is unspecified, hence the sort before callers compare.
    for (const auto &file : fs::directory_iterator(folder))
        names.push_back(file.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every file and folder under `root`, with its type, for telling what an install left.
std::vector<std::string> tree_of(const fs::path &root)
{
    std::vector<std::string> tree;
    // The link test comes first because is_directory follows links and would call a link to a
    // folder "dir". The iterator itself does not descend into linked folders, so their files are
    // not listed twice.
    for (const auto &file : fs::recursive_directory_iterator(root))
        tree.push_back((file.is_symlink()     ? "link "
                        : file.is_directory() ? "dir "
                                              : "file ") +
                       fs::relative(file.path(), root).string());
    std::sort(tree.begin(), tree.end());
    return tree;
}

TEST(Wheel, HoldsTheProgramsAndWhatPipReadsWithARecordThatMatchesEveryEntry)
{
    if (const std::string why = why_no_python(); !why.empty())
        GTEST_SKIP() << why;
    const fs::path wheel = linux_wheel("wheel");
    // The folder was made for this wheel, so any second name would be a leftover of the writing.
    ASSERT_EQ(names_in(wheel.parent_path()), std::vector<std::string>{LINUX_WHEEL}) << "left beside it";

    // The scripts first, executable, then the dist-info folder, RECORD last; one date, one compression.
    std::string expected;
    // Each line holds the entry's name, its mode in octal, its date, its compression and the
    // system it was made on. The mode includes the file type: 100755 is a regular file that
    // everyone may execute.
    for (const std::string &program : LINUX_PROGRAMS)
        expected += DATA + program + " 100755 1980-01-02T00:00:00 deflated unix\n";
    for (const char *file : {"METADATA", "WHEEL", "LICENSE", "RECORD"})
        expected += DIST_INFO + file + " 100644 1980-01-02T00:00:00 deflated unix\n";
    const run_result listed = wheel_contents("entries " + shell_quoted(wheel.string()));
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, expected);

    // EXPECT_TRUE around == keeps a mismatch from printing two whole programs, which EXPECT_EQ
    // would do.
    for (const std::string &program : LINUX_PROGRAMS)
        EXPECT_TRUE(entry(wheel, DATA + program) == read_file(staged_programs() / program)) << program;
    EXPECT_EQ(entry(wheel, DIST_INFO + "WHEEL"), "Wheel-Version: 1.0\n"
                                                 "Generator: stategraph make_wheel.py\n"
                                                 "Root-Is-Purelib: false\n"
                                                 "Tag: py3-none-" +
                                                     LINUX_TAG + "\n");
    // The blank line ends the header fields; all after it is the description, which must be
    // README.md byte for byte. A changed summary or field in make_wheel.py has to be changed here
    // too.
    EXPECT_EQ(entry(wheel, DIST_INFO + "METADATA"),
              "Metadata-Version: 2.1\n"
              "Name: stategraph\n"
              "Version: " +
                  VERSION +
                  "\n"
                  "Summary: Fixed, randomly generated state-graph document for testing readers\n"
                  "License: MIT\n"
                  "Requires-Python: >=3\n"
                  "Description-Content-Type: text/markdown\n"
                  "\n" +
                  read_file(fs::path(STATEGRAPH_SOURCE_DIR) / "README.md"));
    EXPECT_EQ(entry(wheel, DIST_INFO + "LICENSE"), read_file(fs::path(STATEGRAPH_SOURCE_DIR) / "LICENSE"));

    const run_result record = wheel_contents("record " + shell_quoted(wheel.string()));
    EXPECT_EQ(record.status, 0) << record.out << record.err;
    // The check prints its findings on standard output, so a RECORD that matches gives status 0
    // and no text.
    EXPECT_EQ(record.out, "");
    // Five programs and four dist-info files make nine lines: RECORD lists itself too.
    EXPECT_EQ(lines_of(entry(wheel, DIST_INFO + "RECORD")).size(), 9u);
}

// The check of RECORD above finds what a wrong RECORD would hold: wheels changed after the fact.
TEST(Wheel, TheRecordCheckFindsAnEntryChangedOrAddedAfterTheRecord)
{
    if (const std::string why = why_no_python(); !why.empty())
        GTEST_SKIP() << why;
    const fs::path wheel = linux_wheel("wheel");
    struct tampering {
        const char *what;
        const char *python;  // rewrites the wheel argv[1] as argv[2]
        // Part of what the record check must print for this change.
        std::string problem;
    };
    // The common start of both scripts. Each row's text continues it, so its indentation counts:
    // eight spaces stay inside the loop over the entries, four spaces come after the loop while
    // both archives are still open. Reusing the entry `i` keeps its name, mode and date.
    const std::string copy =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as a, zipfile.ZipFile(sys.argv[2], 'w') as b:\n"
        "    for i in a.infolist():\n"
        "        data = a.read(i)\n"
        "        i.compress_type = zipfile.ZIP_STORED\n";
    const std::vector<tampering> tamperings = {
        {"a byte of a program changed",
         "        if i.filename.endswith('/stategraph-check'): data = data[:100] + b'X' + data[101:]\n"
         "        b.writestr(i, data)\n",
         DATA + "stategraph-check: hash sha256="},
        {"an entry added", "        b.writestr(i, data)\n    b.writestr('stategraph/extra.py', b'')\n",
         "stategraph/extra.py not listed\n"},
    };
    // The changed program keeps its length, since byte 100 is replaced and not inserted, so only
    // its hash can give it away. writestr computes a new CRC, which means the zip itself reads
    // without error and RECORD alone disagrees.
    for (const tampering &t : tamperings) {
        const fs::path changed = wheel.parent_path() / (std::string(t.what) + ".whl");
        // With -c, sys.argv[0] is "-c", so the wheel is argv[1] and the changed copy argv[2].
        const run_result rewritten = run(python3() + " -c " + shell_quoted(copy + t.python) + " " +
                                         shell_quoted(wheel.string()) + " " + shell_quoted(changed.string()));
        ASSERT_EQ(rewritten.status, 0) << t.what << ": " << rewritten.err;
        const run_result record = wheel_contents("record " + shell_quoted(changed.string()));
        // Status 1 means that the check ran and found something; the text then has to name the
        // right entry.
        EXPECT_EQ(record.status, 1) << t.what;
        EXPECT_NE(record.out.find(t.problem), std::string::npos) << t.what << ":\n" << record.out;
    }
}

// Follows a wheel through a user's steps: make an environment, install, run the programs,
// uninstall. The listing taken before the install is what the last step must arrive at again.
TEST(Wheel, InstallsIntoAFreshEnvironmentWithoutTheNetworkRunsThereAndUninstallsEveryFile)
{
    if (const std::string why = why_no_python(); !why.empty())
        GTEST_SKIP() << why;
    const fs::path venv = scratch_dir() / "environment 'x'";
    const run_result created = run(python3() + " -m venv " + shell_quoted(venv.string()));
    // venv can leave a folder without pip, or fail, where the system packages pip separately; that
    // says nothing about the wheel, so the test is skipped.
    if (created.status != 0 || !fs::exists(venv / "bin/pip"))
        GTEST_SKIP() << "python3 -m venv makes no environment with pip here (Debian: python3-venv): "
                     << created.out << created.err;
    const fs::path wheel = linux_wheel("wheel");
    // Taken before pip runs for the first time, so that anything pip leaves behind itself shows up
    // in the last comparison as well.
    const std::vector<std::string> before = tree_of(venv);

    // In a network namespace of its own where this machine allows one, so that no network is there
    // to reach; --isolated keeps the user's pip configuration and PIP_* variables out.
    const bool no_network = run("unshare --net true").status == 0;
    // pip is started through the environment's own python, which decides where it installs.
    const std::string pip = std::string(no_network ? "unshare --net " : "") +
                            shell_quoted((venv / "bin/python").string()) +
                            " -m pip --isolated --disable-pip-version-check --no-cache-dir ";
    const run_result installed = run(pip + "install --no-index " + shell_quoted(wheel.string()));
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    EXPECT_NE(installed.out.find("Successfully installed stategraph-" + VERSION), std::string::npos)
        << installed.out;

    // pip copies the programs as they are, executable: it rewrites only scripts that start "#!python".
    for (const std::string &program : LINUX_PROGRAMS) {
        const fs::path path = venv / "bin" / program;
        // The word struct is needed, since the function stat hides the type of the same name.
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0) << program;
        // All three execute bits must be set, for owner, group and others; comparing with 0 would
        // accept a single one.
        EXPECT_EQ(status.st_mode & 0111, 0111u) << program;
        EXPECT_TRUE(read_file(path) == read_file(staged_programs() / program)) << program << " changed";
    }
    const std::string bin = (venv / "bin").string() + "/";
    // The installed suite tests the installed checker: the words after "--" are the command it is
    // to run, so nothing from the build folder takes part.
    const run_result suite = run(shell_quoted(bin + "stategraph-conformance") + " run --jobs 4 -- " +
                                 shell_quoted(bin + "stategraph-check"));
    EXPECT_EQ(suite.status, 0) << suite.out << suite.err;
    const std::vector<std::string> lines = lines_of(suite.out);
    // regex_match must cover the whole line, so "12 passed, 0 failed" counts but "12 passed, 0
    // failed, 1 skipped" does not. The line may stand anywhere in the output, and the number of
    // passed cases is left open so that the suite can grow.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
        return std::regex_match(line, std::regex("[0-9]+ passed, 0 failed"));
    })) << suite.out;
    for (const char *program : {"stategraph-check", "stategraph-conformance", "stategraph-scale"}) {
        const run_result version = run(shell_quoted(bin + program) + " --version");
        EXPECT_EQ(version.status, 0) << program;
        // Only the first line is fixed; more text may follow it.
        EXPECT_TRUE(version.out.starts_with(std::string(program) + " " + VERSION + "\n")) << version.out;
    }
    const run_result document = run(shell_quoted(bin + "stategraph"));
    EXPECT_EQ(document.status, 0);
    // The installed program must print the same document as the one in the build folder.
    EXPECT_TRUE(document.out == run(shell_quoted(STATEGRAPH)).out) << "another document";

    // -y answers pip's question, which would otherwise wait for input.
    const run_result uninstalled = run(pip + "uninstall -y stategraph");
    ASSERT_EQ(uninstalled.status, 0) << uninstalled.out << uninstalled.err;
    EXPECT_EQ(tree_of(venv), before);
}

// The wheel is not for every platform: pip on this one takes the Linux wheel's tag, but not the
// Windows wheel's.
TEST(Wheel, TheWindowsWheelHoldsTheFourProgramsAndPipHereRefusesIt)
{
    if (const std::string why = why_no_python(); !why.empty())
        GTEST_SKIP() << why;
    const fs::path win64 = fs::path(STATEGRAPH_SOURCE_DIR) / "build/win64";
    // One program of the Windows build stands for all of it; that build is a separate step, so its
    // absence skips the test.
    if (!fs::exists(win64 / "stategraph-conformance.exe"))
        GTEST_SKIP() << "no 64-bit Windows build (cmake --workflow --preset win64) in " << win64;
    const fs::path prefix = new_folder("windows stage");
    const run_result installed =
        run("cmake --install " + shell_quoted(win64.string()) + " --prefix " + shell_quoted(prefix.string()));
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    const fs::path out = new_folder("windows wheel");
    // No --allow-dynamic here: that word is about ELF programs and the manylinux tag.
    const run_result made =
        make_wheel("--version " + VERSION + " --platform-tag win_amd64 --programs " +
                   shell_quoted((prefix / "bin").string()) + " --out " + shell_quoted(out.string()));
    ASSERT_EQ(made.status, 0) << made.err;
    const fs::path wheel = out / ("stategraph-" + VERSION + "-py3-none-win_amd64.whl");
    ASSERT_EQ(made.out, wheel.string() + "\n");

    const run_result listed = wheel_contents("entries " + shell_quoted(wheel.string()));
    std::string expected;
    // stategraph-box is not among the Windows programs, so this wheel has eight entries where the
    // Linux one has nine. The names gain ".exe", while mode and system stay as in the Linux wheel.
    for (const char *program :
         {"stategraph", "stategraph-check", "stategraph-conformance", "stategraph-scale"})
        expected += DATA + program + ".exe 100755 1980-01-02T00:00:00 deflated unix\n";
    for (const char *file : {"METADATA", "WHEEL", "LICENSE", "RECORD"})
        expected += DIST_INFO + file + " 100644 1980-01-02T00:00:00 deflated unix\n";
    EXPECT_EQ(listed.out, expected);
    // The newlines on both sides make this match a whole line and not part of a longer tag.
    EXPECT_NE(entry(wheel, DIST_INFO + "WHEEL").find("\nTag: py3-none-win_amd64\n"), std::string::npos);
    EXPECT_EQ(wheel_contents("record " + shell_quoted(wheel.string())).status, 0);
    EXPECT_TRUE(entry(wheel, DATA + "stategraph-check.exe") ==
                read_file(prefix / "bin/stategraph-check.exe"));

    // --dry-run keeps the machine's own Python unchanged even if pip were to accept the wheel,
    // since no virtual environment is used here.
    const run_result refused = run(python3() +
                                   " -m pip --isolated --disable-pip-version-check install "
                                   "--no-index --no-cache-dir --dry-run " +
                                   shell_quoted(wheel.string()));
    EXPECT_NE(refused.status, 0);
    // The message matters as well as the status: pip could also fail for a reason that has nothing
    // to do with the tag.
    EXPECT_NE(refused.err.find("is not a supported wheel on this platform"), std::string::npos)
        << refused.err;
}

TEST(Wheel, TwoRunsGiveTheSameBytesAndSourceDateEpochGivesEveryEntrysDate)
{
    if (const std::string why = why_no_python(); !why.empty())
        GTEST_SKIP() << why;
    // Separate folders keep the first wheel in place; in one folder the second run would replace
    // it and the comparison would be of a file with itself.
    const fs::path first = linux_wheel("first");
    const fs::path second = linux_wheel("second");
    EXPECT_TRUE(read_file(first) == read_file(second)) << "two runs gave other bytes";

    // Dates are what a zip holds: from 1980 on, in steps of 2 s.
    const struct {
        const char *epoch;
        // 1700000000 falls on an even second, 20, and comes back exactly. 0 is 1970, which a zip
        // cannot hold, so it is raised to the first moment of 1980.
        const char *date;
    } dates[] = {{"1700000000", "2023-11-14T22:13:20"}, {"0", "1980-01-01T00:00:00"}};
    for (const auto &d : dates) {
        const fs::path dated =
            linux_wheel(std::string("dated ") + d.epoch, std::string("SOURCE_DATE_EPOCH=") + d.epoch);
        const run_result listed = wheel_contents("entries " + shell_quoted(dated.string()));
        const std::vector<std::string> lines = lines_of(listed.out);
        // Checked before the loop, which would pass without looking at anything if the listing
        // were empty.
        ASSERT_EQ(lines.size(), 9u) << listed.out;
        for (const std::string &line : lines)
            EXPECT_NE(line.find(std::string(" ") + d.date + " "), std::string::npos)
                << d.epoch << ": " << line;
    }
}

// Whatever stands under the wheel's name is replaced, never written through: a link to a file of
// someone else's stays a link's target untouched.
TEST(Wheel, ReplacesWhatStandsUnderItsNameWithoutWritingThroughALink)
{
    if (const std::string why = why_no_python(); !why.empty())
        GTEST_SKIP() << why;
    const fs::path out = new_folder("linked");
    // The file lies outside the output folder, so the last check on that folder's names does not
    // count it.
    const fs::path victim = scratch_dir() / "someone else's file";
    std::ofstream(victim) << "theirs\n";
    fs::create_symlink(victim, out / LINUX_WHEEL);
    const run_result made = make_wheel(linux_wheel_arguments(out));
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(read_file(victim), "theirs\n");
    // is_symlink looks at the name itself and does not follow it: the link must have given way to
    // a regular file. The next check shows that this file is a complete wheel.
    EXPECT_FALSE(fs::is_symlink(out / LINUX_WHEEL));
    EXPECT_EQ(wheel_contents("record " + shell_quoted((out / LINUX_WHEEL).string())).status, 0);
    EXPECT_EQ(names_in(out), std::vector<std::string>{LINUX_WHEEL});
}

// A wheel stopped halfway leaves nothing: the signal comes once its new file is there, and ends it
// as the signal ends a program.
TEST(Wheel, AStopSignalWhileTheWheelIsWrittenLeavesNoFileBehind)
{
    if (const std::string why = why_no_python(); !why.empty())
        GTEST_SKIP() << why;
    const fs::path out = new_folder("stopped");
    const struct {
        std::string signal;
        // The shell reports 128 plus the signal's number: 15 for TERM gives 143, 1 for HUP gives
        // 129 and 2 for INT gives 130. A program that caught the signal and left with a plain exit
        // status such as 1 would not match.
        std::string status;  // as the shell reports a program the signal ended
    } stops[] = {{"TERM", "143"}, {"HUP", "129"}, {"INT", "130"}};
    for (const auto &s : stops) {
        // A shell starts its background jobs with INT ignored, which make_wheel.py leaves ignored, as
        // under nohup: INT's row starts it with INT as a terminal's Ctrl-C finds it.
        const std::string with_int =
            s.signal == "INT" ? python3() + " -c 'import os, signal, sys; signal.signal(signal.SIGINT, "
                                            "signal.SIG_DFL); os.execvp(sys.argv[1], sys.argv[1:])' "
                              : "";
        // The shell starts make_wheel.py in the background and looks every 0.01 s for a name
        // ending in ".tmp"; ls -A shows it even if it starts with a dot. After 3000 tries, 30 s or
        // more, it stops waiting. Then it sends the signal to $!, and wait hands over the status
        // that echo prints.
        const run_result stopped =
            run(with_int + "env -u SOURCE_DATE_EPOCH " + python3() + " " + shell_quoted(MAKE_WHEEL) + " " +
                linux_wheel_arguments(out) + " & tries=0; until ls -A " + shell_quoted(out.string()) +
                " | grep -q '[.]tmp$' || [ $tries -ge 3000 ]; do sleep 0.01; " +
                "tries=$((tries + 1)); done; kill -" + s.signal + " $!; wait $!; echo $?");
        EXPECT_EQ(stopped.out, s.status + "\n") << s.signal << ": " << stopped.err;
        // This also prepares the next row: a ".tmp" file left here would end its wait before its
        // own file exists.
        EXPECT_EQ(names_in(out), std::vector<std::string>{}) << s.signal;
    }
}

// Gives make_wheel.py one wrong thing at a time and checks status, message and output folder.
// After that come the versions it must accept and its help text.
TEST(Wheel, BadArgumentsAreRefusedWithTheirReasonAndLeaveNothingBehind)
{
    if (const std::string why = why_no_python(); !why.empty())
        GTEST_SKIP() << why;
    const fs::path bin = staged_programs();
    // Folders of programs that a wheel cannot be made of.
    const fs::path without_box = new_folder("without the box");
    const fs::path not_elf = new_folder("not ELF");
    // without_box gets all programs but one. not_elf gets all of them, and one is then replaced by
    // a shell script, so each folder has a single thing wrong with it.
    for (const std::string &program : LINUX_PROGRAMS) {
        if (program != "stategraph-box")
            fs::copy_file(bin / program, without_box / program);
        fs::copy_file(bin / program, not_elf / program);
    }
    fs::remove(not_elf / "stategraph-check");
    std::ofstream(not_elf / "stategraph-check") << "#!/bin/sh\nexec stategraph-check \"$@\"\n";
    const fs::path latin1 = scratch_dir() / "latin-1.md";
    // The byte E9 opens a sequence of three bytes in UTF-8, and a newline cannot continue it, so
    // the file is not valid UTF-8.
    std::ofstream(latin1) << "caf\xe9\n";

    const std::string dynamic = programs_are_dynamic() ? " --allow-dynamic" : "";
    const std::string programs = " --programs " + shell_quoted(bin.string());
    const std::string linux_tag = " --platform-tag " + LINUX_TAG;
    const fs::path out = new_folder("refused");
    const std::string to_out = " --out " + shell_quoted(out.string());
    // A complete set of arguments that would make a wheel. Rows that add to it fail through the
    // addition alone.
    const std::string valid = "--version " + VERSION + linux_tag + programs + to_out + dynamic;
    struct refusal {
        std::string arguments;
        // 2 for arguments refused as they are read, as argparse does; 1 for arguments that are
        // well formed but name files or programs that do not fit.
        int status;
        std::string message;  // in standard error, after "make_wheel.py: "
        // The default lets rows leave this out; only the SOURCE_DATE_EPOCH row sets it.
        std::string environment = "";
    };
    // Several versions are close to a normal form and still refused, not corrected: "1.3.0-rc1"
    // would be 1.3.0rc1 and "01.3.0" would be 1.3.0. In the aarch64 row the numbers are ELF's
    // machine codes, 62 for x86-64 and 183 for AArch64, so that row holds for an x86-64 build.
    const std::vector<refusal> refusals = {
        {"", 2, "error: the following arguments are required: --version, --platform-tag, --programs, --out"},
        {valid + " --surprise", 2, "error: unrecognized arguments: --surprise"},
        {"--version " + VERSION + " --platform-tag linux_x86_64" + programs + to_out, 2,
         "error: argument --platform-tag: invalid choice: 'linux_x86_64'"},
        {"--version v1.3.0" + linux_tag + programs + to_out, 2,
         "error: --version 'v1.3.0' is not a version in PEP 440's normal form"},
        {"--version 1.3.0-rc1" + linux_tag + programs + to_out, 2, "'1.3.0-rc1' is not a version"},
        {"--version 1.3.0+local" + linux_tag + programs + to_out, 2, "'1.3.0+local' is not a version"},
        {"--version 01.3.0" + linux_tag + programs + to_out, 2, "'01.3.0' is not a version"},
        {"--version 1.3." + linux_tag + programs + to_out, 2, "'1.3.' is not a version"},
        {"--version ''" + linux_tag + programs + to_out, 2, "'' is not a version"},
        {"--version '1.3.0 '" + linux_tag + programs + to_out, 2, "'1.3.0 ' is not a version"},
        {"--version " + VERSION + linux_tag + " --programs " + shell_quoted(without_box.string()) + to_out +
             dynamic,
         1,
         "cannot read program " + (without_box / "stategraph-box").string() + ": No such file or directory"},
        {"--version " + VERSION + linux_tag + " --programs " + shell_quoted(not_elf.string()) + to_out +
             dynamic,
         1,
         (not_elf / "stategraph-check").string() + " is not an ELF program, which a " + LINUX_TAG +
             " wheel cannot hold"},
        {"--version " + VERSION + " --platform-tag manylinux_2_17_aarch64" + programs + to_out + dynamic, 1,
         (bin / "stategraph").string() + " is an ELF program for machine 62, not 183"},
        {"--version " + VERSION + " --platform-tag win_amd64" + programs + to_out, 1,
         "cannot read program " + (bin / "stategraph.exe").string()},
        {valid + " --readme /no/such/README.md", 1, "cannot read README /no/such/README.md: No such file"},
        {valid + " --readme /dev/null", 1, "README /dev/null is not a regular file"},
        {valid + " --readme " + shell_quoted(latin1.string()), 1, "is not UTF-8 text"},
        {valid + " --license /no/such/LICENSE", 1, "cannot read licence /no/such/LICENSE: No such file"},
        {"--version " + VERSION + linux_tag + programs + " --out /no/such/folder" + dynamic, 1,
         "the output folder /no/such/folder is not a folder"},
        {valid, 1, "SOURCE_DATE_EPOCH 'yesterday' is not a number of seconds", "SOURCE_DATE_EPOCH=yesterday"},
    };
    for (const refusal &r : refusals) {
        const run_result made = make_wheel(r.arguments, r.environment);
        EXPECT_EQ(made.status, r.status) << r.arguments << "\n" << made.err;
        EXPECT_TRUE(made.err.find("make_wheel.py: ") != std::string::npos &&
                    made.err.find(r.message) != std::string::npos)
            << r.arguments << "\n"
            << made.err;
        EXPECT_EQ(made.out, "") << r.arguments;
        // The rows share one output folder, so looking after each run ties a leftover to the row
        // that made it.
        EXPECT_EQ(names_in(out), std::vector<std::string>{}) << r.arguments;
    }
    // Only a dynamic build can show this refusal; with static programs the same arguments make a
    // wheel.
    if (!dynamic.empty()) {
        const run_result made = make_wheel("--version " + VERSION + linux_tag + programs + to_out);
        EXPECT_EQ(made.status, 1);
        EXPECT_NE(made.err.find((bin / "stategraph").string() + " is dynamically linked"), std::string::npos)
            << made.err;
        EXPECT_EQ(names_in(out), std::vector<std::string>{});
    }

    // What the version may be: PEP 440's normal forms, which name the wheel as they stand.
    for (const char *version : {"1.3", "2.0.0rc1.post2.dev3"}) {
        const run_result made = make_wheel(linux_wheel_arguments(out, version));
        EXPECT_EQ(made.status, 0) << version << ": " << made.err;
        const fs::path wheel =
            out / ("stategraph-" + std::string(version) + "-py3-none-" + LINUX_TAG + ".whl");
        // The version stands in the file name unchanged. The wheel is removed afterwards because
        // the next round expects to find its own alone.
        EXPECT_EQ(names_in(out), std::vector<std::string>{wheel.filename().string()});
        fs::remove(wheel);
    }

    const run_result help = make_wheel("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: make_wheel.py ")) << help.out;
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);
    // Help that was asked for belongs on standard output, with status 0 and nothing on standard
    // error.
    EXPECT_EQ(help.err, "");
}

}  // namespace
