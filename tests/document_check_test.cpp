// The reference reader on small documents: a minimal valid one, and one broken rule at a time.
#include "document_check.h"
#include "document_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct collected : document_reader::listener {
    std::vector<std::pair<std::uint64_t, std::string>> problems;
    std::vector<std::pair<int, int>> links;
    std::vector<std::string> rules;
    void problem(std::uint64_t line, const char *rule, const std::string &what) override
    {
        problems.emplace_back(line, what);
        rules.emplace_back(rule);
    }
    void link(int from, int to) override { links.emplace_back(from, to); }
};

// A valid document of four lines a state: state k is titled "T" followed by k's letters, has one
// sentence, and links to the state after it (the last to state 0), so every link leads forwards
// but one. Lines are numbered from 1: state k's label is line 4k + 1.
std::string small_document(const char *line_end = "\n")
{
    auto title = [](int k) {
        std::string t = "T";
        for (; k > 0; k /= 26)
            t.push_back(static_cast<char>('a' + k % 26));
        return t;
    };
    std::string out;
    for (int k = 0; k < DOCUMENT_STATE_COUNT; ++k) {
        const int to = (k + 1) % DOCUMENT_STATE_COUNT;
        out += ":st_" + std::to_string(k) + line_end + "$" + title(k) + line_end + "|Call me Ishmael." +
               line_end + ">" + title(to) + ">st_" + std::to_string(to) + line_end;
    }
    return out;
}

collected check(const std::string &document, std::size_t piece = 4096)
{
    collected seen;
    document_reader reader(seen);
    for (std::size_t at = 0; at < document.size(); at += piece)
        reader.read(document.data() + at, std::min(piece, document.size() - at));
    reader.finish();
    return seen;
}

// Whether JSON text is empty or ends with an array or object left open, so that no JSON reader
// takes it for a value.
bool empty_or_left_open(const std::string &json)
{
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (in_string) {
            if (json[i] == '\\')
                ++i;
            else if (json[i] == '"')
                in_string = false;
        } else if (json[i] == '"') {
            in_string = true;
        } else if (json[i] == '{' || json[i] == '[') {
            ++depth;
        } else if (json[i] == '}' || json[i] == ']') {
            --depth;
        }
    }
    return json.empty() || depth > 0;
}

// The document with line n (from 1) replaced by `text`, or removed when text is null.
std::string with_line(std::string document, std::uint64_t n, const char *text)
{
    std::size_t start = 0;
    for (std::uint64_t line = 1; line < n; ++line)
        start = document.find('\n', start) + 1;
    const std::size_t end = document.find('\n', start) + 1;
    document.replace(start, end - start, text == nullptr ? "" : std::string(text) + "\n");
    return document;
}

TEST(DocumentReader, AcceptsAValidDocumentInPiecesOfAnySizeAndCountsIt)
{
    for (const char *line_end : {"\n", "\r\n"}) {
        for (std::size_t piece : {1, 7, 65536}) {
            const std::string document = small_document(line_end);
            collected seen;
            document_reader reader(seen);
            for (std::size_t at = 0; at < document.size(); at += piece)
                reader.read(document.data() + at, std::min(piece, document.size() - at));
            reader.finish();
            EXPECT_TRUE(seen.problems.empty()) << seen.problems[0].first << ": " << seen.problems[0].second;
            const document_figures &f = reader.figures();
            EXPECT_EQ(f.states, DOCUMENT_STATE_COUNT);
            EXPECT_EQ(f.lines, 4u * DOCUMENT_STATE_COUNT);
            EXPECT_EQ(f.text_lines, std::uint64_t{DOCUMENT_STATE_COUNT});
            EXPECT_EQ(f.longest_text, 16u);
            EXPECT_EQ(f.links, std::uint64_t{DOCUMENT_STATE_COUNT});
            EXPECT_EQ(f.states_never_linked, 0);
            EXPECT_EQ(f.largest_in_degree, 1u);
            EXPECT_EQ(f.crlf, std::string(line_end) == "\r\n");
            EXPECT_EQ(f.sha256, sha256_hex(document));
            EXPECT_EQ(seen.links.size(), std::size_t{DOCUMENT_STATE_COUNT});
        }
    }
}

