// The suite's judgement of writers, as a writer's author meets it: the example writer passes, and
// writers that lie (the example with one fault planted, or one that checks nothing) fail exactly
// the cases they should, saying what is wrong; fuzz finds them; bench times a writer.
#include "program_runs.h"
#include "suite/writer_cases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

run_result conformance(const std::string &arguments)
{
    return run(shell_quoted(STATEGRAPH_CONFORMANCE) + " " + arguments);
}

// Each failure's case and message, from a run's plain output.
std::map<std::string, std::string> failures(const std::string &out)
{
    // Keyed by case name, so the order of the lines in the output does not matter, and a second
    // FAIL line for one case would replace the first one's message.
    std::map<std::string, std::string> found;
    for (const std::string &line : lines_of(out))
        if (line.starts_with("FAIL ")) {
            // The first ": " ends the case's name; later ones stay in the message. In "FAIL
            // valid/a: got b" the colon is at 12, so the name is the 7 characters from 5,
            // "valid/a", and the message starts at 14, "got b". This relies on case names holding
            // no ": " themselves.
            const std::size_t colon = line.find(": ");
            found[line.substr(5, colon - 5)] = line.substr(colon + 2);
        }
    return found;
}

// Drops the messages, so that one comparison with a row's expected set shows both the cases that
// are missing and those that failed unexpectedly.
std::set<std::string> names_of(const std::map<std::string, std::string> &found)
{
    std::set<std::string> names;
    for (const auto &[name, message] : found)
        names.insert(name);
    return names;
}

// A writer that writes whatever it is given, checking nothing (the titles of links from a map of
// the states it read).
const char CHECKS_NOTHING[] = R"(import json, sys
d = json.load(sys.stdin)
titles = {s["state"]: s["title"] for s in d["states"]}
out = []
for s in d["states"]:
    out.append(f":st_{s['state']}\n${s['title']}\n")
    out.extend(f"|{t}\n" for t in s["texts"])
    out.extend(f">{titles.get(k, 'A')}>st_{k}\n" for k in s["links"])
sys.stdout.buffer.write("".join(out).encode("utf-8", "surrogateescape"))
)";

// A lie: the example writer with one fault planted (each `from` replaced by its `to`), or a writer
// of its own.
struct lying_writer {
    // Also the key by which the tests find a lie, and the stem of the script's file name, so it
    // must be unique in the list.
    const char *name;
    // Goes into the tests' messages and output; no check depends on its wording.
    const char *fault;
    // Applied in order, each pair to the first place where `from` stands in the text as the
    // earlier pairs left it.
    std::vector<std::pair<std::string, std::string>> replace;  // in the example writer
    // Null means that the example writer's text is the start.
    const char *source = nullptr;                              // or a writer of its own
};

// ChecksNothing must stay first: a test below takes it with front(). The other entries depend on
// the example writer's exact text, so a change to one of the quoted lines there, even of its
// spacing, needs the same change here.
std::vector<lying_writer> lying_writers()
{
    // The strings are Python source inside C++ literals. "\\n" reaches Python as the escape \n,
    // while a plain "\n" ends a line of the script, so planted lines carry their own indentation
    // to stay in the block they are put into.
    return {
        {"ChecksNothing", "writes any input without checking it", {}, CHECKS_NOTHING},
        {"CutsTitles", "cuts titles to 16 letters",
         {{"title = title.encode(\"ascii\")", "title = title[:16].encode(\"ascii\")"}}},
        {"ReplacesBytes", "writes U+FFFD for each \\udcXX, as a decoder that replaces bytes would",
         {{"raw = text.encode(\"utf-8\", \"surrogateescape\")",
           "raw = re.sub(\"[\\udc80-\\udcff]\", \"\\ufffd\", text).encode(\"utf-8\")"},
          {"return raw if raw.decode(\"utf-8\", \"surrogateescape\") == text else None", "return raw"}}},
        {"DropsTexts", "drops the texts of a state past 64",
         {{"joined = \"\\n|\".join(texts)", "joined = \"\\n|\".join(texts[:64])"}}},
        {"Crashes", "kills itself with SIGSEGV on a sentence over 1000 bytes",
         {{"        blob = encoded(joined)\n",
           "        blob = encoded(joined)\n        if blob and max(map(len, blob.split(b\"\\n\"))) > 1000:\n"
           "            os.kill(os.getpid(), 11)\n"}}},
        {"Hangs", "loops for ever on a title of 31 letters",
         {{"        if not TITLE.fullmatch(title):",
           "        while len(title) == 31:\n            pass\n        if not TITLE.fullmatch(title):"}}},
        {"LinksToItself", "prints a valid but other document: every link to its own state",
         {{"array.array(\"H\", links)", "array.array(\"H\", [i] * len(links))"}}},
        {"WritesCrLf", "ends every line with CR LF, which only --same-bytes tells",
         {{"b\"\\r\\n\" if crlf else b\"\\n\"", "b\"\\r\\n\""}}},
    };
}

