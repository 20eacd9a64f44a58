// Judging a reader's JSON: strict, value for value, lone surrogates as the bytes they stand for.
#include "suite/conformance_cases.h"
#include "judge/conformance_json.h"
#include "judge/strict_json.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// The smallest document with state 5's sentence changed to `sentence`.
std::string document_with_sentence(const std::string &sentence)
{
    std::string document;
    for (int k = 0; k < 2048; ++k) {
        const std::string n = std::to_string(k);
        document += ":st_" + n + "\n$A\n|" + (k == 5 ? sentence : std::string("A")) + "\n>A>st_" + n + "\n";
    }
    return document;
}

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(ConformanceJson, ComparesValuesAsTheyStandAndSaysWhereTheyDiffer)
{
    // U+1F080 (four bytes, whose UTF-16 low half is \udc80), a byte that is not UTF-8, and an e-acute.
    const std::string canonical =
        canonical_json(document_with_sentence("A \xF0\x9F\x82\x80 \x80 caf\xC3\xA9."));
    ASSERT_NE(canonical.find("\"A \xF0\x9F\x82\x80 \\udc80 caf\xC3\xA9.\""), std::string::npos);
    const std::string five = "{\"state\":5,\"title\":\"A\",\"texts\":[";
    std::string many_links;
    for (int k = 0; k < 1000000; ++k)
        many_links += ",5";
    struct {
        const char *what;
        std::string printed;
        std::string answer;  // "" for a pass, else the answer's start
    } const cases[] = {
        {"itself", canonical, ""},
        {"escaped as Python's json.dumps escapes it",
         replaced(replaced(canonical, "\xF0\x9F\x82\x80", "\\ud83c\\udc80"), "caf\xC3\xA9", "caf\\u00e9"),
         ""},
        {"another layout",
         replaced(replaced(canonical, "{\"states\":[\n", "{ \"states\" : [\n\t"), "\"state\":5,",
                  "\"state\" :  5 ,"),
         ""},
        {"a number written exactly otherwise", replaced(canonical, "\"state\":5,", "\"state\":50e-1,"), ""},
        {"NUL and U+0080 for the byte", replaced(canonical, "\\udc80", "\\u0000\\u0080"),
         "printed other JSON: states[5].texts[0]: expected \"A \\ud83c\\udc80 \\udc80 caf\\u00e9.\", got \"A "
         "\\ud83c\\udc80 "
         "\\u0000\\u0080 caf\\u00e9.\""},
        {"U+0080 for the byte", replaced(canonical, "\\udc80", "\\u0080"),
         "printed other JSON: states[5].texts[0]"},
        {"the byte raw", replaced(canonical, "\\udc80", "\x80"), "printed no valid JSON: at byte "},
        {"a byte-order mark first", "\xEF\xBB\xBF" + canonical,
         "printed no valid JSON: at byte 0: a byte-order mark (EF BB BF) before the JSON value"},
        {"a member twice", replaced(canonical, "{\"states\":[", "{\"states\":\"x\",\"states\":["),
         "printed no valid JSON: at byte 22: the member \"states\" twice in one object"},
        {"a number that is not an integer",
         replaced(canonical, "\"state\":5,", "\"state\":5.0000000000000001,"),
         "printed no valid JSON: at byte "},
        {"a number past 64 bits", replaced(canonical, "\"state\":5,", "\"state\":18446744073709551621,"),
         "printed no valid JSON: at byte "},
        {"another sentence", replaced(canonical, "caf\xC3\xA9", "cafe"),
         "printed other JSON: states[5].texts[0]: expected \"A \\ud83c\\udc80 \\udc80 caf\\u00e9.\", got \"A "
         "\\ud83c\\udc80 \\udc80 cafe.\""},
        {"a link fewer", replaced(canonical, "\"links\":[5]", "\"links\":[]"),
         "printed other JSON: states[5].links: expected an array of 1 entry, got an array of 0 entries"},
        {"a string for a number", replaced(canonical, "\"state\":5,", "\"state\":\"5\","),
         "printed other JSON: states[5].state: expected 5, got \"5\""},
        {"a member too many", replaced(canonical, five, "{\"x\":1," + five.substr(1)),
         "printed other JSON: states[5]: the member \"x\", which is not in the canonical JSON"},
        {"a member missing",
         replaced(canonical, "\"title\":\"A\",\"texts\":[\"A \xF0", "\"texts\":[\"A \xF0"),
         "printed other JSON: states[5]: no member \"title\""},
        {"the states cut short", canonical.substr(0, canonical.find("{\"state\":6")) + "{}]}",
         "printed other JSON: states[6]: no member \"links\""},
        {"an array at the top", "[]",
         "printed other JSON: the top level: expected an object of 1 member, got an array"},
        // Past twice the canonical JSON's values nothing more is kept, but the rest is still read.
        {"a million links more", replaced(canonical, "\"links\":[5]", "\"links\":[5" + many_links + "]"),
         "printed other JSON: more than twice the "},
        {"a million links more, then no JSON",
         replaced(canonical, "\"links\":[5]", "\"links\":[5" + many_links + "]") + "x",
         "printed no valid JSON: at byte "},
        {"a million links more, one named twice",
         replaced(canonical, "\"links\":[5]", "\"links\":[5" + many_links + "],\"links\":[]"),
         "printed other JSON: more than twice the "},
        {"a few links more", replaced(canonical, "\"links\":[5]", "\"links\":[5,5,5,5]"),
         "printed other JSON: states[5].links: expected an array of 1 entry, got an array of 4 entries"},
        {"nothing", "", "printed nothing"},
        {"white space", " \n", "printed no valid JSON: at byte 2: the text ends where a value should be"},
        {"more after the value", canonical + "{}", "printed no valid JSON: at byte "},
        {"nesting without end", std::string(100000, '['),
         "printed no valid JSON: at byte 64: nested deeper than 64"},
    };
    for (const auto &c : cases) {
        const std::string answer = json_difference(canonical, c.printed);
        if (c.answer.empty())
            EXPECT_EQ(answer, "") << c.what;
        else
            EXPECT_TRUE(answer.starts_with(c.answer)) << c.what << "\n" << answer;
        EXPECT_LT(answer.size(), 300u) << c.what;
    }
}

