// Jumping the scale's random source ahead. Each draw maps the 256-bit state linearly over GF(2), so
// the state after n draws is T^n s; with p the characteristic polynomial of T, T^n = r(T) where
// r = x^n mod p, and r(T) s is the sum of the states after i draws for each x^i in r. p is learned
// once, by Berlekamp-Massey, from 512 bits of one state word of the generator itself.
#include "scale_random.h"

#include <array>
#include <optional>

namespace {

constexpr int DEGREE = 256;
// Coefficients 0 to 511 of a polynomial over GF(2), bit i of word i / 64 for x^i.
using polynomial = std::array<std::uint64_t, 2 * DEGREE / 64>;

bool coefficient(const polynomial &p, int i)
{
    return (p[static_cast<std::size_t>(i / 64)] >> (i % 64)) & 1;
}

void flip(polynomial &p, int i)
{
    p[static_cast<std::size_t>(i / 64)] ^= std::uint64_t{1} << (i % 64);
}

// `into` ^= the first `words` words of `p` times x^shift.
void add_shifted(polynomial &into, const polynomial &p, std::size_t words, int shift)
{
    const std::size_t by_words = static_cast<std::size_t>(shift / 64);
    const int by_bits = shift % 64;
    for (std::size_t w = 0; w < words && w + by_words < into.size(); ++w) {
        into[w + by_words] ^= p[w] << by_bits;
        if (by_bits != 0 && w + by_words + 1 < into.size())
            into[w + by_words + 1] ^= p[w] >> (64 - by_bits);
    }
}

// a * b mod `modulus` (of degree DEGREE, its x^DEGREE term set), for a and b below that degree.
polynomial times_mod(const polynomial &a, const polynomial &b, const polynomial &modulus)
{
    polynomial product{};
    for (int i = 0; i < DEGREE; ++i)
        if (coefficient(a, i))
            add_shifted(product, b, DEGREE / 64, i);
    for (int i = 2 * DEGREE - 2; i >= DEGREE; --i)
        if (coefficient(product, i))
            add_shifted(product, modulus, DEGREE / 64 + 1, i - DEGREE);
    return product;
}

// The characteristic polynomial of the draw's map, or none where the bits do not give one of the
// full degree (which a generator of the full period always does).
std::optional<polynomial> characteristic_polynomial()
{
    scale_random source(1);
    std::array<bool, 2 * DEGREE> bits{};
    for (bool &bit : bits) {
        bit = source.state_word(0) & 1;
        source.next();
    }
    // Berlekamp-Massey: the shortest connection polynomial c (c_0 = 1) of the bits.
    std::array<bool, 2 * DEGREE + 1> c{}, b{};
    c[0] = b[0] = true;
    int length = 0, shift = 1;
    for (int n = 0; n < 2 * DEGREE; ++n) {
        bool discrepancy = bits[static_cast<std::size_t>(n)];
        for (int i = 1; i <= length; ++i)
            discrepancy ^= c[static_cast<std::size_t>(i)] && bits[static_cast<std::size_t>(n - i)];
        if (!discrepancy) {
            ++shift;
            continue;
        }
        const auto before = c;
        for (int i = 0; i + shift <= 2 * DEGREE; ++i)
            c[static_cast<std::size_t>(i + shift)] ^= b[static_cast<std::size_t>(i)];
        if (2 * length <= n) {
            length = n + 1 - length;
            b = before;
            shift = 1;
        } else {
            ++shift;
        }
    }
    if (length != DEGREE)
        return std::nullopt;
    // p(x) = x^L c(1/x)
    polynomial p{};
    for (int i = 0; i <= DEGREE; ++i)
        if (c[static_cast<std::size_t>(i)])
            flip(p, DEGREE - i);
    return p;
}

}  // namespace

std::optional<scale_random> scale_random::after_draws(std::uint64_t n) const
{
    static const std::optional<polynomial> modulus = characteristic_polynomial();
    if (!modulus)
        return std::nullopt;
    // x^n mod p, by squaring.
    polynomial result{}, power{};
    flip(result, 0);
    flip(power, 1);
    for (std::uint64_t rest = n; rest != 0; rest >>= 1) {
        if (rest & 1)
            result = times_mod(result, power, *modulus);
        power = times_mod(power, power, *modulus);
    }
    scale_random walked = *this, jumped = *this;
    for (std::uint64_t &word : jumped.state)
        word = 0;
    for (int i = 0; i < DEGREE; ++i) {
        if (coefficient(result, i))
            for (std::size_t w = 0; w < 4; ++w)
                jumped.state[w] ^= walked.state[w];
        walked.next();
    }
    return jumped;
}