// The writer's file, made in the scratch folder; "" (and a failure) where a planted fault's text
// is not in the example writer.
std::string written_writer(const lying_writer &lie)
{
    // A lie with its own source never reads the example writer.
    std::string source = lie.source != nullptr ? lie.source : read_file(EXAMPLE_WRITER);
    for (const auto &[from, to] : lie.replace) {
        const std::size_t at = source.find(from);
        // A fault that cannot be planted would leave an honest writer under a liar's name, so it
        // is reported here by the text that was not found. ADD_FAILURE does not end the calling
        // test; the empty string lets the caller do that.
        if (at == std::string::npos) {
            ADD_FAILURE() << lie.fault << ": " << from;
            return "";
        }
        source.replace(at, from.size(), to);
    }
    const std::filesystem::path file = scratch_dir() / (std::string(lie.name) + ".py");
    // The stream is a temporary, destroyed at the end of this statement, so the script is flushed
    // and closed before a command can run it. Binary mode keeps its line ends as they are.
    std::ofstream(file, std::ios::binary) << source;
    // The result is a command to put after "--", not a path: the interpreter, then the quoted
    // script.
    return python3() + " " + shell_quoted(file.string());
}

bool have_python()
{
    // `command -v` is the shell's own lookup and exits 0 when the name is found. Tests that need
    // Python call this first and skip themselves otherwise, so a machine without it shows skips
    // and not failures.
    return run("command -v python3").status == 0;
}

TEST(ConformanceWriter, TheExampleWriterPassesEveryCase)
{
    if (!have_python())
        GTEST_SKIP() << "no python3 to run the example writer with";
    // The space in the name makes the quoting matter: unquoted, the shell would pass two
    // arguments.
    const std::filesystem::path results = scratch_dir() / "writer results.json";
    const run_result result = conformance("run --writer --results " + shell_quoted(results.string()) + " -- " +
                                          python3() + " " + shell_quoted(EXAMPLE_WRITER));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // The expected count comes from the case list itself, so a new case needs no change here. The
    // whole remaining text is compared, and one stray FAIL line would break the match.
    EXPECT_EQ(without_run_figures(result.out), std::to_string(writer_case_list().size()) + " passed, 0 failed\n");
    const nlohmann::json file = nlohmann::json::parse(read_file(results));
    // The results record which kind of program was run; `compare` refuses to set a writer's
    // results beside a reader's, as a later test shows.
    EXPECT_EQ(file["options"]["writer"], true);
    EXPECT_EQ(file["cases"].size(), writer_case_list().size());

    // The example writes LF, as the same bytes are compared: every case's, CR LF cases' in LF.
    const run_result same = conformance("run --writer --same-bytes --skip 'valid/document-of-32-mib' -- " +
                                        python3() + " " + shell_quoted(EXAMPLE_WRITER));
    EXPECT_EQ(same.status, 0) << same.out << same.err;
}

// What each lie must fail, and the words each failure holds.
struct caught {
    // Must equal a name in lying_writers(), which is searched for it.
    const char *writer;  // a lying_writer's name
    // Put into the command unquoted, before the "--". Whether it holds "--only" also decides if
    // the largest case is skipped.
    std::string options;
    // The exact set: a case that fails without being named here breaks the test as much as one
    // that passes. An empty set means that the run must exit 0.
    std::set<std::string> failed;
    // An empty string is found in any message, so it asks for nothing about the wording.
    const char *said;  // in every failure's message
};

