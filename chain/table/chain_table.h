// The chain table: the character chain that the program carries, as static data.
//
// Format. The table is two read-only arrays, generated at build time by chain-build from a corpus
// text and compiled into the program as raw bytes; no code runs to set them up and they hold no
// addresses, so they need no relocation.
//
//   chain_nodes  node index -> { label, count, next }, seven 9-byte nodes to a 64-byte line, packed
//                without padding, so a node never straddles two cache lines (the last byte of each
//                line is zero).
//   chain_lists  the successor lists in node order: node i's list is the count entries of
//                chain_lists that start at position next, each the index of a node. An index that
//                stands m times in a list has weight m; equal entries stand next to each other.
//
// All numbers are little-endian. Node 0 is where every walk starts.
//
// Beside the table, its provenance: chain_corpus_sha256, the SHA-256 of the corpus file it was
// built from (64 hex digits), and chain_order, the bytes of context a node stands for. Together
// they say which table a program carries, whatever route the corpus took into the build.
//
// Rules that chain-build checks before it writes a table, and that the walk trusts:
//   1. every count is at least 1 and every entry is the index of a node;
//   2. from every node that node 0 reaches, a node labelled with a capital A-Z can be reached;
//   3. no node that node 0 reaches is labelled NUL.
#pragma once

#include "chain_table_layout.h"

#include <cstddef>
#include <cstdint>

// Packed: the walk reads a node's fields by value, and x86 reads unaligned words at full speed.
#pragma pack(push, 1)
struct chain_node {
    std::uint8_t label;   // the byte the walk yields on reaching this node
    std::uint32_t count;  // entries in the successor list, at least 1
    std::int32_t next;    // position of the list's first entry in chain_lists
};
#pragma pack(pop)

inline constexpr std::uint32_t CHAIN_NODES_PER_LINE = 7;  // 7 x 9 bytes fit one 64-byte line
inline constexpr std::size_t CHAIN_LINE_SIZE = 64;        // bytes of one cache line of nodes

struct alignas(CHAIN_LINE_SIZE) chain_node_line {
    chain_node nodes[CHAIN_NODES_PER_LINE];
};

static_assert(sizeof(chain_node) == 9 && offsetof(chain_node, count) == 1 && offsetof(chain_node, next) == 5);
static_assert(sizeof(chain_node_line) == CHAIN_LINE_SIZE);

extern "C" {
extern const chain_node_line chain_nodes[];
extern const std::int32_t chain_lists[];
extern const std::uint32_t chain_node_count;
extern const std::uint32_t chain_list_entry_count;
extern const char chain_corpus_sha256[65];
extern const std::uint32_t chain_order;
extern const std::uint8_t CHAIN_TABLE_LAYOUT_SYMBOL;  // defined by a table of this layout alone
}

// The node with the given index in a table laid out as above.
inline const chain_node &chain_node_at(const chain_node_line *lines, std::uint32_t index)
{
    return lines[index / CHAIN_NODES_PER_LINE].nodes[index % CHAIN_NODES_PER_LINE];
}

// The number of node lines that a table of node_count nodes takes.
inline constexpr std::uint32_t chain_line_count(std::uint32_t node_count)
{
    return (node_count + CHAIN_NODES_PER_LINE - 1) / CHAIN_NODES_PER_LINE;
}
