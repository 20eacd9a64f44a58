// Scripted draws for tests: this program's rand returns the scripted values in order, then 0.
#pragma once

#include <cstddef>
#include <vector>

void script_draws(std::vector<int> draws);
std::size_t draws_taken();
