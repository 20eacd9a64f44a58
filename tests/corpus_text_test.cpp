#include "corpus_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(PrepareCorpus, RefusesWhatCannotMakeATable)
{
    struct {
        std::string raw;
        int order;
        const char *problem;
    } const cases[] = {
        {"", 8, "is empty"},
        {"\xEF\xBB\xBF", 8, "is empty"},
        {"Ab\0cdefghijk"s, 8, "holds a NUL byte at offset 2"},
        {"\xEF\xBB\xBFZ\r\n\0"s, 1, "holds a NUL byte at offset 6"},
        {"only lower case letters here", 8, "holds no capital letter A-Z"},
        {"Abcdefgh", 8, "is 8 bytes long; an order-8 chain needs at least 9"},
        {"\xEF\xBB\xBF"
         "Ab\r\n",
         3, "is 3 bytes long; an order-3 chain needs at least 4"},
    };
    for (const auto &c : cases) {
        corpus_text corpus;
        std::string problem;
        EXPECT_FALSE(prepare_corpus(c.raw, c.order, corpus, problem)) << c.problem;
        EXPECT_TRUE(problem.starts_with(c.problem)) << problem;
    }
}

TEST(PrepareCorpus, DropsAByteOrderMarkAndFoldsCrLfOnly)
{
    corpus_text corpus;
    std::string problem;
    ASSERT_TRUE(prepare_corpus("\xEF\xBB\xBFOne\r\ntwo\rthree\r\n\xEF\xBB\xBF", 2, corpus, problem))
        << problem;
    EXPECT_EQ(corpus.bytes, "One\ntwo\rthree\n\xEF\xBB\xBF");
    EXPECT_TRUE(corpus.dropped_bom);
    EXPECT_EQ(corpus.crlf_count, 2u);
}

}  // namespace
