// The sized document's own random source: xoshiro256** seeded through splitmix64, both fully
// specified by their authors' reference code, so that a seed gives the same draws on every
// platform and build, whatever the C library's rand does.
#pragma once

#include <cstdint>
#include <optional>

class scale_random {
  public:
    explicit scale_random(std::uint64_t seed)
    {
        for (std::uint64_t &word : state) {  // splitmix64
            seed += 0x9E3779B97F4A7C15u;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
            word = z ^ (z >> 31);
        }
    }

    std::uint64_t next()
    {
        const std::uint64_t result = rotl(state[1] * 5, 7) * 9;
        const std::uint64_t t = state[1] << 17;
        state[2] ^= state[0];
        state[3] ^= state[1];
        state[1] ^= state[2];
        state[0] ^= state[3];
        state[2] ^= t;
        state[3] = rotl(state[3], 45);
        return result;
    }

    // A number from 0 to n - 1, from the draw's top bits (the plain remainder of a 64-bit draw is
    // as even as any reader of the document could tell).
    std::uint64_t below(std::uint64_t n) { return (next() >> 11) % n; }

    // The source as it will be after `n` more draws, in time that grows with log n rather than n
    // (scale_random_jump.cpp); none where the jump cannot be worked out.
    std::optional<scale_random> after_draws(std::uint64_t n) const;

    std::uint64_t state_word(int i) const { return state[i]; }

  private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::uint64_t state[4];
};