// A row has one `said` for all its failures, so a lie whose failures read differently takes two
// rows, as ReplacesBytes does for valid and impossible inputs. WritesCrLf has two for another
// reason: without --same-bytes it must pass, with it the same four link cases must fail.
std::vector<caught> caught_lies()
{
    const std::string longest_lines = "valid/longest-lines", longest_crlf = "valid/longest-lines-with-cr-lf";
    // The sets follow from the planted limits. Crashes dies above 1000 bytes, so sentences of 1022
    // and 1023 bytes fail, and so do those of 1024, where a refusal was due and a crash came. The
    // 3 in Hangs's "--timeout 3" appears again in its message, "within 3 s": change both together.
    return {
        {"CutsTitles",
         "",
         {"valid/title-of-31-letters", longest_lines, longest_crlf},
         "the document written reads otherwise: states["},
        {"ReplacesBytes",
         "--only 'valid/*'",
         {"valid/sentence-with-utf8-cut-at-the-limit", "valid/sentence-with-bytes-from-0x80-up",
          "valid/utf8-overlong-forms", "valid/utf8-encoded-surrogates", "valid/utf8-past-u10ffff",
          "valid/utf8-bytes-f5-to-ff", "valid/utf8-truncated-sequences", "valid/utf8-lone-continuation-bytes",
          "valid/utf8-four-byte-character-cut-at-the-limit", longest_lines, longest_crlf,
          "valid/document-of-32-mib", "valid/json-written-with-escapes"},
         ""},
        {"ReplacesBytes",
         "--only 'impossible/*'",
         {"impossible/escapes-spelling-utf-8"},
         "expected a refusal: the input breaks escape ("},
        {"DropsTexts",
         "",
         {"valid/records-of-63-to-65537-text-lines", "valid/cr-lf-and-65537-texts-and-links-in-the-last-record"},
         "texts: expected an array of "},
        {"Crashes",
         "",
         {"valid/sentence-of-1022-bytes", "valid/sentence-1023-bytes-no-end-mark",
          "valid/sentence-1023-bytes-with-an-end-mark", "valid/sentence-with-utf8-cut-at-the-limit",
          "valid/utf8-four-byte-character-cut-at-the-limit", longest_lines, longest_crlf,
          "impossible/sentence-of-1024-bytes", "impossible/sentence-of-1024-bytes-in-escapes"},
         "got a crash: killed by signal 11 (Segmentation fault)"},
        {"Hangs",
         "--timeout 3",
         {"valid/title-of-31-letters", longest_lines, longest_crlf},
         "expected a document; got a crash: no end within 3 s (killed)"},
        {"LinksToItself",
         "",
         {"valid/several-texts-and-links", "valid/link-to-a-later-state", "valid/link-to-state-0-and-2047",
          "valid/records-of-63-to-65537-link-lines", "valid/a-state-named-by-67584-links",
          "valid/every-state-named-by-64-links", longest_lines, longest_crlf,
          "valid/link-from-the-first-state-to-the-last",
          "valid/cr-lf-and-65537-texts-and-links-in-the-last-record"},
         "].links["},
        {"WritesCrLf", "--only 'valid/link*'", {}, ""},
        {"WritesCrLf",
         "--same-bytes --only 'valid/link*'",
         {"valid/link-to-its-own-state", "valid/link-to-a-later-state", "valid/link-to-state-0-and-2047",
          "valid/link-from-the-first-state-to-the-last"},
         "line 1 differs from the case's: expected \":st_0\\n\", got \":st_0\\r\\n\""},
    };
}

// Empty, since it only carries the parameter type: the test below runs once for each row of
// caught_lies().
class WritersThatLie : public testing::TestWithParam<caught> {};

TEST_P(WritersThatLie, FailTheCasesTheyGetWrongAndSayHow)
{
    if (!have_python())
        GTEST_SKIP() << "no python3 to run the writers with";
    const caught &c = GetParam();
    lying_writer lie{};
    // Both names are C strings, so one side is made a std::string; a bare == would compare
    // pointers.
    for (const lying_writer &each : lying_writers())
        if (std::string(each.name) == c.writer)
            lie = each;
    const std::string writer = written_writer(lie);
    // Stops here when the fault could not be planted; otherwise the run would have no command
    // after its "--".
    ASSERT_NE(writer, "");
    // The 33 MB case takes the longest and shows none of these.
    const std::string skip = c.options.find("--only") == std::string::npos ? "--skip 'valid/document-of-32-mib' " : "";
    const run_result result = conformance("run --writer " + skip + c.options + " -- " + writer);
    EXPECT_EQ(result.status, c.failed.empty() ? 0 : 1) << lie.fault << "\n" << result.out << result.err;
    const std::map<std::string, std::string> found = failures(result.out);
    // Compares whole sets, so it catches a suite that misses a lie and one that blames the wrong
    // case.
    EXPECT_EQ(names_of(found), c.failed) << lie.fault << "\n" << result.out;
    for (const auto &[name, message] : found)
        EXPECT_NE(message.find(c.said), std::string::npos) << lie.fault << ": " << name << ": " << message;
}

