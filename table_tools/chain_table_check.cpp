#include "chain_table_check.h"

#include "c_library_rand.h"

#include <cstdio>
#include <vector>

namespace {

const chain_node &node_of(const chain_table_view &table, std::uint32_t index)
{
    return chain_node_at(table.lines, index);
}

// Entry i of a node's list, once rule 1 is known to hold.
std::uint32_t entry_of(const chain_table_view &table, const chain_node &node, std::uint32_t i)
{
    return static_cast<std::uint32_t>(table.lists[static_cast<std::uint32_t>(node.next) + i]);
}

// Marks every node that can be reached from node 0, following lists forwards.
std::vector<bool> reachable_from_start(const chain_table_view &table)
{
    std::vector<bool> seen(table.node_count, false);
    std::vector<std::uint32_t> todo{0};
    seen[0] = true;
    while (!todo.empty()) {
        const chain_node &node = node_of(table, todo.back());
        todo.pop_back();
        for (std::uint32_t i = 0; i < node.count; ++i) {
            const std::uint32_t successor = entry_of(table, node, i);
            // Equal entries stand together: one look at each successor is enough.
            if (i > 0 && successor == entry_of(table, node, i - 1))
                continue;
            if (!seen[successor]) {
                seen[successor] = true;
                todo.push_back(successor);
            }
        }
    }
    return seen;
}

// Among the nodes in `within`, marks those that can reach a node for which `is_goal` holds.
template <typename Goal>
std::vector<bool> reaching(const chain_table_view &table, const std::vector<bool> &within, Goal is_goal)
{
    // Predecessors of the nodes in `within`, as a compressed adjacency list.
    std::vector<std::uint32_t> first(table.node_count + 1, 0);
    for (std::uint32_t n = 0; n < table.node_count; ++n) {
        if (!within[n])
            continue;
        const chain_node &node = node_of(table, n);
        for (std::uint32_t i = 0; i < node.count; ++i)
            if (i == 0 || entry_of(table, node, i) != entry_of(table, node, i - 1))
                ++first[entry_of(table, node, i) + 1];
    }
    for (std::uint32_t n = 0; n < table.node_count; ++n)
        first[n + 1] += first[n];
    std::vector<std::uint32_t> predecessors(first.back());
    std::vector<std::uint32_t> filled(first.begin(), first.end() - 1);
    for (std::uint32_t n = 0; n < table.node_count; ++n) {
        if (!within[n])
            continue;
        const chain_node &node = node_of(table, n);
        for (std::uint32_t i = 0; i < node.count; ++i)
            if (i == 0 || entry_of(table, node, i) != entry_of(table, node, i - 1))
                predecessors[filled[entry_of(table, node, i)]++] = n;
    }

    std::vector<bool> reaches(table.node_count, false);
    std::vector<std::uint32_t> todo;
    for (std::uint32_t n = 0; n < table.node_count; ++n) {
        if (within[n] && is_goal(n)) {
            reaches[n] = true;
            todo.push_back(n);
        }
    }
    while (!todo.empty()) {
        std::uint32_t n = todo.back();
        todo.pop_back();
        for (std::uint32_t i = first[n]; i < first[n + 1]; ++i) {
            std::uint32_t p = predecessors[i];
            if (!reaches[p]) {
                reaches[p] = true;
                todo.push_back(p);
            }
        }
    }
    return reaches;
}

bool all_within(const std::vector<bool> &within, const std::vector<bool> &marked)
{
    for (std::size_t n = 0; n < within.size(); ++n)
        if (within[n] && !marked[n])
            return false;
    return true;
}

}  // namespace

