// Builds the chain table of an order-N model of a text, laid out for the walk.
#pragma once

#include "chain_table.h"

#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr int DEFAULT_ORDER = 8;  // bytes of context each node stands for
inline constexpr int MAX_ORDER = 64;     // longer contexts only copy the corpus back out

// A table as it will be compiled into the program, byte for byte.
struct chain_table_image {
    std::uint32_t node_count = 0;
    std::vector<chain_node_line> lines;
    std::vector<std::int32_t> lists;
};

// The model of a prepared corpus (non-empty, longer than the order, see corpus_text.h).
//
// The text is read as a ring, its end continuing at its start, so that every context has a
// successor and the whole table is one strongly connected set. One node stands for each distinct
// `order`-byte sequence and is labelled with its first byte; its list holds one entry per
// occurrence of the sequence, naming the sequence one byte further on, with equal entries together
// in the order in which the text first shows each continuation. A sequence with a single
// continuation gets a one-entry list. Node 0 is the text's first sequence.
//
// The list order depends on the text alone, so the document that a walk yields does not depend on
// how the nodes are numbered; the numbering is free and is chosen for locality (see the .cpp).
chain_table_image build_chain_table(std::string_view text, int order);
