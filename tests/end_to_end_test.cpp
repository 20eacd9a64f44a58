// The real programs, run as a user runs them.
#include "program_runs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The program runs once, at the first call, and the tests share that result. A test that needs a
// fresh run, to compare two of them, has to call run itself.
const run_result &document_run()
{
    // STATEGRAPH is a string literal, so the compiler joins it with the single quotes on both
    // sides, and the shell takes a path with spaces as one word.
    static const run_result result = run("'" STATEGRAPH "'");
    return result;
}

TEST(Stategraph, WritesAWellFormedDocumentAndExitsZero)
{
    const run_result &document = document_run();
    EXPECT_EQ(document.status, 0);
    EXPECT_EQ(document.err, "");
    EXPECT_EQ(document_problem(document.out), "");
}

TEST(Stategraph, EveryRunPrintsTheSameBytesWhateverTheArguments)
{
    const std::string document = document_run().out;
    // A fresh run, since document_run would only give the stored one again. The second run adds
    // options, a number and '%s%n', which would change the output if an argument were obeyed or
    // reached a printf format.
    EXPECT_EQ(run("'" STATEGRAPH "'").out, document);
    EXPECT_EQ(run("'" STATEGRAPH "' --help -o x.txt 7 '%s%n'").out, document);
}

#if defined(__GLIBC__)
TEST(Stategraph, PrintsThePinnedDocumentOfTheDefaultCorpusWithGlibc)
{
    // The pinned digest belongs to the table of the default corpus. The helper returns the reason
    // why the table is another one, or an empty string, so a build from another corpus skips this
    // test instead of failing it.
    if (const std::string why = not_the_default_table(run("'" CHAIN_INSPECT "'").out); !why.empty())
        GTEST_SKIP() << why;
    EXPECT_EQ(sha256_of(document_run().out), GLIBC_DOCUMENT_SHA256);
}
#endif

TEST(Stategraph, FailedOutputIsReportedWithStatusTwo)
{
    // Two ways for output to fail: /dev/full takes the open but refuses the writes for lack of
    // space, and >&- starts the program with its standard output closed. The reasons are the
    // system's own texts for these errors.
    struct {
        const char *redirect;
        const char *reason;
    } const cases[] = {
        {"> /dev/full", "No space left on device"},
        {">&-", "Bad file descriptor"},
    };
    for (const auto &c : cases) {
        const run_result result = run("'" STATEGRAPH "' " + std::string(c.redirect));
        EXPECT_EQ(result.status, 2) << c.redirect;
        EXPECT_EQ(result.err, std::string("stategraph: cannot write the document to standard output: ") +
                                  c.reason + "\n");
    }
}

TEST(StategraphCheck, PassesTheDocumentWithItsFiguresAndNamesItsBuild)
{
    // The status of a pipeline is that of its last command, so the status checked here is the
    // checker's and not the program's.
    const run_result checked = run("'" STATEGRAPH "' | '" STATEGRAPH_CHECK "'");
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    for (const char *figure : {"states: 2048\n", "text lines: ", "links: ", "states no link points to: ",
                               "largest in-degree: ", "line ends: LF\n"})
        EXPECT_NE(checked.out.find(figure), std::string::npos) << figure;
    // The digest is computed here from another run's output, so the line is right only if the
    // checker hashed the very bytes it was given.
    EXPECT_NE(checked.out.find("SHA-256: " + sha256_of(document_run().out) + "\n"), std::string::npos);
#if defined(__GLIBC__)
    // The checker can name the build only for a document it knows, so the name is asked for only
    // with the default table.
    if (not_the_default_table(run("'" CHAIN_INSPECT "'").out).empty()) {
        EXPECT_NE(checked.out.find("known document: the Linux (glibc) build of stategraph"),
                  std::string::npos)
            << checked.out;
    }
#endif
}

