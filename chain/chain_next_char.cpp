#include "chain.h"

#include <cstdlib>

std::int32_t chain_cursor = 0;

unsigned char chain_next_char()
{
    const chain_node &node = chain_node_at(chain_nodes, static_cast<std::uint32_t>(chain_cursor));
    // One draw on every step, also for a one-entry list: the writer's draws share the sequence.
    const auto draw = static_cast<std::uint32_t>(std::rand());
    chain_cursor = chain_lists[static_cast<std::uint32_t>(node.next) + draw % node.count];
    return chain_node_at(chain_nodes, static_cast<std::uint32_t>(chain_cursor)).label;
}
