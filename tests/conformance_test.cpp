// The conformance suite and its runner, as a reader's author meets them.
#include "judge/conformance_json.h"
#include "judge/strict_json.h"
#include "program_runs.h"
#include "suite/conformance_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Joins the quoted path of the runner to the arguments as they stand, so the whole is shell text:
// a caller must quote its own paths and patterns, and may add a redirection or `&&` after them, as
// the check with prove does.
run_result conformance(const std::string &arguments)
{
    return run(shell_quoted(STATEGRAPH_CONFORMANCE) + " " + arguments);
}

// The names of the cases that a runner's output says failed.
std::set<std::string> failed_cases(const std::string &out)
{
    // Gathered in a set because readers may run in parallel: the order in which failures are
    // printed is then of no account, and the result compares directly with what cases_that_are
    // returns.
    std::set<std::string> names;
    // A failure reads "FAIL NAME: reason", so the name runs from byte 5 to the first colon. For
    // "FAIL invalid/empty-file: ..." the colon is at 23 and the name is 23 - 5 = 18 bytes. Lines
    // that start with XFAIL do not match and stay out of the set.
    for (const std::string &line : lines_of(out))
        if (line.starts_with("FAIL "))
            names.insert(line.substr(5, line.find(':') - 5));
    return names;
}

// Takes the expected names from the suite linked into this test, not from the runner's output, so
// that a case the runner leaves out shows as a difference.
std::set<std::string> cases_that_are(bool valid)
{
    std::set<std::string> names;
    for (const conformance_case &c : conformance_cases())
        if (c.valid == valid)
            names.insert(c.name);
    return names;
}

// The ways the reference and the example reader run the suite. Each is a test of its own, so that a
// parallel run spreads them over the processors: the largest case makes each of them long.
struct passing_run {
    // Becomes the last part of the GoogleTest name through the generator below, so it must be
    // unique among the ways and made of letters and digits.
    const char *name;
    // Shell text for the runner. It may hold the placeholder {python3}, which the test body fills
    // in: the list of ways is built while GoogleTest registers its tests, before a test can skip
    // for want of Python.
    std::string arguments;
};

// Before the `--` stand the runner's options, after it the reader's own. That is why the JSON way
// says --json twice: the first tells the runner to compare JSON, the second tells the reference to
// print it.
std::vector<passing_run> passing_runs()
{
    const std::string check = shell_quoted(STATEGRAPH_CHECK);
    return {{"CheckerOnStandardInput", "run -- " + check},
            {"CheckerGivenAPath", "run --path -- " + check},
            {"CheckerJson", "run --json -- " + check + " --json"},
            {"CheckerLines", "run --lines -- " + check},
            {"ExampleReaderJsonAndLines", "run --lines --json -- {python3} " + shell_quoted(EXAMPLE_READER)}};
}

// Holds no state of its own; it is there to carry one passing_run to the test body through
// GetParam().
class ReadersPassEveryCase : public testing::TestWithParam<passing_run> {};

TEST_P(ReadersPassEveryCase, TheReferenceReaderAndTheExampleReader)
{
    const passing_run &way = GetParam();
    std::string arguments = way.arguments;
    // The ways without the placeholder, the reference's, go straight to the run, so a machine
    // without Python skips the example reader alone.
    if (const std::size_t at = arguments.find("{python3}"); at != std::string::npos) {
        if (run("command -v python3").status != 0)
            GTEST_SKIP() << "no python3 to run the example reader";
        // 9 is the length of "{python3}", braces included.
        arguments.replace(at, 9, python3());
    }
    // The output is compared whole below, with the count taken from the suite's size, so a line
    // about a failed case or a case that was never run breaks the test even where the exit status
    // is 0.
    const run_result result = conformance(arguments);
    EXPECT_EQ(result.status, 0) << way.arguments << "\n" << result.out << result.err;
    EXPECT_EQ(without_run_figures(result.out),
              std::to_string(conformance_cases().size()) + " passed, 0 failed\n");
}

// Without the name generator GoogleTest would number the ways, and a failure would not say which
// one it was.
INSTANTIATE_TEST_SUITE_P(Conformance, ReadersPassEveryCase, testing::ValuesIn(passing_runs()),
                         [](const testing::TestParamInfo<passing_run> &info) { return info.param.name; });

// A reader in the shell that reads the case and then does `what`; CHECK stands for the reference
// reader.
std::string shell_reader(const std::string &what)
{
    // Quoted twice: the path for the script, then the script for the shell that starts the runner.
    // With --path the runner adds the case's file after the script, where `sh -c` takes it as $0;
    // a caller that puts one more word after this string gets it as $1 instead. CHECK is not
    // exported, so an inner `sh` does not see it.
    return "sh -c " + shell_quoted("CHECK=" + shell_quoted(STATEGRAPH_CHECK) + "; " + what);
}

// Starts with a reader that is wrong on a whole class of cases, then goes through readers with one
// fault each and checks the words in which the runner reports that fault.
TEST(Conformance, ReadersThatAreWrongFailTheCasesTheyGetWrongAndSayHow)
{
    // `true` reads nothing and exits 0. Without --json or --lines that passes the valid cases, so
    // the failures must be the invalid cases exactly, no more and no fewer.
    const run_result accepts_all = conformance("run -- true");
    EXPECT_EQ(accepts_all.status, 1);
    EXPECT_EQ(failed_cases(accepts_all.out), cases_that_are(false));
    EXPECT_NE(accepts_all.out.find("FAIL invalid/title-of-32-letters: expected a refusal; got exit 0\n"),
              std::string::npos);

    // Each accepts the smallest document, so that the run goes on, and is wrong on one case.
    const std::string one_invalid = "invalid/title-of-32-letters";
    // State 5's sentence is "B" here, "A" in the smallest document; with --path the case is $0.
    const std::string one_valid = "valid/sentence-of-1-byte";
    // Turns the script into the reference unless a whole line of the case is "|B". The smallest
    // document has no such line, so the runner's first check passes, and what follows this text
    // runs on the chosen case alone. It reads $0, so the row must say --path.
    const std::string not_smallest = "grep -qx '|B' \"$0\" || exec \"$CHECK\" --json \"$0\"; ";
    struct {
        // Goes after "run ". Its --only names one case, which is why the summary is expected to
        // count a single failure.
        std::string arguments;
        // Matched as the start of the output, not as the whole. Some rows stop where the text
        // depends on the machine or on a limit, such as a shell's own words after "standard error:
        // " or the number of bytes after "printed more than ".
        std::string line;
    } const cases[] = {
        {"--only " + one_invalid + " -- " +
             shell_reader("\"$CHECK\" >/dev/null 2>&1 && exit 0; kill -SEGV $$"),
         "FAIL " + one_invalid +
             ": expected a refusal; got a crash: killed by signal 11 (Segmentation fault)\n"},
        {"--only " + one_invalid + " -- " +
             shell_reader("\"$CHECK\" >/dev/null 2>&1 && exit 0; sh -c 'kill -SEGV $$'"),
         "FAIL " + one_invalid +
             ": expected a refusal; got a crash: exit 139, a shell's report of signal 11 "
             "(Segmentation fault)"},
        {"--only " + one_invalid + " -- " +
             shell_reader("\"$CHECK\" >/dev/null 2>&1 && exit 0; exec no-such-reader"),
         "FAIL " + one_invalid +
             ": expected a refusal; got a crash: exit 127, a shell's report that the command was "
             "not found; standard error: "},
        {"--only " + one_invalid + " -- " + shell_reader("\"$CHECK\" >/dev/null 2>&1 && exit 0; exit 126"),
         "FAIL " + one_invalid +
             ": expected a refusal; got a crash: exit 126, a shell's report that the command could "
             "not be run\n"},
        {"--timeout 0.5 --only " + one_invalid + " -- " +
             shell_reader("\"$CHECK\" >/dev/null 2>&1 && exit 0; sleep 10"),
         "FAIL " + one_invalid + ": expected a refusal; got a crash: no end within 0.5 s (killed)\n"},
        {"--json --only " + one_valid + " -- " +
             shell_reader("\"$CHECK\" --json | sed '7s/\"texts\":\\[\"B\"\\]/\"texts\":[\"C\"]/'"),
         "FAIL " + one_valid + ": printed other JSON: states[5].texts[0]: expected \"B\", got \"C\"\n"},
        {"--path --json --only " + one_valid + " -- " + shell_reader(not_smallest + "echo '{'"),
         "FAIL " + one_valid + ": printed no valid JSON: at byte 2: a member's name should start here\n"},
        {"--path --json --only " + one_valid + " -- " +
             shell_reader(not_smallest + "echo 'cannot parse \\001 line 9' >&2"),
         "FAIL " + one_valid + ": printed nothing; standard error: cannot parse \\x01 line 9\n"},
        {"--path --json --only " + one_valid + " -- " +
             shell_reader(not_smallest + "head -c 200000000 /dev/zero"),
         "FAIL " + one_valid + ": expected exit 0; got a crash: printed more than "},
    };
    for (const auto &c : cases) {
        const run_result result = conformance("run " + c.arguments);
        EXPECT_EQ(result.status, 1) << c.arguments;
        EXPECT_TRUE(result.out.starts_with(c.line)) << c.arguments << "\n" << result.out << result.err;
        // Proves that the smallest document, tried before the chosen case, is not counted, and
        // that nothing is printed after the summary.
        EXPECT_TRUE(without_run_figures(result.out).ends_with("0 passed, 1 failed\n")) << result.out;
    }
}

// A reader that is the reference but for the line it names: it runs on the case's path ($0) and
// prints the reference's first report on standard error with the line that `line` (awk, of N, the
// reference's line, and the document as its input) makes of it.
std::string reader_naming(const std::string &line)
{
    // N is the second field, split at colons, of the reference's first report, as in "NAME:N:
    // ...", so the case's path must hold no colon. The awk program gets N as a variable and the
    // document as input, and what it prints is named as the line. As it reads $0, this reader
    // works with --path only. A document that the reference accepts ends it at once with 0.
    return shell_reader(
        "out=$(\"$CHECK\" \"$0\") && exit 0; N=$(printf '%s\\n' \"$out\" | head -1 | cut -d: -f2); "
        "L=$(awk -v N=\"$N\" " +
        shell_quoted(line) +
        " \"$0\"); "
        "echo \"(standard input):$L: wrong\" >&2; exit 1");
}