TEST(ConformanceJson, NumbersAreKeptOnlyWhenTheyAreExactIntegersOf64Bits)
{
    struct {
        const char *text;
        bool kept;
        long long value;
    } const cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"2047", true, 2047},
        {"2.047e3", true, 2047},
        {"204700e-2", true, 2047},
        {"0.0e5", true, 0},
        {"9223372036854775807", true, 9223372036854775807LL},
        {"-9223372036854775808", true, -9223372036854775807LL - 1},
        {"9223372036854775808", false, 0},
        {"1e19", false, 0},
        {"1e1000000000000", false, 0},
        {"2047.5", false, 0},
        {"5.0000000000000001", false, 0},
        {"1e-1000000000000", false, 0},
        {"01", false, 0},
        {"1.", false, 0},
        {".5", false, 0},
        {"+1", false, 0},
        {"1e", false, 0},
    };
    // Zeros that an exponent just past a million takes back: 0.5, and 5 * 10^-1000001.
    const std::string million_zeros(1000000, '0');
    const std::string half = "5" + million_zeros + "e-1000001", tiny = "5e-1000001",
                      five = "5" + million_zeros + "e-1000000";
    for (const auto &c : cases) {
        nlohmann::json value;
        const std::string problem = parse_strict_json(c.text, value);
        EXPECT_EQ(problem.empty(), c.kept) << c.text << ": " << problem;
        if (c.kept && problem.empty()) {
            EXPECT_EQ(value.get<long long>(), c.value) << c.text;
        }
    }
    for (const auto &[text, kept] : {std::pair{half, false}, std::pair{tiny, false}, std::pair{five, true}}) {
        nlohmann::json value;
        const std::string problem = parse_strict_json(text, value);
        EXPECT_EQ(problem.empty(), kept) << text.substr(0, 8) << "...: " << problem;
        if (kept && problem.empty()) {
            EXPECT_EQ(value.get<long long>(), 5);
        }
    }
}

TEST(ConformanceJson, StringsKeepEveryCodePointAndGiveBackTheBytesTheyStandFor)
{
    nlohmann::json value;
    ASSERT_EQ(parse_strict_json(
                  R"(["\udc80\udcff", "\ud83c\udc80", "\ud800", "\ud800\u0041", "\"\\\/\b\f\n\r\t"])", value),
              "");
    EXPECT_EQ(document_bytes(value[0].get<std::string>()), "\x80\xFF");
    EXPECT_EQ(value[1].get<std::string>(), "\xF0\x9F\x82\x80");
    EXPECT_EQ(value[2].get<std::string>(), "\xED\xA0\x80");  // a lone high surrogate, kept as it is
    EXPECT_EQ(value[3].get<std::string>(), "\xED\xA0\x80"
                                           "A");
    EXPECT_EQ(value[4].get<std::string>(), "\"\\/\b\f\n\r\t");
    for (const char *refused :
         {"\"\x01\"", "\"\\x\"", "\"\\u12\"", "\"\xC0\x80\"", "\"\xED\xA0\x80\"", "\"abc", "{\"a\"}",
          "{\"a\":1,}", "[1,]", "tru", "nul", "{\"a\":1 \"b\":2}"}) {
        EXPECT_NE(parse_strict_json(refused, value), "") << refused;
    }
}

}  // namespace
