// rand as the C libraries of the program's targets define it, from its unseeded start (seed 1).
// chain-build replays the walk of a given target's program with it, on whichever machine it runs.
#pragma once

#include <cstdint>
#include <string_view>

enum class rand_library {
    glibc,   // GNU/Linux: the additive feedback generator behind random(), RAND_MAX 2^31 - 1
    msvcrt,  // Windows: a linear congruential generator, RAND_MAX 32767
};

// The library named "glibc" or "msvcrt"; false for any other name.
bool rand_library_named(std::string_view name, rand_library &library);
const char *rand_library_name(rand_library library);

class c_library_rand {
  public:
    explicit c_library_rand(rand_library library);
    int next();

  private:
    rand_library library;
    std::uint32_t state = 1;     // msvcrt: the whole state
    std::uint32_t ring[34]{};    // glibc: the last 34 words of its recurrence
    std::uint32_t position = 0;  // glibc: where the oldest of them is
};
