#include "chain.h"

#include <cstdlib>

std::int32_t chain_cursor = 0;

namespace {

constexpr std::uint32_t LOOKAHEAD_ENTRIES = 16;  // one cache line of list entries

// Asks for a node and for the list it would lead to next. chain-build stores the list of a
// one-entry node at the node's own index, so for most nodes that guess is exact; a wrong guess
// costs one wasted fetch and never a fault.
void prefetch_node(std::int32_t index)
{
    __builtin_prefetch(&chain_node_at(chain_nodes, static_cast<std::uint32_t>(index)));
    __builtin_prefetch(chain_lists + index);
}

} // namespace

unsigned char chain_next_char()
{
    const chain_node &node = chain_node_at(chain_nodes, static_cast<std::uint32_t>(chain_cursor));
    const std::int32_t *list = chain_lists + node.next;
    const std::uint32_t count = node.count;
    // rand takes a lock, and a locked instruction holds back every load issued after it, but not a
    // prefetch issued before it: so the nodes this step may reach are asked for first.
    if (count <= LOOKAHEAD_ENTRIES)
        for (std::uint32_t i = 0; i < count; ++i)
            prefetch_node(list[i]);

    // One draw on every step, also for a one-entry list: the writer's draws share the sequence.
    const auto draw = static_cast<std::uint32_t>(std::rand());
    // Most lists have one entry; the remainder would cost a division for nothing.
    const std::int32_t reached = list[count == 1 ? 0 : draw % count];
    chain_cursor = reached;

    const chain_node &arrived = chain_node_at(chain_nodes, static_cast<std::uint32_t>(reached));
    __builtin_prefetch(chain_lists + arrived.next);
    return arrived.label;
}
