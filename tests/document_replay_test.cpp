#include "chain_builder.h"
#include "chain_renumber.h"
#include "chain_table_check.h"
#include "corpus_text.h"
#include "document_replay.h"

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

chain_table_view view_of(const chain_table_image &image)
{
    return {image.lines.data(), image.node_count, image.lists.data(),
            static_cast<std::uint32_t>(image.lists.size())};
}

chain_table_image built(const std::string &text, int order)
{
    corpus_text corpus;
    std::string problem;
    EXPECT_TRUE(prepare_corpus(text, order, corpus, problem)) << problem;
    chain_table_image image;
    EXPECT_TRUE(build_chain_table(corpus.bytes, order, image, problem)) << problem;
    EXPECT_EQ(check_chain_rules(view_of(image)), "");
    return image;
}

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
            const std::vector<std::uint32_t> visits = document_first_visits(view_of(image), library);
            ASSERT_FALSE(visits.empty());
            EXPECT_EQ(visits[0], 0u);
            EXPECT_EQ(std::set<std::uint32_t>(visits.begin(), visits.end()).size(), visits.size())
                << "a node twice";
            for (std::uint32_t node : visits)
                ASSERT_LT(node, image.node_count);

            renumber_chain_table(image, visits);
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
    const chain_table_image image = built("Z" + std::string(20000, 'a') + ".", 1);
    const std::vector<std::uint32_t> few = document_first_visits(view_of(image), rand_library::glibc, 2);
    EXPECT_LE(few.size(), 3u);
    const std::vector<std::uint32_t> all = document_first_visits(view_of(image), rand_library::glibc);
    EXPECT_EQ(all.size(), 3u) << "Z, a and . are all met within the budget";
    EXPECT_EQ(document_first_visits(view_of(image), rand_library::glibc), all)
        << "a second replay starts afresh";
}

}  // namespace