TEST(Conformance, ReadersThatNameTheWrongLineFailRunLines)
{
    // Each is right on every case but in the line it names: run --lines fails it, run does not.
    struct {
        const char *fault;
        std::string reader;
        const char *only;                 // the cases run: a few that show the fault, as a reader would
        std::set<std::string> caught_by;  // at least
        std::string line;                 // of one of them
    } const cases[] = {
        {"off by one",
         reader_naming("BEGIN { print N + 1; exit }"),
         "invalid/[2e]*",
         {"invalid/2047-states", "invalid/empty-file"},
         "FAIL invalid/2047-states: refused at line 8189; the rule broken is end (the document ends after "
         "state "
         "2046; states 2047 to 2047 are missing) at line 8188; standard error: (standard input):8189: "
         "wrong\n"},
        {"lines counted from 0",
         reader_naming("BEGIN { print N - 1; exit }"),
         "invalid/[bc]*",
         {"invalid/byte-order-mark", "invalid/cr-line-ends"},
         "FAIL invalid/byte-order-mark: refused at line 0; the rule broken is byte-order-mark"},
        {"CR LF counted as two lines",
         reader_naming("/\\r$/ { crlf = 1 } END { print crlf ? 2 * N - 1 : N }"),
         "invalid/[ls][fe]*",
         {"invalid/lf-among-cr-lf", "invalid/sentence-of-1024-bytes-with-cr-lf"},
         "FAIL invalid/lf-among-cr-lf: refused at line 45; the rule broken is line-end"},
        {"the record's label line blamed",
         reader_naming("NR <= N && /^:/ { L = NR } END { print L ? L : N }"),
         "invalid/title-*",
         {"invalid/title-of-32-letters", "invalid/title-with-a-nul"},
         "FAIL invalid/title-of-32-letters: refused at line 29; the rule broken is title"},
        {"a line counter of 16 bits",
         reader_naming("BEGIN { print N % 65536; exit }"),
         "invalid/sentence-*",
         {"invalid/sentence-past-line-65536"},
         "FAIL invalid/sentence-past-line-65536: refused at line 7; the rule broken is sentence"},
    };
    for (const auto &c : cases) {
        // --path is needed here because reader_naming opens the case by its path. The pattern is
        // in single quotes so that the shell leaves its brackets and stars to the runner.
        const run_result lines =
            conformance("run --lines --path --only '" + std::string(c.only) + "' -- " + c.reader);
        EXPECT_EQ(lines.status, 1) << c.fault << "\n" << lines.out << lines.err;
        const std::set<std::string> failed = failed_cases(lines.out);
        // Other cases of the pattern may fail too, so the named ones are looked up one by one; the
        // sets are not compared for equality.
        for (const std::string &name : c.caught_by)
            EXPECT_TRUE(failed.count(name)) << c.fault << ": " << name << "\n" << lines.out;
        EXPECT_NE(lines.out.find(c.line), std::string::npos) << c.fault << "\n" << lines.out;
        // The first name in the set's sorted order. One case is enough for the control run, which
        // is the same reader without --lines: it must pass, since its refusal is right and the
        // line is all that it gets wrong.
        const std::string one = *c.caught_by.begin();
        EXPECT_EQ(conformance("run --path --only " + one + " -- " + c.reader).status, 0) << c.fault;
    }

    // A reader that names no line stops the run at the first invalid case, with a hint; so does one
    // that prints no JSON with --json, the reference without its --json.
    const run_result no_line = conformance("run --lines -- " + shell_reader("\"$CHECK\" >/dev/null"));
    EXPECT_EQ(no_line.status, 1);
    // An empty standard output shows that the run stopped before it reported a case; the
    // explanation goes to standard error alone.
    EXPECT_EQ(no_line.out, "");
    // The reader exits as the reference does but sends its report to /dev/null, so the refusal is
    // right and no line can be found. The case named is the first invalid one, the same that heads
    // the table of expected lines.
    EXPECT_NE(
        no_line.err.find("the reader refuses invalid/2047-states but names no line as NAME:LINE: (NAME being "
                         "(standard input), <stdin>, stdin, - or, with --path, the file it was given) at the "
                         "start of a line of standard error or standard output, or after its program's name "
                         "and \": \", so --lines would fail every invalid case; nothing was run; does it "
                         "need an option of its own after --?"),
        std::string::npos)
        << no_line.err;
    // Here the runner is asked for JSON and the reader is not. The reference accepts the smallest
    // document with exit 0, but its output holds no JSON value from byte 0 on.
    const run_result no_json = conformance("run --json -- " + shell_quoted(STATEGRAPH_CHECK));
    EXPECT_EQ(no_json.status, 1);
    EXPECT_EQ(no_json.out, "");
    EXPECT_NE(
        no_json.err.find("does not print the canonical JSON of the smallest valid document (printed no valid "
                         "JSON: at byte 0: no JSON value here), so --json would fail every valid case; "
                         "nothing was run; does it need an option of its own after --?"),
        std::string::npos)
        << no_json.err;

    // The line is looked for on standard error first, then on standard output; a LINE:COLUMN form
    // is taken.
    const run_result either =
        conformance("run --lines --only 'invalid/record-*' -- " +
                    shell_reader("out=$(\"$CHECK\") && exit 0; printf '%s\\n' \"$out\" | "
                                 "sed 's/^\\((standard input):[0-9]*\\):/\\1:5:/' >&2; exit 1"));
    // The sed changes "(standard input):12:" into "(standard input):12:5:", so the run passes only
    // if 12 is taken as the line and 5 is left aside.
    EXPECT_EQ(either.status, 0) << either.out << either.err;
}

// Tells apart the forms in which programs write a place in a file: a line counts when it is given
// for the input under one of its names, and a number after some other file's name must not be
// taken for it, even where it happens to be the right one.
TEST(Conformance, OnlyTheInputsOwnNameNamesALine)
{
    // Each refuses what the reference refuses; LINE is the reference's line, which each prints in
    // its own form. Only the input's name, at a line's start or after one program's name, counts.
    const auto saying = [](const std::string &form) {
        // `form` lands inside double quotes in the script, so $LINE is expanded there, and a form
        // must not hold a double quote of its own. The reference reads the case from $0, which
        // makes --path necessary; single quotes, as in the panic's text, are taken care of by the
        // quoting in shell_reader.
        return shell_reader("out=$(\"$CHECK\" < \"$0\" 2>&1) && exit 0; LINE=$(printf '%s\\n' \"$out\" | "
                            "head -1 | cut -d: -f2); echo \"" +
                            form + "\" >&2; exit 1");
    };
    struct {
        const char *form;
        std::string reader;
        // 0 where the name counts and the cases pass; 1 where it does not and the run stops at an
        // invalid case with a hint.
        int status;
    } const readers[] = {
        {"(standard input), after a log line that starts with a time of day",
         saying("10:30:01 reader starting\n(standard input):$LINE: wrong"), 0},
        {"a program's name, then (standard input)", saying("sgread: (standard input):$LINE: wrong"), 0},
        {"-", saying("-:$LINE:7: wrong"), 0},
        {"<stdin>", saying("<stdin>:$LINE: wrong"), 0},
        {"the file it was given", shell_reader("\"$CHECK\" \"$0\""), 0},
        // Not the input's name: a panic's source line, a stack frame, another file.
        {"a Rust panic", saying("thread 'main' panicked at src/main.rs:$LINE:9:"), 1},
        {"a Node stack frame", saying("    at f (/x/reader.js:$LINE:9)"), 1},
        {"another file's name", saying("grammar.txt:$LINE: wrong"), 1},
        {"two program names", saying("a: b: (standard input):$LINE: wrong"), 1},
    };
    for (const auto &r : readers) {
        const run_result result = conformance("run --lines --path --only 'invalid/title-*' -- " + r.reader);
        EXPECT_EQ(result.status, r.status) << r.form << "\n" << result.out << result.err;
        // A status of 1 would also come from a case that failed on a wrong line. The message shows
        // that the runner found no line at all, which is what these rows are about.
        if (r.status != 0) {
            EXPECT_NE(result.err.find("but names no line as NAME:LINE:"), std::string::npos) << r.form << "\n"
                                                                                             << result.err;
        }
    }
}

// Readers with one realistic fault each, which every case as small as the smallest document
// passes: the example reader with the fault planted in its source.
struct planted_fault {
    // Used in the messages of a failed check and in the figures that the fuzz test prints; nothing
    // depends on its words.
    const char *fault;
    // Pairs of the text to find and the text to put there, applied in order, so a later pair sees
    // what the earlier ones have changed. The text to find must match the reader's source byte for
    // byte, its indentation included.
    std::vector<std::pair<std::string, std::string>> replace;  // in the example reader's source
    // The one case that a run is given for this fault, and that must fail. The fuzz test does not
    // use it, as it has to find the fault without the cases.
    const char *caught_by;
};

