/*
 * Replays the document over chain tables built in memory from short texts, and checks the order in
 * which the replay first meets their nodes. A table renumbered by that order must give 0, 1, 2 and
 * so on when it is replayed again with the same library's rand. The other tests look at what the
 * order depends on: the library whose rand is imitated, and the budget that ends a long replay.
 */
#include "built_table.h"
#include "chain_renumber.h"
#include "document_replay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include <algorithm>
#include <numeric>
#include <set>

namespace {

using namespace std::string_literals;

const std::string SAILING =
    "Call me Ishmael. Some years ago, never mind how long precisely, having little or "
    "no money in my purse, and nothing particular to interest me on shore, I thought "
    "I would sail about a little and see the watery part of the world! Would I? Yes.\n";

TEST(DocumentFirstVisits, ATableRenumberedByThemIsMetInIndexOrder)
{
    struct {
        const char *name;
        std::string text;
        int order;
    } const cases[] = {
        {"branching order 1", SAILING, 1},
        {"branching order 3", SAILING + SAILING.substr(17), 3},
        {"a ring with no branch", SAILING, 8},
    };
    for (const auto &c : cases) {
        for (rand_library library : {rand_library::glibc, rand_library::msvcrt}) {
            SCOPED_TRACE(std::string(c.name) + " for " + rand_library_name(library));
            chain_table_image image = built(c.text, c.order);
            ASSERT_EQ(broken_rule_of(view_of(image)), "");
            const std::vector<std::uint32_t> visits = document_first_visits(view_of(image), library);
            ASSERT_FALSE(visits.empty());
            EXPECT_EQ(visits[0], 0u);
            EXPECT_EQ(std::set<std::uint32_t>(visits.begin(), visits.end()).size(), visits.size())
                << "a node twice";
            // Asserted, not just expected, so that an index past the table ends the test before
            // the renumbering uses it.
            for (std::uint32_t node : visits)
                ASSERT_LT(node, image.node_count);

            // This changes the image in place, so the visits have to be taken before it.
            renumber_chain_table(image, visits);
            // As long as the visits, not the node count: nodes the replay does not meet are not
            // asked for.
            std::vector<std::uint32_t> in_order(visits.size());
            std::iota(in_order.begin(), in_order.end(), 0u);
            EXPECT_EQ(document_first_visits(view_of(image), library), in_order);
        }
    }
}

TEST(DocumentFirstVisits, DependOnTheLibrarysRand)
{
    const chain_table_image image = built(SAILING, 1);
    EXPECT_NE(document_first_visits(view_of(image), rand_library::glibc),
              document_first_visits(view_of(image), rand_library::msvcrt));
}

TEST(DocumentFirstVisits, StopsAtItsBudgetWhereCapitalsAreRare)
{
    // One capital in 20,001 letters: the document would take some 10^8 steps.
    std::string text(20002, 'a');
    text.front() = 'Z';
    text.back() = '.';
    // Three distinct characters at order 1 make three nodes, which is the most a replay can list.
    const chain_table_image image = built(text, 1);
    const std::vector<std::uint32_t> few = document_first_visits(view_of(image), rand_library::glibc, 2);
    EXPECT_LE(few.size(), 3u);
    const std::vector<std::uint32_t> all = document_first_visits(view_of(image), rand_library::glibc);
    EXPECT_EQ(all.size(), 3u) << "Z, a and . are all met within the budget";
    EXPECT_EQ(document_first_visits(view_of(image), rand_library::glibc), all)
        << "a second replay starts afresh";
}

}  // namespace
