// JSON read as it stands, for judging what a reader prints: RFC 8259 and nothing looser.
//
// The canonical JSON keeps a byte that is not UTF-8 as a lone surrogate escape (\udc80 to \udcff),
// which most JSON libraries refuse or rewrite. Here a string keeps every code point it names, lone
// surrogates included, in generalized UTF-8 (a lone surrogate as its own three bytes, ED A0 80 to
// ED BF BF), so two strings are equal exactly when they name the same code points: "\udc80" is
// not "\u0080", and the pair "\ud83c\udc80" is U+1F080, as written raw or escaped.
// Refused: text that is not UTF-8, a member named twice in one object, a number that is not an
// exact integer within 64 bits (5.0 is 5; 5.0000000000000001 is refused), nesting past 64 levels.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

// Parses one JSON value with white space around it into `value`. Returns "" or what is wrong and
// where, in a line of bounded length.
std::string parse_strict_json(std::string_view text, nlohmann::json &value);

// The same, but past `most_values` values it keeps nothing more and only checks the rest, setting
// `went_past_most_values`; `value` is then a part of the text's value only.
std::string parse_strict_json(std::string_view text, nlohmann::json &value, std::size_t most_values,
                              bool &went_past_most_values);

// A string of parse_strict_json's as a JSON string in ASCII, for a report: quotes included, every
// code point past U+007E and every control character as an escape; cut to about `width`
// characters, escapes counted as written, from a little before byte `around` of it, with "..."
// where it was cut.
std::string printable_json_string(const std::string &parsed, std::size_t around, std::size_t width);