// Shared by the test of the cases and the test of fuzz, so a fault added here is asked of both.
// Each stays invisible on small input: 16 << 20 bytes is 16 MiB, which only a document beyond that
// size passes, and a label taken modulo 2**32 goes wrong from 4294967296 on.
std::vector<planted_fault> planted_faults()
{
    return {
        {"a lenient decoder that reads the overlong C0 80 as NUL",
         {{"return raw.decode(\"utf-8\", \"surrogateescape\")",
           "return raw.replace(b\"\\xc0\\x80\", b\"\\x00\").decode(\"utf-8\", \"surrogateescape\")"}},
         "valid/utf8-overlong-forms"},
        {"a decoder that lets encoded surrogates through",
         {{"return raw.decode(\"utf-8\", \"surrogateescape\")",
           "try:\n        return raw.decode(\"utf-8\", \"surrogatepass\")\n    except UnicodeDecodeError:\n"
           "        return raw.decode(\"utf-8\", \"surrogateescape\")"}},
         "valid/utf8-encoded-surrogates"},
        {"numbers that may hold an underscore, which int() skips",
         {{"NUMBER = rb\"(0|[1-9][0-9]{0,3})\"", "NUMBER = rb\"(0|[1-9][0-9_]{0,3})\""}},
         "invalid/label-with-an-underscore"},
        {"labels kept in 32 bits",
         {{"NUMBER = rb\"(0|[1-9][0-9]{0,3})\"", "NUMBER = rb\"(0|[1-9][0-9]{0,19})\""},
          {"k = int(match.group(1)) if", "k = int(match.group(1)) % 2**32 if"}},
         "invalid/label-wrapping-32-bits-to-5"},
        {"lines split where Python's splitlines splits them",
         {{"iter(lambda: stream.readline(LONGEST + 3), b\"\")",
           "(piece + b\"\\n\" for piece in re.split(rb\"\\n|\\x0b|\\x0c|\\x1c|\\x1d|\\x1e\", "
           "stream.read()[:-1]))"}},
         "valid/sentence-with-bytes-splitlines-splits-at"},
        {"sentences stripped of trailing white space",
         {{"json.dumps(decoded(sentence))", "json.dumps(decoded(sentence.rstrip()))"}},
         "valid/sentence-ending-in-white-space"},
        {"at most 65535 text lines kept for a state",
         {{"            out.write((\",\" if expect == \"text_or_link\"",
           "            texts = texts + 1 if expect == \"text_or_link\" else 1\n"
           "            if texts <= 65535: out.write((\",\" if expect == \"text_or_link\""}},
         "valid/records-of-63-to-65537-text-lines"},
        {"at most 256 links kept for a state",
         {{"            out.write((\",\" if expect == \"link_or_label\"",
           "            links = links + 1 if expect == \"link_or_label\" else 1\n"
           "            if links <= 256: out.write((\",\" if expect == \"link_or_label\""}},
         "valid/records-of-63-to-65537-link-lines"},
        {"link titles compared case-blind",
         {{"titles[target] != title", "titles[target].lower() != title.lower()"}},
         "invalid/link-title-in-another-case-at-letter-16"},
        {"link titles compared on their first 16 letters",
         {{"titles[target] != title", "titles[target][:16] != title[:16]"}},
         "invalid/link-title-with-another-letter-at-letter-17"},
        {"titles checked as [A-z], which holds the six bytes between Z and a",
         {{"TITLE = re.compile(rb\"[A-Za-z]{1,31}\")", "TITLE = re.compile(rb\"[A-z]{1,31}\")"}},
         "invalid/title-with-an-underscore"},
        {"a sentence's capital checked from '@'",
         {{"b\"A\" <= sentence[:1]", "b\"@\" <= sentence[:1]"}},
         "invalid/sentence-starting-with-an-at-sign"},
        {"no more than 16 MiB of input read",
         {{"import json", "import io\nimport json"},
          {"else sys.stdin.buffer", "else io.BufferedReader(io.BytesIO(sys.stdin.buffer.read(16 << 20)))"}},
         "valid/document-of-32-mib"},
        {"link titles checked only for links to states already read, as one pass meets them",
         {{"if first_title != title or other_line:", "if False:"}},
         "invalid/link-title-in-another-case-to-a-later-state"},
    };
}

// The example reader with `fault` planted, as a file of its own; empty if its source has changed.
std::filesystem::path planted_reader(const planted_fault &fault, int n)
{
    std::string source = read_file(EXAMPLE_READER);
    for (const auto &[from, to] : fault.replace) {
        // The first place where the text occurs is the one replaced, so a pair must be long enough
        // to be found first at the place it means.
        const std::size_t at = source.find(from);
        if (at == std::string::npos) {
            // Fails the test by name without ending it: the callers skip the empty path and go on
            // with the other faults, so one run shows each fault whose text no longer fits.
            ADD_FAILURE() << fault.fault << ": " << from;
            return {};
        }
        source.replace(at, from.size(), to);
    }
    // The number keeps the readers apart. One caller counts from 1 and the other from 101, so
    // their files do not meet even in the same folder.
    const std::filesystem::path reader = scratch_dir() / ("planted_" + std::to_string(n) + ".py");
    // The stream is a temporary: it is closed at the end of the statement, so the file is complete
    // before Python is started on it.
    std::ofstream(reader, std::ios::binary) << source;
    return reader;
}

TEST(Conformance, TheStressAndEdgeCasesCatchFaultsThatSmallCasesMiss)
{
    if (run("command -v python3").status != 0)
        GTEST_SKIP() << "no python3 to run the example reader with";
    int n = 0;
    for (const planted_fault &c : planted_faults()) {
        const std::filesystem::path reader = planted_reader(c, ++n);
        if (reader.empty())
            continue;
        // Without --path the reader gets the document on standard input. The fault that reads no
        // more than 16 MiB is planted in just that branch of the reader and would not show with a
        // path.
        const run_result result = conformance("run --json --only " + shell_quoted(c.caught_by) + " -- " +
                                              python3() + " " + shell_quoted(reader.string()));
        EXPECT_EQ(result.status, 1) << c.fault << "\n" << result.out << result.err;
        // Status 1 is also what a run gives that stops because the reader refuses the smallest
        // document. The name in a FAIL line proves that the reader got past that check and was
        // caught by the case meant for it.
        EXPECT_EQ(failed_cases(result.out), std::set<std::string>{c.caught_by}) << c.fault << "\n"
                                                                                << result.out;
    }
}

// Fuzz alone, without the cases, must find each of the faults that the cases catch: its near misses
// reach every rule's corners that the cases hold. (What each took is printed for the record.)
TEST(ConformanceFuzz, FindsEveryPlantedFaultThatTheCasesCatchWithinTwoMinutes)
{
#ifdef __SANITIZE_ADDRESS__
    // GTEST_SKIP returns from the test, so nothing below runs in a build with the address
    // sanitizer, though it is still compiled there.
    GTEST_SKIP() << "a measure of the documents fuzz makes, not of its memory, and twice as slow here";
#endif
    if (run("command -v python3").status != 0)
        GTEST_SKIP() << "no python3 to run the example reader with";
    // Counting starts at 101, away from the numbers that the test of the cases gives to its
    // planted readers.
    int n = 100;
    for (const planted_fault &c : planted_faults()) {
        const std::filesystem::path reader = planted_reader(c, ++n);
        if (reader.empty())
            continue;
        const std::filesystem::path out = scratch_dir() / ("fuzz planted " + std::to_string(n));
        // The seed is fixed, so a fault that is missed can be looked for again with the same
        // documents. Each fault has 120 seconds of its own, not a share of one limit.
        const run_result result =
            conformance("fuzz --json --seed 1 --jobs 2 --seconds 120 --out " + shell_quoted(out.string()) +
                        " -- " + python3() + " " + shell_quoted(reader.string()));
        EXPECT_EQ(result.status, 1) << c.fault << "\n" << result.out << result.err;
        const std::vector<std::string> lines = lines_of(result.out);
        // One line for the seed and one for the verdict. The assertion ends the test here because
        // the lines below read lines[1].
        ASSERT_EQ(lines.size(), 2u) << c.fault << "\n" << result.out << result.err;
        EXPECT_TRUE(lines[1].starts_with("DISAGREE ")) << c.fault << "\n" << lines[1];
        // What follows the last "; " of the verdict is what the search took; the 2 steps over the
        // semicolon and the space.
        std::cout << c.fault << ": " << lines[1].substr(lines[1].rfind("; ") + 2) << "\n";
    }
}

// Fuzzes `reader` (a shell command) into a folder of its own; returns what it printed.
run_result fuzz(const std::string &options, const std::string &reader, const std::filesystem::path &out)
{
    // Quotes the reader once for `sh -c` and leaves the options to the caller. No --path is given,
    // so the reader finds the document on its standard input, and the variable CHECK of
    // shell_reader does not exist here: the callers put the reference's quoted path into the text.
    return conformance("fuzz " + options + " --out " + shell_quoted(out.string()) + " -- sh -c " +
                       shell_quoted(reader));
}