INSTANTIATE_TEST_SUITE_P(ConformanceWriter, WritersThatLie, testing::ValuesIn(caught_lies()),
                         [](const testing::TestParamInfo<caught> &info) {
                             // The index keeps the names unique, as GoogleTest requires, where a
                             // lie has two rows: ReplacesBytes1 and ReplacesBytes2.
                             return std::string(info.param.writer) + std::to_string(info.index);
                         });

TEST(ConformanceWriter, AWriterThatChecksNothingFailsEveryImpossibleInputWithItsRule)
{
    if (!have_python())
        GTEST_SKIP() << "no python3 to run the writer with";
    // This lie has its own source and no replacements, so written_writer cannot return "" here and
    // the result needs no check.
    const std::string writer = written_writer(lying_writers().front());
    const run_result result = conformance("run --writer --skip 'valid/document-of-32-mib' -- " + writer);
    EXPECT_EQ(result.status, 1);
    const std::map<std::string, std::string> found = failures(result.out);
    // Python's own JSON reader refuses some text that is not JSON, and the writer stumbles on some
    // shapes (a member missing) and on code points that stand for no byte; the rest gets through.
    for (const writer_case &c : writer_case_list()) {
        // Possible inputs must all get through, which shows that the writer's fault is its missing
        // checks and not its output. Impossible ones under the three rules named below may fail or
        // pass; neither is asserted.
        if (c.possible) {
            EXPECT_FALSE(found.contains(c.name)) << c.name;
        } else if (c.rule != "json" && c.rule != "shape" && c.rule != "escape") {
            // Must be an ASSERT: found.at() below would throw for a case that is not there.
            ASSERT_TRUE(found.contains(c.name)) << c.name << "\n" << result.out;
            // Built from the case itself. For impossible/title-of-32-letters, with rule "title",
            // the message starts "expected a refusal: the input breaks title (a title of 32
            // letters); got exit 0".
            EXPECT_TRUE(found.at(c.name).starts_with("expected a refusal: the input breaks " + c.rule + " (" +
                                                     c.about + "); got exit 0"))
                << found.at(c.name);
        }
    }
}

