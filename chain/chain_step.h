// One step of a walk over a chain table: the rule that the program's walk, chain-build's replay of
// it, the table's check and the tests all take, so that none of them can step otherwise.
#pragma once

#include "chain_table.h"

#include <cstdint>

// The node that a step from node `at` reaches: one value of the random source, from `draw`, taken
// on every step, also for a one-entry list, since the document's other draws share the sequence;
// then the entry at position draw % count of the node's list, the remainder taken plainly.
template <class Draw>
inline std::int32_t chain_step(const chain_node_line *lines, const std::int32_t *lists, std::int32_t at,
                               Draw &&draw)
{
    // The node is read before the draw: the program's draw takes a lock, which holds back loads
    // issued after it but not those already on their way.
    const chain_node &node = chain_node_at(lines, static_cast<std::uint32_t>(at));
    const std::int32_t *list = lists + node.next;
    const std::uint32_t count = node.count;
    const auto value = static_cast<std::uint32_t>(draw());
    // Most lists have one entry; the remainder would cost a division for nothing.
    return list[count == 1 ? 0 : value % count];
}
