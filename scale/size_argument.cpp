#include "size_argument.h"

#include <cctype>

bool parse_size(const std::string &text, std::uint64_t &size)
{
    std::size_t at = 0;
    std::uint64_t whole = 0;
    const auto digit = [&](std::size_t i) {
        return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
    };
    if (!digit(0))
        return false;
    for (; digit(at); ++at) {
        whole = whole * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (whole > LARGEST_SIZE)
            return false;
    }
    std::string fraction;
    if (at < text.size() && text[at] == '.') {
        for (++at; digit(at); ++at)
            fraction.push_back(text[at]);
        if (fraction.empty() || fraction.size() > 3)
            return false;
    }
    std::uint64_t unit = 1;
    if (at < text.size()) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
        const std::string units = "KMGTP";
        const std::size_t power = units.find(letter);
        if (power != std::string::npos) {
            unit = std::uint64_t{1} << (10 * (power + 1));
            ++at;
        }
        std::string rest = text.substr(at);
        for (char &c : rest)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!(rest.empty() || rest == "B" || (unit > 1 && rest == "IB")))
            return false;
    }
    if (whole > LARGEST_SIZE / unit)
        return false;
    size = whole * unit;
    // The fraction's bytes, taken down; three digits at most keep unit * fraction within 64 bits.
    std::uint64_t numerator = 0, denominator = 1;
    for (char d : fraction) {
        numerator = numerator * 10 + static_cast<std::uint64_t>(d - '0');
        denominator *= 10;
    }
    size += unit * numerator / denominator;
    return size <= LARGEST_SIZE;
}
