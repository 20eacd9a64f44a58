// How many readers a command runs at once when not told: the processors this process may use (its
// affinity, which a container or `taskset` narrows), at least 1.
#pragma once

#include <cstddef>

std::size_t processors_for_this_process();
