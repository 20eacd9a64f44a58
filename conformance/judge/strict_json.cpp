#include "judge/strict_json.h"

#include "document_json.h"

#include <cstdint>

namespace {

constexpr int DEEPEST = 64;               // levels of arrays and objects
constexpr std::size_t NUMBER_SHOWN = 24;  // characters of a refused number in a report

void append_code_point(std::string &out, std::uint32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {  // lone surrogates too, as three bytes of their own
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// The code point that starts at `at` of a parsed string, and its length in bytes.
std::uint32_t code_point_at(const std::string &s, std::size_t at, std::size_t &length)
{
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(s[i]));
    };
    const std::uint32_t lead = byte(at);
    length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + length > s.size()) {
        length = 1;
        return lead;
    }
    if (length == 1)
        return lead;
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        code = (code << 6) | (byte(at + i) & 0x3F);
    return code;
}

// Past `most_values` values the parser builds nothing more and only reads on: a reader may print far
// more values than the canonical JSON holds, and each costs many times its bytes in memory.
class parser {
  public:
    parser(std::string_view t, std::size_t most) : text(t), most_values(most) {}

    bool went_past_most_values = false;

    std::string parse(nlohmann::json &out)
    {
        skip_space();
        if (text.substr(at).starts_with("\xEF\xBB\xBF"))
            fail("a byte-order mark (EF BB BF) before the JSON value: JSON text has none");
        else if (value(&out, 0)) {
            skip_space();
            if (at != text.size())
                fail("more after the JSON value");
        }
        return problem.empty() ? "" : "at byte " + std::to_string(at) + ": " + problem;
    }

  private:
    bool fail(const std::string &what)
    {
        if (problem.empty())
            problem = what;
        return false;
    }
    bool ahead(char c) const { return at < text.size() && text[at] == c; }
    void skip_space()
    {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
            ++at;
    }
    bool literal(std::string_view word)
    {
        if (text.substr(at, word.size()) != word)
            return fail("no JSON value here");
        at += word.size();
        return true;
    }

    // Reads one value into `out`, or only reads it where `out` is null.
    bool value(nlohmann::json *out, int depth)
    {
        if (at >= text.size())
            return fail("the text ends where a value should be");
        if (++values > most_values)
            went_past_most_values = true;
        if (went_past_most_values)
            out = nullptr;
        nlohmann::json ignored;
        if (out == nullptr)
            out = &ignored;  // a scalar's room; containers read into nothing
        const bool building = out != &ignored;
        switch (text[at]) {
        case '{':
            return object(building ? out : nullptr, depth + 1);
        case '[':
            return array(building ? out : nullptr, depth + 1);
        case '"': {
            std::string s;
            if (!string(s))
                return false;
            *out = std::move(s);
            return true;
        }
        case 't':
            *out = true;
            return literal("true");
        case 'f':
            *out = false;
            return literal("false");
        case 'n':
            *out = nullptr;
            return literal("null");
        default:
            return number(*out);
        }
    }

    bool object(nlohmann::json *out, int depth)
    {
        if (depth > DEEPEST)
            return fail("nested deeper than " + std::to_string(DEEPEST) + " levels");
        if (out != nullptr)
            *out = nlohmann::json::object();
        ++at;
        skip_space();
        if (ahead('}')) {
            ++at;
            return true;
        }
        for (;;) {
            skip_space();
            if (!ahead('"'))
                return fail("a member's name should start here");
            std::string name;
            if (!string(name))
                return false;
            // (Past the most values, a name twice goes unseen: the value differs all the same.)
            const bool kept = out != nullptr && !went_past_most_values;
            if (kept && out->contains(name))
                return fail("the member " + printable_json_string(name, 0, 40) + " twice in one object");
            skip_space();
            if (!ahead(':'))
                return fail("':' should follow a member's name");
            ++at;
            skip_space();
            if (!value(kept ? &(*out)[name] : nullptr, depth))
                return false;
            skip_space();
            if (ahead(',')) {
                ++at;
                continue;
            }
            if (ahead('}')) {
                ++at;
                return true;
            }
            return fail("',' or '}' should follow a member");
        }
    }

    bool array(nlohmann::json *out, int depth)
    {
        if (depth > DEEPEST)
            return fail("nested deeper than " + std::to_string(DEEPEST) + " levels");
        if (out != nullptr)
            *out = nlohmann::json::array();
        ++at;
        skip_space();
        if (ahead(']')) {
            ++at;
            return true;
        }
        for (;;) {
            skip_space();
            const bool kept = out != nullptr && !went_past_most_values;
            if (kept)
                out->push_back(nullptr);
            if (!value(kept ? &out->back() : nullptr, depth))
                return false;
            skip_space();
            if (ahead(',')) {
                ++at;
                continue;
            }
            if (ahead(']')) {
                ++at;
                return true;
            }
            return fail("',' or ']' should follow an entry");
        }
    }

