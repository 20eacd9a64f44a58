#include "judge/conformance_json.h"

#include "judge/strict_json.h"

#include <algorithm>

namespace {

using nlohmann::json;

constexpr std::size_t STRING_SHOWN = 60;  // characters of a string in a report

// A value in a few words: numbers and strings as they are, arrays and objects by their size.
std::string described(const json &value, std::size_t differs_at = 0)
{
    switch (value.type()) {
    case json::value_t::string:
        return printable_json_string(value.get_ref<const std::string &>(), differs_at, STRING_SHOWN);
    case json::value_t::array:
        return "an array of " + std::to_string(value.size()) + (value.size() == 1 ? " entry" : " entries");
    case json::value_t::object:
        return "an object of " + std::to_string(value.size()) + (value.size() == 1 ? " member" : " members");
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return value.get<bool>() ? "true" : "false";
    default:
        return std::to_string(value.get<std::int64_t>());
    }
}

// Where the first difference lies below `path`, and what it is; "" when there is none.
std::string first_difference(const json &want, const json &got, const std::string &path)
{
    const std::string where = path.empty() ? "the top level" : path;
    if (want.type() != got.type() || (!want.is_structured() && want != got)) {
        std::size_t differs_at = 0;
        if (want.is_string() && got.is_string()) {
            const std::string &a = want.get_ref<const std::string &>(),
                              &b = got.get_ref<const std::string &>();
            differs_at = static_cast<std::size_t>(
                std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
        }
        return where + ": expected " + described(want, differs_at) + ", got " + described(got, differs_at);
    }
    if (want.is_object()) {
        for (const auto &[name, member] : want.items()) {
            const std::string inner = path.empty() ? name : path + "." + name;
            if (!got.contains(name))
                return where + ": no member \"" + name + "\"";
            if (std::string why = first_difference(member, got[name], inner); !why.empty())
                return why;
        }
        for (const auto &[name, member] : got.items())
            if (!want.contains(name))
                return where + ": the member " + printable_json_string(name, 0, 40) +
                       ", which is not in the canonical JSON";
        return "";
    }
    if (want.is_array()) {
        for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i)
            if (std::string why = first_difference(want[i], got[i], where + "[" + std::to_string(i) + "]");
                !why.empty())
                return why;
        if (want.size() != got.size())
            return where + ": expected " + described(want) + ", got " + described(got);
    }
    return "";
}

std::size_t values_in(const json &value)
{
    std::size_t count = 1;
    if (value.is_structured())
        for (const json &inner : value)
            count += values_in(inner);
    return count;
}

}  // namespace

std::string json_difference(const std::string &expected_text, const std::string &printed_text)
{
    // The same bytes are the same value (the canonical JSON is strict JSON, which the tests hold every
    // case's to); reading 33 MB of it twice would be most of a run's time.
    if (printed_text == expected_text)
        return "";
    json expected, printed;
    if (std::string why = parse_strict_json(expected_text, expected); !why.empty())
        return "the canonical JSON does not parse (" + why + ")";  // a fault of the suite's, not the reader's
    if (printed_text.empty())
        return "printed nothing";
    // Twice the canonical JSON's values leaves room to say where a reader that adds some went
    // wrong, and bounds what a reader that prints millions more costs to read.
    const std::size_t canonical_values = values_in(expected);
    bool too_many = false;
    if (std::string why = parse_strict_json(printed_text, printed, 2 * canonical_values + 1024, too_many);
        !why.empty())
        return "printed no valid JSON: " + why;
    if (too_many)
        return "printed other JSON: more than twice the " + std::to_string(canonical_values) +
               " values of the canonical JSON";
    if (std::string why = first_difference(expected, printed, ""); !why.empty())
        return "printed other JSON: " + why;
    return "";
}

std::string document_bytes(const std::string &parsed)
{
    std::string bytes;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const auto lead = static_cast<unsigned char>(parsed[i]);
        const auto next = i + 1 < parsed.size() ? static_cast<unsigned char>(parsed[i + 1]) : 0;
        // U+DC80 to U+DCFF: ED B2 80 to ED B3 BF.
        if (lead == 0xED && (next == 0xB2 || next == 0xB3) && i + 2 < parsed.size()) {
            bytes.push_back(static_cast<char>(0x80 | ((next & 1) << 6) | (parsed[i + 2] & 0x3F)));
            i += 2;
        } else {
            bytes.push_back(parsed[i]);
        }
    }
    return bytes;
}
