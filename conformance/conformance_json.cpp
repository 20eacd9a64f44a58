#include "conformance_json.h"

#include <cctype>
#include <cstring>

namespace {

std::string without_byte_escapes(const std::string &json)
{
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '\\' || i + 1 >= json.size()) {
            out.push_back(json[i]);
            continue;
        }
        if (json[i + 1] == 'u' && i + 5 < json.size() && (json[i + 2] == 'd' || json[i + 2] == 'D') &&
            (json[i + 3] == 'c' || json[i + 3] == 'C') && json[i + 4] != '\0' && std::strchr("89abcdefABCDEF", json[i + 4]) != nullptr &&
            std::isxdigit(static_cast<unsigned char>(json[i + 5]))) {
            out += "\\u0000\\u00";
            out.append(json, i + 4, 2);
            i += 5;
        } else {
            out.append(json, i, 2);  // any other escape, \\ included, stays as it is
            ++i;
        }
    }
    return out;
}

}  // namespace

nlohmann::json parse_document_json(const std::string &text)
{
    return nlohmann::json::parse(without_byte_escapes(text));
}

std::string document_bytes(const std::string &parsed)
{
    std::string bytes;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        // A NUL, then U+0080 to U+00FF in UTF-8 (two bytes): the byte that code point names.
        if (parsed[i] == '\0' && i + 2 < parsed.size()) {
            const auto lead = static_cast<unsigned char>(parsed[i + 1]);
            const auto tail = static_cast<unsigned char>(parsed[i + 2]);
            bytes.push_back(static_cast<char>(((lead & 0x03) << 6) | (tail & 0x3F)));
            i += 2;
        } else {
            bytes.push_back(parsed[i]);
        }
    }
    return bytes;
}

std::string json_difference(const std::string &expected_text, const std::string &printed_text)
{
    using nlohmann::json;
    const json expected = parse_document_json(expected_text);
    json printed;
    try {
        printed = parse_document_json(printed_text);
    } catch (const json::exception &error) {
        return "printed no valid JSON (" + std::string(error.what()) + ")";
    }
    if (printed == expected)
        return "";
    if (!printed.is_object() || !printed.contains("states") || !printed["states"].is_array() || printed.size() != 1)
        return "printed JSON that is not one object of \"states\"";
    const json &want = expected["states"];
    const json &got = printed["states"];
    for (std::size_t i = 0; i < want.size(); ++i)
        if (i >= got.size() || got[i] != want[i])
            return "printed JSON that differs first at state " + std::to_string(i);
    return "printed JSON with " + std::to_string(got.size() - want.size()) + " states too many";
}

