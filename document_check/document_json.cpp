#include "document_json.h"

#include "byte_search.h"

#include <charconv>

std::size_t utf8_sequence(std::string_view bytes, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > bytes.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = at + 2; i < at + length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

namespace {

void append_number(std::string &out, int number)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    out.append(digits, end);
}

}  // namespace

void append_json_string(std::string &out, std::string_view bytes)
{
    static const char HEX[] = "0123456789abcdef";
    out.push_back('"');
    for (std::size_t i = 0; i < bytes.size();) {
        // Most of a sentence is taken as it is, in one piece.
        const std::size_t plain = json_plain_prefix(bytes.data() + i, bytes.size() - i);
        out.append(bytes.data() + i, plain);
        i += plain;
        if (i == bytes.size())
            break;
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                out.push_back('\\');
                out.push_back(static_cast<char>(c));
            } else if (c < 0x20) {
                out += "\\u00";
                out.push_back(HEX[c >> 4]);
                out.push_back(HEX[c & 15]);
            } else {
                out.push_back(static_cast<char>(c));
            }
            ++i;
        } else if (const std::size_t length = utf8_sequence(bytes, i); length > 0) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += "\\udc";
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
            ++i;
        }
    }
    out.push_back('"');
}

// The JSON of a large document goes out in writes of about this size, not one a string.
constexpr std::size_t WRITE_SIZE = 256 * 1024;

json_writer::json_writer(std::FILE *to, document_reader::listener &problems_to)
    : out(to), problems(problems_to)
{
    pending.reserve(WRITE_SIZE + 16 * 1024);
}

json_writer::json_writer(std::string &to, document_reader::listener &problems_to) : into(&to), problems(problems_to)
{
}

json_writer::~json_writer()
{
    flush();
}

void json_writer::put(std::string_view text)
{
    sink().append(text);
    written();
}

void json_writer::written()
{
    if (into == nullptr && pending.size() >= WRITE_SIZE)
        flush();
}

void json_writer::flush()
{
    if (out != nullptr && !pending.empty())
        std::fwrite(pending.data(), 1, pending.size(), out);
    pending.clear();
}

// Opens the JSON: not before the first state, so that an input that cannot be read at all leaves
// nothing on standard output.
void json_writer::start()
{
    if (!started)
        put("{\"states\":[\n");
    started = true;
}

void json_writer::problem(std::uint64_t line, const char *rule, const std::string &what)
{
    refused = true;
    problems.problem(line, rule, what);
}

void json_writer::end_state()
{
    if (open_part == part::none)
        return;
    put(open_part == part::texts ? "],\"links\":[]}" : "]}");
    open_part = part::none;
}

void json_writer::state(int number, std::string_view title)
{
    if (refused)
        return;
    start();
    if (open_part != part::none) {
        end_state();
        put(",\n");
    }
    std::string &to = sink();
    to += "{\"state\":";
    append_number(to, number);
    to += ",\"title\":";
    append_json_string(to, title);
    to += ",\"texts\":[";
    written();
    open_part = part::texts;
    first_in_part = true;
}

void json_writer::text(int, std::string_view sentence)
{
    if (open_part != part::texts || refused)
        return;
    std::string &to = sink();
    if (!first_in_part)
        to.push_back(',');
    append_json_string(to, sentence);
    written();
    first_in_part = false;
}

void json_writer::link(int, int to)
{
    if (open_part == part::none || refused)
        return;
    if (open_part == part::texts) {
        put("],\"links\":[");
        open_part = part::links;
        first_in_part = true;
    }
    std::string &json = sink();
    if (!first_in_part)
        json.push_back(',');
    append_number(json, to);
    written();
    first_in_part = false;
}

void json_writer::close()
{
    if (!refused) {
        start();
        end_state();
        put("\n]}\n");
    }
    flush();
}
