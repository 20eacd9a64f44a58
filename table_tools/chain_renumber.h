// Gives the nodes of a built table new numbers without changing the walk it yields.
#pragma once

#include "chain_builder.h"

#include <cstdint>
#include <vector>

// Renumbers `image` so that node 0 stays first, the nodes in `first` follow in that order (repeats
// and node 0 are skipped), and the others follow in their present order. Every list keeps its
// entries in their order, renamed, and the lists are stored in the new node order; so a walk with
// the same draws reaches the same nodes under their new numbers and yields the same bytes.
void renumber_chain_table(chain_table_image &image, const std::vector<std::uint32_t> &first);
