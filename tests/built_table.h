// Tables built from small texts, for the tests of the builder and of what works on its tables.
#pragma once

#include "chain_builder.h"
#include "chain_table_check.h"
#include "corpus_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The first broken rule of a table, in words; "" when it keeps them all.
inline std::string broken_rule_of(const chain_table_view &view)
{
    std::string broken;
    return check_chain_rules(view, broken) ? std::string() : broken;
}

// A table from a plain node list, for tables the builder would never make.
inline chain_table_image image_of(const std::vector<chain_node> &nodes, std::vector<std::int32_t> lists)
{
    chain_table_image image;
    image.node_count = static_cast<std::uint32_t>(nodes.size());
    image.lines.assign(chain_line_count(image.node_count), chain_node_line{});
    for (std::uint32_t i = 0; i < image.node_count; ++i)
        image.lines[i / CHAIN_NODES_PER_LINE].nodes[i % CHAIN_NODES_PER_LINE] = nodes[i];
    image.lists = std::move(lists);
    return image;
}
