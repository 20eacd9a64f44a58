// The writers' cases hold what they say: a possible input is the same JSON value as its document's
// canonical JSON, however it is laid out; an impossible one is no JSON at all where it says so, and
// otherwise JSON that differs from every document's by the one rule it names.
#include "judge/strict_json.h"
#include "suite/conformance_cases.h"
#include "suite/writer_cases.h"
#include "suite/writer_inputs.h"

#include <gtest/gtest.h>

#include <set>

namespace {

nlohmann::json parsed(const std::string &text)
{
    nlohmann::json value;
    EXPECT_EQ(parse_strict_json(text, value), "") << text.substr(0, 200);
    return value;
}

TEST(WriterCases, PossibleInputsAreTheirDocumentsCanonicalJson)
{
    const std::vector<writer_case> cases = writer_case_list();
    std::size_t possible = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (!cases[i].possible || cases[i].name.find("-large") != std::string::npos)
            continue;
        ++possible;
        const std::string document = writer_case_document(i);
        ASSERT_EQ(refusal_of(document).line, 0u) << cases[i].name;
        EXPECT_EQ(parsed(writer_case_input(i)), parsed(canonical_json(document))) << cases[i].name;
    }
    EXPECT_GT(possible, 30u);
}

TEST(WriterCases, EachLayoutIsTheSameValueWrittenOtherwise)
{
    const std::string canonical = canonical_json(conformance_document(0));
    std::set<std::string> texts;
    for (unsigned layout = 0; layout < JSON_LAYOUTS; ++layout) {
        const std::string text = relaid_json(canonical, layout);
        texts.insert(text);
        EXPECT_EQ(parsed(text), parsed(canonical)) << layout;
    }
    EXPECT_EQ(texts.size(), JSON_LAYOUTS);
}

TEST(WriterCases, ImpossibleInputsBreakTheRuleTheyName)
{
    const std::string canonical = canonical_json(conformance_document(0));
    const nlohmann::json smallest = parsed(canonical);
    std::set<std::string> rules;
    for (std::size_t form = 0; form < json_breach_forms().size(); ++form) {
        const json_breach_form &f = json_breach_forms()[form];
        rules.insert(f.rule);
        for (const int state : {0, 5, 2047}) {
            const std::string text = breached_json(canonical, form, state);
            nlohmann::json value;
            const std::string wrong = parse_strict_json(text, value);
            if (std::string(f.rule) == "json") {
                EXPECT_NE(wrong, "") << f.name << " at " << state;
                continue;
            }
            // (The strict reader refuses numbers that are not integers, which RFC 8259 allows.)
            if (!wrong.empty()) {
                EXPECT_TRUE(nlohmann::json::accept(text)) << f.name << " at " << state << ": " << wrong;
                continue;
            }
            EXPECT_NE(value, smallest) << f.name << " at " << state;
        }
    }
    EXPECT_EQ(rules, (std::set<std::string>{"title", "sentence", "record", "link", "order", "end", "shape",
                                            "escape", "json"}));
}

TEST(WriterCases, NamesAreUniqueAndSayWhetherTheInputIsPossible)
{
    std::set<std::string> names;
    for (const writer_case &c : writer_case_list()) {
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
        EXPECT_EQ(c.name.rfind(c.possible ? "valid/" : "impossible/", 0), 0u) << c.name;
        EXPECT_EQ(c.rule.empty(), c.possible) << c.name;
    }
}

}  // namespace
