// Choosing cases by name with a shell pattern (--only, --skip, list), alike on every platform.
#pragma once

#include <string_view>

// Whether `name` matches the shell-style `pattern` as a whole, as fnmatch(3) with no flags matches:
// `*` any run of characters (a '/' included), `?` any one character, `[...]` one of a set with ranges
// and `[!...]` or `[^...]` for its complement, and a backslash that makes the next character plain.
// A '[' that opens no complete set is a plain character; a pattern that ends in a lone backslash
// matches nothing.
bool matches_case_pattern(std::string_view pattern, std::string_view name);