TEST(StategraphCheck, ACutOrEditedDocumentGetsLineNumberedReportsAndStatusOne)
{
    const std::string document = document_run().out;
    const fs::path dir = scratch_dir() / "check";
    fs::create_directories(dir);
    // The start of state 9's label line. The line feed in the search keeps :st_90 or :st_900 from
    // matching. Cutting here leaves states 0 to 8 whole and 9 to 2047 missing; cutting after this
    // line leaves state 9 begun; three bytes further on, the cut falls inside the label itself.
    const std::size_t state_9 = document.find(":st_9\n");
    struct {
        std::string content;
        const char *report;
    } const cases[] = {
        {document.substr(0, state_9 + 3), "(standard input):"},
        {document.substr(0, document.find('\n', state_9) + 1), "the document ends inside state 9\n"},
        {document.substr(0, state_9), "the document ends after state 8; states 9 to 2047 are missing\n"},
        {document.substr(0, 200000), "the document ends inside state "},
        {document + document, "the document goes on after the record of state 2047, the last one: ':st_0' follows it\n"},
        {std::string(1000, '\0'), "the document ends inside state 0, in the middle of a line"},
    };
    for (const auto &c : cases) {
        // The stream is a temporary, closed at the end of this statement, so the whole content is
        // in the file before the checker opens it.
        std::ofstream(dir / "document.txt", std::ios::binary) << c.content;
        const run_result checked = run("'" STATEGRAPH_CHECK "' < '" + (dir / "document.txt").string() + "'");
        EXPECT_EQ(checked.status, 1) << c.report;
        // Input that comes through a redirection has no name, so the reports must carry this one
        // in its place.
        EXPECT_TRUE(checked.out.starts_with("(standard input):")) << checked.out;
        EXPECT_NE(checked.out.find(c.report), std::string::npos) << checked.out;
    }
    // Every rule broken on every line: the first 20 reports, then how many more.
    std::ofstream(dir / "many.txt", std::ios::binary) << std::string(30, '\n');
    // The file holds 30 empty lines and is named as an argument, so the reports begin with its
    // path. They come to 31 problems: 20 are printed, and one last line counts the other 11, which
    // makes 21 lines.
    const run_result many = run("'" STATEGRAPH_CHECK "' '" + (dir / "many.txt").string() + "'");
    EXPECT_EQ(many.status, 1);
    EXPECT_EQ(lines_of(many.out).size(), 21u) << many.out;
    EXPECT_NE(many.out.find((dir / "many.txt").string() + ":1: line: an empty line is no label"),
              std::string::npos);
    EXPECT_NE(many.out.find(": and 11 more problems\n"), std::string::npos) << many.out;
}

TEST(StategraphCheck, UsageAndReadErrorsExitTwoWithAMessage)
{
    struct {
        std::string arguments;
        const char *message;
    } const cases[] = {
        {"'" + scratch_dir().string() + "'", ": cannot read: Is a directory"},
        {"/no/such/file", "/no/such/file: cannot open: No such file or directory"},
        {"--frobnicate", "unknown option '--frobnicate'"},
        {"a b", "unexpected argument 'b'"},
    };
    for (const auto &c : cases) {
        // Each error is tried in all three output modes, because a mode that wrote its opening
        // before the input failed would leave a broken start of JSON or dot on standard output.
        for (const char *mode : {"", "--json ", "--dot "}) {
            // With /dev/null as input, a checker that wrongly turned to standard input would meet
            // its end at once instead of waiting for ever.
            const run_result result = run(std::string("'" STATEGRAPH_CHECK "' ") + mode + c.arguments + " < /dev/null");
            EXPECT_EQ(result.status, 2) << mode << c.arguments;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            EXPECT_EQ(result.out, "") << mode << c.arguments;  // nothing half-written
        }
    }
    // Standard output that cannot be written is a failure of its own, with status 2 as well. (The
    // JSON of a valid document: of a refused one little or nothing is written.)
    const run_result full = run("'" STATEGRAPH "' | '" STATEGRAPH_CHECK "' --json > /dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("stategraph-check: cannot write to standard output: No space left on device"),
              std::string::npos)
        << full.err;
}

