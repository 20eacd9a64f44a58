#include "chain.h"
#include "scripted_rand.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

std::string walk(std::int32_t from, std::vector<int> draws)
{
    chain_cursor = from;
    const std::size_t steps = draws.size();
    script_draws(std::move(draws));
    std::string bytes;
    for (std::size_t i = 0; i < steps; ++i)
        bytes.push_back(static_cast<char>(chain_next_char()));
    return bytes;
}

TEST(ChainStep, FirstStepYieldsTheLabelOfNodeZerosSuccessor)
{
    ASSERT_EQ(chain_cursor, 0);  // the value the process starts with
    script_draws({});
    EXPECT_EQ(chain_next_char(), 'A');
    EXPECT_EQ(chain_cursor, 1);
}

TEST(ChainStep, TakesExactlyOneDrawPerStepAlsoOnOneEntryLists)
{
    // Draw values must not matter on one-entry lists, and each must be consumed.
    EXPECT_EQ(walk(0, {7, RAND_MAX, 0, 1, 12, 13, 2, 3, 4, 5, 6, 8, 9, 10}), "Ab%s%n c. D\nnA");
    EXPECT_EQ(draws_taken(), 14u);
    EXPECT_EQ(chain_cursor, 1);
}

TEST(ChainStep, DrawRemainderPicksTheListPosition)
{
    struct {
        int draw;
        char expected;
    } const cases[] = {{0, 'a'}, {1, 'a'}, {2, 'b'},
                       {3, 'a'}, {5, 'b'}, {RAND_MAX, RAND_MAX % 3 == 2 ? 'b' : 'a'}};
    for (const auto &c : cases) {
        EXPECT_EQ(walk(13, {c.draw}), std::string(1, c.expected)) << "draw " << c.draw;
        EXPECT_EQ(chain_cursor, c.expected == 'a' ? 14 : 15);
    }
}

TEST(ChainStep, EntrySharedWithANeighbourListIsDrawnLikeAnyOther)
{
    EXPECT_EQ(walk(16, {0}), "p");
    EXPECT_EQ(walk(16, {1}), "q");
    EXPECT_EQ(walk(17, {0}), "q");
    EXPECT_EQ(walk(17, {1}), "r");
    EXPECT_EQ(walk(17, {2, 0}), "qy");  // and the walk goes on from the shared entry's node
}

}  // namespace
