// Tables built from small texts, for the tests of the builder and of what works on its tables.
#pragma once

#include "chain_builder.h"
#include "chain_table_check.h"
#include "corpus_text.h"

#include <gtest/gtest.h>

#include <string>

inline chain_table_view view_of(const chain_table_image &image)
{
    return {image.lines.data(), image.node_count, image.lists.data(),
            static_cast<std::uint32_t>(image.lists.size())};
}

// The table that chain-build's builder makes of `text` at `order`; the text must make one.
inline chain_table_image built(const std::string &text, int order)
{
    corpus_text corpus;
    std::string problem;
    EXPECT_TRUE(prepare_corpus(text, order, corpus, problem)) << problem;
    chain_table_image image;
    EXPECT_TRUE(build_chain_table(corpus.bytes, order, image, problem)) << problem;
    return image;
}