TEST(DocumentReader, ReportsEachBrokenRuleAtItsLine)
{
    const std::string valid = small_document();
    const std::string long_sentence = "|A" + std::string(1022, 'b') + "c";  // 1024 bytes of sentence
    struct {
        const char *fault;
        std::string document;
        std::uint64_t line;
        const char *rule;    // its name in the report
        const char *report;  // the start of the first report
    } const cases[] = {
        {"label of another state", with_line(valid, 9, ":st_3"), 9, "order",
         "the label line of state 3 stands where state 2's should"},
        {"label with a leading zero", with_line(valid, 9, ":st_02"), 9, "label",
         "the label line ':st_02' names no state"},
        {"label past the last state", with_line(valid, 9, ":st_2048"), 9, "label",
         "the label line ':st_2048' names no state"},
        {"title with a digit", with_line(valid, 6, "$Tb2"), 6, "title",
         "the title 'Tb2' of state 1 is not 1 to 31 ASCII letters"},
        {"title of 32 letters", with_line(valid, 6, "$Abcdefghijklmnopqrstuvwxyzabcdef"), 6, "title",
         "the title 'Abcdefghij"},
        {"empty title", with_line(valid, 6, "$"), 6, "title", "the title '' of state 1"},
        {"no title line", with_line(valid, 6, nullptr), 6, "record",
         "state 1 has no title line before this text line"},
        {"no text line", with_line(valid, 7, nullptr), 7, "record",
         "state 1 has no text line before this link line"},
        {"no link line", with_line(valid, 8, nullptr), 8, "record",
         "state 1 has no link line before this label line"},
        {"sentence in lower case", with_line(valid, 7, "|call me."), 7, "sentence",
         "the text line '|call me.' does not start with a capital"},
        {"sentence past its end mark", with_line(valid, 7, "|Call me. Ishmael."), 7, "sentence",
         "the sentence goes on after the end mark '.' at byte 8 of the sentence"},
        {"sentence of 1024 bytes", with_line(valid, 7, long_sentence.c_str()), 7, "sentence",
         "the line is 1025 bytes long, longer than any line of the format (1024)"},
        {"a control byte", with_line(valid, 7, "|Call\x01me."), 0, "",
         ""},  // no fault: only NUL, CR and LF are
        {"link to no state", with_line(valid, 8, ">Tc>st_2048"), 8, "link",
         "the link line '>Tc>st_2048' names no state"},
        {"link without a number", with_line(valid, 8, ">Tc"), 8, "link",
         "the link line '>Tc' names no state"},
        {"link with a title of digits", with_line(valid, 8, ">T2>st_2"), 8, "link",
         "the link line's title 'T2' is not"},
        {"link to a later state by another title", with_line(valid, 8, ">Tz>st_2"), 8, "link-title",
         "the link names state 2 'Tz', but its title (line 10) is 'Tc'"},
        {"link to an earlier state by another title", with_line(valid, 8, ">Tz>st_0"), 8, "link-title",
         "the link names state 0 'Tz', but its title is 'T'"},
        {"an unknown kind of line", with_line(valid, 7, "#Call me."), 7, "line",
         "the line '#Call me.' is no label, title, text or link line"},
        {"an empty line", with_line(valid, 7, ""), 7, "line", "an empty line is no label"},
        {"a text line after the links", with_line(valid, 9, "|More."), 9, "record",
         "a text line after the link lines of state 1"},
        {"lines after the last record", valid + ":st_0\n", 4 * DOCUMENT_STATE_COUNT + 1, "order",
         "the document goes on after the record of state 2047, the last one: ':st_0' follows it"},
        {"a CR LF among LF", with_line(valid, 5, ":st_1\r"), 5, "line-end",
         "the line ends with CR LF, but the first line ends with LF alone"},
        {"a CR inside a sentence", with_line(valid, 7, "|Call\rme."), 7, "sentence",
         "the sentence holds a CR at byte 5 of the sentence"},
        {"a missing state",
         with_line(with_line(with_line(with_line(valid, 8, nullptr), 7, nullptr), 6, nullptr), 5, nullptr), 5,
         "order", "the label line of state 2 stands where state 1's should"},
        {"cut after a record", valid.substr(0, valid.find(":st_3\n")), 12, "end",
         "the document ends after state 2; states 3 to 2047 are missing"},
        {"cut inside a record", valid.substr(0, valid.find("|", valid.find(":st_3\n"))), 14, "end",
         "the document ends inside state 3"},
        {"cut inside a line", valid.substr(0, valid.find(":st_3\n") + 3), 13, "line-end",
         "the document ends inside state 3, in the middle of a line"},
        {"empty", "", 1, "empty", "the document is empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        const collected seen = check(c.document);
        if (*c.report == '\0') {
            EXPECT_TRUE(seen.problems.empty()) << seen.problems[0].second;
            continue;
        }
        ASSERT_FALSE(seen.problems.empty());
        EXPECT_EQ(seen.problems[0].first, c.line) << seen.problems[0].second;
        EXPECT_EQ(seen.rules[0], c.rule) << seen.problems[0].second;
        EXPECT_TRUE(seen.problems[0].second.starts_with(c.report)) << seen.problems[0].second;
        // Its JSON stops at the problem, unclosed: no tool reading it takes it for an answer.
        std::string json;
        collected ignored;
        json_writer writer(json, ignored);
        document_reader reader(writer);
        reader.read(c.document.data(), c.document.size());
        reader.finish();
        writer.close();
        EXPECT_TRUE(empty_or_left_open(json)) << json.substr(json.size() > 200 ? json.size() - 200 : 0);
    }
}

// A document with the given lines (from 1) replaced.
std::string with_lines(std::string document, const std::vector<std::pair<std::uint64_t, const char *>> &lines)
{
    for (const auto &[n, text] : lines)
        document = with_line(document, n, text);
    return document;
}

TEST(DocumentReader, EachFaultGetsOneReportAndItNamesTheWrongLine)
{
    const std::string valid = small_document();
    std::string many_wrong_titles;  // state 3 named by six wrong titles before its title line
    for (const char *title : {"Wa", "Wb", "Wc", "Wd", "Wa", "We", "Wf"})
        many_wrong_titles += std::string(">") + title + ">st_3\n";
    using reports = std::vector<std::pair<std::uint64_t, std::string>>;
    struct {
        const char *fault;
        std::string document;
        reports expected;  // every report, in the order given
    } const cases[] = {
        // State 2's title is 'Tc' (line 10); its link from state 1 (line 8) is forward.
        {"a wrong forward link before right ones",
         with_lines(valid + "", {{8, ">Tz>st_2"}, {4, ">Tc>st_2"}}),
         {{8, "the link names state 2 'Tz', but its title (line 10) is 'Tc'"}}},
        {"a wrong forward link after a right one",
         with_lines(valid, {{4, ">Tc>st_2"}, {8, ">Tz>st_2"}}),
         {{8, "the link names state 2 'Tz', but its title (line 10) is 'Tc'"}}},
        {"many forward links with wrong titles",
         with_line(valid, 4, (many_wrong_titles + ">Tb>st_1").c_str()),
         {{4, "the link names state 3 'Wa', but its title (line 21) is 'Td'"},
          {8, "the link names state 3 'Wa', but its title (line 21) is 'Td'"},
          {5, "the link names state 3 'Wb', but its title (line 21) is 'Td'"},
          {6, "the link names state 3 'Wc', but its title (line 21) is 'Td'"},
          {7, "the link names state 3 'Wd', but its title (line 21) is 'Td'"},
          {21,
           "3 more links before this line name state 3 by titles beyond the first 4 that were kept, so they "
           "were not checked one by one"}}},
        {"a record after the last",
         valid + ":st_0\n$T\n|Call me.\n>T>st_0\n",
         {{4 * DOCUMENT_STATE_COUNT + 1,
           "the document goes on after the record of state 2047, the last one: ':st_0' follows it"}}},
        {"CR line ends",
         [&] {
             std::string cr = valid;
             std::replace(cr.begin(), cr.end(), '\n', '\r');
             return cr;
         }(),
         {{1, "the lines end with CR alone; the format ends every line with LF, or every line with CR LF"}}},
        {"one line, ended by CR alone",
         ":st_0\r",
         {{1, "the lines end with CR alone; the format ends every line with LF, or every line with CR LF"}}},
        // One CR that no LF follows in the first line is enough; later, a CR is a byte of its line.
        {"a first line with one CR inside",
         with_line(valid, 1, ":st_0\rX"),
         {{1, "the lines end with CR alone; the format ends every line with LF, or every line with CR LF"}}},
        {"a label line with a CR inside, past the first",
         with_line(valid, 5, ":st_1\rX"),
         {{5, "the label line ':st_1\\x0dX' names no state (':st_' and 0 to 2047)"}}},
        // A label that names no state is read on as the next one's, and nothing after it is blamed;
        // past the last record, a label breaks the order, whatever it names.
        {"a label of state 2048 among the records",
         with_line(valid, 9, ":st_2048"),
         {{9, "the label line ':st_2048' names no state (':st_' and 0 to 2047)"}}},
        {"a label of state 2048 after the last record",
         valid + ":st_2048\n$T\n|Call me.\n>T>st_0\n",
         {{4 * DOCUMENT_STATE_COUNT + 1,
           "the document goes on after the record of state 2047, the last one: ':st_2048' follows it"}}},
        // A last line without its line end is not read as a line: the cut is all that is said there,
        // and the link naming its state by another title is not met.
        {"a cut inside a title line that a link names by another title",
         [&] {
             const std::string linked = with_line(valid, 8, ">Tz>st_3");
             return linked.substr(0, linked.find("$Td\n") + 2);
         }(),
         {{14, "the document ends inside state 3, in the middle of a line (no line end)"}}},
        {"a byte-order mark",
         "\xEF\xBB\xBF" + valid,
         {{1, "the document starts with a UTF-8 byte-order mark, which the format does not allow"}}},
        {"empty", "", {{1, "the document is empty"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        EXPECT_EQ(check(c.document).problems, c.expected);
        EXPECT_EQ(check(c.document, 1).problems, c.expected);
    }
}

TEST(DocumentReader, NulsAndHugeLinesAreReportedWithoutKeepingThem)
{
    const std::string valid = small_document();
    std::string with_nul = with_line(valid, 7, "|Call me.");
    with_nul.insert(with_nul.find("|Call me.", with_nul.find(":st_1")) + 3, 1, '\0');
    const collected nul = check(with_nul);
    ASSERT_FALSE(nul.problems.empty());
    EXPECT_EQ(nul.problems[0], (std::pair<std::uint64_t, std::string>{7, "the line holds a NUL byte"}));

    const std::string huge = with_line(valid, 7, ("|A" + std::string(100 << 20, 'b') + ".").c_str());
    const collected long_line = check(huge, 1 << 16);
    ASSERT_EQ(long_line.problems.size(), 1u);
    EXPECT_EQ(long_line.problems[0].first, 7u);
    EXPECT_EQ(long_line.problems[0].second,
              "the line is 104857603 bytes long, longer than any line of the format (1024)");
}

TEST(KnownDocument, NamesTheBuildsOfThisVersion)
{
    EXPECT_STREQ(known_document("fff3d48a77910dd30e3d68459be96899b90c57bdcd530ef24b72e550bcf38eda"),
                 "Linux (glibc)");
    EXPECT_STREQ(known_document("4afb275b9c7a9644867604053b55d07c03d80b63da20b424eda794ff9b6b97ab"),
                 "Windows (MSVCRT)");
    EXPECT_STREQ(known_document(sha256_hex("")), "");
}

}  // namespace
