#include "suite/case_pattern.h"

#include <cstddef>

namespace {

// Matches the set that opens at pattern[at] (a '[') against `c`. Returns where the pattern goes on
// after the set, or npos when no complete set opens there; `in_set` tells whether `c` is in it.
std::size_t match_set(std::string_view pattern, std::size_t at, char c, bool &in_set)
{
    std::size_t i = at + 1;
    const bool complement = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (complement)
        ++i;
    bool found = false;
    for (bool first = true; i < pattern.size(); first = false) {
        if (pattern[i] == ']' && !first) {
            in_set = found != complement;
            return i + 1;
        }
        char low = pattern[i];
        if (low == '\\' && i + 1 < pattern.size())
            low = pattern[++i];
        ++i;
        char high = low;
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            high = pattern[i + 1];
            if (high == '\\' && i + 2 < pattern.size())
                high = pattern[++i + 1];
            i += 2;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (static_cast<unsigned char>(low) <= byte && byte <= static_cast<unsigned char>(high))
            found = true;
    }
    return std::string_view::npos;
}

}  // namespace

bool matches_case_pattern(std::string_view pattern, std::string_view name)
{
    // The usual backtracking over the last '*': linear in practice, and patterns are short.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::string_view::npos;
    std::size_t star_name = 0;
    while (n < name.size()) {
        bool step = false;
        std::size_t next = p + 1;
        if (p < pattern.size()) {
            switch (pattern[p]) {
            case '*':
                star = p++;
                star_name = n;
                continue;
            case '?':
                step = true;
                break;
            case '[': {
                bool in_set = false;
                const std::size_t after = match_set(pattern, p, name[n], in_set);
                if (after == std::string_view::npos)
                    step = name[n] == '[';
                else {
                    step = in_set;
                    next = after;
                }
                break;
            }
            case '\\':
                if (p + 1 == pattern.size())
                    return false;  // a pattern that ends in an escape of nothing matches nothing
                step = name[n] == pattern[p + 1];
                next = p + 2;
                break;
            default:
                step = name[n] == pattern[p];
            }
        }
        if (step) {
            p = next;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