TEST(ConformanceWriter, AWriterThatCannotWriteTheSmallestDocumentStopsTheRun)
{
    // Plain shell commands stand in for writers, so this test needs no Python. Each gets past a
    // different point: no output, a refusal, and output that is not a document.
    struct {
        const char *writer;
        const char *said;
    } const cases[] = {
        {"true", "(the document written breaks empty at line 1"},  // exits 0, writes nothing
        {"false", "(expected a document; got exit 1, a refusal)"},
        {"cat", "the document written breaks line at line 1"},  // writes its JSON back
    };
    for (const auto &c : cases) {
        const run_result result = conformance(std::string("run --writer -- ") + c.writer);
        EXPECT_EQ(result.status, 1) << c.writer;
        // Nothing on standard output means that the run ended before it reported any case; the
        // reason goes to standard error.
        EXPECT_EQ(result.out, "") << c.writer;
        EXPECT_NE(result.err.find("stategraph-conformance: the writer does not write the smallest valid document"),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << c.writer << ": " << result.err;
    }
}

TEST(ConformanceWriter, ReadersOptionsAndWritersDoNotMix)
{
    struct {
        const char *arguments;
        const char *said;
    } const cases[] = {
        {"run --writer --json -- cat", "--json checks a reader's answers"},
        {"run --writer --lines -- cat", "--lines checks a reader's answers"},
        {"run --same-bytes -- cat", "--same-bytes checks a writer's document: give --writer too"},
        {"fuzz --writer --json -- cat", "--json checks a reader's answers"},
    };
    for (const auto &c : cases) {
        const run_result result = conformance(c.arguments);
        // Status 2 marks a command that cannot be carried out as given, apart from 1, which marks
        // a program found wrong.
        EXPECT_EQ(result.status, 2) << c.arguments;
        EXPECT_NE(result.err.find(c.said), std::string::npos) << c.arguments << ": " << result.err;
    }
    // A writer's results beside a reader's: the cases share names but not their meaning. (The
    // writer prints the smallest document whatever it is given.)
    const std::filesystem::path writer = scratch_dir() / "writer.json", reader = scratch_dir() / "reader.json";
    const std::filesystem::path smallest = scratch_dir() / "smallest.txt";
    // Index 0 must stay the smallest document in the case list, as the two runs below select
    // valid/smallest-document by name.
    std::ofstream(smallest, std::ios::binary) << writer_case_document(0);
    // Quoted twice on purpose: the path for the inner script, then the whole script as one
    // argument of sh -c. The first cat reads the input to its end before anything is printed, so
    // the suite is not left writing to a closed pipe.
    conformance("run --writer --only valid/smallest-document --results " + shell_quoted(writer.string()) +
                " -- sh -c " + shell_quoted("cat >/dev/null; cat " + shell_quoted(smallest.string())));
    conformance("run --only valid/smallest-document --results " + shell_quoted(reader.string()) + " -- " +
                shell_quoted(STATEGRAPH_CHECK));
    // The reader's results come first because the message expected below names the earlier run as
    // the reader's and the later as the writer's.
    const run_result compared =
        conformance("compare " + shell_quoted(reader.string()) + " " + shell_quoted(writer.string()));
    EXPECT_EQ(compared.status, 2) << compared.out << compared.err;
    EXPECT_NE(compared.err.find("the earlier run was of a reader, the later of a writer"), std::string::npos)
        << compared.err;
}

TEST(ConformanceWriter, ListAndWriteGiveTheWritersCasesWithTheirRules)
{
    const run_result listed = conformance("list --writer --only 'impossible/title-*'");
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("impossible/title-of-32-letters  a title of 32 letters (rule title)\n"),
              std::string::npos)
        << listed.out;
    const std::filesystem::path dir = scratch_dir() / "written";
    ASSERT_EQ(conformance("write " + shell_quoted(dir.string())).status, 0);
    const std::vector<writer_case> cases = writer_case_list();
    std::size_t rules = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A case's name holds a slash, so its files lie a folder deeper, as in
        // writer/impossible/title-of-32-letters.json.
        const std::filesystem::path base = dir / "writer" / cases[i].name;
        EXPECT_EQ(read_file(base.string() + ".json"), writer_case_input(i)) << cases[i].name;
        // Impossible inputs stand for no document, so they must have no .txt; a stray one fails
        // here as well as a missing one.
        EXPECT_EQ(std::filesystem::exists(base.string() + ".txt"), cases[i].possible) << cases[i].name;
        rules += cases[i].possible ? 0 : 1;
    }
    const std::vector<std::string> rows = lines_of(read_file(dir / "writer/expected-rules.tsv"));
    // One row for each impossible case, and the heading. An ASSERT, since the lines below index
    // into the rows.
    ASSERT_EQ(rows.size(), rules + 1);
    EXPECT_EQ(rows[0], "case\trule");
    // The rows keep the order of the case list, so this also fixes which impossible case comes
    // first there.
    EXPECT_EQ(rows[1], "impossible/title-of-32-letters\ttitle");
}

// fuzz --writer finds each of these lies by itself, within a minute, and shrinks what it found.
class FuzzedWritersThatLie : public testing::TestWithParam<std::string> {};