// Runs each faulty reader twice with one seed and different numbers of jobs, and keeps the first
// round's document to compare with the second's. The result must not depend on which of several
// readers happens to end first.
TEST(ConformanceFuzz, FindsAPlantedDisagreementAndShrinksItTheSameWayForOneSeedWhateverTheJobs)
{
    const std::string check = shell_quoted(STATEGRAPH_CHECK);
    struct {
        const char *fault;
        // Mostly the reference behind a filter that changes the document first, so the reader
        // judges another text than the one it was given. The last row leaves the document alone
        // and changes the line in the reference's report.
        std::string reader;
        std::string options;
        // A part of the verdict line. For the stripped sentences it stops at "the reader ", which
        // leaves open in what way the reader differs.
        const char *kind;
    } const cases[] = {
        {"labels and links read with Python's int(), which skips an underscore",
         "sed 's/st_\\([0-9]\\)_\\([0-9]*\\)$/st_\\1\\2/' | " + check, "--seed 7",
         "the reader accepts a document that the reference refuses"},
        {"sentences stripped of trailing white space", "sed 's/[ \t]*$//' | " + check + " --json",
         "--json --seed 3", "the reader "},
        {"a crash on CR LF line ends",
         "doc=$(mktemp); cat >\"$doc\"; if grep -q \"$(printf '\\r')\" \"$doc\"; then rm -f \"$doc\"; kill "
         "-SEGV $$; fi; " +
             check + " \"$doc\"; status=$?; rm -f \"$doc\"; exit $status",
         "--seed 5", "the reader crashes"},
        {"titles and link titles compared case-blind", "sed 's/^\\([$>][A-Za-z]*\\)/\\U\\1/' | " + check,
         "--seed 13", "the reader accepts a document that the reference refuses"},
        {"lines counted from 0",
         "out=$(" + check +
             ") && exit 0; printf '%s\\n' \"$out\" | "
             "awk -F: -v OFS=: 'NR == 1 { $2 = $2 - 1 } { print }' >&2; exit 1",
         "--lines --seed 11", "the reader names another line than the reference"},
    };
    // The suite's first case is the smallest valid document. It is the measure of how far the
    // shrinking got.
    const std::string smallest = conformance_cases().front().document;
    int n = 0;
    for (const auto &c : cases) {
        const std::filesystem::path out = scratch_dir() / ("fuzz " + std::to_string(++n));
        std::filesystem::create_directories(out);
        // Set in round 0 and read in round 1, so it must live outside the loop over the rounds.
        std::string first_document;
        // One reader at a time, then three at once: the same seed finds and shrinks to the same.
        for (int round = 0; round < 2; ++round) {
            // Each round has a folder of its own, so the second cannot pass by reading the files
            // that the first one left.
            const run_result result =
                fuzz("--seconds 120 --jobs " + std::string(round == 0 ? "1 " : "3 ") + c.options, c.reader,
                     out / std::to_string(round));
            EXPECT_EQ(result.status, 1) << c.fault << "\n" << result.out << result.err;
            const std::vector<std::string> lines = lines_of(result.out);
            ASSERT_EQ(lines.size(), 2u) << c.fault << "\n" << result.out << result.err;
            EXPECT_TRUE(lines[0].starts_with("seed ")) << lines[0];
            EXPECT_TRUE(lines[1].starts_with("DISAGREE ")) << lines[1];
            EXPECT_NE(lines[1].find(c.kind), std::string::npos) << c.fault << "\n" << lines[1];
            // The document is kept byte for byte in one file and the explanation in another, so
            // the first can be given to a reader as it is.
            const std::string document = read_file(out / std::to_string(round) / "disagreement.txt");
            const std::string about = read_file(out / std::to_string(round) / "disagreement.about");
            EXPECT_NE(about.find("reference: "), std::string::npos);
            if (std::string(c.options).find("--lines") != std::string::npos) {
                // The explanation must quote the document around the line as well as name it: the
                // pattern wants a numbered line with | or > as its mark straight after the line's
                // number is said.
                EXPECT_TRUE(
                    std::regex_search(about, std::regex("the reference names line [0-9]+:\n  [0-9]+ [|>] ")))
                    << about;
                EXPECT_NE(about.find("the reader names line "), std::string::npos) << about;
            }
            if (round == 0) {
                first_document = document;
                // Shrunk: a few lines away from the smallest valid document.
                const std::vector<std::string> got = lines_of(document), base = lines_of(smallest);
                // A rough distance: the difference in the number of lines plus the places where
                // the lines differ. One changed letter gives 0 + 1 = 1. The sizes are unsigned, so
                // the smaller is taken from the larger, as the other way round would wrap to a
                // huge number.
                std::size_t differing =
                    got.size() > base.size() ? got.size() - base.size() : base.size() - got.size();
                for (std::size_t i = 0; i < std::min(got.size(), base.size()); ++i)
                    differing += got[i] != base[i];
                // A document with CR LF line ends may differ from the smallest in each of its
                // lines, so a limit of four says nothing there. The limit on its size still holds,
                // since CR LF adds one byte a line.
                if (std::string(c.fault).find("CR LF") == std::string::npos) {
                    EXPECT_LE(differing, 4u) << c.fault;
                }
                EXPECT_LT(document.size(), 2 * smallest.size()) << c.fault;
            } else {
                // Compared inside EXPECT_TRUE, so a failure prints the fault's name and not two
                // documents of thousands of lines.
                EXPECT_TRUE(document == first_document) << c.fault << ": another document for the same seed";
            }
        }
    }
}

// Keeps the three exit statuses apart: 0 for a search that finds nothing, 2 for arguments that are
// refused, and 1 for a reader that the search cannot start with.
TEST(ConformanceFuzz, TheReferenceAgreesWithItselfAndUsageErrorsExitTwo)
{
    const std::string check = shell_quoted(STATEGRAPH_CHECK);
    const run_result agreed =
        fuzz("--seconds 3 --json --seed 1", check + " --json", scratch_dir() / "fuzz agreed");
    EXPECT_EQ(agreed.status, 0) << agreed.out << agreed.err;
    EXPECT_TRUE(agreed.out.starts_with("seed 1\nno disagreement in ")) << agreed.out;
    // fuzz makes its folder itself, as nothing here has made it, and leaves no file in it when
    // there is no disagreement to keep.
    EXPECT_TRUE(std::filesystem::is_empty(scratch_dir() / "fuzz agreed"));
    // Numbers are taken as plain decimals alone. A sign, a space on either side, hexadecimal, an
    // exponent and a missing digit before the point are refused, though C's strtod would read '
    // 5', 0x10, 1e1 and .5. The last ones are an empty folder name, a missing `--` and an option
    // that fuzz does not have.
    for (const char *arguments :
         {"fuzz --seed x -- true", "fuzz --seed -1 -- true", "fuzz --seconds 0 -- true",
          "fuzz --seconds ' 5' -- true", "fuzz --seconds '5 ' -- true", "fuzz --seconds 0x10 -- true",
          "fuzz --timeout 1e1 -- true", "run --timeout -1 -- true", "run --timeout .5 -- true",
          "fuzz --out '' -- true", "fuzz true", "fuzz --tap -- true"}) {
        const run_result refused = conformance(arguments);
        EXPECT_EQ(refused.status, 2) << arguments;
        EXPECT_TRUE(refused.err.starts_with("stategraph-conformance: ")) << refused.err;
    }
    // `false` refuses the smallest document too, so its refusals could not be told from right ones
    // and the search does not begin.
    const run_result stops = conformance("fuzz --seconds 5 -- false");
    EXPECT_EQ(stops.status, 1);
    EXPECT_NE(stops.err.find("does not accept the smallest valid document"), std::string::npos) << stops.err;
}

// Three ends that look like a finding but are none: the time runs out while a reader hangs, a
// reader changes its answer on the same document, and the machine refuses to write a file.
TEST(ConformanceFuzz, NeitherTheTimeNorAFlakyReaderNorTroubleIsCalledADisagreement)
{
    // The document is put in a file so that a reader can compare its standard input with it, byte
    // for byte.
    const std::filesystem::path smallest = scratch_dir() / "smallest for fuzz.txt";
    std::ofstream(smallest, std::ios::binary) << conformance_cases().front().document;
    // A reader is a new process for each document, so the one that answers by turns keeps its
    // count in this file. It exits 0 at count 0, so that the smallest document is accepted, and
    // then with the count modulo 2: 1, 0, 1 and so on.
    const std::filesystem::path count = scratch_dir() / "flaky count";
    // Each accepts the smallest document, so that the search starts.
    const std::string is_smallest = "cmp -s - " + shell_quoted(smallest.string());
    struct {
        const char *reader_does;
        std::string options;
        std::string reader;
        // Bash counts `ulimit -f` in units of 1024 bytes, so 60 is 60 KiB. Ignoring SIGXFSZ, which
        // lasts across exec, makes a write past the limit fail with an error the runner can
        // report, where the signal would kill it.
        std::string before;  // in bash, before the runner
        int status;
        // The start of the second line of output. Empty where the exit status alone is checked;
        // one line of output is then enough.
        std::string said;
    } const cases[] = {
        {"hangs on every other document, past the time the search has", "--seconds 2 --timeout 60",
         "sh -c " + shell_quoted(is_smallest + " && exit 0; exec sleep 46.1"), "", 0, "no disagreement in "},
        {"answers 'valid' and 'invalid' by turns", "--seconds 20 --seed 1",
         "sh -c " + shell_quoted("cat >/dev/null; n=$(cat " + shell_quoted(count.string()) +
                                 " 2>/dev/null || echo 0); "
                                 "echo $((n + 1)) >" +
                                 shell_quoted(count.string()) + "; [ $n = 0 ] || exit $((n % 2))"),
         "", 1, "FLAKY "},
        {"is fine, but the case files cannot be written past 60 KiB", "--seconds 20 --seed 1",
         shell_quoted(STATEGRAPH_CHECK), "ulimit -f 60; trap '' XFSZ; ", 2, ""},
    };
    for (const auto &c : cases) {
        const auto started = std::chrono::steady_clock::now();
        // `exec` puts the runner in the shell's place with the limit and the ignored signal still
        // in force. No --out is given, so the `cd` makes scratch_dir() the place that relative
        // paths start from.
        const run_result result =
            run("bash -c " + shell_quoted(c.before + "cd " + shell_quoted(scratch_dir().string()) +
                                          " && exec " + shell_quoted(STATEGRAPH_CONFORMANCE) + " fuzz " +
                                          c.options + " -- " + c.reader));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(result.status, c.status) << c.reader_does << "\n" << result.out << result.err;
        const std::vector<std::string> lines = lines_of(result.out);
        // Ends the test when there is too little output, since the next check reads lines[1]. It
        // asks for that second line only where the row says what it holds.
        ASSERT_GE(lines.size(), c.said.empty() ? 1u : 2u) << c.reader_does << "\n"
                                                          << result.out << result.err;
        if (!c.said.empty()) {
            EXPECT_TRUE(lines[1].starts_with(c.said)) << c.reader_does << "\n" << result.out;
        }
        // Half the time given again, at most, to shrink.
        EXPECT_LT(seconds, 30) << c.reader_does;
    }
    // The hanging reader's own limit is 60 seconds and the search has 2, so the limit cannot have
    // ended it: the runner must have killed it when the time was up.
    EXPECT_FALSE(still_running("sleep 46.1"));
}

// Before it runs a case the runner tries the reader on the smallest valid document. A reader that
// cannot start, crashes or refuses everything would otherwise seem to pass the invalid cases.
TEST(Conformance, AReaderThatCannotRunOrRefusesTheSmallestDocumentStopsTheRun)
{
    struct {
        std::string reader;
        // Looked for anywhere in standard error. The rows differ in how the end is told: a plain
        // exit status, a shell's 126 or 127, a signal, or an error from starting the program at
        // all.
        std::string message;
    } const cases[] = {
        {"python3 /no/such/reader.py", "the reader does not accept the smallest valid document (exit 2)"},
        {"sh -c 'exec no-such-reader'", "(exit 127, a shell's report that the command was not found)"},
        {shell_quoted(STATEGRAPH_CHECK) + " --strict",
         "(exit 2), so its refusals would prove nothing; nothing was "
         "run; its standard error: stategraph-check: unknown option '--strict'"},
        {"sh -c 'cat >/dev/null; kill -SEGV $$'", "(killed by signal 11 (Segmentation fault))"},
        {"false", "(exit 1), so its refusals would prove nothing; nothing was run; it wrote nothing on "
                  "standard error"},
        {"/no/such/reader", "stategraph-conformance: cannot run /no/such/reader: No such file or directory"},
    };
    for (const auto &c : cases) {
        // Without Python the shell's "not found" would take the place of the exit status 2 that
        // Python gives for a missing script, and the message would not fit.
        if (c.reader.starts_with("python3") && run("command -v python3").status != 0)
            continue;
        // The first way chooses invalid cases only, which a reader like `false` would all pass;
        // the check on the smallest document has to come even though --only leaves that case out.
        for (const std::string how : {"run --only 'invalid/*' -- ", "run --path -- "}) {
            const run_result result = conformance(how + c.reader);
            EXPECT_EQ(result.status, 1) << c.reader;
            EXPECT_EQ(result.out, "") << c.reader;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << c.reader << "\n" << result.err;
        }
    }
}

