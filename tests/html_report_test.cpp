// The report's parts without a program: the one escaping that every byte of a results file passes
// through on its way to the page, the outcomes and groups of the grid, the columns' headings, the
// list for --xfail-from, and a results file read with members it does not know.
#include "report/html_report.h"
#include "report/html_text.h"
#include "report/report_grid.h"
#include "report/run_results.h"
#include "report/xfail_list.h"
#include "suite/case_pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Whether `text` is valid UTF-8 with no control but tab and line feed: what the page may hold.
bool clean_utf8(const std::string &text)
{
    // One character is taken per round: a byte below 0x80 by itself, or a lead byte with the
    // continuation bytes it calls for.
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F)
                return false;
            ++at;
            continue;
        }
        // The length follows from the lead byte: 0xE2 gives 3, so two more bytes must follow.
        // Bytes from 0x80 to 0xC1 give 0, as they are continuation bytes or could only begin an
        // overlong form.
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        // The length is compared with what is left before the next loop reads ahead, so a sequence
        // cut short at the end is refused without reading past the text.
        if (length == 0 || at + length > text.size())
            return false;
        for (std::size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
                return false;
        at += length;
    }
    return true;
}

TEST(HtmlText, EscapesEveryByteThatCouldBecomeMarkupOrBreakTheEncoding)
{
    struct {
        const char *holding;
        // A std::string and not a char pointer, because a pointer would end at the first NUL. The
        // literal with a NUL has the s suffix for the same reason.
        std::string bytes;
        std::string shown;
    } const cases[] = {
        {"a script element", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"the end of a CDATA section", "]]>", "]]&gt;"},
        {"an end of a comment", "--><b>", "--&gt;&lt;b&gt;"},
        {"both quotes and an ampersand", "a\"b'c&amp;", "a&quot;b&#39;c&amp;amp;"},
        {"a NUL", "a\0b"s, "a\\x00b"},
        {"controls, tab and line feed kept", "\x01\t\n\r\x1b\x7f", "\\x01\t\n\\x0D\\x1B\\x7F"},
        {"a lone continuation byte", "a\x80z", "a\\x80z"},
        {"a byte that starts no sequence", "\xff\xfe", "\\xFF\\xFE"},
        {"a sequence cut short at the end", "ab\xe2\x82", "ab\\xE2\\x82"},
        {"an overlong '<'", "\xc0\xbc", "\\xC0\\xBC"},
        {"an overlong three-byte form", "\xe0\x80\xbc", "\\xE0\\x80\\xBC"},
        {"a surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"a C1 control", "\xc2\x85", "\\u0085"},
        {"a noncharacter", "\xef\xbf\xbe", "\\uFFFE"},
        {"valid UTF-8 of every length", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"a byte order mark, a character like another", "\xef\xbb\xbfx", "\xef\xbb\xbfx"},
    };
    for (const auto &c : cases) {
        const std::string shown = html_escaped(c.bytes);
        EXPECT_EQ(shown, c.shown) << c.holding;
        // These two checks do not rest on the expected texts above, so a wrong expectation that
        // let markup or a raw control through would still fail.
        EXPECT_TRUE(clean_utf8(shown)) << c.holding;
        EXPECT_EQ(shown.find('<'), std::string::npos) << c.holding;
    }
}

TEST(HtmlText, ShowsEveryByteOfADocumentLineAsAscii)
{
    EXPECT_EQ(visible_bytes("$Title\r"), "$Title\\r");
    // The backslash already in the line is doubled, so the four characters \x41 in a document
    // cannot be taken for the escape of a byte. The two bytes of the é are shown one by one.
    EXPECT_EQ(visible_bytes("a\tb\\x41\0\xc3\xa9"s), "a\\tb\\\\x41\\x00\\xC3\\xA9");
    EXPECT_EQ(visible_bytes("|<b>&"), "|<b>&");  // plain ASCII still: html_escaped comes after
}

kept_result result(const std::string &name, const std::string &outcome, const std::string &crash = "")
{
    kept_result r;
    r.name = name;
    r.outcome = outcome;
    r.crash = crash;
    return r;
}

// The outcome alone does not settle the cell: for a fail, the crash text decides. Empty leaves a
// failure, the text about no end within the limit makes a timeout, and the others here make a
// crash. An xfail stays one even with a crash text, because it was expected.
TEST(ReportGrid, TellsACrashAndATimeLimitFromAFailure)
{
    struct {
        kept_result kept;
        cell_outcome outcome;
    } const cases[] = {
        {result("a", "pass"), cell_outcome::pass},
        {result("a", "fail"), cell_outcome::fail},
        {result("a", "fail", "killed by SIGSEGV"), cell_outcome::crash},
        {result("a", "fail", "exit 139, as a shell gives a crash"), cell_outcome::crash},
        {result("a", "fail", "no end within 10 s (killed)"), cell_outcome::timeout},
        {result("a", "xfail", "killed by SIGSEGV"), cell_outcome::xfail},
        {result("a", "xpass"), cell_outcome::xpass},
        {result("a", "skip"), cell_outcome::skip},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cell_outcome_of(c.kept), c.outcome) << c.kept.outcome << " " << c.kept.crash;
}

TEST(ReportGrid, GroupsTheCasesWithTheSameOutcomesInEveryRunThoseThatDifferFirst)
{
    kept_run one, two;
    one.cases = {result("c1", "pass"), result("c2", "fail"), result("c3", "pass"), result("c4", "pass")};
    two.cases = {result("c1", "pass"), result("c2", "fail"), result("c3", "skip"), result("c5", "pass")};
    // The groups come in the order of this list of runs: index 0 of a row's cells and of a group's
    // outcomes is run one, index 1 is run two.
    const std::vector<grid_group> groups = grid_groups({&one, &two});
    std::vector<std::string> seen;
    for (const grid_group &group : groups) {
        // Each group is flattened to one line, so that a single comparison covers the order of the
        // groups, the rows in them and the mark.
        std::string line = group.differs_or_fails ? "differ:" : "agree:";
        for (const grid_row &row : group.rows)
            line += " " + row.name;
        seen.push_back(line);
    }
    // c2 fails in both (the same outcomes, yet a failure); c4 and c5 are each in one run only.
    EXPECT_EQ(seen, (std::vector<std::string>{"differ: c2", "differ: c3", "differ: c4", "differ: c5",
                                              "agree: c1"}));
    // The third group is c4, which only the first run has: its second cell is null and its outcome
    // there is not_run. Code that goes through the cells has to expect the null.
    EXPECT_EQ(groups[2].rows[0].cells[1], nullptr);
    EXPECT_EQ(groups[2].outcomes[1], cell_outcome::not_run);
}

TEST(ReportPage, ToldApartTheRunsOfReadersOfTheSameName)
{
    kept_run a, b, c;
    a.reader = b.reader = c.reader = {"./reader", "--strict"};
    a.date = "2026-12-14T09:00:00Z";
    b.date = c.date = "2026-12-15T09:00:00Z";
    // The command is the same in both runs, so the date is added to tell them apart.
    EXPECT_EQ(column_headings({&a, &b}, {}),
              (std::vector<std::string>{"./reader --strict (2026-12-14T09:00:00Z)",
                                        "./reader --strict (2026-12-15T09:00:00Z)"}));
    // The date no longer tells b and c apart, so both also get their place among the runs, counted
    // from 1. The first run is already distinct by its date and gets no number.
    EXPECT_EQ(column_headings({&a, &b, &c}, {}),
              (std::vector<std::string>{"./reader --strict (2026-12-14T09:00:00Z)",
                                        "./reader --strict (2026-12-15T09:00:00Z) #2",
                                        "./reader --strict (2026-12-15T09:00:00Z) #3"}));
    // A label given by the caller replaces the heading, and an empty one keeps the default. With
    // the second run labelled, the first is the only one left with its command and needs no date.
    EXPECT_EQ(column_headings({&a, &b}, {"", "after the fix"}),
              (std::vector<std::string>{"./reader --strict", "after the fix"}));
}

TEST(XfailList, NamesEachFailingCaseAloneAfterItsMessage)
{
    kept_run run;
    run.reader = {"./reader"};
    // Of these outcomes only fail and xfail belong in the list; pass and xpass do not. The odd
    // names are there for the characters that mean something in a pattern or at the start of a
    // line.
    run.cases = {
        result("invalid/a", "fail"),  result("invalid/b", "pass"), result("invalid/c*[x]?\\", "xfail"),
        result("valid/d", "xpass"),   result("#e", "fail"),        result(" f", "fail"),
        result("two\nlines", "fail"), result("g ", "fail")};
    // The NUL and the line feed must both come out as spaces, since a line feed kept in the
    // message would end the comment and turn the rest into a pattern. The NUL's space and the one
    // after it give the two spaces expected below.
    run.cases[0].message = "accepted\0 it\n<anyway>"s;
    const std::string list = xfail_list(run);
    EXPECT_NE(list.find("# accepted  it <anyway>\ninvalid/a\n"), std::string::npos) << list;
    std::vector<std::string> patterns;
    // Collects the lines that are not comments. Each line of the list has to end in a line feed:
    // without one, find gives npos, and npos + 1 wraps round to 0, the start of the list.
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = list.find('\n', start);
        if (list[start] != '#')
            patterns.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(patterns, (std::vector<std::string>{"invalid/a", "invalid/c\\*\\[x]\\?\\\\", "\\#e", "\\ f"}));
    const std::vector<std::string> names = {"invalid/a", "invalid/c*[x]?\\", "#e", " f", "invalid/cx", "e",
                                            "f"};
    // The first four names stand in the order of their patterns, so a pattern must match the name
    // at its own index and no other. The last three names have no pattern and must match none.
    for (std::size_t p = 0; p < patterns.size(); ++p)
        for (std::size_t n = 0; n < names.size(); ++n)
            EXPECT_EQ(matches_case_pattern(patterns[p], names[n]), p == n)
                << patterns[p] << " on " << names[n];
    EXPECT_NE(list.find("# (left out: no line can name two lines)"), std::string::npos) << list;
    EXPECT_NE(list.find("# (left out: no line can name g )"), std::string::npos) << list;
}

TEST(RunResults, ReadsAFileWithMembersItDoesNotKnow)
{
    // The members that the reader does not know stand at two depths, "new option" among the
    // options and "what it wrote" in a case. The reader's command also holds a number where
    // strings are expected.
    const std::string text = R"({"format": "stategraph-conformance results 1", "suite_version": "1.3.0",
        "reader": ["./w", 7], "platform": "linux", "date": "2026-12-15T09:00:00Z",
        "options": {"json": false, "lines": false, "path": false, "writer": true, "new option": 1},
        "complete": true, "cases": [
        {"name": "impossible/x", "outcome": "fail", "message": "wrote it", "crash": "killed by SIGABRT",
         "line": 7, "expected": "refuse", "box": "pid namespace", "what it wrote": "x"}]})";
    kept_run run;
    ASSERT_EQ(read_results(text, run), "");
    EXPECT_TRUE(run.writer);
    // The 7 is left out and the strings around it are kept; it does not make the file unreadable.
    EXPECT_EQ(run.reader, std::vector<std::string>{"./w"});
    // The box is written with the case but kept for the run as a whole.
    EXPECT_EQ(run.box, "pid namespace");
    ASSERT_EQ(run.cases.size(), 1u);
    EXPECT_EQ(run.cases[0].crash, "killed by SIGABRT");
    EXPECT_EQ(run.cases[0].line, 7u);
    EXPECT_EQ(run.cases[0].expected, "refuse");
}

}  // namespace
