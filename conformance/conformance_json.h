// Reading the canonical JSON back: as values, for comparing a reader's output with the suite's, and
// as bytes, for writing a document back out of it.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// Parses JSON in the canonical form. The escapes \udc80-\udcff, lone surrogates that stand for
// bytes that are not UTF-8 and that the JSON library refuses, become a NUL followed by the byte's
// own code point (U+0080 to U+00FF): a NUL is in no sentence of a valid document, so nothing else
// reads the same. Throws nlohmann::json::exception when the text is no JSON.
nlohmann::json parse_document_json(const std::string &text);

// The bytes that a string of parse_document_json's result stands for.
std::string document_bytes(const std::string &parsed);

// Why `printed` is not the same JSON value as `expected`, the canonical JSON of a valid document,
// naming the first state that differs; "" when it is the same.
std::string json_difference(const std::string &expected, const std::string &printed);
