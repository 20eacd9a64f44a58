#include "built_table.h"
#include "chain_table_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include <algorithm>
#include <map>
#include <set>

namespace {

using namespace std::string_literals;

TEST(CheckChainRules, NamesTheFirstBrokenRule)
{
    struct {
        const char *name;
        std::vector<chain_node> nodes;
        std::vector<std::int32_t> lists;
        const char *broken;  // start of the answer; "" when the table is sound
    } const cases[] = {
        {"sound", {{'A', 1, 0}, {'b', 1, 1}}, {1, 0}, ""},
        {"an unreachable NUL or dead end does no harm", {{'A', 1, 0}, {'b', 1, 1}, {0, 1, 2}}, {1, 0, 2}, ""},
        {"empty list", {{'A', 1, 0}, {'b', 0, 1}}, {1, 0}, "rule 1: node 1 has an empty list"},
        {"entry names no node", {{'A', 1, 0}, {'b', 1, 1}}, {1, 2}, "rule 1: node 1 lists 2"},
        {"negative entry", {{'A', 1, 0}, {'b', 1, 1}}, {1, -1}, "rule 1: node 1 lists -1"},
        {"list runs past the entries",
         {{'A', 1, 0}, {'b', 2, 1}},
         {1, 0},
         "rule 1: the list of node 1 runs outside"},
        {"a reachable dead end without capitals", {{'A', 2, 0}, {'b', 1, 2}}, {0, 1, 1}, "rule 2"},
        {"a start that is never met again, with a capital after it", {{'b', 1, 0}, {'A', 1, 1}}, {1, 1}, ""},
        {"no capital at all", {{'a', 1, 0}, {'b', 1, 1}}, {1, 0}, "rule 2"},
        {"reachable NUL", {{'A', 1, 0}, {0, 1, 1}}, {1, 0}, "rule 3: node 1 is labelled NUL"},
    };
    for (const auto &c : cases) {
        const chain_table_image image = image_of(c.nodes, c.lists);
        const std::string answer = broken_rule_of(view_of(image));
        if (*c.broken == '\0')
            EXPECT_EQ(answer, "") << c.name;
        else
            EXPECT_TRUE(answer.starts_with(c.broken)) << c.name << ": " << answer;
        // chain-build checks and measures in one go: the same answer, and the same figures.
        chain_table_figures figures;
        std::string measured_answer;
        EXPECT_EQ(check_and_measure_chain_table(view_of(image), figures, measured_answer), answer.empty()) << c.name;
        EXPECT_EQ(measured_answer, answer) << c.name;
        if (answer.empty()) {
            EXPECT_EQ(figures, measure_chain_table(view_of(image))) << c.name;
        }
    }
}

using successor_lists = std::vector<std::vector<std::int32_t>>;  // by node

// Nodes 0 to n - 1 in a ring, each node k followed by node k + step (mod n).
successor_lists ring(std::uint32_t n, std::uint32_t step)
{
    successor_lists s(n);
    for (std::uint32_t k = 0; k < n; ++k)
        s[k] = {static_cast<std::int32_t>((k + step) % n)};
    return s;
}

// The ring with a way out, from its middle, to two nodes that never come back: the second leads to
// the first, which loops on itself.
successor_lists with_a_way_out(successor_lists s)
{
    const auto n = static_cast<std::int32_t>(s.size());
    s[s.size() / 2].push_back(n + 1);
    s.push_back({n});
    s.push_back({n});
    return s;
}

// Tables whose edges point backward, forward or anywhere, against a plain search over each.
TEST(CheckChainRules, ReachAsAPlainSearchDoesWhateverTheNumbering)
{
    constexpr std::uint32_t N = 300;
    const struct {
        const char *name;
        successor_lists successors;
        std::vector<std::uint32_t> capitals;
    } cases[] = {
        {"a ring pointing backward", ring(N, N - 1), {7}},
        {"a ring pointing backward, with a way out to a part that does not come back",
         with_a_way_out(ring(N, N - 1)),
         {7, N}},
        {"the same without a capital beyond the way out", with_a_way_out(ring(N, N - 1)), {7}},
        {"a ring pointing forward", ring(N, 1), {N - 1}},
        {"edges anywhere", [] {
             successor_lists s(N);
             for (std::uint32_t k = 0; k < N; ++k) {
                 s[k] = {static_cast<std::int32_t>((k * 7 + 3) % N)};
                 if (k % 3 == 0)
                     s[k].push_back(static_cast<std::int32_t>((k * 13 + 5) % N));
             }
             return s;
         }(), {0, 41}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto count = static_cast<std::uint32_t>(c.successors.size());
        auto plain_reach = [&](std::uint32_t from, auto is_goal) {
            std::vector<bool> seen(count, false);
            std::vector<std::uint32_t> queue{from};
            seen[from] = true;
            for (std::size_t at = 0; at < queue.size(); ++at) {
                if (is_goal(queue[at]))
                    return true;
                for (const std::int32_t to : c.successors[queue[at]])
                    if (!seen[static_cast<std::uint32_t>(to)]) {
                        seen[static_cast<std::uint32_t>(to)] = true;
                        queue.push_back(static_cast<std::uint32_t>(to));
                    }
            }
            return false;
        };
        auto is_capital = [&](std::uint32_t n) {
            return std::find(c.capitals.begin(), c.capitals.end(), n) != c.capitals.end();
        };
        std::uint32_t reachable = 0;
        bool comes_back = true, capitals_everywhere = true;
        for (std::uint32_t n = 0; n < count; ++n) {
            if (!plain_reach(0, [&](std::uint32_t m) { return m == n; }))
                continue;
            ++reachable;
            comes_back = comes_back && plain_reach(n, [](std::uint32_t m) { return m == 0; });
            capitals_everywhere = capitals_everywhere && plain_reach(n, is_capital);
        }

        std::vector<chain_node> nodes;
        std::vector<std::int32_t> lists;
        for (std::uint32_t n = 0; n < count; ++n) {
            nodes.push_back({static_cast<std::uint8_t>(is_capital(n) ? 'A' : 'b'),
                             static_cast<std::uint32_t>(c.successors[n].size()),
                             static_cast<std::int32_t>(lists.size())});
            lists.insert(lists.end(), c.successors[n].begin(), c.successors[n].end());
        }
        const chain_table_image image = image_of(nodes, lists);
        const chain_table_figures figures = measure_chain_table(view_of(image));
        EXPECT_EQ(figures.reachable, reachable);
        EXPECT_EQ(figures.strongly_connected, comes_back);
        EXPECT_EQ(broken_rule_of(view_of(image)), capitals_everywhere ? "" : "rule 2: some node that node 0 "
                                                                              "reaches can reach no capital letter");
    }
}

}  // namespace
