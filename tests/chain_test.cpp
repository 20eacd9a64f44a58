#include "chain.h"
#include "fixture_walk.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

std::string walk(std::int32_t from, std::vector<int> draws)
{
    fixture_walk w{std::move(draws)};
    w.cursor = from;
    std::string bytes;
    while (w.taken < w.draws.size())
        bytes.push_back(static_cast<char>(w.next_char()));
    return bytes;
}

TEST(ChainStep, TakesExactlyOneDrawPerStepAlsoOnOneEntryLists)
{
    // Draw values must not matter on one-entry lists, and each must be consumed.
    fixture_walk w{{7, RAND_MAX, 0, 1, 12, 13, 2, 3, 4, 5, 6, 8, 9, 10}};
    std::string bytes;
    for (int step = 0; step < 14; ++step)
        bytes.push_back(static_cast<char>(w.next_char()));
    EXPECT_EQ(bytes, "Ab%s%n c. D\nnA");
    EXPECT_EQ(w.taken, 14u);
    EXPECT_EQ(w.cursor, 1);
}

TEST(ChainStep, DrawRemainderPicksTheListPosition)
{
    struct {
        int draw;
        char expected;
    } const cases[] = {{0, 'a'}, {1, 'a'}, {2, 'b'},
                       {3, 'a'}, {5, 'b'}, {RAND_MAX, RAND_MAX % 3 == 2 ? 'b' : 'a'}};
    for (const auto &c : cases)
        EXPECT_EQ(walk(13, {c.draw}), std::string(1, c.expected)) << "draw " << c.draw;
}

TEST(ChainStep, EntrySharedWithANeighbourListIsDrawnLikeAnyOther)
{
    EXPECT_EQ(walk(16, {0}), "p");
    EXPECT_EQ(walk(16, {1}), "q");
    EXPECT_EQ(walk(17, {0}), "q");
    EXPECT_EQ(walk(17, {1}), "r");
    EXPECT_EQ(walk(17, {2, 0}), "qy");  // and the walk goes on from the shared entry's node
}

// The program's walk is the same step over the built-in table (here the fixture) with the C
// library's rand: one rand call a step, none besides.
TEST(ChainNextChar, StepsAsTheRuleSaysWithOneRandCallAStep)
{
    for (const std::int32_t from : {0, 13, 16, 17}) {
        std::srand(20261214);
        std::vector<int> draws;
        for (int i = 0; i < 41; ++i)
            draws.push_back(std::rand());
        std::srand(20261214);
        chain_cursor = from;
        std::string bytes;
        for (int step = 0; step < 40; ++step)
            bytes.push_back(static_cast<char>(chain_next_char()));
        EXPECT_EQ(std::rand(), draws.back()) << "from " << from;
        draws.pop_back();
        fixture_walk expected{draws};
        expected.cursor = from;
        std::string expected_bytes;
        for (int step = 0; step < 40; ++step)
            expected_bytes.push_back(static_cast<char>(expected.next_char()));
        EXPECT_EQ(bytes, expected_bytes) << "from " << from;
        EXPECT_EQ(chain_cursor, expected.cursor);
    }
}

}  // namespace
