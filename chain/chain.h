// The character chain: a walk over the built-in chain table that yields one byte per step.
#pragma once

#include "chain_table.h"

#include <cstdint>
#include <cstdlib>

// The node the walk stands on; 0 at process start and never reset, so a run is one walk.
extern std::int32_t chain_cursor;

// Takes one random step of the walk and returns the label of the node it reaches.
unsigned char chain_next_char();

// The program's source of text and draws, as the readers and the writer take one: the built-in
// chain's walk, and the C library's rand for the writer's own draws, one sequence for both.
struct built_in_walk {
    unsigned char next_char() { return chain_next_char(); }
    int draw() { return std::rand(); }
};
