// A small chain table in place of the built-in one.
//
//   nodes 0-12   a ring of one-entry nodes: from node 0 the walk yields "Ab%s%n c. D\n" then the
//                label of node 0, "n", and round again
//   nodes 13-15  node 13 "x" has the list [14, 14, 15]: "a" on two draws of three, "b" on one
//   nodes 16-19  nodes 16 "y" and 17 "p" share an entry: their lists are [17, 18] and [18, 19]
#include "chain_table.h"

extern "C" {
const chain_node_line chain_nodes[] = {
    {{{'n', 1, 0}, {'A', 1, 1}, {'b', 1, 2}, {'%', 1, 3}, {'s', 1, 4}, {'%', 1, 5}, {'n', 1, 6}}},
    {{{' ', 1, 7}, {'c', 1, 8}, {'.', 1, 9}, {' ', 1, 10}, {'D', 1, 11}, {'\n', 1, 12}, {'x', 3, 13}}},
    {{{'a', 1, 16}, {'b', 1, 17}, {'y', 2, 18}, {'p', 2, 19}, {'q', 1, 21}, {'r', 1, 22}}},
};
const std::int32_t chain_lists[] = {
    1,  2,  3,  4,  5,  6, 7, 8, 9, 10, 11, 12, 0,  // the ring
    14, 14, 15, 13, 13,                             // x, a, b
    17, 18, 19, 16, 16,                             // y and p overlap; q, r
};
const std::uint32_t chain_node_count = 20;
const std::uint32_t chain_list_entry_count = sizeof chain_lists / sizeof chain_lists[0];
const std::uint8_t CHAIN_TABLE_LAYOUT_SYMBOL = CHAIN_TABLE_LAYOUT;
}
