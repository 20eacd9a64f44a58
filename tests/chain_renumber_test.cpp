#include "built_table.h"
#include "chain_renumber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include <algorithm>
#include <numeric>

namespace {

using namespace std::string_literals;

// The labels that a walk of `steps` steps yields, with draws from a fixed LCG.
std::string walk_labels(const chain_table_image &image, int steps)
{
    std::uint32_t state = 12345;
    std::string labels;
    std::uint32_t cursor = 0;
    for (int step = 0; step < steps; ++step) {
        const chain_node node = chain_node_at(image.lines.data(), cursor);
        state = state * 214013u + 2531011u;
        const std::uint32_t draw = state >> 16 & 0x7FFF;
        cursor =
            static_cast<std::uint32_t>(image.lists[static_cast<std::size_t>(node.next) + draw % node.count]);
        labels.push_back(static_cast<char>(chain_node_at(image.lines.data(), cursor).label));
    }
    return labels;
}

TEST(RenumberChainTable, PutsTheGivenNodesFirstAndYieldsTheSameWalk)
{
    const std::string text =
        "Call me Ishmael. Some years ago, never mind how long precisely, having little or "
        "no money in my purse, I thought I would sail about a little. Call me, then.\n";
    const chain_table_image original = built(text, 2);
    const std::uint32_t n = original.node_count;
    ASSERT_GT(n, 20u);
    struct {
        const char *name;
        std::vector<std::uint32_t> first;
        std::vector<std::uint32_t> placed;  // the nodes expected at indices 0, 1, 2, ...
    } const cases[] = {
        {"nothing given: nothing moves", {}, {0, 1, 2, 3}},
        {"given nodes follow node 0 in their order", {n - 1, 7, 3}, {0, n - 1, 7, 3, 1, 2, 4}},
        {"node 0 and repeats are skipped", {5, 0, 5, 2, n - 1, 2}, {0, 5, 2, n - 1, 1, 3, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        chain_table_image image = original;
        renumber_chain_table(image, c.first);
        ASSERT_EQ(broken_rule_of(view_of(image)), "");
        ASSERT_EQ(image.node_count, n);
        ASSERT_EQ(image.lists.size(), original.lists.size());
        for (std::uint32_t index = 0; index < c.placed.size(); ++index) {
            const chain_node now = chain_node_at(image.lines.data(), index);
            const chain_node was = chain_node_at(original.lines.data(), c.placed[index]);
            EXPECT_EQ(now.label, was.label) << "index " << index;
            EXPECT_EQ(std::uint32_t{now.count}, std::uint32_t{was.count})
                << "index " << index;  // copies: packed
        }
        // Lists in node order, each starting where the one before ends.
        std::uint32_t expected_next = 0;
        for (std::uint32_t index = 0; index < n; ++index) {
            const chain_node node = chain_node_at(image.lines.data(), index);
            EXPECT_EQ(static_cast<std::uint32_t>(node.next), expected_next);
            expected_next += node.count;
        }
        EXPECT_EQ(walk_labels(image, 20000), walk_labels(original, 20000));
        // chain-build measures the table before it is renumbered: every figure must stay.
        EXPECT_EQ(measure_chain_table(view_of(image)), measure_chain_table(view_of(original)));
    }
}

}  // namespace