// The sleeps serve as markers: still_running looks for the command by its text, so their durations
// are unusual and differ from one scene to the next.
TEST(Conformance, EveryProcessAReaderStartsEndsWithItsCase)
{
    // A background job that outlives its reader, and that would write into later cases' output.
    const std::string marker = "sleep 41.25";
    // The job in the background keeps the reader's standard output open and would print "late"
    // after its sleep. The run must pass with exact JSON, so no case may wait for that line or
    // take it for its own.
    const run_result left = conformance("run --json --only 'valid/*' -- " +
                                        shell_reader("(" + marker + "; echo late) & exec \"$CHECK\" --json"));
    EXPECT_EQ(left.status, 0) << left.out << left.err;
    EXPECT_FALSE(still_running(marker));

    // A reader whose group is its own to kill, and one that hangs after starting a child.
    const run_result kills_its_group =
        conformance("run --only 'invalid/title-*' -- bash -c " +
                    shell_quoted("trap 'kill 0' EXIT; sleep 41.5 & " + shell_quoted(STATEGRAPH_CHECK) +
                                 " && exit 0; exit 1"));
    // Its trap ends it too, but not the runner, which says so.
    EXPECT_EQ(kills_its_group.status, 1);
    // `kill 0` in the EXIT trap sends SIGTERM, signal 15, to the reader's whole group. That
    // happens on the smallest document already, so the run stops with the message about a reader
    // that does not accept it.
    EXPECT_NE(kills_its_group.err.find("(killed by signal 15 (Terminated))"), std::string::npos)
        << kills_its_group.err;
    EXPECT_FALSE(still_running("sleep 41.5"));
    const run_result hangs =
        conformance("run --timeout 0.5 --only 'invalid/title-of-32*' -- " +
                    shell_reader("\"$CHECK\" >/dev/null 2>&1 && exit 0; sleep 41.75 & wait"));
    // The shell waits for its child, so the reader is past its time while the sleep is a process
    // of its own. The case must report the limit, and the check below wants the child gone as well
    // as the shell.
    EXPECT_NE(hangs.out.find("no end within 0.5 s"), std::string::npos) << hangs.out;
    EXPECT_FALSE(still_running("sleep 41.75"));
}

// A signal to the reader's process group does not reach a process that has left the group, so
// these readers show that the runner finds such processes in another way.
TEST(Conformance, ProcessesThatLeaveTheReadersGroupOrSessionEndWithItsCase)
{
    // Each holds the reader's output open too: the case ends when the reader does, not when they do.
    struct {
        const char *how;
        std::string marker;
        // Shell text put before `exec "$CHECK"`. In the last row the subshell that starts the
        // session ends at once, so the sleep is no longer a descendant of the reader by its parent
        // links.
        std::string starts;
    } const escapes[] = {
        {"a new session", "sleep 43.1", "setsid sleep 43.1 &"},
        {"a new group", "sleep 43.2",
         "python3 -c 'import os; os.setpgid(0, 0); os.execvp(\"sleep\", [\"sleep\", \"43.2\"])' &"},
        {"a new session, twice forked", "sleep 43.3", "(setsid sh -c 'sleep 43.3 & wait' &);"},
    };
    for (const auto &escape : escapes) {
        const auto started = std::chrono::steady_clock::now();
        // The reader itself answers rightly, so the cases pass. The time limit is given so that a
        // runner that waits for the output to close would be seen by its duration.
        const run_result result = conformance("run --timeout 20 --only 'invalid/title-*' -- " +
                                              shell_reader(escape.starts + " exec \"$CHECK\""));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(result.status, 0) << escape.how << "\n" << result.out << result.err;
        // No case waited for the time limit (20 s, of which the eight cases took less than one).
        EXPECT_LT(seconds, 20) << escape.how;
        // Allows the processes a moment to disappear, since they are not the reader's own and may
        // end a little after the runner does.
        EXPECT_FALSE(still_running_after_a_moment(escape.marker)) << escape.how;
    }
}

TEST(Conformance, AKilledRunnerLeavesNoReaderAndTheNextRunRemovesItsFolder)
{
    // The space and the apostrophe in the name also try the quoting of TMPDIR, in this test's
    // commands and in the runner.
    const std::filesystem::path temporary = scratch_dir() / "killed runs' tmp";
    std::filesystem::create_directories(temporary);
    const std::string in_tmp = "TMPDIR=" + shell_quoted(temporary.string()) + " ";
    for (const char *signal : {"QUIT", "KILL"}) {
        // One marker a signal, 44.1 for KILL and 44.2 for QUIT, so that a sleep left from one
        // round is not taken for the other's.
        const std::string marker = std::string("sleep 44.") + (signal[0] == 'K' ? "1" : "2");
        // As `timeout` and a terminal do it: the signal goes to the runner's whole process group. (env
        // gives back the SIGQUIT that a shell's background job starts without.)
        const run_result killed =
            run("setsid sh -c " +
                shell_quoted(in_tmp + "env --default-signal=QUIT " + shell_quoted(STATEGRAPH_CONFORMANCE) +
                             " run --path -- sh -c " + shell_quoted(marker) + " & " +
                             wait_until_running(marker) + "; kill -" + signal + " 0"));
        EXPECT_FALSE(still_running_after_a_moment(marker)) << signal;
    }
    // The folder the SIGKILLed runner could not remove is removed by the next run.
    EXPECT_FALSE(std::filesystem::is_empty(temporary));
    const run_result next = run(in_tmp + shell_quoted(STATEGRAPH_CONFORMANCE) +
                                " run --only valid/smallest-document -- " + shell_quoted(STATEGRAPH_CHECK));
    EXPECT_EQ(next.status, 0) << next.err;
    // Both are gone: the folder of the killed run and the one that this run made for itself.
    EXPECT_TRUE(std::filesystem::is_empty(temporary));

    // A folder that another live run holds stays.
    const run_result beside =
        run(in_tmp + shell_quoted(STATEGRAPH_CONFORMANCE) + " run -- sh -c 'sleep 44.3' & live=$!; " +
            wait_until_running("sleep 44.3") + "; " + in_tmp + shell_quoted(STATEGRAPH_CONFORMANCE) +
            " run --only valid/smallest-document -- " + shell_quoted(STATEGRAPH_CHECK) + "; ls " +
            shell_quoted(temporary.string()) + " | wc -l; kill $live; wait");
    // The last line is the count from `wc -l`: one folder, the live run's. The lines before it are
    // the second run's own output.
    EXPECT_EQ(lines_of(beside.out).back(), "1") << beside.out << beside.err;
    EXPECT_FALSE(still_running_after_a_moment("sleep 44.3"));
}

TEST(Conformance, AClosedStandardOutputEndsTheRunAsTroubleWithItsFilesRemoved)
{
    const std::filesystem::path temporary = scratch_dir() / "closed stdout tmp";
    std::filesystem::create_directories(temporary);
    // head leaves after three lines, so the runner's next writes meet a closed pipe. Bash is
    // needed for PIPESTATUS, which gives the runner's status where $? would be head's.
    const run_result result =
        run("bash -c " +
            shell_quoted("TMPDIR=" + shell_quoted(temporary.string()) + " " +
                         shell_quoted(STATEGRAPH_CONFORMANCE) + " run --tap -- " +
                         shell_quoted(STATEGRAPH_CHECK) + " | head -n 3 >/dev/null; echo ${PIPESTATUS[0]}"));
    // 2 is the runner's status for trouble. Had SIGPIPE killed it, the shell would say 128 + 13 =
    // 141, and its temporary folder would have been left behind.
    EXPECT_EQ(result.out, "2\n") << result.err;
    EXPECT_NE(result.err.find("cannot write to standard output"), std::string::npos) << result.err;
    EXPECT_TRUE(std::filesystem::is_empty(temporary));
}

TEST(Conformance, AStoppedRunSaysWhyInEveryReportAndLeavesNoEarlierOne)
{
    const std::filesystem::path junit = scratch_dir() / "stopped" / "ci.xml";
    std::filesystem::create_directories(junit.parent_path());
    const std::string check = shell_quoted(STATEGRAPH_CHECK);
    // Makes a good report first, at the path the stopped runs use. A stopped run that wrote
    // nothing would leave this one, with its errors="0", to be taken for its own.
    ASSERT_EQ(conformance("run --only valid/smallest-document --junit " + shell_quoted(junit.string()) +
                          " -- " + check)
                  .status,
              0);
    ASSERT_NE(read_file(junit).find("failures=\"0\" errors=\"0\""), std::string::npos);
    struct {
        const char *how;
        std::string before;  // in the shell, before the runner
        std::string reader;
        // Comes after the reader in the command. The interrupted run is put in the background
        // here, so that the shell can wait for its reader, send the signal and pass on the
        // runner's status.
        std::string after;
        // 143 is 128 + 15, the way a shell reports an end by SIGTERM; 1 is a reader at fault and 2
        // is trouble with the place the run works in.
        int status;
        std::string why;
    } const stops[] = {
        {"refuses the smallest document", "", "false", "", 1, "does not accept the smallest valid document"},
        {"an unusable TMPDIR", "TMPDIR=/nonexistent/tmp ", check, "", 2, "cannot make a temporary folder"},
        {"interrupted", "", "sh -c 'exec sleep 45.1'",
         " & runner=$!; " + wait_until_running("sleep 45.1") + "; kill -TERM $runner; wait $runner", 143,
         "interrupted"},
    };
    for (const auto &stop : stops) {
        const run_result result =
            run(stop.before + shell_quoted(STATEGRAPH_CONFORMANCE) + " run --tap --junit " +
                shell_quoted(junit.string()) + " -- " + stop.reader + stop.after);
        EXPECT_EQ(result.status, stop.status) << stop.how << result.err;
        const std::string xml = read_file(junit);
        // Counted as an error, which in JUnit's terms is apart from a failed case, so a reader of
        // the report sees that the run did not finish.
        EXPECT_NE(xml.find("errors=\"1\""), std::string::npos) << stop.how << xml;
        EXPECT_NE(xml.find(stop.why), std::string::npos) << stop.how << xml;
        const std::vector<std::string> tap = lines_of(result.out);
        // Must hold before back() is called, which has no meaning on an empty list.
        ASSERT_FALSE(tap.empty()) << stop.how;
        // "Bail out!" is TAP's own word for a run that is given up, so a harness does not take the
        // points printed so far for the whole. It has to be the last line.
        EXPECT_TRUE(tap.back().starts_with("Bail out! ")) << stop.how << result.out;
        EXPECT_NE(tap.back().find(stop.why), std::string::npos) << stop.how << result.out;
    }
}

