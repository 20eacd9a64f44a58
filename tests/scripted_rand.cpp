// Stands in for the C library's rand: a definition in the test program takes precedence over the
// library's, so the code under test draws exactly the values a test scripts.
#include "scripted_rand.h"

#include <cstdlib>

namespace {
std::vector<int> script;
std::size_t taken = 0;
}  // namespace

void script_draws(std::vector<int> draws)
{
    script = std::move(draws);
    taken = 0;
}

std::size_t draws_taken()
{
    return taken;
}

extern "C" int rand() noexcept
{
    const int draw = taken < script.size() ? script[taken] : 0;
    ++taken;
    return draw;
}