std::string check_chain_rules(const chain_table_view &table)
{
    if (table.node_count == 0)
        return "rule 1: the table has no node 0";
    for (std::uint32_t n = 0; n < table.node_count; ++n) {
        const chain_node &node = node_of(table, n);
        if (node.count == 0)
            return "rule 1: node " + std::to_string(n) + " has an empty list";
        if (node.next < 0 ||
            std::uint64_t{static_cast<std::uint32_t>(node.next)} + node.count > table.list_entry_count)
            return "rule 1: the list of node " + std::to_string(n) + " runs outside the list entries";
        for (std::uint32_t i = 0; i < node.count; ++i) {
            std::int32_t entry = table.lists[static_cast<std::uint32_t>(node.next) + i];
            if (entry < 0 || static_cast<std::uint32_t>(entry) >= table.node_count)
                return "rule 1: node " + std::to_string(n) + " lists " + std::to_string(entry) +
                       ", which is no node";
        }
    }
    const std::vector<bool> reachable = reachable_from_start(table);
    auto is_capital = [&](std::uint32_t n) {
        std::uint8_t label = node_of(table, n).label;
        return label >= 'A' && label <= 'Z';
    };
    if (!all_within(reachable, reaching(table, reachable, is_capital)))
        return "rule 2: some node that node 0 reaches can reach no capital letter";
    for (std::uint32_t n = 0; n < table.node_count; ++n)
        if (reachable[n] && node_of(table, n).label == 0)
            return "rule 3: node " + std::to_string(n) + " is labelled NUL and node 0 reaches it";
    return {};
}

chain_table_figures measure_chain_table(const chain_table_view &table, std::uint32_t capital_walk_steps)
{
    chain_table_figures figures;
    figures.capital_walk_steps = capital_walk_steps;
    figures.nodes = table.node_count;
    figures.list_entries = table.list_entry_count;
    figures.static_bytes = std::uint64_t{chain_line_count(table.node_count)} * CHAIN_LINE_SIZE +
                           std::uint64_t{table.list_entry_count} * sizeof(std::int32_t);

    const std::vector<bool> reachable = reachable_from_start(table);
    const std::vector<bool> back_to_start =
        reaching(table, reachable, [](std::uint32_t n) { return n == 0; });
    figures.strongly_connected = all_within(reachable, back_to_start);

    // The walk that a run makes, with a fixed generator of the smallest range that C allows (the
    // one of 32-bit Windows), so that the figure is the same wherever the table is measured.
    c_library_rand generator(rand_library::msvcrt);
    std::uint32_t cursor = 0;
    for (std::uint32_t step = 0; step < capital_walk_steps; ++step) {
        const auto draw = static_cast<std::uint32_t>(generator.next());
        const chain_node &node = node_of(table, cursor);
        cursor = entry_of(table, node, draw % node.count);
        const std::uint8_t label = node_of(table, cursor).label;
        if (label >= 'A' && label <= 'Z')
            ++figures.capitals_met;
    }

    bool label_seen[256] = {};
    for (std::uint32_t n = 0; n < table.node_count; ++n) {
        const chain_node &node = node_of(table, n);
        if (node.count == 1)
            ++figures.one_entry_lists;
        if (!reachable[n])
            continue;
        ++figures.reachable;
        if (!label_seen[node.label]) {
            label_seen[node.label] = true;
            ++figures.distinct_labels;
        }
        if (node.count > figures.longest_list)
            figures.longest_list = node.count;
    }
    return figures;
}

std::string describe_chain_figures(const chain_table_figures &figures, const std::string &prefix)
{
    auto line = [&](const std::string &what, std::uint64_t value, const char *note = "") {
        return prefix + what + ": " + std::to_string(value) + note + "\n";
    };
    return line("nodes", figures.nodes) +
           line("reachable from node 0", figures.reachable,
                figures.strongly_connected ? " (one strongly connected set)" : " (not strongly connected)") +
           line("distinct labels of reachable nodes", figures.distinct_labels) +
           line("nodes with a one-entry list", figures.one_entry_lists) +
           line("longest list of a reachable node", figures.longest_list) +
           line("list entries", figures.list_entries) + line("bytes of static data", figures.static_bytes) +
           prefix + "steps per capital letter in a walk of " + std::to_string(figures.capital_walk_steps) +
           " steps: " + steps_per_capital_text(figures) + "\n";
}

double steps_per_capital(const chain_table_figures &figures)
{
    return figures.capitals_met == 0 ? double(figures.capital_walk_steps) + 1
                                     : double(figures.capital_walk_steps) / figures.capitals_met;
}

std::string steps_per_capital_text(const chain_table_figures &figures)
{
    if (figures.capitals_met == 0)
        return "none met";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", steps_per_capital(figures));
    return text;
}
