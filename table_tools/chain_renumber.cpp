/*
 * Works out a permutation of the nodes as two tables, old number to new and its inverse, then
 * copies nodes and lists into fresh arrays in the new order and translates the list entries last.
 * The image keeps its old arrays until the end, because the copying reads from them throughout.
 */
#include "chain_renumber.h"
#include "prefetch.h"

void renumber_chain_table(chain_table_image &image, const std::vector<std::uint32_t> &first)
{
    const std::uint32_t node_count = image.node_count;
    constexpr std::uint32_t UNNUMBERED = UINT32_MAX;
    std::vector<std::uint32_t> number(node_count, UNNUMBERED);
    std::vector<std::uint32_t> numbered_node(node_count);
    std::uint32_t numbered = 0;
    // The first call for a node wins, which is what skips repeats. With five nodes and `first`
    // holding 3, 0, 3 the new order is 0, 3, 1, 2, 4, so old node 1 becomes number 2.
    auto give_number = [&](std::uint32_t node) {
        if (number[node] == UNNUMBERED) {
            number[node] = numbered;
            numbered_node[numbered++] = node;
        }
    };
    give_number(0);
    for (std::uint32_t node : first)
        give_number(node);
    for (std::uint32_t node = 0; node < node_count; ++node)
        give_number(node);

    std::vector<chain_node_line> lines(image.lines.size(), chain_node_line{});
    std::vector<std::int32_t> lists;
    lists.reserve(image.lists.size());
    for (std::uint32_t index = 0; index < node_count; ++index) {
        const chain_node old = chain_node_at(image.lines.data(), numbered_node[index]);
        chain_node &renumbered = lines[index / CHAIN_NODES_PER_LINE].nodes[index % CHAIN_NODES_PER_LINE];
        renumbered.label = old.label;
        renumbered.count = old.count;
        // Taken before the insert below, so the lists stand end to end in the new node order.
        renumbered.next = static_cast<std::int32_t>(lists.size());
        const auto old_list = image.lists.begin() + old.next;
        lists.insert(lists.end(), old_list, old_list + old.count);
    }
    // The entries are renamed in a pass of their own, which can ask for numbers well ahead: in a
    // large table nearly every lookup misses the cache.
    constexpr std::size_t AHEAD = 32;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (i + AHEAD < lists.size())
            prefetch_line(&number[static_cast<std::uint32_t>(lists[i + AHEAD])]);
        lists[i] = static_cast<std::int32_t>(number[static_cast<std::uint32_t>(lists[i])]);
    }
    image.lines = std::move(lines);
    image.lists = std::move(lists);
}