TEST(Conformance, TheJUnitReportIsWellFormedWhateverTheReadersNameHolds)
{
    const std::filesystem::path junit = scratch_dir() / "odd name.xml";
    // Not found, so the run stops with a message that names it: a control byte, a byte that is no
    // UTF-8, markup and a line end.
    const run_result result = conformance("run --junit " + shell_quoted(junit.string()) +
                                          " -- \"$(printf './bad\\001\\377<name>&\\n]]>')\"");
    EXPECT_EQ(result.status, 1) << result.err;
    // Python's parser refuses a file that is not well formed and then exits with an error, which
    // makes its status the whole check.
    const run_result parsed = run(python3() +
                                  " -c 'import sys, xml.etree.ElementTree as tree; "
                                  "tree.parse(sys.argv[1])' " +
                                  shell_quoted(junit.string()));
    EXPECT_EQ(parsed.status, 0) << parsed.err << read_file(junit);
    // The byte 01 may not stand in XML 1.0 even as an escape, and FF is never part of UTF-8. Each
    // becomes U+FFFD, the bytes EF BF BD, and the markup after them is escaped.
    EXPECT_NE(read_file(junit).find("bad\xEF\xBF\xBD\xEF\xBF\xBD&lt;name&gt;&amp;"), std::string::npos)
        << read_file(junit);
}

// A place that cannot be written is found before the first reader starts, so that nobody waits for
// a long run and loses its results at the end.
TEST(Conformance, AnOutputPlaceThatCannotServeIsSaidBeforeAnyReaderRuns)
{
    // Made by the readers below as the first thing they do, so its absence after a command shows
    // that not even the smallest document was tried.
    const std::filesystem::path marker = scratch_dir() / "reader ran";
    const std::string reader = "sh -c " + shell_quoted("touch " + shell_quoted(marker.string()) + "; exec " +
                                                       shell_quoted(STATEGRAPH_CHECK));
    const std::filesystem::path file = scratch_dir() / "a file, not a folder";
    std::ofstream(file) << "x";
    // A reader of a script of its own, which a report named as that script would replace.
    const std::filesystem::path script = scratch_dir() / "myreader.sh";
    std::ofstream(script) << "touch " + shell_quoted(marker.string()) + "; exec " +
                                 shell_quoted(STATEGRAPH_CHECK) + "\n";
    const std::string report = shell_quoted((scratch_dir() / "report").string());
    // The same file as `report` by another spelling. The two reports would overwrite each other,
    // so the runner has to compare the places and not the texts.
    const std::string same_report = shell_quoted((scratch_dir() / "." / "report").string());
    for (const std::string &arguments :
         {"run --junit " + shell_quoted((scratch_dir() / "no such folder" / "ci.xml").string()) + " -- " +
              reader,
          "fuzz --seconds 1 --out " + shell_quoted(file.string()) + " -- " + reader,
          "run --results " + shell_quoted(script.string()) + " -- sh " + shell_quoted(script.string()),
          "run --results " + report + " --junit " + same_report + " -- " + reader}) {
        const run_result result = conformance(arguments);
        EXPECT_EQ(result.status, 2) << arguments << result.err;
        // The marker is never removed between the commands, so a reader started by one of them
        // would fail the checks of the later ones too.
        EXPECT_FALSE(std::filesystem::exists(marker)) << arguments;
    }
}

TEST(Conformance, APatternThatChoosesNothingToRunIsAUsageError)
{
    // Covers patterns that leave no case and patterns that match none. `--skip
    // 'valid/no-such-case'` would leave the whole suite to run, yet it is refused as well, so a
    // misspelt name does not go unnoticed.
    for (const char *arguments : {"--skip '*'", "--only 'invalid/*' --skip 'invalid/*'",
                                  "--skip 'valid/no-such-case'", "--only 'valid/no-such-case'"}) {
        const run_result result =
            conformance(std::string("run ") + arguments + " -- " + shell_quoted(STATEGRAPH_CHECK));
        EXPECT_EQ(result.status, 2) << arguments;
        EXPECT_EQ(result.out, "") << arguments;
        EXPECT_NE(result.err.find("usage:"), std::string::npos) << arguments;
    }
}

TEST(Conformance, AReaderThatWritesInTheRunsFolderIsToldSo)
{
    // Lets the second writer know its first run from the later ones: the file is missing the first
    // time, and from then on the run's folder is removed.
    const std::string once = shell_quoted((scratch_dir() / "ran once").string());
    const struct {
        const char *how;
        std::string reader;
        std::string said;
    } writers[] = {
        {"makes the next case's file",
         "touch \"$(dirname \"$1\")/title-of-32-letters.txt\"; exec \"$CHECK\" \"$1\"", "the reader made "},
        {"removes the run's folder after its first run",
         "\"$CHECK\" \"$1\"; status=$?; [ -e " + once + " ] && rm -rf \"$(dirname \"$1\")\"; : >" + once +
             "; exit $status",
         "the reader removed the run's folder "},
    };
    for (const auto &writer : writers) {
        // One job at a time, so the cases come one after the other and what a reader does to the
        // folder is met by the next. The word " reader" at the end takes the place of $0, which
        // moves the case's path to $1, where these scripts look for it.
        const run_result result = conformance("run --path --only 'invalid/title-*' -j 1 -- " +
                                              shell_reader(writer.reader) + " reader");
        EXPECT_EQ(result.status, 1) << writer.how << result.err;
        EXPECT_NE(result.err.find(writer.said), std::string::npos) << writer.how << result.err;
        EXPECT_NE(result.err.find("a reader must not write in the run's folder"), std::string::npos)
            << writer.how << result.err;
    }
}

// A parent can hand down an ignored SIGCHLD, as the setting lasts across exec. The kernel then
// reaps children by itself and waiting for one fails, so the runner has to set the signal back to
// learn how its readers ended.
TEST(Conformance, ARunnerStartedWithChildSignalsIgnoredStillSeesItsReadersEnd)
{
    const run_result result =
        run("python3 -c 'import os, signal, sys; signal.signal(signal.SIGCHLD, signal.SIG_IGN); "
            "os.execv(sys.argv[1], sys.argv[1:])' " +
            shell_quoted(STATEGRAPH_CONFORMANCE) + " run --timeout 20 --only 'invalid/title-*' -- " +
            shell_quoted(STATEGRAPH_CHECK));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    std::size_t titles = 0;
    for (const conformance_case &c : conformance_case_list())
        titles += c.name.starts_with("invalid/title-");
    // The count is taken from the list of cases, so the check keeps up with the suite as title
    // cases are added.
    EXPECT_EQ(without_run_figures(result.out), std::to_string(titles) + " passed, 0 failed\n");
}

TEST(Conformance, AnInterruptedRunEndsItsReaderAndRemovesItsFiles)
{
    const std::filesystem::path temporary = scratch_dir() / "tmp with 'odd' $name";
    std::filesystem::create_directories(temporary);
    // The statuses are 128 and the signal's number: 2 for INT, 15 for TERM, 1 for HUP and 3 for
    // QUIT make 130, 143, 129 and 131.
    for (const auto &[signal, status] :
         {std::pair{"INT", 130}, std::pair{"TERM", 143}, std::pair{"HUP", 129}, std::pair{"QUIT", 131}}) {
        // The expected status makes the marker unique to its round, as in "sleep 42.130".
        const std::string marker = std::string("sleep 42.") + std::to_string(status);
        const run_result result =
            // (env gives back the SIGINT and SIGQUIT that a shell's background job starts without.)
            run("TMPDIR=" + shell_quoted(temporary.string()) + " env --default-signal=INT,QUIT " +
                shell_quoted(STATEGRAPH_CONFORMANCE) + " run -- sh -c " + shell_quoted(marker) +
                " & runner=$!; " + wait_until_running(marker) + "; kill -" + signal +
                " $runner; wait $runner; echo $?");
        // `echo $?` after the wait is the only line expected, so the interrupted runner must have
        // put nothing of its own on standard output.
        EXPECT_EQ(result.out, std::to_string(status) + "\n") << signal << result.err;
        EXPECT_FALSE(still_running(marker)) << signal;
        EXPECT_TRUE(std::filesystem::is_empty(temporary)) << signal;
    }
}

