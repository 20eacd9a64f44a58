#include "c_library_rand.h"

bool rand_library_named(std::string_view name, rand_library &library)
{
    if (name == "glibc")
        library = rand_library::glibc;
    else if (name == "msvcrt")
        library = rand_library::msvcrt;
    else
        return false;
    return true;
}

const char *rand_library_name(rand_library library)
{
    return library == rand_library::glibc ? "glibc" : "msvcrt";
}

// glibc's generator for seed s: r0 = s; r1..r30 = 16807 * r(i-1) mod (2^31 - 1); r31..r33 copy
// r0..r2; from then on r(i) = r(i-31) + r(i-3) mod 2^32. The first 310 of those are thrown away, and
// each draw after them is r(i) >> 1.
c_library_rand::c_library_rand(rand_library library) : library(library)
{
    if (library != rand_library::glibc)
        return;
    std::uint64_t word = 1;
    for (int i = 0; i < 31; ++i) {
        ring[i] = static_cast<std::uint32_t>(word);
        word = word * 16807 % 2147483647;
    }
    for (int i = 31; i < 34; ++i)
        ring[i] = ring[i - 31];
    for (int i = 0; i < 310; ++i)
        next();
}

int c_library_rand::next()
{
    if (library == rand_library::msvcrt) {
        state = state * 214013u + 2531011u;
        return static_cast<int>(state >> 16 & 0x7FFF);
    }
    // ring[position] is r(i-34), so r(i-31) and r(i-3) stand 3 and 31 places on; r(i) takes the
    // oldest word's place.
    const std::uint32_t word = ring[(position + 3) % 34] + ring[(position + 31) % 34];
    ring[position] = word;
    position = (position + 1) % 34;
    return static_cast<int>(word >> 1);
}
