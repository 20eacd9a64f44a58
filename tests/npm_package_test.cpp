// The npm packages (packaging/npm/): made from the build's installed programs, installed offline into
// a project, and run through their launchers, the programs themselves and programs that lie.
#include "npm_runs.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A std::string rather than the bare macro, so that it joins with + to the literals around it in
// the expected messages, names and command lines below.
const std::string VERSION = STATEGRAPH_VERSION;

// A folder of the running test's own, in this run's scratch folder: a program that runs them all
// installs a project for each.
fs::path test_folder()
{
    // The name is the test's alone, without its suite, so two tests of one name in different
    // suites would share a folder. current_test_info() is null outside a running test, so this may
    // be called only from a test, its fixture or what they call.
    const fs::path folder = scratch_dir() / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder);
    return folder;
}

// Tests that need npm derive from this, and are reported as skipped, not failed, where it cannot
// be used. The reason npm_missing() gives is the skip message, and an empty one lets the test go
// on.
class NpmPackages : public testing::Test {
  protected:
    void SetUp() override
    {
        const std::string missing = npm_missing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
    }
};

// The packages made and installed, as a user has them.
class InstalledNpmPackages : public NpmPackages {
  protected:
    // Runs before each test body, so every test has a project of its own and may damage it without
    // putting it back. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        NpmPackages::SetUp();
        // GTEST_SKIP returns from the base's SetUp alone, so without this check the packages would
        // still be made and installed after a skip.
        if (IsSkipped())
            return;
        // Fills `packages` with the paths of the two tarballs and of the programs they came from.
        // An empty string means success; otherwise the text shown is what went wrong.
        ASSERT_EQ(make_npm_packages(test_folder(), packages), "");
        // Both tarballs go into one install. With the main one alone, npm would have to fetch the
        // platform package and, being offline, would leave it out, as WithoutThePlatformPackage...
        // shows.
        ASSERT_EQ(project.install({packages.main, packages.platform}), "");
    }

    // Puts a shell script in the place of the platform package's stategraph-check.
    void replace_check(const std::string &script) const
    {
        const fs::path program = project.platform_package() / "bin" / "stategraph-check";
        // Removing the file first gives the script a new one, instead of writing through the
        // installed program, whose contents may be linked under another name.
        fs::remove(program);
        // The stream is a temporary, closed at the end of this statement. Were it still open for
        // writing when the launcher starts the script, Linux would refuse to execute it.
        std::ofstream(program) << "#!/bin/sh\n" << script << "\n";
        // A file made by ofstream has no execute permission, and the launcher answers a program
        // without it with status 126 instead of running it.
        fs::permissions(program, fs::perms(0755));
    }

    // Declared before `project`, whose initializer asks it for its URL: members are built in the
    // order they are declared, and destroyed in reverse, so the registry also outlives the
    // project.
    unasked_registry registry;
    npm_packages packages;
    // The space in the folder's name makes each path into the project need quoting in a shell, and
    // makes the launchers prove that they cope with one.
    npm_project project{test_folder() / "project with space", registry.url()};
};

