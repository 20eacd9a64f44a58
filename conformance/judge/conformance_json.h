// Judging the JSON a reader prints against the canonical JSON of a valid document, and reading the
// canonical JSON back as the bytes it stands for.
#pragma once

#include <string>

// Why `printed` is not the same JSON value as `expected`, the canonical JSON of a valid document:
// "printed nothing", why it is no JSON (see parse_strict_json), or the first member that differs
// with both values, such as `states[5].texts[1]: expected "A", got "B"`; "" when it is the same.
// The answer is one line of bounded length, whatever was printed.
std::string json_difference(const std::string &expected, const std::string &printed);

// The bytes that a sentence or title of parse_strict_json's result stands for: each lone
// surrogate U+DC80 to U+DCFF is the byte it names, 0x80 to 0xFF.
std::string document_bytes(const std::string &parsed);
