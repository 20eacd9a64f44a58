// A walk over the fixture table (fixture_table.cpp) with scripted draws: after the script, draws
// of 0. The readers and the writer take it as the program takes its built-in walk.
#pragma once

#include "chain_step.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct fixture_walk {
    std::vector<int> draws;
    std::size_t taken = 0;
    std::int32_t cursor = 0;

    int draw()
    {
        const int value = taken < draws.size() ? draws[taken] : 0;
        ++taken;
        return value;
    }
    unsigned char next_char()
    {
        cursor = chain_step(chain_nodes, chain_lists, cursor, [this] { return draw(); });
        return chain_node_at(chain_nodes, static_cast<std::uint32_t>(cursor)).label;
    }
};