TEST(Conformance, ListsSkipsAndReportsInTapAndJUnit)
{
    const run_result listed = conformance("list --only 'valid/title*'");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "valid/title-of-31-letters  state 7's title has 31 letters, the most allowed\n"
                          "valid/titles-repeat-across-states  all 2048 titles are the same\n");
    // One line a case, with no heading or summary, so the listing can be counted or cut up by
    // other tools.
    EXPECT_EQ(lines_of(conformance("list").out).size(), conformance_cases().size());
    EXPECT_EQ(conformance("list --only 'invalid/2047*'").out,
              "invalid/2047-states  the record of state 2047 is missing (line 8188, rule end)\n");

    // A reader that accepts everything, so the invalid cases fail but those skipped.
    const std::filesystem::path junit = scratch_dir() / "results dir $x" / "junit.xml";
    std::filesystem::create_directories(junit.parent_path());
    const run_result tap =
        conformance("run --only 'invalid/label-*' --skip 'invalid/label-2048' --skip '*capitals' --tap "
                    "--junit " +
                    shell_quoted(junit.string()) + " -- true");
    EXPECT_EQ(tap.status, 1);
    // TAP version 13: the version, the plan, then a test point a case, with a YAML block after a
    // failure; the summary as a comment.
    const std::vector<std::string> lines = lines_of(tap.out);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "TAP version 13");
    // Every label case but the two skipped is run, and fails: the reader accepts everything.
    std::size_t labels = 0;
    for (const conformance_case &c : conformance_cases())
        labels += c.name.starts_with("invalid/label-");
    ASSERT_GT(labels, 2u);
    // Two label cases are skipped, one by its name and one by the pattern for capitals, so the
    // failures are the label cases less two.
    const std::string all = std::to_string(labels), wrong = std::to_string(labels - 2);
    // The plan counts the skipped cases too, since each has a test point of its own; a harness
    // would otherwise complain of more points than planned.
    EXPECT_EQ(lines[1], "1.." + all);
    // Group 1 is the "not " of a failure, 2 the number, 3 the case's name and 4 the mark of a
    // skipped case, which is how the loop below sorts the points.
    const std::regex point(R"((not )?ok ([0-9]+) - ([a-z0-9/-]+)( # SKIP)?)");
    std::size_t number = 0, failed = 0, skipped = 0;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_match(lines[i], m, point)) {
            // Numbers must run from 1 without a gap; the counter is raised here, in the comparison
            // itself, and checked against the number of label cases after the loop.
            EXPECT_EQ(std::stoul(m[2]), ++number) << lines[i];
            skipped += m[4].matched;
            if (m[1].matched) {
                ++failed;
                // Keeps the three lines of the block after a failure within the output before they
                // are read.
                ASSERT_LT(i + 3, lines.size());
                EXPECT_EQ(lines[i + 1], "  ---");
                EXPECT_TRUE(std::regex_match(lines[i + 2],
                                             std::regex(R"(  message: "expected a refusal; got exit 0")")))
                    << lines[i + 2];
                EXPECT_EQ(lines[i + 3], "  ...");
                // Steps over the block's three lines; the loop's own increment then goes to the
                // next test point.
                i += 3;
            }
        } else {
            // The one line that is no test point is the summary, so it must be the last. Anything
            // else that is printed is caught here with its text.
            EXPECT_EQ(i, lines.size() - 1) << "not TAP: " << lines[i];
            EXPECT_EQ(lines[i], "# 0 passed, " + wrong + " failed, 2 skipped");
        }
    }
    EXPECT_EQ(number, labels);
    EXPECT_EQ(failed, labels - 2);
    EXPECT_EQ(skipped, 2u);
    // A TAP harness reads it as it is: Perl's prove parses it, and fails the run for its failures
    // alone (no parse error).
    if (run("command -v prove").status == 0) {
        const std::filesystem::path tap_file = scratch_dir() / "run.tap";
        std::ofstream(tap_file) << tap.out;
        // `-e cat` makes prove print the saved file where it would run a test program, and then
        // read that output as TAP.
        const run_result harness = run("prove -e cat " + shell_quoted(tap_file.string()));
        EXPECT_NE(harness.status, 0);
        EXPECT_EQ(harness.out.find("Parse errors"), std::string::npos) << harness.out;
        EXPECT_NE(harness.out.find("Failed " + wrong + "/" + all + " subtests"), std::string::npos)
            << harness.out;
        // conformance() passes its arguments to a shell, so the redirection and the second command
        // work here, and the status is prove's once the runner itself has succeeded.
        const run_result passing = conformance(
            "run --only 'valid/title*' --tap -- " + shell_quoted(STATEGRAPH_CHECK) + " > " +
            shell_quoted(tap_file.string()) + " && prove -e cat " + shell_quoted(tap_file.string()));
        EXPECT_EQ(passing.status, 0) << passing.out << passing.err;
        EXPECT_NE(passing.out.find("Result: PASS"), std::string::npos) << passing.out;
    }

    // A JUnit file named where something else stands is refused before any reader runs.
    for (const std::string &target :
         {std::string("/dev/stdout"), std::string("/dev/full"), scratch_dir().string()}) {
        const run_result refused = conformance("run --junit " + shell_quoted(target) + " -- true");
        EXPECT_EQ(refused.status, 2) << target;
        EXPECT_EQ(refused.out, "") << target;
        EXPECT_NE(refused.err.find("is not a regular file"), std::string::npos) << refused.err;
    }
    // The path is a link on Linux. A runner that writes its report beside the target and renames
    // it into place would have put a file where the link was.
    EXPECT_TRUE(std::filesystem::is_symlink("/dev/stdout"));

    // Comes this late because the checks above need no Python; they have been made by the time the
    // test is marked as skipped.
    if (run("command -v python3").status != 0)
        GTEST_SKIP() << "no python3 to parse the JUnit XML with";
    // Prints the suite's totals on the first line and then a line for each testcase: its name, and
    // "skipped", the failure's message or "passed". The checks below look for such lines as they
    // are.
    const std::string parse = "import sys, xml.etree.ElementTree as E\n"
                              "s = E.parse(sys.argv[1]).getroot().find('testsuite')\n"
                              "print(s.get('tests'), s.get('failures'), s.get('skipped'))\n"
                              "for c in s.findall('testcase'):\n"
                              "    f = c.find('failure')\n"
                              "    print(c.get('name'), 'skipped' if c.find('skipped') is not None else "
                              "f.get('message') if f is not None else 'passed')\n";
    const run_result parsed = run("python3 -c " + shell_quoted(parse) + " " + shell_quoted(junit.string()));
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    const std::vector<std::string> rows = lines_of(parsed.out);
    // One row for the totals and one for each label case, the skipped ones included.
    ASSERT_EQ(rows.size(), labels + 1) << parsed.out;
    EXPECT_EQ(rows[0], all + " " + wrong + " 2");
    EXPECT_NE(std::find(rows.begin(), rows.end(), "invalid/label-2048 skipped"), rows.end()) << parsed.out;
    EXPECT_NE(
        std::find(rows.begin(), rows.end(), "invalid/label-with-a-plus-sign expected a refusal; got exit 0"),
        rows.end())
        << parsed.out;
}

// A known failure turns a failed case into an expected one, and a case that passes against the
// list into a failure, so the list cannot go stale unseen.
TEST(Conformance, KnownFailuresMustKeepFailing)
{
    // A reader that accepts everything fails every invalid case: the label cases are its known
    // failures, listed on the command line or in a file with comments, blank lines and CR LF.
    std::size_t labels = 0;
    for (const conformance_case &c : conformance_case_list())
        labels += c.name.starts_with("invalid/label-");
    const std::filesystem::path list = scratch_dir() / "known failures $x.txt";
    // Written in binary so that the CR LF line ends reach the runner as they are. The pattern also
    // has spaces on both sides, which must be cut off or it would match no case.
    std::ofstream(list, std::ios::binary) << "# the label cases\r\n\r\n  invalid/label-*  \r\n";
    const std::string ways[] = {"--xfail 'invalid/label-*'", "--xfail-from " + shell_quoted(list.string())};
    for (const std::string &known : ways) {
        const run_result expected = conformance("run --only 'invalid/label-*' " + known + " -- true");
        // 0 although every case failed, since each failure was expected.
        EXPECT_EQ(expected.status, 0) << known << "\n" << expected.out << expected.err;
        EXPECT_NE(expected.out.find("XFAIL invalid/label-2048: expected a refusal; got exit 0\n"),
                  std::string::npos)
            << expected.out;
        // The line end before "0 passed" makes the match begin at the start of a line, so that a
        // count such as "10 passed" would not do.
        EXPECT_TRUE(
            without_run_figures(expected.out)
                .ends_with("\n0 passed, 0 failed, " + std::to_string(labels) + " expected failures\n"))
            << expected.out;
    }

    // One that passes fails the run, so that a fix is noticed.
    const run_result fixed = conformance("run --only 'invalid/label-*' --xfail 'invalid/label-2048' -- " +
                                         shell_quoted(STATEGRAPH_CHECK));
    EXPECT_EQ(fixed.status, 1);
    // The other label cases pass as usual and the one on the list is the only line printed before
    // the summary: 1 failed and the label cases less one passed.
    EXPECT_EQ(without_run_figures(fixed.out),
              "FAIL invalid/label-2048: passed unexpectedly: take it off the list of known failures\n" +
                  std::to_string(labels - 1) + " passed, 1 failed\n");

    // TAP marks them TODO; JUnit keeps them as skipped testcases with the reason.
    const std::filesystem::path junit = scratch_dir() / "xfail junit.xml";
    const run_result tap = conformance("run --tap --junit " + shell_quoted(junit.string()) +
                                       " --only 'invalid/label-2048' --xfail 'invalid/label-2048' -- true");
    EXPECT_EQ(tap.status, 0) << tap.out << tap.err;
    EXPECT_EQ(tap.out,
              "TAP version 13\n1..1\nnot ok 1 - invalid/label-2048 # TODO expected failure: expected a "
              "refusal; got exit 0\n  ---\n  message: \"expected a refusal; got exit 0\"\n  ...\n"
              "# 0 passed, 0 failed, 1 expected failure\n");
    const std::string xml = read_file(junit);
    EXPECT_NE(xml.find("failures=\"0\" errors=\"0\" skipped=\"1\""), std::string::npos) << xml;
    // Which of the two the report names depends on what the machine lets the runner use to hold
    // its readers' processes, so either is taken.
    EXPECT_TRUE(xml.find("<property name=\"box\" value=\"pid namespace\"/>") != std::string::npos ||
                xml.find("<property name=\"box\" value=\"subreaper\"/>") != std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<skipped message=\"expected failure: expected a refusal; got exit 0\"/>"),
              std::string::npos)
        << xml;

    // A pattern that matches nothing of the run, or a list that cannot be read, is a usage error
    // that says why.
    const std::filesystem::path with_nul = scratch_dir() / "known failures with a NUL";
    // The NUL is written as a character of its own because a string literal sent to a stream ends
    // at its first NUL. It stands in the third line, the one the message must name.
    std::ofstream(with_nul) << "# fine\ninvalid/label-*\ninvalid/x" << '\0' << "y\n";
    const std::string folder = scratch_dir().string();
    const struct {
        std::string arguments;
        std::string said;
    } refusals[] = {
        {"run --xfail 'invalid/no-such-*' -- true", "no case matches --xfail 'invalid/no-such-*'\n"},
        {"run --only 'invalid/*' --xfail valid/smallest-document -- true",
         "no case matches --xfail 'valid/smallest-document' among those of --only 'invalid/*'\n"},
        {"run --only 'invalid/*' --skip valid/smallest-document -- true",
         "no case matches --skip 'valid/smallest-document' among those of --only 'invalid/*'\n"},
        {"run --xfail-from /no/such -- true", "cannot read /no/such: No such file or directory\n"},
        {"run --xfail-from " + shell_quoted(folder) + " -- true",
         "cannot read " + folder + ": Is a directory\n"},
        {"run --xfail-from " + shell_quoted(with_nul.string()) + " -- true",
         with_nul.string() + ", line 3: a NUL byte, which no case's name holds\n"},
    };
    for (const auto &refusal : refusals) {
        const run_result refused = conformance(refusal.arguments);
        EXPECT_EQ(refused.status, 2) << refusal.arguments;
        // The patterns and lists are checked before the first case, so a refused command prints
        // nothing on standard output.
        EXPECT_EQ(refused.out, "") << refusal.arguments;
        EXPECT_TRUE(refused.err.starts_with("stategraph-conformance: ")) << refused.err;
        EXPECT_NE(refused.err.find(refusal.said), std::string::npos) << refusal.arguments << "\n"
                                                                     << refused.err;
    }
    EXPECT_NE(conformance("run --xfail 'invalid/no-such-*' -- true").err.find("no case matches --xfail"),
              std::string::npos);
}

