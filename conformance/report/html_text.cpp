/*
 * Turns arbitrary bytes into text that a page can hold, along two separate paths. html_escaped
 * walks its input one UTF-8 sequence at a time, asks utf8_sequence whether the bytes there decode,
 * and copies, escapes or spells out what it finds. visible_bytes looks at single bytes and decodes
 * nothing. Its result can still hold "&" and "<", so it must pass through html_escaped before it
 * goes into a page.
 */
#include "report/html_text.h"

#include <cstdint>
#include <cstdio>

namespace {

// A byte as text that shows it: "\xNN".
std::string hex_byte(unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(byte));
    return text;
}

// A character as text that shows it: "\uNNNN".
std::string hex_code_point(std::uint32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(code));
    return text;
}

// The length of the valid UTF-8 sequence at `at` and its code point; length 0 where the byte there
// starts none. The ranges of the second byte are Unicode's table 3-7, which rules out overlong
// forms, surrogates and what lies past U+10FFFF.
std::size_t utf8_sequence(std::string_view bytes, std::size_t at, std::uint32_t &code)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length is tested first, so that a sequence cut off by the end of the input is refused
    // before its second byte is read.
    if (bytes.size() - at < length || byte(1) < low || byte(1) > high)
        return 0;
    // The mask keeps the lead's payload bits: for E2 82 AC, 0x7F >> 3 is 0x0F, which leaves 2; the
    // loop then makes 0x82 and 0x20AC.
    code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(i) & 0x3F);
    }
    return length;
}

// Unicode's noncharacters, which HTML's parser reports as errors.
bool noncharacter(std::uint32_t code)
{
    // The mask ignores the lowest bit and the plane, so it matches the last two code points of
    // every plane, such as U+FFFE and U+1FFFF.
    return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}

}  // namespace

std::string html_escaped(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte < 0x80) {
            switch (byte) {
            case '&':
                text += "&amp;";
                break;
            case '<':
                text += "&lt;";
                break;
            case '>':
                text += "&gt;";
                break;
            case '"':
                text += "&quot;";
                break;
            case '\'':
                text += "&#39;";
                break;
            default:
                if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F)
                    text += hex_byte(byte);
                else
                    text += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        std::uint32_t code = 0;
        const std::size_t length = utf8_sequence(bytes, at, code);
        if (length == 0) {
            // Only one byte is consumed, so the next is tried as a start of its own: E2 82 41
            // gives "\xE2\x82A".
            text += hex_byte(byte);
            ++at;
            continue;
        }
        // A decoded sequence is never below U+0080, so the first test catches just C1.
        if (code <= 0x9F || noncharacter(code))
            text += hex_code_point(code);
        else
            text.append(bytes.substr(at, length));
        at += length;
    }
    return text;
}

std::string visible_bytes(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Doubling keeps the result unambiguous: a document's own four characters \x41 come out as
        // \\x41, unlike a byte spelled out.
        if (byte == '\\')
            text += "\\\\";
        else if (byte == '\t')
            text += "\\t";
        else if (byte == '\r')
            text += "\\r";
        else if (byte >= 0x20 && byte < 0x7F)
            text += c;
        else
            text += hex_byte(byte);
    }
    return text;
}