TEST(StategraphCheck, DotHasANodePerStateAndAnEdgePerLinkLine)
{
    const run_result dot = run("'" STATEGRAPH "' | '" STATEGRAPH_CHECK "' --dot");
    ASSERT_EQ(dot.status, 0) << dot.err;
    const std::vector<std::string> lines = lines_of(dot.out);
    std::size_t nodes = 0, edges = 0;
    // Each comparison adds 0 or 1, so these count lines. The searched texts are the ones that only
    // a node line or an edge line is expected to hold.
    for (const std::string &line : lines) {
        nodes += line.find(" [label=\"") != std::string::npos;
        edges += line.find(" -> ") != std::string::npos;
    }
    std::size_t links = 0;
    // An empty line is no trouble here: index 0 of an empty std::string is a NUL, which is not
    // counted.
    for (const std::string &line : lines_of(document_run().out))
        links += line[0] == '>';
    EXPECT_EQ(nodes, std::size_t{DOCUMENT_STATES});
    EXPECT_EQ(edges, links);
    // Two lines of the graph come before its first node. The label is the state's number, a space,
    // and the document's second line without its leading mark.
    EXPECT_EQ(lines[2], "  st_0 [label=\"0 " + lines_of(document_run().out)[1].substr(1) + "\"];");
    // Graphviz is optional: without both tools this part is passed over and the counts above still
    // stand. The gvpr filter keeps state 5 and the nodes that have an edge to it or from it, and
    // -i adds the edges among them, so dot has only a small graph to lay out.
    if (run("command -v gvpr && command -v dot").status == 0) {
        const run_result svg =
            run("'" STATEGRAPH "' | '" STATEGRAPH_CHECK "' --dot | gvpr -i 'N[$.name == \"st_5\" || "
                "isEdge($, node($G, \"st_5\"), \"\") || isEdge(node($G, \"st_5\"), $, \"\")]' | dot -Tsvg");
        EXPECT_EQ(svg.status, 0) << svg.err;
        EXPECT_NE(svg.out.find("<svg"), std::string::npos);
        // In the SVG a label is the text of an element, so state 5's label follows a '>' directly.
        EXPECT_NE(svg.out.find(">5 "), std::string::npos) << "no node for state 5";
    }
}

TEST(ChainInspect, DumpIsTheTableTheProgramWalks)
{
    const run_result dump = run("'" CHAIN_INSPECT "' --dump");
    ASSERT_EQ(dump.status, 0) << dump.err;
    dumped_table table;
    ASSERT_EQ(read_dump(dump.out, table), "");
    const run_result figures = run("'" CHAIN_INSPECT "'");
    // The dump and the figures come from two runs of the tool; the number of labels read from the
    // one must be the node count printed by the other.
    EXPECT_NE(figures.out.find("nodes: " + std::to_string(table.labels.size()) + "\n"), std::string::npos);
    EXPECT_NE(figures.out.find("(one strongly connected set)"), std::string::npos);

    // The titles are the first thing the program cuts from its walk, so walking the dump with the
    // same draws (an unseeded rand is seeded with 1) must give the document's title lines.
    std::srand(1);
    // The draws come from this process's own rand, so the walk agrees with the program only where
    // both use the same C library. Nothing may call rand between the seeding above and this walk,
    // as one draw more would shift all that follow.
    EXPECT_EQ(titles_walk_problem(
                  table, [] { return static_cast<std::uint32_t>(std::rand()); }, document_run().out),
              "");
}