TEST(Conformance, WritesEveryCaseAndTheCanonicalJsonOfTheValidOnes)
{
    const std::filesystem::path dir = scratch_dir() / "suite";
    const run_result written = conformance("write " + shell_quoted(dir.string()));
    ASSERT_EQ(written.status, 0) << written.err;
    for (const conformance_case &c : conformance_cases()) {
        EXPECT_EQ(read_file(dir / (c.name + ".txt")), c.document) << c.name;
        // The JSON is there exactly when the case is valid: a refused document has none, and a
        // file beside it would be misleading.
        EXPECT_EQ(std::filesystem::exists(dir / (c.name + ".json")), c.valid) << c.name;
        // Strict JSON, as the judge takes for granted when a reader prints the same bytes.
        nlohmann::json parsed;
        if (c.valid) {
            // An empty string means that parsing went well; otherwise it holds the error, which a
            // failed check then shows.
            EXPECT_EQ(parse_strict_json(read_file(dir / (c.name + ".json")), parsed), "") << c.name;
        }
    }
    EXPECT_EQ(read_file(dir / "valid/link-to-a-later-state.json"),
              canonical_json(read_file(dir / "valid/link-to-a-later-state.txt")));

    // Each invalid case's line and rule, in a table under its heading, as the reference says them.
    const std::vector<std::string> rows = lines_of(read_file(dir / "expected-lines.tsv"));
    // The heading and one row for each invalid case.
    ASSERT_EQ(rows.size(), cases_that_are(false).size() + 1);
    EXPECT_EQ(rows[0], "case\tline\trule");
    EXPECT_EQ(rows[1], "invalid/2047-states\t8188\tend");
    // A few rows from different corners of the table. The 8192 is the last line of a document of
    // 2048 states with four lines each: label, title, sentence and link.
    for (const std::string expected :
         {"invalid/empty-file\t1\tempty", "invalid/byte-order-mark\t1\tbyte-order-mark",
          "invalid/no-line-end-after-the-last-line\t8192\tline-end",
          "invalid/link-to-a-later-state-by-another-title\t16\tlink-title",
          "invalid/sentence-past-line-65536\t65543\tsentence"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), expected), rows.end()) << expected;
}

// Plants something in the way at each level of the output folder and checks both what write does
// with it and that the folder outside is as it was.
TEST(Conformance, WritingTheSuiteReplacesLinksAndNeverFollowsThem)
{
    namespace fs = std::filesystem;
    const fs::path outside = scratch_dir() / "outside";
    fs::create_directories(outside);
    // The file that a followed link would overwrite or replace. It is the only one in that folder,
    // which the count of entries below relies on.
    std::ofstream(outside / "precious.txt") << "keep me";
    struct {
        const char *what;
        // Gets the output folder's path before the folder exists, so each one makes the parents
        // that it needs.
        std::function<void(const fs::path &)> plant;
        // True where the link stands in place of a file, which write replaces by the real file and
        // exits 0; false where a folder is wanted, which it refuses with 2.
        bool written;
    } const cases[] = {
        {"a link at a case's file",
         [&](const fs::path &dir) {
             fs::create_directories(dir / "valid");
             fs::create_symlink(outside / "precious.txt", dir / "valid/smallest-document.txt");
         },
         true},
        {"a dangling link at a case's JSON",
         [&](const fs::path &dir) {
             fs::create_directories(dir / "valid");
             // The link's target does not exist. Opening the link for writing would create it in
             // the outside folder, which the count of entries there would show.
             fs::create_symlink(outside / "made-by-the-link.json", dir / "valid/smallest-document.json");
         },
         true},
        {"a link at the invalid folder",
         [&](const fs::path &dir) {
             fs::create_directories(dir);
             fs::create_directory_symlink(outside, dir / "invalid");
         },
         false},
        {"a file at the valid folder",
         [&](const fs::path &dir) {
             fs::create_directories(dir);
             std::ofstream(dir / "valid") << "x";
         },
         false},
        {"a link at the writers' folder",
         [&](const fs::path &dir) {
             fs::create_directories(dir);
             fs::create_directory_symlink(outside, dir / "writer");
         },
         false},
        {"a link at the writers' impossible folder",
         [&](const fs::path &dir) {
             fs::create_directories(dir / "writer");
             // One level deeper than the case before it: `writer` is a real folder and the link is
             // inside it, so checking the top folders alone would not find it.
             fs::create_directory_symlink(outside, dir / "writer/impossible");
         },
         false},
    };
    int n = 0;
    for (const auto &c : cases) {
        // Characters that a shell treats specially, in the folder's name, with a number that keeps
        // the cases apart.
        const fs::path dir = scratch_dir() / ("planted $`\"' " + std::to_string(++n));
        c.plant(dir);
        const run_result written = conformance("write " + shell_quoted(dir.string()));
        EXPECT_EQ(written.status, c.written ? 0 : 2) << c.what << written.err;
        EXPECT_EQ(read_file(outside / "precious.txt"), "keep me") << c.what;
        // Still one entry, so nothing was made through a link, neither a case's file nor a
        // temporary one.
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << c.what;
        if (c.written) {
            EXPECT_FALSE(fs::is_symlink(dir / "valid/smallest-document.txt")) << c.what;
            // The link has become a regular file with the case's own bytes, so write did more than
            // take the link away.
            EXPECT_EQ(read_file(dir / "valid/smallest-document.txt"), conformance_cases().front().document);
        } else {
            EXPECT_NE(written.err.find("is not a folder but a link or a file: refused"), std::string::npos)
                << written.err;
            // Refused before any case was written.
            EXPECT_FALSE(fs::exists(dir / "valid/smallest-document.txt")) << c.what;
        }
        // No temporary file may be left, whether write succeeded or refused. The iterator does not
        // follow links to folders by default, so it stays inside this one.
        for (const auto &entry : fs::recursive_directory_iterator(dir))
            EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();
    }
}

// The document the JSON describes, written back in the format with the given line end.
std::string document_of(const nlohmann::json &parsed, const std::string &line_end)
{
    // Collected before anything is written, because a link may lead to a later state whose title
    // has not been met yet.
    std::vector<std::string> titles;
    for (const auto &state : parsed["states"])
        titles.push_back(state["title"]);
    std::string out;
    // Puts the lines of a state in the format's order: label, title, texts, then links. The states
    // must come in the order of their numbers, as a link's number serves as the index into the
    // titles.
    for (const auto &state : parsed["states"]) {
        out += ":st_" + std::to_string(state["state"].get<int>()) + line_end;
        out += "$" + state["title"].get<std::string>() + line_end;
        for (const auto &text : state["texts"])
            out += "|" + document_bytes(text.get<std::string>()) + line_end;
        // The JSON keeps a link as the number of its target; the title that the document repeats
        // on the link's line is looked up again here.
        for (const auto &link : state["links"])
            out +=
                ">" + titles[link.get<std::size_t>()] + ">st_" + std::to_string(link.get<int>()) + line_end;
    }
    return out;
}

TEST(Conformance, TheJsonOfTheProgramsDocumentHoldsItByteForByte)
{
    // The document that the program itself prints, so the round trip is made on a real one and not
    // on a case of the suite.
    const std::string document = run(shell_quoted(STATEGRAPH)).out;
    std::string crlf;
    // A string of one character is made for the other bytes so that both branches have the same
    // type.
    for (char c : document)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // A sentence with bytes that are not UTF-8 and JSON's own escapes, in place of state 0's.
    std::string odd = document;
    // The sentence begins two bytes after the first line end that is followed by |, and ends
    // before the next line end; what is replaced is the text between them, without its mark.
    const std::size_t text = odd.find("\n|") + 2;
    // A quote, a backslash and a control byte need JSON's escapes; C3 A9 is a proper two-byte
    // character; 80 and FF can never start one, and E2 80 is a sequence cut short. All of them
    // have to come back as the same bytes.
    odd.replace(text, odd.find('\n', text) - text, "A \"q\" \\ \x01 caf\xC3\xA9 \x80\xFF\xE2\x80");
    for (const auto &[original, line_end] :
         {std::pair{document, std::string("\n")}, std::pair{crlf, std::string("\r\n")},
          std::pair{odd, std::string("\n")}}) {
        const std::string file = (scratch_dir() / "round-trip.txt").string();
        std::ofstream(file, std::ios::binary) << original;
        const run_result json = run(shell_quoted(STATEGRAPH_CHECK) + " --json " + shell_quoted(file));
        ASSERT_EQ(json.status, 0) << json.err;
        // The states stand one a line between a first and a last line, which makes the 2.
        EXPECT_EQ(lines_of(json.out).size(), std::size_t{DOCUMENT_STATES} + 2) << "not one state a line";
        nlohmann::json parsed;
        // Ends the test if the JSON is not strict, as document_of would then work on a value that
        // holds no states.
        ASSERT_EQ(parse_strict_json(json.out, parsed), "");
        // Compared as a truth value, so that a difference does not print two whole documents.
        EXPECT_TRUE(document_of(parsed, line_end) == original);
    }
}

}  // namespace
