// The character chain: a walk over the built-in chain table that yields one byte per step.
#pragma once

#include "chain_table.h"

#include <cstdint>

// The node the walk stands on; 0 at process start and never reset, so a run is one walk.
extern std::int32_t chain_cursor;

// Takes one random step of the walk and returns the label of the node it reaches.
unsigned char chain_next_char();
