#include "chain.h"
#include "chain_step.h"

#include <cstdint>
#include <cstdlib>

std::int32_t chain_cursor = 0;

namespace {

// How far ahead of the walk the table is asked for: one page.
constexpr std::uintptr_t READ_AHEAD_BYTES = 4096;

// The address READ_AHEAD_BYTES past `at`, formed as a number: near the table's end it lies past the
// arrays, which a prefetch allows (it never faults) and pointer arithmetic would not.
const void *page_ahead(const void *at)
{
    return reinterpret_cast<const void *>(reinterpret_cast<std::uintptr_t>(at) + READ_AHEAD_BYTES);
}

// A table that a chain-build of another layout wrote lacks this symbol, so a program that walks it
// fails to link instead of misreading its bytes.
[[gnu::used]] const std::uint8_t *const table_layout = &CHAIN_TABLE_LAYOUT_SYMBOL;

}  // namespace

unsigned char chain_next_char()
{
    const std::int32_t reached =
        chain_step(chain_nodes, chain_lists, chain_cursor, [] { return std::rand(); });
    chain_cursor = reached;

    // The next step reads the reached node's list after the next rand, whose lock holds back loads
    // issued after it but not a prefetch issued before, so the list is asked for as soon as the
    // node has arrived.
    const chain_node &arrived = chain_node_at(chain_nodes, static_cast<std::uint32_t>(reached));
    const std::int32_t *arrived_list = chain_lists + arrived.next;
    __builtin_prefetch(arrived_list);
    // chain-build numbers the nodes in the order the walk first meets them, so half of all steps
    // read both arrays forward. The first touch of a page costs far more than a cache miss (a page
    // walk, which the hardware's prefetcher does not make for us), so the walk asks for the table a
    // page ahead of where it stands; behind the front, that line is mostly in cache already.
    __builtin_prefetch(page_ahead(&arrived));
    __builtin_prefetch(page_ahead(arrived_list));
    return arrived.label;
}