    bool hex4(std::uint32_t &code)
    {
        if (at + 4 > text.size())
            return fail("\\u needs four hex digits");
        code = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text[at + i];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                return fail("\\u needs four hex digits");
            code = code * 16 + static_cast<std::uint32_t>(digit);
        }
        at += 4;
        return true;
    }

    bool string(std::string &out)
    {
        ++at;  // the opening quote
        for (;;) {
            if (at >= text.size())
                return fail("a string that does not end");
            const auto c = static_cast<unsigned char>(text[at]);
            if (c == '"') {
                ++at;
                return true;
            }
            if (c < 0x20)
                return fail("a control character inside a string, not escaped");
            if (c >= 0x80) {
                const std::size_t length = utf8_sequence(text, at);
                if (length == 0)
                    return fail("a byte that is not UTF-8");
                out.append(text.substr(at, length));
                at += length;
                continue;
            }
            if (c != '\\') {
                out.push_back(static_cast<char>(c));
                ++at;
                continue;
            }
            if (++at >= text.size())
                return fail("a string that does not end");
            const char escape = text[at++];
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out.push_back(escape);
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                std::uint32_t code;
                if (!hex4(code))
                    return false;
                // A high surrogate followed at once by an escaped low one is one code point past
                // U+FFFF; any other surrogate stands alone and is kept as it is.
                if (code >= 0xD800 && code <= 0xDBFF && text.substr(at, 2) == "\\u") {
                    const std::size_t back = at;
                    at += 2;
                    std::uint32_t low;
                    if (!hex4(low))
                        return false;
                    if (low >= 0xDC00 && low <= 0xDFFF)
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    else
                        at = back;
                }
                append_code_point(out, code);
                break;
            }
            default:
                return fail("an escape that JSON does not have");
            }
        }
    }

    // A number, kept only when it is an exact integer within 64 bits.
    static constexpr long long EXPONENT_BOUND = 100'000'000'000'000'000LL;
    bool number(nlohmann::json &out)
    {
        const std::size_t start = at;
        const auto digits = [&] {
            const std::size_t first = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
            return text.substr(first, at - first);
        };
        const bool negative = ahead('-');
        if (negative)
            ++at;
        const std::string_view whole = digits();
        if (whole.empty() || (whole.size() > 1 && whole[0] == '0'))
            return fail(at == start ? "no JSON value here" : "a number that JSON does not have");
        std::string_view fraction;
        if (ahead('.')) {
            ++at;
            fraction = digits();
            if (fraction.empty())
                return fail("a number that JSON does not have");
        }
        long long exponent = 0;
        if (ahead('e') || ahead('E')) {
            ++at;
            const bool down = ahead('-');
            if (ahead('+') || ahead('-'))
                ++at;
            const std::string_view power = digits();
            if (power.empty())
                return fail("a number that JSON does not have");
            // Exact up to a bound beyond the digits any text in memory can hold, past which every
            // exponent gives the same answer (no integer, or none of 64 bits).
            for (char d : power)
                exponent = std::min(exponent * 10 + (d - '0'), EXPONENT_BOUND);
            if (down)
                exponent = -exponent;
        }
        const std::string_view shown = text.substr(start, std::min(at - start, NUMBER_SHOWN));
        const std::string named = std::string(shown) + (at - start > NUMBER_SHOWN ? "..." : "");
        // The value is the digits of both parts, scaled by ten to (exponent - fraction digits).
        std::string significant = std::string(whole) + std::string(fraction);
        long long scale = exponent - static_cast<long long>(fraction.size());
        while (scale < 0 && !significant.empty() && significant.back() == '0') {
            significant.pop_back();
            ++scale;
        }
        const std::size_t leading = significant.find_first_not_of('0');
        if (leading == std::string::npos) {
            out = 0;
            return true;
        }
        if (scale < 0)
            return fail("the number " + named + " is not an integer");
        significant.erase(0, leading);
        if (static_cast<long long>(significant.size()) + scale > 19)
            return fail("the number " + named + " does not fit in 64 bits");
        significant.append(static_cast<std::size_t>(scale), '0');
        unsigned long long magnitude = 0;
        for (char d : significant)
            magnitude = magnitude * 10 + static_cast<unsigned long long>(d - '0');
        if (magnitude > (negative ? 1ULL << 63 : (1ULL << 63) - 1))
            return fail("the number " + named + " does not fit in 64 bits");
        out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
        return true;
    }

    std::string_view text;
    std::size_t at = 0;
    std::string problem;
    std::size_t most_values;
    std::size_t values = 0;
};

}  // namespace

std::string parse_strict_json(std::string_view text, nlohmann::json &value)
{
    return parser(text, SIZE_MAX).parse(value);
}

std::string parse_strict_json(std::string_view text, nlohmann::json &value, std::size_t most_values,
                              bool &went_past_most_values)
{
    parser reading(text, most_values);
    std::string problem = reading.parse(value);
    went_past_most_values = reading.went_past_most_values;
    return problem;
}

std::string printable_json_string(const std::string &parsed, std::size_t around, std::size_t width)
{
    // Whole code points from a little before `around` on.
    std::size_t start = around > width / 3 ? around - width / 3 : 0;
    while (start > 0 && (static_cast<unsigned char>(parsed[start]) & 0xC0) == 0x80)
        --start;
    static const char HEX[] = "0123456789abcdef";
    const auto escape = [&](std::string &out, std::uint32_t unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out.push_back(HEX[(unit >> shift) & 15]);
    };
    std::string out = start > 0 ? "\"..." : "\"";
    std::size_t at = start;
    // `width` counts the characters written, escapes included, so a string of control characters
    // takes no more room in a report than one of letters.
    while (at < parsed.size() && out.size() < width) {
        std::size_t length;
        const std::uint32_t code = code_point_at(parsed, at, length);
        at += length;
        if (code == '"' || code == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(code));
        } else if (code >= 0x20 && code < 0x7F) {
            out.push_back(static_cast<char>(code));
        } else if (code >= 0x10000) {
            escape(out, 0xD800 + ((code - 0x10000) >> 10));
            escape(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            escape(out, code);
        }
    }
    return out + (at < parsed.size() ? "...\"" : "\"");
}
