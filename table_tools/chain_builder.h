// Builds the chain table of an order-N model of a text, laid out for the walk.
#pragma once

#include "chain_table.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int DEFAULT_ORDER = 8;  // bytes of context each node stands for
inline constexpr int MAX_ORDER = 64;     // longer contexts only copy the corpus back out

// What a table may hold and still be walked as the rules promise on every target.
struct chain_table_limits {
    // The C standard promises only RAND_MAX >= 32767 (32-bit Windows gives exactly that), and the
    // step takes draw % count: entries past the first 32768 of a list could never be drawn there,
    // so the rules that the builder checks would not hold for the walk that runs.
    std::uint64_t list_entries = 32768;
    // Static data that every supported target (32-bit Windows included) can link and load: 1 GiB.
    std::uint64_t table_bytes = std::uint64_t{1} << 30;
};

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
//
// Takes the text by value and appends to it, so a caller that moves a string in whose capacity has
// room for `order` + 8 more bytes costs no copy. Returns false, with the reason in `problem`, for a
// table beyond `limits`; that is found before the table is made.
bool build_chain_table(std::string text, int order, chain_table_image &image, std::string &problem,
                       const chain_table_limits &limits = {});

// A byte sequence as printable ASCII in double quotes, other bytes as \n, \t or \xHH escapes.
std::string quoted_bytes(const char *bytes, std::size_t size);
