// Checks the rules of a chain table (see chain_table.h) and measures it.
#pragma once

#include "chain_table.h"

#include <cstdint>
#include <string>

// Any table laid out as in chain_table.h: the compiled one or one in the making.
struct chain_table_view {
    const chain_node_line *lines;
    std::uint32_t node_count;
    const std::int32_t *lists;
    std::uint32_t list_entry_count;
};

struct chain_table_figures {
    std::uint32_t nodes = 0;
    std::uint32_t reachable = 0;        // from node 0, node 0 included
    bool strongly_connected = false;    // every reachable node reaches node 0 again
    std::uint32_t distinct_labels = 0;  // among reachable nodes
    std::uint32_t one_entry_lists = 0;  // among all nodes
    std::uint32_t longest_list = 0;     // among reachable nodes
    std::uint64_t list_entries = 0;     // stored in chain_lists
    std::uint64_t static_bytes = 0;     // node lines and list entries together
    std::uint32_t capital_walk_steps = 0;  // the length of the simulated walk
    std::uint32_t capitals_met = 0;        // capitals that walk met

    bool operator==(const chain_table_figures &) const = default;
};

// How long the simulated walk is that measures how rare capitals are. Each sentence of the document
// waits for one, so a table where they are rare writes its document slowly.
inline constexpr std::uint32_t CAPITAL_WALK_STEPS = 1 << 20;

// True when rules 1 to 3 hold; otherwise false, with the first broken rule in words in `broken_rule`.
bool check_chain_rules(const chain_table_view &table, std::string &broken_rule);

// The table's figures, capitals counted over a walk of `capital_walk_steps`; the table must keep
// rule 1.
chain_table_figures measure_chain_table(const chain_table_view &table,
                                        std::uint32_t capital_walk_steps = CAPITAL_WALK_STEPS);

// Both of the above in one pass over the table: false with the first broken rule, or true with the
// figures. Renumbering the nodes as chain_renumber.h does changes none of the figures.
bool check_and_measure_chain_table(const chain_table_view &table, chain_table_figures &figures,
                                   std::string &broken_rule, std::uint32_t capital_walk_steps = CAPITAL_WALK_STEPS);

// The figures as text, one per line, each line opened by `prefix`.
std::string describe_chain_figures(const chain_table_figures &figures, const std::string &prefix);

// Steps of the simulated walk per capital met; more than the walk's length when none was met.
double steps_per_capital(const chain_table_figures &figures);
std::string steps_per_capital_text(const chain_table_figures &figures);
