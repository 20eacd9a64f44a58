#include "chain_table_check.h"

#include "c_library_rand.h"
#include "chain_step.h"
#include "prefetch.h"

#include <cstdio>
#include <vector>

namespace {

const chain_node &node_of(const chain_table_view &table, std::uint32_t index)
{
    return chain_node_at(table.lines, index);
}

// How far ahead the traversals below ask for the lines and lists they will read: a large table's
// nodes are scattered over hundreds of megabytes, and misses that overlap cost a fraction of misses
// taken one at a time.
constexpr std::size_t AHEAD = 16;

// The distinct successors of a node, in its list's order; equal entries stand together.
template <typename Visit> void for_each_successor(const chain_table_view &table, std::uint32_t n, Visit visit)
{
    const chain_node &node = node_of(table, n);
    const std::int32_t *list = table.lists + static_cast<std::uint32_t>(node.next);
    for (std::uint32_t i = 0; i < node.count; ++i)
        if (i == 0 || list[i] != list[i - 1])
            if (!visit(static_cast<std::uint32_t>(list[i])))
                return;
}

// The traversals below read nodes in index order, which is the order their lines and lists are
// stored in: a large table is then read forward, a line at a time, instead of at random. Tables
// numbered for the walk have most of their edges pointing forward, which suits this.

// Marks every node that can be reached from node 0, following lists forwards. A node marked behind
// the sweep is followed at once, from a stack.
std::vector<bool> reachable_from_start(const chain_table_view &table)
{
    std::vector<bool> seen(table.node_count, false);
    std::vector<std::uint32_t> behind;
    auto follow = [&](std::uint32_t n, std::uint32_t sweep) {
        for_each_successor(table, n, [&](std::uint32_t successor) {
            if (!seen[successor]) {
                seen[successor] = true;
                if (successor < sweep)
                    behind.push_back(successor);
            }
            return true;
        });
    };
    seen[0] = true;
    for (std::uint32_t n = 0; n < table.node_count; ++n) {
        if (!seen[n])
            continue;
        follow(n, n);
        while (!behind.empty()) {
            const std::uint32_t m = behind.back();
            behind.pop_back();
            follow(m, n);
        }
    }
    return seen;
}

// Among the nodes in `within`, marks those that can reach a node already in `reaches`, with
// predecessor lists: one pass over every edge, whatever the numbering.
void reaching_by_predecessors(const chain_table_view &table, const std::vector<bool> &within,
                              std::vector<bool> &reaches)
{
    // Predecessors of the nodes in `within`, as a compressed adjacency list. Lists are read in node
    // order, which is the order they are stored in, and the counters they name are asked for ahead.
    auto for_each_edge = [&](auto visit) {
        for (std::uint32_t n = 0; n < table.node_count; ++n) {
            if (!within[n])
                continue;
            const chain_node &node = node_of(table, n);
            const std::int32_t *list = table.lists + static_cast<std::uint32_t>(node.next);
            for (std::uint32_t i = 0; i < node.count; ++i) {
                // Lists are stored one after another, so the entry further on is most likely one
                // that a later node's list will show.
                const std::uint64_t later = std::uint64_t{static_cast<std::uint32_t>(node.next)} + i + AHEAD;
                if (later < table.list_entry_count &&
                    static_cast<std::uint32_t>(table.lists[later]) < table.node_count)
                    visit.prefetch(static_cast<std::uint32_t>(table.lists[later]));
                if (i == 0 || list[i] != list[i - 1])
                    visit(n, static_cast<std::uint32_t>(list[i]));
            }
        }
    };
    std::vector<std::uint32_t> first(table.node_count + 1, 0);
    struct count_edge {
        std::vector<std::uint32_t> &first;
        void prefetch(std::uint32_t to) const { prefetch_line(&first[to + 1]); }
        void operator()(std::uint32_t, std::uint32_t to) const { ++first[to + 1]; }
    };
    for_each_edge(count_edge{first});
    for (std::uint32_t n = 0; n < table.node_count; ++n)
        first[n + 1] += first[n];
    std::vector<std::uint32_t> predecessors(first.back());
    std::vector<std::uint32_t> filled(first.begin(), first.end() - 1);
    struct place_edge {
        std::vector<std::uint32_t> &filled;
        std::vector<std::uint32_t> &predecessors;
        void prefetch(std::uint32_t to) const { prefetch_line(&filled[to]); }
        void operator()(std::uint32_t from, std::uint32_t to) const { predecessors[filled[to]++] = from; }
    };
    for_each_edge(place_edge{filled, predecessors});
    std::vector<std::uint32_t>().swap(filled);

    std::vector<std::uint32_t> queue;
    for (std::uint32_t n = 0; n < table.node_count; ++n)
        if (reaches[n])
            queue.push_back(n);
    for (std::size_t at = 0; at < queue.size(); ++at) {
        if (at + 2 * AHEAD < queue.size())
            prefetch_line(&first[queue[at + 2 * AHEAD]]);
        if (at + AHEAD < queue.size())
            prefetch_line(&predecessors[first[queue[at + AHEAD]]]);
        const std::uint32_t n = queue[at];
        for (std::uint32_t i = first[n]; i < first[n + 1]; ++i) {
            const std::uint32_t p = predecessors[i];
            if (within[p] && !reaches[p]) {
                reaches[p] = true;
                queue.push_back(p);
            }
        }
    }
}

// Among the nodes in `within`, marks those that can reach a node for which `is_goal` holds.
//
// Sweeps from the last node to the first mark each node that names a marked one; a sweep marks
// every node whose path to a goal runs forward, and the sweeps go on, over the nodes still
// unmarked, until one marks nothing. Where edges point backward so often that the sweeps would cost
// more than a few passes over the table, the predecessor lists finish the work.
template <typename Goal>
std::vector<bool> reaching(const chain_table_view &table, const std::vector<bool> &within, Goal is_goal)
{
    std::vector<bool> reaches(table.node_count, false);
    for (std::uint32_t n = 0; n < table.node_count; ++n)
        if (within[n] && is_goal(n))
            reaches[n] = true;
    auto mark_if_it_reaches = [&](std::uint32_t n) {
        for_each_successor(table, n, [&](std::uint32_t successor) {
            if (reaches[successor])
                reaches[n] = true;
            return !reaches[n];
        });
        return reaches[n];
    };
    std::vector<std::uint32_t> unmarked;  // after the first sweep, in descending order
    for (std::uint32_t n = table.node_count; n-- > 0;)
        if (within[n] && !reaches[n] && !mark_if_it_reaches(n))
            unmarked.push_back(n);
    std::uint64_t budget = 4 * std::uint64_t{table.node_count};
    while (!unmarked.empty()) {
        if (unmarked.size() > budget) {
            reaching_by_predecessors(table, within, reaches);
            break;
        }
        budget -= unmarked.size();
        std::size_t kept = 0;
        for (const std::uint32_t n : unmarked)
            if (!mark_if_it_reaches(n))
                unmarked[kept++] = n;
        if (kept == unmarked.size())
            break;
        unmarked.resize(kept);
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

std::string rule_one_problem(const chain_table_view &table)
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
    return {};
}

bool is_capital(std::uint8_t label)
{
    return label >= 'A' && label <= 'Z';
}

// The nodes that node 0 reaches, and among them those that reach node 0 again.
struct reach_both_ways {
    std::vector<bool> reachable;
    std::vector<bool> back;

    explicit reach_both_ways(const chain_table_view &table)
        : reachable(reachable_from_start(table)),
          back(reaching(table, reachable, [](std::uint32_t n) { return n == 0; }))
    {
    }
};

// Rules 2 and 3, for a table that keeps rule 1.
std::string later_rules_problem(const chain_table_view &table, const std::vector<bool> &reachable,
                                const std::vector<bool> &back)
{
    bool capitals_within_reach = false;
    if (all_within(reachable, back)) {
        // Every reachable node reaches node 0 and so every other: one capital among them is enough.
        for (std::uint32_t n = 0; n < table.node_count && !capitals_within_reach; ++n)
            capitals_within_reach = reachable[n] && is_capital(node_of(table, n).label);
    } else {
        capitals_within_reach = all_within(reachable, reaching(table, reachable, [&](std::uint32_t n) {
                                               return is_capital(node_of(table, n).label);
                                           }));
    }
    if (!capitals_within_reach)
        return "rule 2: some node that node 0 reaches can reach no capital letter";
    for (std::uint32_t n = 0; n < table.node_count; ++n)
        if (reachable[n] && node_of(table, n).label == 0)
            return "rule 3: node " + std::to_string(n) + " is labelled NUL and node 0 reaches it";
    return {};
}

chain_table_figures measured(const chain_table_view &table, const std::vector<bool> &reachable,
                             const std::vector<bool> &back, std::uint32_t capital_walk_steps)
{
    chain_table_figures figures;
    figures.capital_walk_steps = capital_walk_steps;
    figures.nodes = table.node_count;
    figures.list_entries = table.list_entry_count;
    figures.static_bytes = std::uint64_t{chain_line_count(table.node_count)} * CHAIN_LINE_SIZE +
                           std::uint64_t{table.list_entry_count} * sizeof(std::int32_t);
    figures.strongly_connected = all_within(reachable, back);

    // The walk that a run makes, with a fixed generator of the smallest range that C allows (the
    // one of 32-bit Windows), so that the figure is the same wherever the table is measured.
    c_library_rand generator(rand_library::msvcrt);
    std::int32_t cursor = 0;
    for (std::uint32_t step = 0; step < capital_walk_steps; ++step) {
        cursor = chain_step(table.lines, table.lists, cursor, [&generator] { return generator.next(); });
        if (is_capital(node_of(table, static_cast<std::uint32_t>(cursor)).label))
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

}  // namespace

bool check_chain_rules(const chain_table_view &table, std::string &broken_rule)
{
    broken_rule = rule_one_problem(table);
    if (!broken_rule.empty())
        return false;
    const reach_both_ways reach(table);
    broken_rule = later_rules_problem(table, reach.reachable, reach.back);
    return broken_rule.empty();
}

chain_table_figures measure_chain_table(const chain_table_view &table, std::uint32_t capital_walk_steps)
{
    const reach_both_ways reach(table);
    return measured(table, reach.reachable, reach.back, capital_walk_steps);
}

bool check_and_measure_chain_table(const chain_table_view &table, chain_table_figures &figures,
                                   std::string &broken_rule, std::uint32_t capital_walk_steps)
{
    broken_rule = rule_one_problem(table);
    if (!broken_rule.empty())
        return false;
    const reach_both_ways reach(table);
    broken_rule = later_rules_problem(table, reach.reachable, reach.back);
    if (!broken_rule.empty())
        return false;
    figures = measured(table, reach.reachable, reach.back, capital_walk_steps);
    return true;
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
