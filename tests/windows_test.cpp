// The Windows builds (the win32 and win64 presets, which carry the default table), run under Wine.
// A build that is missing, or whose Wine cannot run here, is skipped with the reason. Where the
// kernel runs no 32-bit x86 code, tools/setup --all registers qemu-i386 for it, and 32-bit Wine
// runs through that emulator with the tests' preload library (tests/wine_preload).
#include "c_library_rand.h"
#include "document_check.h"
#include "program_runs.h"
#include "wine_runs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Both builds call the same C library's rand (RAND_MAX 32767), so they print the same document,
// another than glibc's and as fixed as it.
const char WINDOWS_DOCUMENT_SHA256[] = "4afb275b9c7a9644867604053b55d07c03d80b63da20b424eda794ff9b6b97ab";

// Wine leaves its server running after the last program; the tests stop it, so that nothing of
// theirs outlives them, unless ctest keeps the servers running for all of them (wine_servers).
class StopWineServers : public testing::Environment {
  public:
    void TearDown() override
    {
        if (std::getenv(WINE_SERVERS_KEPT) != nullptr)
            return;
        for (const windows_build &build : WINDOWS_BUILDS)
            stop_wine_server(build);
    }
};
const testing::Environment *const stop_wine_servers = testing::AddGlobalTestEnvironment(new StopWineServers);

std::string without_cr_before_lf(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out.push_back(text[i]);
    return out;
}

class WindowsBuild : public testing::TestWithParam<windows_build> {
  protected:
    void SetUp() override
    {
        if (!fs::exists(build_dir(GetParam()) / "stategraph.exe"))
            GTEST_SKIP() << "no " << GetParam().preset
                         << " build (tools/setup --all; cmake --workflow --preset " << GetParam().preset
                         << ")";
    }

    const run_result &document()
    {
        if (printed.status < 0)
            printed = run(under_wine(GetParam(), "stategraph.exe"));
        return printed;
    }

    run_result printed;
};

TEST_P(WindowsBuild, IsAConsoleProgramForItsProcessor)
{
    const std::string exe = read_file(build_dir(GetParam()) / "stategraph.exe");
    ASSERT_GT(exe.size(), 0x100u);
    ASSERT_EQ(exe.substr(0, 2), "MZ");
    auto u16 = [&](std::size_t at) {
        return std::uint16_t(std::uint8_t(exe[at]) | std::uint8_t(exe[at + 1]) << 8);
    };
    const std::size_t pe = u16(0x3C);
    ASSERT_EQ(exe.substr(pe, 4), std::string("PE\0\0", 4));
    EXPECT_EQ(u16(pe + 4), GetParam().machine);
    const std::size_t optional_header = pe + 24;
    EXPECT_EQ(u16(optional_header + 68), 3) << "not a console program";
}