TEST(CommandLines, FollowTheUsualConventions)
{
    const fs::path dir = scratch_dir() / "command-lines";
    fs::create_directories(dir);
    // The leading dash makes this name look like an option and the space would split it, so it
    // gets through only after -- and quoted.
    std::ofstream(dir / "-odd name.txt", std::ios::binary) << "Call me Ishmael. Some years ago, I went to sea!\n";
    std::ofstream(dir / "-empty.txt", std::ios::binary).flush();
    struct {
        const char *program;
        std::string arguments;
        // By the cases below, 0 is success, 1 a document with problems, and 2 a wrong command line
        // or a file that cannot be read.
        int status;
        bool on_stdout;          // where the first line goes
        std::string first_line;  // its start
    } const cases[] = {
        {STATEGRAPH_CHECK, "--help", 0, true, "usage: stategraph-check [--dot | --json]"},
        {STATEGRAPH_CHECK, "-h", 0, true, "usage: stategraph-check [--dot | --json]"},
        {STATEGRAPH_CHECK, "--version", 0, true, "stategraph-check 1."},
        {STATEGRAPH_CHECK, "--frobnicate", 2, false, "stategraph-check: unknown option '--frobnicate'"},
        {STATEGRAPH_CHECK, "-x", 2, false, "stategraph-check: unknown option '-x'"},
        {STATEGRAPH_CHECK, "--version=2", 2, false,
         "stategraph-check: the option '--version' takes no value"},
        {STATEGRAPH_CHECK, "-- -empty.txt", 1, true, "-empty.txt:1: empty: the document is empty"},
        {CHAIN_INSPECT, "--help", 0, true, "usage: chain-inspect [--dump]"},
        {CHAIN_INSPECT, "-h", 0, true, "usage: chain-inspect [--dump]"},
        {CHAIN_INSPECT, "--version", 0, true, "chain-inspect 1."},
        {CHAIN_INSPECT, "--frobnicate", 2, false, "chain-inspect: unknown option '--frobnicate'"},
        {CHAIN_INSPECT, "--", 0, true, "corpus SHA-256: "},
        {CHAIN_INSPECT, "extra", 2, false, "chain-inspect: unexpected argument 'extra'"},
        {CHAIN_BUILD, "--help", 0, true, "usage: chain-build [--order N]"},
        {CHAIN_BUILD, "-h", 0, true, "usage: chain-build [--order N]"},
        {CHAIN_BUILD, "--version", 0, true, "chain-build 1."},
        {CHAIN_BUILD, "--frobnicate a b.S", 2, false, "chain-build: unknown option '--frobnicate'"},
        {CHAIN_BUILD, "--order", 2, false, "chain-build: the option '--order' takes a value"},
        {CHAIN_BUILD, "a.txt", 2, false, "chain-build: a CORPUS and an OUTPUT.S are needed"},
        {CHAIN_BUILD,
         "--order=4 -- " + shell_quoted((dir / "-odd name.txt").string()) + " " +
             shell_quoted((dir / "t.S").string()),
         0, false, "chain-build: corpus: "},
        {CHAIN_BUILD, "no-such-corpus.txt t.S", 2, false,
         "chain-build: no-such-corpus.txt: cannot read the corpus"},
        {STATEGRAPH_CONFORMANCE, "--help", 0, true, "usage: stategraph-conformance write DIR"},
        {STATEGRAPH_CONFORMANCE, "-h", 0, true, "usage: stategraph-conformance write DIR"},
        {STATEGRAPH_CONFORMANCE, "--version", 0, true, "stategraph-conformance 1."},
        {STATEGRAPH_CONFORMANCE, "--frobnicate", 2, false,
         "stategraph-conformance: unknown option '--frobnicate'"},
        {STATEGRAPH_CONFORMANCE, "run --help", 0, true, "usage: stategraph-conformance run [--json]"},
        {STATEGRAPH_CONFORMANCE, "bench -h", 0, true, "usage: stategraph-conformance bench [--sizes LIST]"},
        {STATEGRAPH_CONFORMANCE, "", 2, false,
         "stategraph-conformance: say write, list, run, fuzz, compare, bench or report"},
        {STATEGRAPH_CONFORMANCE, "run --frobnicate -- true", 2, false,
         "stategraph-conformance: unknown option '--frobnicate'"},
        {STATEGRAPH_CONFORMANCE, "run --timeout", 2, false,
         "stategraph-conformance: the option '--timeout' takes a value"},
        {STATEGRAPH_CONFORMANCE, "run true", 2, false,
         "stategraph-conformance: run needs -- and then the reader's command"},
        {STATEGRAPH_CONFORMANCE, "run --only 'none*' -- true", 2, false,
         "stategraph-conformance: no case matches 'none*'"},
        {STATEGRAPH_CONFORMANCE, "run --only 'valid/smallest*' -- true", 0, true, "1 passed, 0 failed"},
    };
    for (const auto &c : cases) {
        // Only the program is quoted. The arguments are left for the shell to split, so a case
        // that needs quotes brings its own.
        const std::string command = shell_quoted(c.program) + " " + c.arguments;
        SCOPED_TRACE(command);
        // Running in the directory made above lets a case name -empty.txt without a path, which
        // would hide the leading dash. The programs' own paths must therefore not depend on the
        // current directory.
        const run_result result = run("cd " + shell_quoted(dir.string()) + " && " + command + " < /dev/null");
        EXPECT_EQ(result.status, c.status) << result.err;
        const std::string &stream = c.on_stdout ? result.out : result.err;
        // Only the start is compared, so a version line such as "chain-build 1." holds for each
        // release with that major number.
        EXPECT_TRUE(stream.starts_with(c.first_line)) << stream;
        // Status 2 is also trouble with a file, which needs no usage.
        if (c.status == 2 && !c.first_line.ends_with("cannot read the corpus")) {
            // The line feed before "usage: " asks for the message first and the usage after it.
            EXPECT_NE(result.err.find("\nusage: "), std::string::npos) << result.err;
        }
    }
    // This is the file that the --order=4 case wrote in the loop, so it has to be read after it.
    // It shows that the order given reached the output and was not just accepted.
    EXPECT_NE(read_file(dir / "t.S").find("--order 4"), std::string::npos);
}

}  // namespace
