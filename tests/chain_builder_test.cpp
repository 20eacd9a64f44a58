#include "built_table.h"
#include "chain_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include <map>
#include <set>

namespace {

using namespace std::string_literals;

TEST(BuildChainTable, TextWithOneContinuationPerContextWalksBackOutAsTheRing)
{
    // No 8-byte sequence repeats, so every list has one entry and any draw retraces the text,
    // through its end (whose sequences continue at the start) and round again.
    const std::string text =
        "The quick brown fox jumps over the lazy dog. Pack my box with five dozen jugs!\n";
    const chain_table_image image = built(text, 8);
    ASSERT_EQ(broken_rule_of(view_of(image)), "");
    EXPECT_EQ(image.node_count, text.size());
    EXPECT_EQ(image.lists.size(), text.size());

    EXPECT_EQ(chain_node_at(image.lines.data(), 0).label, 'T');
    std::string walked;
    std::uint32_t cursor = 0;
    for (std::size_t step = 0; step < 2 * text.size(); ++step) {
        const chain_node &node = chain_node_at(image.lines.data(), cursor);
        ASSERT_EQ(std::uint32_t{node.count}, 1u);  // a copy: the packed field cannot bind to a reference
        EXPECT_EQ(static_cast<std::uint32_t>(node.next), cursor);  // lists are stored in node order
        cursor = static_cast<std::uint32_t>(image.lists[static_cast<std::uint32_t>(node.next)]);
        walked.push_back(static_cast<char>(chain_node_at(image.lines.data(), cursor).label));
    }
    const std::string rotated = text.substr(1) + text[0];
    EXPECT_EQ(walked, rotated + rotated);
}

TEST(BuildChainTable, ListWeightsAreTheTextsCountsInOrderOfFirstAppearance)
{
    // Order 1, so each node is one distinct byte and can be named by its label.
    struct {
        const char *text;
        std::map<char, std::string> lists;  // node label -> labels of its list's entries
    } const cases[] = {
        {"Aabaaab", {{'A', "a"}, {'a', "bbaa"}, {'b', "aA"}}},
        {"AxAx", {{'A', "x"}, {'x', "A"}}},  // one continuation seen twice: still one entry
        {"Zz", {{'Z', "z"}, {'z', "Z"}}},    // the last byte continues at the first
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const chain_table_image image = built(c.text, 1);
        ASSERT_EQ(broken_rule_of(view_of(image)), "");
        ASSERT_EQ(image.node_count, c.lists.size());
        EXPECT_EQ(chain_node_at(image.lines.data(), 0).label, c.text[0]);
        for (std::uint32_t n = 0; n < image.node_count; ++n) {
            const chain_node &node = chain_node_at(image.lines.data(), n);
            std::string entries;
            for (std::uint32_t i = 0; i < node.count; ++i) {
                auto entry =
                    static_cast<std::uint32_t>(image.lists[static_cast<std::uint32_t>(node.next) + i]);
                entries.push_back(static_cast<char>(chain_node_at(image.lines.data(), entry).label));
            }
            EXPECT_EQ(entries, c.lists.at(static_cast<char>(node.label))) << "node " << node.label;
        }
    }
}

TEST(BuildChainTable, LongerSequencesThanAKeyHoldAreToldApart)
{
    // Past 8 bytes sequences are hashed; those that share their first 8 or 16 bytes must still be
    // distinct nodes, or the walk would leave the text.
    const std::string text = "Abcdefghijklmnopq1 Abcdefghijklmnopq2 Abcdefghijklmnopq3 ";
    for (int order : {9, 17, 20, 64 - 8}) {
        SCOPED_TRACE(order);
        const std::string ring = text + text.substr(0, static_cast<std::size_t>(order) - 1);
        std::set<std::string> sequences;
        for (std::size_t p = 0; p < text.size(); ++p)
            sequences.insert(ring.substr(p, static_cast<std::size_t>(order)));
        const chain_table_image image = built(text, order);
        EXPECT_EQ(image.node_count, sequences.size());
        ASSERT_EQ(broken_rule_of(view_of(image)), "");
    }
}

TEST(BuildChainTable, RefusesListsThatSomeRandCannotReachAndTablesTooLargeToLoad)
{
    // Order 1: node "a" is followed by "b" x times and by "c" y times, so its list has x + y entries.
    auto text = [](int x, int y) {
        std::string t = "Z";
        for (int i = 0; i < x; ++i)
            t += "ab";
        for (int i = 0; i < y; ++i)
            t += "ac";
        return t;
    };
    struct {
        std::string text;
        chain_table_limits limits;
        const char *problem;  // start of the refusal; "" when the table is built
    } const cases[] = {
        {text(16384, 16384), {}, ""},
        {text(16384, 16385), {}, "gives 1 list(s) longer than 32768 entries"},
        {"Zaaa. " + std::string(40000, 'a'), {}, "gives 1 list(s) longer than 32768 entries"},
        {text(2, 1), {3, 1000}, ""},
        {text(2, 2), {100, 64 + 4 * 8}, ""},
        {text(2, 2), {3, 1000}, "gives 1 list(s) longer than 3 entries, the most that every target's rand"},
        {text(2, 2),
         {100, 64 + 4 * 7},
         "gives a table of 96 bytes (4 nodes, 8 list entries), more than the 92"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.problem);
        chain_table_image image;
        std::string problem;
        const bool accepted = build_chain_table(c.text, 1, image, problem, c.limits);
        if (*c.problem == '\0') {
            EXPECT_TRUE(accepted) << problem;
        } else {
            EXPECT_FALSE(accepted);
            EXPECT_TRUE(problem.starts_with(c.problem)) << problem;
        }
    }
    chain_table_image image;
    std::string problem;
    ASSERT_FALSE(build_chain_table("Zaaa. " + std::string(40000, 'a'), 8, image, problem));
    EXPECT_NE(problem.find("the longest, 39993 entries, follows the 8-byte context \"aaaaaaaa\". Build with "
                           "a higher --order"),
              std::string::npos)
        << problem;
}

TEST(QuotedBytes, ShowsEveryByteUnambiguously)
{
    EXPECT_EQ(quoted_bytes("a \"b\"\\\n\t\x01\xE2", 10), R"("a \"b\"\\\n\t\x01\xe2")");
}

TEST(BuildChainTable, FiguresDescribeTheTable)
{
    const chain_table_figures figures = measure_chain_table(view_of(built("Aabaaab", 1)));
    EXPECT_EQ(figures.nodes, 3u);
    EXPECT_EQ(figures.reachable, 3u);
    EXPECT_TRUE(figures.strongly_connected);
    EXPECT_EQ(figures.distinct_labels, 3u);
    EXPECT_EQ(figures.one_entry_lists, 1u);
    EXPECT_EQ(figures.longest_list, 4u);
    EXPECT_EQ(figures.list_entries, 7u);
    EXPECT_EQ(figures.static_bytes, 64u + 7 * 4);
    EXPECT_GT(figures.capitals_met, 0u);
}

}  // namespace
