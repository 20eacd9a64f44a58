#include "chain.h"

#include <cstdlib>

std::int32_t chain_cursor = 0;

unsigned char chain_next_char()
{
    const chain_node &node = chain_node_at(chain_nodes, static_cast<std::uint32_t>(chain_cursor));
    const std::int32_t *list = chain_lists + node.next;
    const std::uint32_t count = node.count;
    // One draw on every step, also for a one-entry list: the writer's draws share the sequence.
    const auto draw = static_cast<std::uint32_t>(std::rand());
    // Most lists have one entry; the remainder would cost a division for nothing.
    const std::int32_t reached = list[count == 1 ? 0 : draw % count];
    chain_cursor = reached;

    // The next step reads the reached node's list after the next rand, whose lock holds back loads
    // issued after it but not a prefetch issued before, so the list is asked for as soon as the
    // node has arrived.
    const chain_node &arrived = chain_node_at(chain_nodes, static_cast<std::uint32_t>(reached));
    __builtin_prefetch(chain_lists + arrived.next);
    return arrived.label;
}