TEST_P(FuzzedWritersThatLie, AreFoundWithinAMinute)
{
#ifdef __SANITIZE_ADDRESS__
    // Returns from the test, so in such a build the rest never runs.
    GTEST_SKIP() << "a measure of the inputs fuzz makes, not of its memory, and twice as slow here";
#endif
    if (!have_python())
        GTEST_SKIP() << "no python3 to run the writers with";
    lying_writer lie{};
    // GetParam() is a std::string here, so == compares the text without a conversion.
    for (const lying_writer &each : lying_writers())
        if (each.name == GetParam())
            lie = each;
    const std::string writer = written_writer(lie);
    ASSERT_NE(writer, "");
    const std::filesystem::path out = scratch_dir() / ("fuzz " + GetParam());
    // The seed is fixed so that runs start alike, but the limit is in time: how many inputs are
    // tried depends on the machine.
    const run_result result = conformance("fuzz --writer --seed 1 --jobs 2 --seconds 60 --out " +
                                          shell_quoted(out.string()) + " -- " + writer);
    EXPECT_EQ(result.status, 1) << lie.fault << "\n" << result.out << result.err;
    // The path is expected unquoted, though the folder's name holds a space.
    EXPECT_NE(result.out.find("DISAGREE " + out.string() + "/disagreement.json: the writer "), std::string::npos)
        << result.out;
    // Prints the run's last line even when the test passes, so that a slower find can be noticed
    // before it reaches the limit.
    std::cout << "[ fuzz     ] " << lie.fault << ": " << lines_of(result.out).back() << "\n";
    const std::string about = read_file(out / "disagreement.about");
    EXPECT_NE(about.find("\nreference: "), std::string::npos) << about;
    EXPECT_NE(about.find("\nwriter: "), std::string::npos) << about;
    // ChecksNothing writes possible inputs correctly, so what fuzz finds must be broken JSON, and
    // no edit of the document may be left after shrinking. The other lies may be caught on either
    // kind of input, so for them expected.txt must exist exactly when the JSON was not broken.
    if (GetParam() == "ChecksNothing") {
        // Shrunk to the smallest document's JSON with one breach: nothing else to take away.
        EXPECT_NE(about.find("shrunk from "), std::string::npos);
        EXPECT_NE(about.find(" to 0 edits"), std::string::npos) << about;
        EXPECT_NE(about.find("its JSON broken: "), std::string::npos) << about;
    } else {
        // The document that the input stands for, where it stands for one.
        EXPECT_EQ(std::filesystem::exists(out / "expected.txt"), about.find("its JSON broken: ") == std::string::npos)
            << about;
    }
}

// WritesCrLf could not be found here, as these runs do not pass --same-bytes. The names serve as
// test names unchanged, so they must stay letters, digits or underscores and not repeat.
INSTANTIATE_TEST_SUITE_P(ConformanceWriter, FuzzedWritersThatLie,
                         testing::Values("ChecksNothing", "CutsTitles", "ReplacesBytes", "DropsTexts",
                                         "LinksToItself"),
                         [](const testing::TestParamInfo<std::string> &info) { return info.param; });

// The counterpart of the test above: a fuzzer that reported disagreements with an honest writer
// would pass there and fail here.
TEST(ConformanceWriter, FuzzFindsNothingWrongWithTheExampleWriter)
{
    if (!have_python())
        GTEST_SKIP() << "no python3 to run the example writer with";
    const std::filesystem::path out = scratch_dir() / "fuzz example";
    const run_result result = conformance("fuzz --writer --seed 7 --jobs 2 --seconds 20 --out " +
                                          shell_quoted(out.string()) + " -- " + python3() + " " +
                                          shell_quoted(EXAMPLE_WRITER));
    // Status 0 alone would not show that the search came to its end; the words looked for below
    // do.
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("no disagreement in "), std::string::npos) << result.out;
}

TEST(ConformanceWriter, BenchTimesAWriterThatIsRightAndStopsAtOneThatIsWrong)
{
    if (!have_python())
        GTEST_SKIP() << "no python3 to run the example writer with";
    const run_result right = conformance("bench --writer --sizes 1M,2M --runs 1 -- " + python3() + " " +
                                         shell_quoted(EXAMPLE_WRITER));
    EXPECT_EQ(right.status, 0) << right.out << right.err;
    EXPECT_NE(right.out.find("\n  writer     "), std::string::npos) << right.out;
    EXPECT_NE(right.out.find("the writer's time"), std::string::npos) << right.out;

    // LinksToItself suits this check because its document is valid: it can be told as wrong only
    // by comparing what it says, not by its form.
    lying_writer lie{};
    for (const lying_writer &each : lying_writers())
        if (std::string(each.name) == "LinksToItself")
            lie = each;
    const run_result wrong = conformance("bench --writer --sizes 1M,2M --runs 1 -- " + written_writer(lie));
    EXPECT_EQ(wrong.status, 1) << wrong.out << wrong.err;
    // Names the first of the two sizes, 1M, so the wrong document is noticed at once and not after
    // the larger one has been timed.
    EXPECT_NE(wrong.err.find("the writer is wrong on the document of 1 MiB: the document written reads "
                             "otherwise: states["),
              std::string::npos)
        << wrong.err;
}

}  // namespace