// A tarball's entries as "MODE PATH", sorted: what GNU tar lists, less owners, sizes and times.
std::vector<std::string> entries_of(const fs::path &tarball)
{
    // A line such as "-rw-r--r-- 0/0 1071 2001-02-03 04:05 package/LICENSE" becomes "-rw-r--r--
    // package/LICENSE": the text before the first space and the text after the last. A path that
    // held a space would lose its beginning.
    const run_result listed = run("tar -tvzf " + shell_quoted(tarball.string()));
    std::vector<std::string> entries;
    for (const std::string &line : lines_of(listed.out)) {
        const std::size_t path = line.rfind(' ');
        entries.push_back(line.substr(0, line.find(' ')) + " " + line.substr(path + 1));
    }
    // The order of entries in the archive does not matter to the tests. The lists they expect must
    // be in byte order, where "-rw-" comes before "-rwx", capitals before small letters, and
    // "stategraph-check.js" before "stategraph.js", since '-' is less than '.'.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A field of an installed package's package.json, as JSON.
std::string field_of(const fs::path &package, const std::string &field)
{
    const run_result read =
        run("node -e " +
            shell_quoted("const p = require(process.argv[1]);"
                         "process.stdout.write(JSON.stringify(p[process.argv[2]]) ?? 'none')") +
            " " + shell_quoted((package / "package.json").string()) + " " + field);
    return read.out;
}

// Compares the tarballs' entries first, then what npm unpacked from them. The expected vectors
// stand in parentheses because the preprocessor would otherwise take the commas within their
// braces as separating macro arguments.
TEST_F(InstalledNpmPackages, HoldTheProgramsWithTheirModesAndNameEveryPlatformAtTheirVersion)
{
    EXPECT_EQ(
        entries_of(packages.main),
        (std::vector<std::string>{
            "-rw-r--r-- package/LICENSE", "-rw-r--r-- package/README.md", "-rw-r--r-- package/lib/launch.js",
            "-rw-r--r-- package/lib/platforms.js", "-rw-r--r-- package/package.json",
            "-rwxr-xr-x package/bin/stategraph-check.js", "-rwxr-xr-x package/bin/stategraph-conformance.js",
            "-rwxr-xr-x package/bin/stategraph-scale.js", "-rwxr-xr-x package/bin/stategraph.js"}));
    // The box beside the runner, which finds it there.
    EXPECT_EQ(
        entries_of(packages.platform),
        (std::vector<std::string>{
            "-rw-r--r-- package/LICENSE", "-rw-r--r-- package/README.md", "-rw-r--r-- package/package.json",
            "-rwxr-xr-x package/bin/stategraph", "-rwxr-xr-x package/bin/stategraph-box",
            "-rwxr-xr-x package/bin/stategraph-check", "-rwxr-xr-x package/bin/stategraph-conformance",
            "-rwxr-xr-x package/bin/stategraph-scale"}));

    // From node_modules/@stategraph/linux-x64, two folders up is node_modules, where the main
    // package lies beside the @stategraph folder.
    const fs::path main = project.platform_package().parent_path().parent_path() / "stategraph";
    EXPECT_EQ(field_of(main, "version"), "\"" + VERSION + "\"");
    // The versions are exact, with no ^ or ~, so npm cannot pair the launchers with programs of
    // another release. JSON.stringify keeps the manifest's order of keys, so a change of order
    // there fails this too.
    EXPECT_EQ(field_of(main, "optionalDependencies"),
              "{\"@stategraph/linux-x64\":\"" + VERSION + "\",\"@stategraph/linux-arm64\":\"" + VERSION +
                  "\",\"@stategraph/win32-x64\":\"" + VERSION + "\"}");
    EXPECT_EQ(field_of(main, "bin"),
              "{\"stategraph\":\"bin/stategraph.js\",\"stategraph-check\":\"bin/stategraph-check.js\","
              "\"stategraph-conformance\":\"bin/stategraph-conformance.js\","
              "\"stategraph-scale\":\"bin/stategraph-scale.js\"}");
    EXPECT_EQ(field_of(main, "license"), "\"MIT\"");
    // Only the presence of a node requirement is held here, so raising the version it asks for
    // needs no change to this test.
    EXPECT_NE(field_of(main, "engines").find("\"node\":"), std::string::npos);
    // Nothing runs at install time.
    EXPECT_EQ(field_of(main, "scripts"), "none");
    const fs::path platform = project.platform_package();
    EXPECT_EQ(field_of(platform, "version"), "\"" + VERSION + "\"");
    // npm compares os and cpu with the machine it runs on, and leaves out an optional dependency
    // that does not fit. This is what keeps the other platforms' packages out of a project.
    EXPECT_EQ(field_of(platform, "os"), "[\"linux\"]");
    EXPECT_EQ(field_of(platform, "cpu"), "[\"x64\"]");
    EXPECT_EQ(field_of(platform, "scripts"), "none");
    // A libc field would make npm leave the package out on systems with another C library.
    EXPECT_EQ(field_of(platform, "libc"), "none");

    // The programs installed are the build's, byte for byte, and runnable.
    for (const char *program :
         {"stategraph", "stategraph-box", "stategraph-check", "stategraph-conformance", "stategraph-scale"}) {
        const fs::path installed = platform / "bin" / program;
        // Digests are compared rather than contents, so that a failure prints two short strings
        // and not two programs.
        EXPECT_EQ(sha256_of(read_file(installed)), sha256_of(read_file(packages.programs / program)))
            << program;
        EXPECT_EQ(access(installed.c_str(), X_OK), 0) << program;
    }
}

TEST_F(InstalledNpmPackages, InstallOfflineWithoutAskingAnyRegistryAndOnlyTheirOwnPlatformsPackage)
{
    // The project was set up with this registry's URL, so an attempt by npm to ask for a package
    // during the install in SetUp would be counted here.
    EXPECT_EQ(registry.connections_made(), 0);
    std::vector<std::string> installed;
    // The folder read is the @stategraph scope itself, so a package for another platform would
    // show up as a second name.
    for (const auto &entry : fs::directory_iterator(project.platform_package().parent_path()))
        installed.push_back(entry.path().filename().string());
    EXPECT_EQ(installed, std::vector<std::string>{"linux-x64"});
    // The platform package is the one npm placed for stategraph's optional dependency, not a copy
    // beside it: npm ls finds the dependency met, by the package given as a tarball.
    const run_result listed = project.run_here("npm ls --all --parseable --long 2>&1");
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_EQ(listed.out.find("linux-arm64"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("@stategraph/linux-x64@" + VERSION), std::string::npos) << listed.out;
}

TEST_F(InstalledNpmPackages, LaunchersRunTheProgramsAsThemselves)
{
    // Through npx, as a user runs them, and through the command npm put on the PATH.
    for (const std::string how : {"npx --no-install ", "node_modules/.bin/"}) {
        for (const char *program : {"stategraph-check", "stategraph-conformance", "stategraph-scale"}) {
            const run_result version = project.run_here(how + program + " --version");
            EXPECT_EQ(version.status, 0) << how << program << ": " << version.err;
            // Takes the first line with its line end. Where there is no line end, npos + 1 wraps
            // round to 0, the text taken is empty, and the comparison fails as it should.
            EXPECT_EQ(version.out.substr(0, version.out.find('\n') + 1),
                      std::string(program) + " " + VERSION + "\n")
                << how << program;
        }
        const run_result document = project.run_here(how + "stategraph");
        EXPECT_EQ(document.status, 0) << how;
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both documents whole on a
        // mismatch.
        EXPECT_TRUE(document.out == run(shell_quoted(STATEGRAPH)).out)
            << how << "stategraph: another document";
        EXPECT_EQ(document.err, "") << how;

        // The checker reads its standard input through the launcher: the document, and a broken one.
        const run_result checked = project.run_here(how + "stategraph | " + how + "stategraph-check");
        EXPECT_EQ(checked.status, 0) << how << checked.err;
        EXPECT_EQ(checked.out, run(shell_quoted(STATEGRAPH) + " | " + shell_quoted(STATEGRAPH_CHECK)).out)
            << how;
        // The C++ literal leaves \n for printf to turn into line ends, and the single quotes keep
        // the shell from expanding $A.
        const run_result refused = project.run_here("printf ':st_0\\n$A\\n' | " + how + "stategraph-check");
        const run_result itself = run("printf ':st_0\\n$A\\n' | " + shell_quoted(STATEGRAPH_CHECK));
        EXPECT_EQ(refused.status, 1) << how;
        EXPECT_EQ(refused.out + refused.err, itself.out + itself.err) << how;
    }
    // Counts again after the launchers and npx have run, so neither of them asked the registry
    // either.
    EXPECT_EQ(registry.connections_made(), 0);
}

// The summary line of a run that passes every case that `list` names with `options`.
std::string all_passed(const npm_project &project, const std::string &options)
{
    // `list` prints one case to a line, so 112 lines give "112 passed, 0 failed", and the expected
    // count follows the suite as it grows. The options go to the shell as they are, so a pattern
    // in them must already be quoted.
    const run_result listed = project.run_here("node_modules/.bin/stategraph-conformance list " + options);
    return std::to_string(lines_of(listed.out).size()) + " passed, 0 failed";
}

// Matches whole lines: a search for a part would find "12 passed, 0 failed" inside "112 passed, 0
// failed".
bool has_line(const std::string &text, const std::string &line)
{
    const std::vector<std::string> lines = lines_of(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(InstalledNpmPackages, TheConformanceSuiteThroughItsLauncherPassesTheReferenceReaderThroughItsOwn)
{
    // The runner through npx finds the box beside its program; the reader, through its launcher,
    // passes every case with its JSON and the lines it names.
    const std::string reader = shell_quoted(project.command("stategraph-check").string());
    // What stands before -- is for the runner, and what follows is the reader's command line, so
    // the two --json go to different programs. The shell replaces $(nproc) with the number of
    // processors.
    const run_result suite = project.run_here(
        "npx --no-install stategraph-conformance run --json --lines --jobs \"$(nproc)\" -- " + reader +
        " --json");
    EXPECT_EQ(suite.status, 0) << suite.out << suite.err;
    EXPECT_TRUE(has_line(suite.out, all_passed(project, ""))) << suite.out;

    // And a reader started through npx as well, on a few cases (npx takes a third of a second).
    const std::string few = "--only 'invalid/state-*'";
    const run_result through_npx = project.run_here("npx --no-install stategraph-conformance run " + few +
                                                    " -- npx --no-install stategraph-check");
    EXPECT_EQ(through_npx.status, 0) << through_npx.out << through_npx.err;
    EXPECT_TRUE(has_line(through_npx.out, all_passed(project, few))) << through_npx.out;
}

// A program in the place of stategraph-check, and what its launcher must pass on of it.
struct lying_program {
    // The cases use designated initializers, which C++ accepts only in the order of declaration,
    // so a field moved here must be moved in the cases as well. The defaults describe a program
    // that succeeds in silence, and a case names just what differs.
    const char *what;
    const char *script;
    std::vector<std::string> arguments = {};
    std::string input = "";
    std::string out = "";
    std::string err = "";
    int status = 0;  // -1 where a signal ends it
    int signal = 0;
};

// Bytes of every value, more than a pipe holds, without a last line end.
std::string every_byte(std::size_t times)
{
    // With times = 1000 this gives 256,000 bytes, against the 65,536 that a Linux pipe holds by
    // default, so reader and writer must work at the same time. NUL bytes and sequences that are
    // not UTF-8 are among them, so a launcher that treated the stream as text would change it.
    std::string bytes;
    for (std::size_t i = 0; i < times; ++i)
        for (int byte = 0; byte < 256; ++byte)
            bytes.push_back(static_cast<char>(byte));
    return bytes;
}

TEST_F(InstalledNpmPackages, LaunchersPassOnWhatTheirProgramDid)
{
    // A launcher must end as its program did: exit 139 stays an exit status, though a shell gives
    // the same number, 128 + 11, for a death by SIGSEGV, which must stay a signal. Among the
    // arguments, \xef\xbf\xbd is U+FFFD written properly in UTF-8. It is what a decoder puts in
    // place of bad bytes, but here it is a real argument and must be passed on, not refused.
    const std::vector<lying_program> programs = {
        {.what = "exits 3", .script = "exit 3", .status = 3},
        {.what = "exits 255", .script = "exit 255", .status = 255},
        {.what = "exits 139, as a shell reports a SIGSEGV, without one", .script = "exit 139", .status = 139},
        {.what = "succeeds and says nothing", .script = ":"},
        {.what = "kills itself with SIGSEGV", .script = "kill -SEGV $$", .status = -1, .signal = SIGSEGV},
        {.what = "is killed by SIGKILL", .script = "kill -KILL $$", .status = -1, .signal = SIGKILL},
        {.what = "dies of SIGABRT", .script = "kill -ABRT $$", .status = -1, .signal = SIGABRT},
        {.what = "dies of SIGPIPE, which Node ignores",
         .script = "kill -PIPE $$",
         .status = -1,
         .signal = SIGPIPE},
        {.what = "dies of SIGUSR1, which Node keeps for its inspector",
         .script = "kill -USR1 $$",
         .status = -1,
         .signal = SIGUSR1},
        {.what = "dies of SIGINT, which the launcher forwards",
         .script = "kill -INT $$",
         .status = -1,
         .signal = SIGINT},
        {.what = "dies of SIGTERM after some output",
         .script = "printf 'half'; printf 'way' >&2; kill -TERM $$",
         .out = "half",
         .err = "way",
         .status = -1,
         .signal = SIGTERM},
        {.what = "echoes its standard input",
         .script = "cat",
         .input = every_byte(1000),
         .out = every_byte(1000)},
        {.what = "writes both streams in turn and refuses",
         .script = "printf 'out 1\\n'; printf 'err 1\\n' >&2; printf 'out 2'; printf 'err 2' >&2; exit 1",
         .out = "out 1\nout 2",
         .err = "err 1\nerr 2",
         .status = 1},
        {.what = "prints its arguments",
         .script = "for word; do printf '[%s]' \"$word\"; done",
         .arguments = {"with space", "it's", "\"quoted\"", "", "--", "-", "--version", "caf\xc3\xa9",
                       "\xef\xbf\xbd", "$HOME", "*", "a\nb"},
         .out =
             "[with space][it's][\"quoted\"][][--][-][--version][caf\xc3\xa9][\xef\xbf\xbd][$HOME][*][a\nb]"},
        {.what = "prints what its environment holds",
         .script = "printf '%s' \"$STATEGRAPH_NPM_TEST\"",
         .out = "a value\n"},
    };
    for (const lying_program &program : programs) {
        // The script of one case replaces that of the case before, and nothing is put back, since
        // the project is this test's own.
        replace_check(program.script);
        std::vector<std::string> argv{project.command("stategraph-check").string()};
        argv.insert(argv.end(), program.arguments.begin(), program.arguments.end());
        // The words go into argv as they are, without quoting, and the launcher's end is seen as a
        // status or a signal, where a shell between them would fold both into one number. The
        // variable's value ends in a line end, which "$STATEGRAPH_NPM_TEST" keeps.
        const process_end end = run_directly(argv, program.input, {"STATEGRAPH_NPM_TEST=a value\n"});
        EXPECT_EQ(end.status, program.status) << program.what << ": " << end.err;
        EXPECT_EQ(end.signal, program.signal) << program.what;
        // Reports the size alone on a mismatch, as one case's output is 256,000 bytes of binary.
        EXPECT_TRUE(end.out == program.out) << program.what << ": " << end.out.size() << " bytes on stdout";
        EXPECT_EQ(end.err, program.err) << program.what;
    }
}

TEST_F(InstalledNpmPackages, LaunchersForwardTheSignalsThatReachThemToTheProgram)
{
    // The program catches each, says so and exits 7; it gives up by itself after 30 s.
    const fs::path ready = test_folder() / "ready";
    // The traps are set before the file named by $1 is made, so once it exists a signal can no
    // longer end the script unheard. The double quotes expand $signal while the trap is set,
    // giving each its own name. A shell runs a trap after its current command ends, so sleeping in
    // steps of 0.1 s keeps the answer prompt: 300 steps make the 30 s, and 99 tells giving up from
    // the 7 of a caught signal.
    replace_check("for signal in INT TERM HUP; do trap \"echo caught $signal; exit 7\" $signal; done\n"
                  ": > \"$1\"\n"
                  "i=0; while [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done; exit 99");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // The file left by the signal before would end the wait at once, and the next signal could
        // arrive before the traps are set.
        fs::remove(ready);
        const process_end end = run_directly({project.command("stategraph-check").string(), ready.string()},
                                             "", {}, [&](pid_t launcher) {
                                                 // An ASSERT in a lambda leaves the lambda, not the
                                                 // test. No signal is sent then, and the checks on
                                                 // the status below fail as well.
                                                 ASSERT_TRUE(wait_for_file(ready));
                                                 // Goes to the launcher's process alone, not to its
                                                 // group, so the program can learn of the signal only
                                                 // if the launcher passes it on.
                                                 kill(launcher, signal);
                                             });
        EXPECT_EQ(end.status, 7) << strsignal(signal) << ": " << end.err;
        // sigabbrev_np, a GNU extension, gives the name without its SIG, "INT" for SIGINT, which
        // is how the script's traps spell it.
        EXPECT_EQ(end.out, std::string("caught ") + sigabbrev_np(signal) + "\n");
    }
}

// A way the programs are not there for the launcher, and what it must say.
struct missing_program {
    const char *what;
    // `make` spoils the installed package and `undo` must restore it exactly, since the cases run
    // one after another on the same project.
    std::function<void(const fs::path &platform_package)> make;
    std::function<void(const fs::path &platform_package)> undo;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    // As in a shell, 127 says that the program was not found and 126 that it was found but could
    // not be run.
    int status;
    std::string says;
};

TEST_F(InstalledNpmPackages, LaunchersSayWhatIsMissingAndExitAsAShellDoes)
{
    // One place serves all the cases that move something away, because each is undone before the
    // next begins. It lies in the same test folder as the project, so a rename is enough.
    const fs::path aside = test_folder() / "aside";
    const fs::path fake_platform = test_folder() / "freebsd.js";
    // Loaded by --require in NODE_OPTIONS before the launcher's own code, this changes the
    // platform Node reports and leaves the processor as it is, hence freebsd-x64 in the message.
    // Node splits NODE_OPTIONS at unquoted spaces, so the file must not lie in the project's
    // folder, whose name has some.
    std::ofstream(fake_platform) << "Object.defineProperty(process, 'platform', { value: 'freebsd' });\n";
    const auto nothing = [](const fs::path &) {};
    const auto rewrite_version = [](const std::string &from, const std::string &to) {
        // Captures copies, since the function returned is called long after the parameters are
        // gone.
        return [from, to](const fs::path &package) {
            std::string manifest = read_file(package / "package.json");
            // The 13 is the length of "version": with its space and the value's opening quote, 12,
            // and the closing quote, 1. For 0.9.0 that makes 5 + 13 = 18 characters replaced. The
            // manifest must have exactly one space after the colon: otherwise find gives npos and
            // replace throws.
            manifest.replace(manifest.find("\"version\": \"" + from + "\""), from.size() + 13,
                             "\"version\": \"" + to + "\"");
            std::ofstream(package / "package.json") << manifest;
        };
    };
    const std::string reinstall = "npm install @stategraph/linux-x64@" + VERSION;
    // Each `says` is looked for as a part of the message, so it may begin in the middle of the
    // line. Arguments are counted from 1 after the launcher's name: in "valid", "caf\xe9" the
    // second is refused, because \xe9 begins a sequence in UTF-8 that nothing completes.
    const std::vector<missing_program> cases = {
        {"the platform package deleted",
         [&](const fs::path &package) { fs::rename(package, aside); },
         [&](const fs::path &package) { fs::rename(aside, package); },
         {},
         {},
         127,
         "the programs for linux-x64 are in the package @stategraph/linux-x64, which is not installed. npm "
         "installs it with stategraph as an optional dependency"},
        {"the program missing",
         [&](const fs::path &package) { fs::rename(package / "bin/stategraph-check", aside); },
         [&](const fs::path &package) { fs::rename(aside, package / "bin/stategraph-check"); },
         {},
         {},
         127,
         "@stategraph/linux-x64 is installed (in " + project.platform_package().string() +
             ") but has no bin/stategraph-check; reinstall it: " + reinstall},
        {"the program not executable",
         [](const fs::path &package) { fs::permissions(package / "bin/stategraph-check", fs::perms(0644)); },
         [](const fs::path &package) { fs::permissions(package / "bin/stategraph-check", fs::perms(0755)); },
         {},
         {},
         126,
         "bin/stategraph-check is not executable (mode 644); reinstall @stategraph/linux-x64: " + reinstall},
        {"a folder in the program's place",
         [&](const fs::path &package) {
             fs::rename(package / "bin/stategraph-check", aside);
             fs::create_directory(package / "bin/stategraph-check");
         },
         [&](const fs::path &package) {
             // The folder must go before the program returns, as a file cannot be renamed over a
             // folder.
             fs::remove(package / "bin/stategraph-check");
             fs::rename(aside, package / "bin/stategraph-check");
         },
         {},
         {},
         126,
         "bin/stategraph-check is not a file"},
        {"the platform package of another version",
         rewrite_version(VERSION, "0.9.0"),
         rewrite_version("0.9.0", VERSION),
         {},
         {},
         127,
         "stategraph " + VERSION + " runs the programs of @stategraph/linux-x64 " + VERSION +
             ", but 0.9.0 is installed (in " + project.platform_package().string() + "): " + reinstall},
        {"a platform with no package",
         nothing,
         nothing,
         {},
         {"NODE_OPTIONS=--require=" + fake_platform.string()},
         127,
         "stategraph's npm packages hold no programs for freebsd-x64, only for linux-x64, linux-arm64, "
         "win32-x64; build the programs from stategraph's sources instead"},
        {"an argument that is not UTF-8",
         nothing,
         nothing,
         {"valid", "caf\xe9"},
         {},
         126,
         "argument 2 is not UTF-8, and Node, which runs this launcher, would pass it on changed; run the "
         "program itself: " +
             (project.platform_package() / "bin/stategraph-check").string()},
    };
    for (const missing_program &missing : cases) {
        missing.make(project.platform_package());
        std::vector<std::string> argv{project.command("stategraph-check").string()};
        argv.insert(argv.end(), missing.arguments.begin(), missing.arguments.end());
        const process_end end = run_directly(argv, "", missing.environment);
        // Undone before the results are looked at, so the package is whole again for the next case
        // whatever they are. The checks that follow are EXPECTs, which do not leave the loop.
        missing.undo(project.platform_package());
        EXPECT_EQ(end.status, missing.status) << missing.what << ": " << end.err;
        EXPECT_EQ(end.out, "") << missing.what;
        EXPECT_TRUE(end.err.starts_with("stategraph-check: ")) << missing.what << ": " << end.err;
        EXPECT_NE(end.err.find(missing.says), std::string::npos) << missing.what << ": " << end.err;
        // One line exactly: a stack trace from Node beside the message would fail here.
        EXPECT_EQ(lines_of(end.err).size(), 1u) << missing.what << ": " << end.err;
    }
    // All undone, the program runs again.
    EXPECT_EQ(run_directly({project.command("stategraph-check").string(), "--version"}).status, 0);
}

// Built on the base fixture because InstalledNpmPackages would install the platform package too.
// This is the state a user is left in when npm skips optional dependencies.
TEST_F(NpmPackages, WithoutThePlatformPackageNpmInstallsOfflineAndTheLauncherSaysWhatToInstall)
{
    unasked_registry registry;
    npm_packages packages;
    ASSERT_EQ(make_npm_packages(test_folder(), packages), "");
    const npm_project project(test_folder() / "project without programs", registry.url());
    // npm cannot fetch the optional dependencies offline, and leaves them out.
    ASSERT_EQ(project.install({packages.main}), "");
    // Makes sure that the package really is absent, without which the launcher's answer below
    // would prove nothing.
    EXPECT_FALSE(fs::exists(project.platform_package()));
    const run_result checked = project.run_here("npx --no-install stategraph-check --version");
    EXPECT_EQ(checked.status, 127) << checked.err;
    EXPECT_EQ(checked.out, "");
    EXPECT_NE(checked.err.find("Install it beside stategraph: npm install @stategraph/linux-x64@" + VERSION),
              std::string::npos)
        << checked.err;
    // Covers the install as well as npx, so npm left the optional dependencies out without trying
    // the registry.
    EXPECT_EQ(registry.connections_made(), 0);
}

using MakePackages = NpmPackages;

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path &folder)
{
    // A folder that does not exist reads as an empty one, so the checks that nothing is left hold
    // whether or not the script made its output folder.
    std::vector<std::string> names;
    if (fs::exists(folder))
        for (const auto &entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    // directory_iterator gives names in no particular order, so they could not be compared as they
    // come.
    std::sort(names.begin(), names.end());
    return names;
}

// The alias MakePackages gives these tests a suite name of their own while they keep the skip of
// NpmPackages. They run the script that makes the packages, and install nothing.
TEST_F(MakePackages, GivesTheSameBytesFromTheSameProgramsWhateverTheirTimesAndTheUmask)
{
    npm_packages packages;
    ASSERT_EQ(make_npm_packages(test_folder(), packages), "");
    // Just the folder is quoted, so the shell still expands the * after it to the programs.
    ASSERT_EQ(run("touch -d '2001-02-03 04:05:06' " + shell_quoted(packages.programs.string()) + "/*").status,
              0);
    const fs::path again = test_folder() / "again";
    // Ends in --out= so that each run below adds its own folder and is otherwise the same command.
    const std::string arguments = "--platform=" + shell_quoted("linux-x64=" + packages.programs.string()) +
                                  " --version=" + VERSION + " --out=";
    const run_result made =
        run_make_packages(arguments + shell_quoted(again.string()), test_folder() / "temporary again");
    ASSERT_EQ(made.status, 0) << made.err;
    // Compares the sets of names first: the loop below looks at the two known tarballs and would
    // not notice one too many.
    EXPECT_EQ(names_in(again), names_in(packages.main.parent_path()));
    // A strict umask makes files that nobody else may read; the packages hold the modes they name.
    const fs::path strict = test_folder() / "strict";
    // The umask is set in the shell that then starts the script, so it holds for the files the
    // script makes and for npm's.
    const run_result made_strictly = run_make_packages(arguments + shell_quoted(strict.string()),
                                                       test_folder() / "temporary strict", "umask 077; ");
    ASSERT_EQ(made_strictly.status, 0) << made_strictly.err;
    for (const fs::path &tarball : {packages.main, packages.platform}) {
        EXPECT_EQ(sha256_of(read_file(tarball)), sha256_of(read_file(again / tarball.filename()))) << tarball;
        EXPECT_EQ(sha256_of(read_file(tarball)), sha256_of(read_file(strict / tarball.filename())))
            << tarball;
    }
}

TEST_F(MakePackages, SaysHowItIsRun)
{
    const run_result help = run_make_packages("--help", test_folder() / "temporary");
    EXPECT_EQ(help.status, 0);
    // Help that was asked for goes to stdout with status 0, while the refusals below put the usage
    // on stderr and exit 2.
    EXPECT_TRUE(help.out.starts_with(
        "usage: node make_packages.mjs --version V --out DIR [--platform NAME=BINDIR]...\n"))
        << help.out;
    EXPECT_NE(help.out.find("Exit status: "), std::string::npos);
    EXPECT_EQ(help.err, "");
}

// Folders of programs that are not what a platform package may hold, made from the build's.
struct bad_folders {
    // Each folder is wrong in one way, so that a refusal can be traced to it.
    fs::path without_box, not_executable, scripts, named_for_windows, empty;
};

bad_folders make_bad_folders(const fs::path &programs)
{
    // To be called once in a test: create_hard_link throws where the name already exists, so a
    // second call would fail.
    const fs::path root = test_folder() / "bad programs";
    const bad_folders folders{root / "without box", root / "not executable", root / "scripts",
                              root / "named for windows", root / "empty"};
    for (const fs::path &folder : {folders.without_box, folders.not_executable, folders.scripts,
                                   folders.named_for_windows, folders.empty})
        fs::create_directories(folder);
    for (const char *program :
         {"stategraph", "stategraph-box", "stategraph-check", "stategraph-conformance", "stategraph-scale"}) {
        const fs::path built = programs / program;
        if (std::string(program) != "stategraph-box") {
            // Links cost no copying, but they need these folders to be on the same file system as
            // the programs; create_hard_link throws otherwise.
            fs::create_hard_link(built, folders.without_box / program);
            fs::create_hard_link(built, folders.named_for_windows / (std::string(program) + ".exe"));
        }
        if (std::string(program) == "stategraph-check") {
            // A copy and not a link, because permissions belong to the file and not to its name:
            // through a hard link, the change to 0644 would take the execute permission from the
            // program in `programs` as well.
            fs::copy_file(built, folders.not_executable / program);
            fs::permissions(folders.not_executable / program, fs::perms(0644));
        } else {
            fs::create_hard_link(built, folders.not_executable / program);
        }
        std::ofstream(folders.scripts / program) << "#!/bin/sh\nexit 0\n";
        // Made executable so that the script is refused for being a script, and not already for
        // its mode.
        fs::permissions(folders.scripts / program, fs::perms(0755));
    }
    return folders;
}

// A command line that must be refused, and how.
struct refused_command {
    const char *what;
    std::string arguments;
    // In this table 2 stands for a command line that is wrong in its form, which is answered with
    // the usage, and 1 for one whose values cannot be packed.
    int status;
    std::string says;
};

TEST_F(MakePackages, RefusesWhatItCannotPackAndLeavesNothingBehind)
{
    npm_packages packages;
    ASSERT_EQ(make_npm_packages(test_folder(), packages), "");
    const bad_folders bad = make_bad_folders(packages.programs);
    const fs::path out = test_folder() / "out of refused";
    const std::string to_out = " --out " + shell_quoted(out.string());
    // Complete by itself, so that a command made of `good` and one thing more is refused for that
    // one thing. `to_out` brings its own leading space.
    const std::string good = "--version " + VERSION + to_out;
    // NAME=BINDIR is quoted as one word, since the folders made above have spaces in their names.
    const auto platform = [](const std::string &name, const fs::path &folder) {
        return " --platform " + shell_quoted(name + "=" + folder.string());
    };
    const fs::path a_file = test_folder() / "a file";
    std::ofstream(a_file) << "not a folder\n";
    const std::string built = packages.programs.string();
    // "a valid platform before a bad one" shows that the script leaves nothing of linux-x64 when
    // linux-arm64 is refused after it. The programs for another processor are the build's own,
    // offered under the wrong name.
    const std::vector<refused_command> commands = {
        {"no arguments", "", 2, "--version is required"},
        {"no --out", "--version " + VERSION, 2, "--out is required"},
        {"an unknown option", good + " --verbose", 2, "unknown option --verbose"},
        {"a word that is no option", good + " linux-x64", 2, "unexpected argument linux-x64"},
        {"--out without its value", "--version " + VERSION + " --out", 2, "--out needs a value"},
        {"an empty version", "--version=" + to_out, 2, "--version needs a value, not an empty word"},
        {"--version twice", good + " --version 1.0.0", 2, "--version is given twice"},
        {"--platform without its folder", good + " --platform linux-x64", 2,
         "--platform takes NAME=BINDIR, not linux-x64"},
        {"--platform twice", good + platform("linux-x64", built) + platform("linux-x64", built), 2,
         "--platform linux-x64 is given twice"},
        {"a version with a v", "--version v" + VERSION + to_out, 1, "is not a version npm takes as it is"},
        {"a version of two numbers", "--version 1.3" + to_out, 1, "is not a version npm takes as it is"},
        {"a version with a leading zero", "--version 01.3.0" + to_out, 1,
         "is not a version npm takes as it is"},
        {"a version with build metadata", "--version 1.3.0+abc" + to_out, 1,
         "is not a version npm takes as it is"},
        {"an unknown platform", good + platform("darwin-arm64", built), 1,
         "unknown platform darwin-arm64: the platforms are linux-x64, linux-arm64, win32-x64"},
        {"no such folder", good + platform("linux-x64", test_folder() / "nowhere"), 1,
         "--platform linux-x64: cannot read"},
        {"a file for a folder", good + platform("linux-x64", a_file), 1, "is not a folder"},
        {"a folder without the box", good + platform("linux-x64", bad.without_box), 1,
         (bad.without_box / "stategraph-box").string() + " is missing"},
        {"an empty folder", good + platform("linux-x64", bad.empty), 1, "stategraph is missing"},
        {"a program not executable", good + platform("linux-x64", bad.not_executable), 1,
         (bad.not_executable / "stategraph-check").string() + " is not executable"},
        {"scripts for programs", good + platform("linux-x64", bad.scripts), 1,
         "stategraph is a script, not an ELF program for x86-64"},
        {"programs for another processor", good + platform("linux-arm64", built), 1,
         "is an ELF program for x86-64, not an ELF program for 64-bit Arm"},
        {"Linux programs named as Windows ones", good + platform("win32-x64", bad.named_for_windows), 1,
         "is an ELF program for x86-64, not a Windows program for x86-64"},
        {"a valid platform before a bad one",
         good + platform("linux-x64", built) + platform("linux-arm64", built), 1,
         "not an ELF program for 64-bit Arm"},
        {"a file for --out", "--version " + VERSION + " --out " + shell_quoted(a_file.string()), 1,
         "is not a folder"},
    };
    const fs::path temporary = test_folder() / "temporary of refused";
    for (const refused_command &command : commands) {
        const run_result refused = run_make_packages(command.arguments, temporary);
        EXPECT_EQ(refused.status, command.status) << command.what << ": " << refused.err;
        EXPECT_EQ(refused.out, "") << command.what;
        const std::vector<std::string> said = lines_of(refused.err);
        EXPECT_NE(refused.err.find("make_packages.mjs: "), std::string::npos)
            << command.what << ": " << refused.err;
        EXPECT_NE(refused.err.find(command.says), std::string::npos) << command.what << ": " << refused.err;
        // The usage comes last, after the reason, so the final line of stderr is the one to look
        // at.
        if (command.status == 2) {
            EXPECT_TRUE(!said.empty() && said.back().starts_with("usage: node make_packages.mjs "))
                << command.what;
        }
        // All the commands share these two folders, so a file left by one would fail the checks of
        // those after it too. The first failure names the culprit.
        EXPECT_EQ(names_in(out), std::vector<std::string>{}) << command.what;
        EXPECT_EQ(names_in(temporary), std::vector<std::string>{}) << command.what;
    }

    // A tarball's place taken by a folder: refused before anything is packed.
    fs::create_directories(out / ("stategraph-" + VERSION + ".tgz"));
    // The same `good` command, with no platform, so the folder in the tarball's place is all that
    // is wrong with it.
    const run_result taken = run_make_packages(good, temporary);
    EXPECT_EQ(taken.status, 1) << taken.err;
    EXPECT_NE(taken.err.find("is a folder, where the tarball would go"), std::string::npos) << taken.err;
    // The folder is still there and is alone: the script neither removed it nor wrote a tarball
    // beside it.
    EXPECT_EQ(names_in(out), std::vector<std::string>{"stategraph-" + VERSION + ".tgz"});
    EXPECT_EQ(names_in(temporary), std::vector<std::string>{});
}

// An npm whose pack writes half a tarball where it was told to, says why it failed, and then
// `ends` (a shell command).
fs::path failing_npm(const std::string &ends)
{
    // Each call uses the same folder and writes the script anew, so within a test a later call
    // replaces the npm of an earlier one.
    const fs::path folder = test_folder() / "failing npm";
    fs::create_directories(folder);
    // Walks through the arguments until it meets --pack-destination, and takes the word after it
    // as the folder. `ends` comes last, so whatever it does happens once the half tarball is
    // written.
    std::ofstream(folder / "npm") << "#!/bin/sh\n"
                                     "while [ $# -gt 0 ]; do\n"
                                     "  if [ \"$1\" = --pack-destination ]; then destination=$2; fi\n"
                                     "  shift\n"
                                     "done\n"
                                     "printf 'half a tarball' > \"$destination/stategraph-" +
                                         VERSION +
                                         ".tgz\"\n"
                                         "echo 'npm error the disk is full' >&2\n" +
                                         ends + "\n";
    // A shell or Node looking for npm on the PATH passes over a file that is not executable, and
    // would find the real npm instead.
    fs::permissions(folder / "npm", fs::perms(0755));
    return folder;
}

TEST_F(MakePackages, LeavesNoHalfWrittenTarballWhereNpmPackFailsOrItIsStopped)
{
    npm_packages packages;
    ASSERT_EQ(make_npm_packages(test_folder(), packages), "");
    const fs::path out = test_folder() / "out of failures";
    const fs::path temporary = test_folder() / "temporary of failures";
    const std::string arguments = "--version " + VERSION + " --out " + shell_quoted(out.string()) +
                                  " --platform " + shell_quoted("linux-x64=" + packages.programs.string());

    const fs::path npm = failing_npm("exit 1");
    // The false npm comes first on the PATH and hides the real one, while node is still found in
    // the rest. The folder is quoted for its space, and "$PATH" is left for the shell to expand.
    const run_result failed =
        run_make_packages(arguments, temporary, "PATH=" + shell_quoted(npm.string()) + ":\"$PATH\" ");
    EXPECT_EQ(failed.status, 2) << failed.err;
    // The script must pass on npm's own words after its status, so that the user learns the cause.
    EXPECT_NE(failed.err.find("exited 1:\nnpm error the disk is full"), std::string::npos) << failed.err;
    EXPECT_EQ(names_in(out), std::vector<std::string>{});
    EXPECT_EQ(names_in(temporary), std::vector<std::string>{});

    // Stopped while npm packs: npm ends, the script dies of the signal, and nothing is left.
    const fs::path packing = test_folder() / "packing";
    // `packing` appears after the half tarball is written, so the signal comes at the worst
    // moment. With exec the sleep takes the place of the shell, leaving one process to end, and
    // the unusual 41.7 lets the check below find it by its command line.
    const fs::path slow = failing_npm(": > " + shell_quoted(packing.string()) + "; exec sleep 41.7");
    // Joined here because run_directly takes the environment as it is, with no shell to expand
    // $PATH.
    const std::string path = slow.string() + ":" + std::getenv("PATH");
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        fs::remove(packing);
        // node is started directly so that the process id given to the lambda is the script's own
        // and its death by a signal can be seen. TMPDIR sends its temporary files to the folder
        // checked below.
        const process_end stopped =
            run_directly({"node", std::string(NPM_PACKAGING_DIR) + "/make_packages.mjs", "--version", VERSION,
                          "--out", out.string(), "--platform", "linux-x64=" + packages.programs.string()},
                         "",
                         {"PATH=" + path, "TMPDIR=" + temporary.string(),
                          "npm_config_cache=" + make_packages_npm_cache().string()},
                         [&](pid_t script) {
                             ASSERT_TRUE(wait_for_file(packing));
                             kill(script, signal);
                         });
        // The script must die of the signal itself after cleaning up, not exit with a number, so
        // that whoever started it can see that it was stopped.
        EXPECT_EQ(stopped.signal, signal) << stopped.err;
        EXPECT_EQ(names_in(out), std::vector<std::string>{}) << strsignal(signal);
        EXPECT_EQ(names_in(temporary), std::vector<std::string>{}) << strsignal(signal);
        // A signal sent to the script's process alone does not reach npm, so npm ends only if the
        // script ends it.
        EXPECT_FALSE(still_running_after_a_moment("sleep 41.7")) << strsignal(signal);
    }
}

}  // namespace
