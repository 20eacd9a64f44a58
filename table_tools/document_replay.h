// Replays the document over a table in the making, to learn the order in which its walk first
// reaches the nodes; chain-build numbers the nodes in that order.
#pragma once

#include "c_library_rand.h"
#include "chain_table_check.h"

#include <cstdint>
#include <vector>

// The steps a replay may take. The default table's document takes about 550 thousand; one whose
// capitals are rare may take billions, and the order of first visits that late matters little.
inline constexpr std::uint64_t REPLAY_STEP_BUDGET = std::uint64_t{1} << 21;

// Runs the program's own writer and readers over `table`, drawing from `library`'s rand as an
// unseeded one starts, and returns the nodes in the order that the walk first reaches them, node 0
// first: the order in which a program built for that library meets them. It stops walking after
// `step_budget` steps. The table must keep rules 1 to 3.
std::vector<std::uint32_t> document_first_visits(const chain_table_view &table, rand_library library,
                                                 std::uint64_t step_budget = REPLAY_STEP_BUDGET);