TEST_P(WindowsBuild, DocumentHasCrLfLineEndsAndTheSameStructure)
{
    if (const std::string why = why_wine_cannot_run(GetParam()); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(document().status, 0) << document().err;
    const std::string unix_ends = without_cr_before_lf(document().out);
    EXPECT_EQ(unix_ends.find('\r'), std::string::npos) << "a CR that is not part of a CR LF";
    EXPECT_EQ(document().out.size() - unix_ends.size(), lines_of(unix_ends).size()) << "an LF without its CR";
    // The reference reader takes CR LF documents as they are.
    EXPECT_EQ(document_problem(document().out), "");
}

TEST_P(WindowsBuild, EveryRunPrintsTheSameBytesWhateverTheArguments)
{
    if (const std::string why = why_wine_cannot_run(GetParam()); !why.empty())
        GTEST_SKIP() << why;
    EXPECT_EQ(run(under_wine(GetParam(), "stategraph.exe", "--help /? '%s%n'")).out, document().out);
    const run_result inspect = run(under_wine(GetParam(), "chain-inspect.exe"));
    if (const std::string why = not_the_default_table(without_cr_before_lf(inspect.out)); !why.empty())
        GTEST_SKIP() << why;
    EXPECT_EQ(sha256_of(document().out), WINDOWS_DOCUMENT_SHA256);
    EXPECT_STREQ(known_document(WINDOWS_DOCUMENT_SHA256), "Windows (MSVCRT)");
}

TEST_P(WindowsBuild, MakesItsTableWithAChainBuildOfItsOwnFromTheseSources)
{
    const fs::path chain_build = build_dir(GetParam()) / "build-machine" / "chain-build";
    ASSERT_TRUE(fs::exists(chain_build)) << "the cross build did not make the build machine's chain-build";
    const std::string source = read_file(build_dir(GetParam()) / "chain/table/data/chain_table_data.S");
    EXPECT_NE(source.find(" * regenerate: chain-build --order 8 --number-for msvcrt "), std::string::npos);
    // The table is never older than the chain-build that must have written it.
    EXPECT_GE(fs::last_write_time(build_dir(GetParam()) / "chain/table/data/chain_table_data.S"),
              fs::last_write_time(chain_build));
}

TEST_P(WindowsBuild, CheckerReadsStandardInputAndFilesAsTheSameBytes)
{
    if (const std::string why = why_wine_cannot_run(GetParam()); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(document().status, 0) << document().err;
    const std::string pristine = document().out;
    // A Ctrl-Z byte is a valid byte of a sentence, and the end of a text-mode stream to MSVCRT.
    std::string with_ctrl_z = pristine;
    with_ctrl_z.insert(with_ctrl_z.find("\r\n|") + 4, "\x1a");
    const run_result inspect = run(under_wine(GetParam(), "chain-inspect.exe"));
    const bool pinned = not_the_default_table(without_cr_before_lf(inspect.out)).empty();
    for (const std::string *document : std::initializer_list<const std::string *>{&pristine, &with_ctrl_z}) {
        const fs::path file = scratch_dir() / (std::string(GetParam().preset) + "-checked.txt");
        std::ofstream(file, std::ios::binary) << *document;
        const std::string windows_path = "Z:" + file.string();
        const std::string expected_sha256 = "SHA-256: " + sha256_of(*document) + "\n";
        for (const std::string &arguments :
             {"< " + shell_quoted(file.string()), "- < " + shell_quoted(file.string()),
              shell_quoted(windows_path)}) {
            SCOPED_TRACE(arguments);
            const run_result checked = run(under_wine(GetParam(), "stategraph-check.exe", arguments));
            EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
            const std::string figures = without_cr_before_lf(checked.out);
            EXPECT_NE(figures.find("line ends: CR LF\n"), std::string::npos) << figures;
            EXPECT_NE(figures.find(expected_sha256), std::string::npos) << figures;
            if (pinned && document == &pristine) {
                EXPECT_NE(figures.find(std::string("SHA-256: ") + WINDOWS_DOCUMENT_SHA256),
                          std::string::npos);
                EXPECT_NE(figures.find("known document: the Windows (MSVCRT) build"), std::string::npos)
                    << figures;
            }
        }
    }
}

TEST_P(WindowsBuild, InspectShowsTheTableOfTheLinuxBuild)
{
    if (const std::string why = why_wine_cannot_run(GetParam()); !why.empty())
        GTEST_SKIP() << why;
    const run_result windows = run(under_wine(GetParam(), "chain-inspect.exe"));
    ASSERT_EQ(windows.status, 0) << windows.err;
    const run_result linux_build = run("'" CHAIN_INSPECT "'");
    if (linux_build.out.substr(0, linux_build.out.find("nodes:")) !=
        without_cr_before_lf(windows.out).substr(0, without_cr_before_lf(windows.out).find("nodes:")))
        GTEST_SKIP() << "the Linux build carries another table (corpus or order) than the Windows build";
    EXPECT_EQ(without_cr_before_lf(windows.out), linux_build.out);
}

TEST_P(WindowsBuild, InspectDumpsTheLinuxTableNumberedForItsOwnRand)
{
    if (const std::string why = why_wine_cannot_run(GetParam()); !why.empty())
        GTEST_SKIP() << why;
    const run_result windows = run(under_wine(GetParam(), "chain-inspect.exe", "--dump"));
    ASSERT_EQ(windows.status, 0) << windows.err;
    if (const std::string why = not_the_default_table(run("'" CHAIN_INSPECT "'").out); !why.empty())
        GTEST_SKIP() << "the Linux build's table is not the Windows build's: " << why;
    dumped_table table, linux_table;
    ASSERT_EQ(read_dump(without_cr_before_lf(windows.out), table), "");
    ASSERT_EQ(read_dump(run("'" CHAIN_INSPECT "' --dump").out, linux_table), "");
    // The same nodes and lists under other numbers: the same walk, met in its own order.
    ASSERT_EQ(table.labels.size(), linux_table.labels.size());
    std::size_t entries = 0, linux_entries = 0;
    for (std::size_t n = 0; n < table.lists.size(); ++n) {
        entries += table.lists[n].size();
        linux_entries += linux_table.lists[n].size();
    }
    EXPECT_EQ(entries, linux_entries);
    c_library_rand msvcrt(rand_library::msvcrt);
    EXPECT_EQ(titles_walk_problem(
                  table, [&] { return static_cast<std::uint32_t>(msvcrt.next()); },
                  without_cr_before_lf(document().out)),
              "");
}

// Its own random source and a table whose lists keep their order under any numbering: the sized
// documents are the bytes pinned on Linux.
TEST_P(WindowsBuild, ScaleWritesTheBytesPinnedOnEveryPlatform)
{
    if (const std::string why = why_wine_cannot_run(GetParam()); !why.empty())
        GTEST_SKIP() << why;
    const run_result inspect = run(under_wine(GetParam(), "chain-inspect.exe"));
    if (const std::string why = not_the_default_table(without_cr_before_lf(inspect.out)); !why.empty())
        GTEST_SKIP() << why;
    for (const pinned_scale_document &pinned : PINNED_SCALE_DOCUMENTS) {
        const run_result written = run(under_wine(GetParam(), "stategraph-scale.exe", pinned.arguments));
        EXPECT_EQ(written.status, 0) << written.err;
        EXPECT_EQ(sha256_of(written.out), pinned.sha256) << pinned.arguments;
    }
}

// The zip a Windows user downloads: the programs, and the pages as HTML that the README links to.
TEST_P(WindowsBuild, ZipHoldsTheProgramsAndTheManPagesAsHtmlThatTheReadmeLinksTo)
{
    const fs::path out = scratch_dir() / (std::string(GetParam().preset) + " zip");
    const run_result packed =
        run("cpack --config " + shell_quoted((build_dir(GetParam()) / "CPackConfig.cmake").string()) +
            " -B " + shell_quoted(out.string()));
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    fs::path zip;
    for (const auto &entry : fs::directory_iterator(out))
        if (entry.path().extension() == ".zip")
            zip = entry.path();
    ASSERT_FALSE(zip.empty()) << packed.out;
    const fs::path unpacked = out / "unpacked";
    fs::create_directories(unpacked);
    ASSERT_EQ(
        run("cd " + shell_quoted(unpacked.string()) + " && cmake -E tar xf " + shell_quoted(zip.string()))
            .status,
        0);
    const fs::path root = unpacked / zip.stem();
    std::vector<std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory())
            files.push_back(fs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(
        files,
        (std::vector<std::string>{
            "bin/stategraph-check.exe", "bin/stategraph-conformance.exe", "bin/stategraph-scale.exe",
            "bin/stategraph.exe", "share/doc/stategraph/CHANGELOG.md", "share/doc/stategraph/LICENSE",
            "share/doc/stategraph/README.md", "share/doc/stategraph/docs/building.md",
            "share/doc/stategraph/docs/report.png", "share/doc/stategraph/docs/speed.md",
            "share/doc/stategraph/docs/table.md", "share/doc/stategraph/examples/read_stategraph.py",
            "share/doc/stategraph/examples/write_stategraph.py",
            "share/doc/stategraph/man/stategraph-check.1.html",
            "share/doc/stategraph/man/stategraph-conformance.1.html",
            "share/doc/stategraph/man/stategraph-scale.1.html", "share/doc/stategraph/man/stategraph.1.html",
            "share/doc/stategraph/man/stategraph.5.html"}));
    const fs::path docs = root / "share/doc/stategraph";
    EXPECT_NE(read_file(docs / "man/stategraph.5.html").find("<title>STATEGRAPH(5)</title>"),
              std::string::npos);
    const std::string readme = read_file(docs / "README.md");
    const std::vector<std::string> links = file_links_of(readme);
    for (const std::string &target : links)
        EXPECT_TRUE(fs::is_regular_file(docs / target)) << target;
    EXPECT_GE(links.size(), 8u);
}

// The suite's Windows build against the reference reader's: the same cases, the same summary.
// Wine's CreateProcessW now and then fails with "Internal error" while other processes start in
// the same prefix (CI11, and once in a local run with the 64-bit conformance runs already taking
// turns); Windows itself does not. A conformance run that ends so is run again, once.
run_result run_past_wine_internal_errors(const std::string &command)
{
    const run_result first = run(command);
    if (first.status == 1 && first.err.find(": Internal error.") != std::string::npos)
        return run(command);
    return first;
}

TEST_P(WindowsBuild, ConformanceSuitePassesTheCheckerWithTheSummaryOfLinux)
{
    if (const std::string why = why_wine_cannot_run(GetParam()); !why.empty())
        GTEST_SKIP() << why;
    const run_result linux_run = run("'" STATEGRAPH_CONFORMANCE "' run -- '" STATEGRAPH_CHECK "'");
    ASSERT_EQ(linux_run.status, 0) << linux_run.out << linux_run.err;
    const std::string checker = (build_dir(GetParam()) / "stategraph-check.exe").string();
    // Time enough for the 33 MB case under 32-bit Wine's emulation; the summary does not show it.
    // One reader at a time there: qemu's emulation of 32-bit Wine breaks a program of several
    // threads (a SIGSEGV of qemu's own, or an "illegal instruction" at a plain mov). The 64-bit
    // build, which Wine runs without emulation, runs readers side by side.
    const std::string jobs = std::string(GetParam().preset) == "win32" ? "--jobs 1 " : "";
    const run_result windows = run_past_wine_internal_errors(
        under_wine(GetParam(), "stategraph-conformance.exe",
                   "run " + jobs + "--timeout 600 -- " + shell_quoted(checker)));
    EXPECT_EQ(windows.status, 0) << windows.err;
    EXPECT_EQ(without_run_figures(windows.out), without_run_figures(linux_run.out)) << windows.err;
}

// The 64-bit build through the rest: JSON, written files, and readers that lie. (32-bit Wine runs
// under emulation here, where the whole of it would take too long to be worth it twice.)
class WindowsConformance : public WindowsBuild {
  protected:
    void SetUp() override
    {
        WindowsBuild::SetUp();
        if (IsSkipped())
            return;
        if (std::string(GetParam().preset) != "win64")
            GTEST_SKIP() << "the 64-bit build covers this; the 32-bit one runs the suite against the checker";
        if (const std::string why = why_wine_cannot_run(GetParam()); !why.empty())
            GTEST_SKIP() << why;
    }

    run_result conformance(const std::string &arguments)
    {
        return run_past_wine_internal_errors(under_wine(GetParam(), "stategraph-conformance.exe", arguments));
    }

    std::string exe(const char *name) { return shell_quoted((build_dir(GetParam()) / name).string()); }
};

TEST_P(WindowsConformance, WritesTheFilesOfLinuxAndComparesJson)
{
    const fs::path linux_dir = scratch_dir() / "suite written on linux";
    const fs::path windows_dir = scratch_dir() / "suite written on windows $x";
    ASSERT_EQ(run("'" STATEGRAPH_CONFORMANCE "' write " + shell_quoted(linux_dir.string())).status, 0);
    const run_result written = conformance("write " + shell_quoted(windows_dir.string()));
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(
        run("diff -r " + shell_quoted(linux_dir.string()) + " " + shell_quoted(windows_dir.string())).status,
        0);
    // JSON through a pipe under Wine is slow, so the cases of many megabytes are left to Linux.
    const std::string small_cases = "--only 'valid/*' --skip 'valid/document-of-32-mib' --skip '*6553*'";
    // Two readers at once, each case's time and peak memory kept (the job object's and the
    // process's own, read as it runs: Wine forgets those of a process that has ended).
    const fs::path results = scratch_dir() / "windows results.json";
    const run_result json =
        conformance("run --jobs 2 --timeout 60 --json --results " + shell_quoted(results.string()) + " " +
                    small_cases + " -- " + exe("stategraph-check.exe") + " --json");
    EXPECT_EQ(json.status, 0) << json.out << json.err;
    EXPECT_NE(json.out.find(" passed, 0 failed, "), std::string::npos) << json.out;
    const nlohmann::json file = nlohmann::json::parse(read_file(results));
    EXPECT_TRUE(file.at("platform").get<std::string>().starts_with("windows ")) << file.at("platform");
    for (const nlohmann::json &c : file.at("cases")) {
        if (c.at("outcome") == "skip")
            continue;
        EXPECT_EQ(c.at("outcome"), "pass") << c.at("name");
        EXPECT_GT(c.at("seconds").get<double>(), 0) << c.at("name");
        EXPECT_GT(c.at("peak_memory_bytes").get<std::uint64_t>(), 0u) << c.at("name");
        EXPECT_EQ(c.at("box"), "job object") << c.at("name");
    }
}

TEST_P(WindowsConformance, BenchesAReaderAsOnLinux)
{
    // The reference and the floor are found beside the runner's .exe; the peaks are read as they
    // run, and the checker streams here too.
    const fs::path plot = scratch_dir() / "windows bench.svg";
    const run_result bench = conformance("bench --runs 1 --sizes 256K,2M --plot " + shell_quoted(plot.string()) +
                                         " -- " + exe("stategraph-check.exe"));
    EXPECT_EQ(bench.status, 0) << bench.out << bench.err;
    EXPECT_NE(bench.out.find("\n  floor "), std::string::npos) << bench.out;
    // (Two sizes this close tell neither verdict, but the peaks are measured.)
    EXPECT_NE(bench.out.find("\nmemory: cannot tell: "), std::string::npos) << bench.out;
    EXPECT_NE(read_file(plot).find("<g id=\"memory\">"), std::string::npos);
    const run_result refused = conformance("bench --runs 1 --sizes 256K,2M -- " + exe("stategraph-check.exe") +
                                           " --no-such-option");
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("the reader refuses it"), std::string::npos) << refused.err;
}

TEST_P(WindowsConformance, ReadersThatLieAreJudgedAsOnLinux)
{
    // The liar accepts documents up to the smallest one's size, so that the run goes past it.
    const fs::path sizes = scratch_dir() / "sizes";
    ASSERT_EQ(run("'" STATEGRAPH_CONFORMANCE "' write " + shell_quoted(sizes.string())).status, 0);
    const std::string smallest_size = std::to_string(fs::file_size(sizes / "valid/smallest-document.txt"));
    const std::string liar = exe("lying_reader.exe");
    const fs::path heartbeat = scratch_dir() / "heartbeat";
    struct {
        const char *what;
        std::string arguments;
        int status;
        const char *out_holds;  // "" when nothing is expected on standard output
        const char *err_holds;
    } const cases[] = {
        // Every run but the hang's may take a minute: Wine's start on a loaded machine is no hang.
        {"a crash is an exception code",
         "run --timeout 60 --only 'invalid/label-*' -- " + liar + " crash " + smallest_size, 1,
         "got a crash: exception 0xC0000005 (access violation)", ""},
        // Every status of error or warning severity is a crash, whatever raised it.
        {"an uncaught .NET exception",
         "run --timeout 60 --only 'invalid/label-*' -- " + liar + " exit " + smallest_size + " E0434352", 1,
         "got a crash: exception 0xE0434352 (a .NET exception that nothing caught)", ""},
        {"a breakpoint",
         "run --timeout 60 --only 'invalid/label-*' -- " + liar + " exit " + smallest_size + " 80000003", 1,
         "got a crash: exception 0x80000003 (a breakpoint)", ""},
        {"a delay-loaded DLL that is not there",
         "run --timeout 60 --only 'invalid/label-*' -- " + liar + " exit " + smallest_size + " C06D007E", 1,
         "got a crash: exception 0xC06D007E (a delay-loaded DLL was not found)", ""},
        // exit(-1) to exit(-255), the usual error exits of C and .NET, are refusals, as on POSIX: the
        // cases larger than the smallest document pass (the three others it accepts).
        {"exit(-1)",
         "run --timeout 60 --only 'invalid/label-*' -- " + liar + " exit " + smallest_size + " FFFFFFFF", 1,
         "\n14 passed, 3 failed\n", ""},
        {"exit(-255)",
         "run --timeout 60 --only 'invalid/label-*' -- " + liar + " exit " + smallest_size + " FFFFFF01", 1,
         "\n14 passed, 3 failed\n", ""},
        {"exit(-256), an NTSTATUS of error severity",
         "run --timeout 60 --only 'invalid/label-*' -- " + liar + " exit " + smallest_size + " FFFFFF00", 1,
         "got a crash: exception 0xFFFFFF00", ""},
        // The limit holds for the run on the smallest document too, which Wine must start within it
        // while other tests load the machine.
        {"a hang past the time limit, with a child",
         "run --timeout 15 --only 'invalid/label-of-1000-digits' -- " + liar + " hang " + smallest_size +
             " " + shell_quoted("Z:" + heartbeat.string()),
         1, "got a crash: no end within 15 s (killed)", ""},
        {"too much output",
         "run --timeout 60 --json --only 'valid/longest-lines' -- " + liar + " flood " + smallest_size + " " +
             shell_quoted("Z:" + (sizes / "valid/smallest-document.json").string()),
         1, "bytes on standard output (killed)", ""},
        {"a reader that refuses everything", "run --timeout 60 -- " + liar + " refuse 0", 1, "",
         "the reader does not accept the smallest valid document (exit 1)"},
        {"words with spaces, quotes and trailing backslashes arrive as they are",
         "run --timeout 60 -- " + liar +
             " arguments 'a b' '\"q\"' 'tr\\' 'tr\\\\' '' 'x\"y\\\"z' 'c:\\dir with space\\'",
         1, "",
         "its standard error: a b|\"q\"|tr\\x5c|tr\\x5c\\x5c||x\"y\\x5c\"z|c:\\x5cdir with space\\x5c"},
        {"a program that is not there", "run -- no-such-reader.exe", 1, "",
         "stategraph-conformance: cannot run no-such-reader.exe: "},
        {"a batch file, whose words cmd.exe would take apart", "run -- reader.bat", 1, "",
         "a batch file runs through cmd.exe"},
        {"a batch file named with a dot after it, which Windows strips", "run -- reader.bat.", 1, "",
         "a batch file runs through cmd.exe"},
        {"a batch file named with a space after it, which Windows strips", "run -- 'reader.CMD '", 1, "",
         "a batch file runs through cmd.exe"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const run_result result = conformance(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        EXPECT_NE(result.out.find(c.out_holds), std::string::npos) << result.out;
        EXPECT_NE(result.err.find(c.err_holds), std::string::npos) << result.err;
    }
    // The hanging reader's child went with it: its heartbeat has stopped.
    ASSERT_TRUE(fs::exists(heartbeat)) << "the child never beat";
    run("sleep 0.5");
    const auto beats = fs::file_size(heartbeat);
    run("sleep 1");
    EXPECT_EQ(fs::file_size(heartbeat), beats) << "the reader's child outlived the run";
}

// The folders of runs in the build's Wine prefix (its users' temporary folders).
std::vector<fs::path> run_folders_in(const fs::path &prefix)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(prefix / "drive_c" / "users", error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error))
        if (entry->is_directory() && entry->path().filename().string().starts_with("stategraph-conformance-"))
            found.push_back(entry->path());
    return found;
}

TEST_P(WindowsConformance, AKilledRunnerLeavesNoReaderAndTheNextRunRemovesItsFolder)
{
    const fs::path heartbeat =
        scratch_dir() / (std::string(GetParam().preset) + " killed runner's heartbeat");
    const std::vector<fs::path> before = run_folders_in(wine_prefix(GetParam()));
    // The runner in the background, its reader hanging with a child; then the runner killed as
    // `kill -9` kills it, with no word to the reader.
    const std::string marker = "run --timeout 120 --only valid/smallest-document";
    run(under_wine(GetParam(), "stategraph-conformance.exe",
                   marker + " -- " + exe("lying_reader.exe") + " hang 0 " +
                       shell_quoted("Z:" + heartbeat.string())) +
        " >/dev/null 2>&1 & for i in $(seq 100); do [ -s " + shell_quoted(heartbeat.string()) +
        " ] && break; sleep 0.2; done; pkill -KILL -f " +
        shell_quoted("stategraph-conformance[.]exe " + marker) + "; wait");
    ASSERT_TRUE(fs::exists(heartbeat)) << "the child never beat";
    run("sleep 1");
    const auto beats = fs::file_size(heartbeat);
    run("sleep 1");
    EXPECT_EQ(fs::file_size(heartbeat), beats) << "the reader's child outlived the runner";
    std::vector<fs::path> left;
    for (const fs::path &folder : run_folders_in(wine_prefix(GetParam())))
        if (std::find(before.begin(), before.end(), folder) == before.end())
            left.push_back(folder);
    EXPECT_FALSE(left.empty()) << "no folder left to remove";
    const run_result next =
        conformance("run --timeout 60 --only valid/smallest-document -- " + exe("stategraph-check.exe"));
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    for (const fs::path &folder : left)
        EXPECT_FALSE(fs::exists(folder)) << folder;
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowsConformance, testing::ValuesIn(WINDOWS_BUILDS),
                         [](const testing::TestParamInfo<windows_build> &info) {
                             return std::string(info.param.preset);
                         });

INSTANTIATE_TEST_SUITE_P(Windows, WindowsBuild, testing::ValuesIn(WINDOWS_BUILDS),
                         [](const testing::TestParamInfo<windows_build> &info) {
                             return std::string(info.param.preset);
                         });

}  // namespace
