/*
 * Turns a document's canonical JSON into what a writer is given: the same content laid out
 * otherwise, or text with a form of breach worked into it. Both entry points at the end cut the
 * canonical text into a json_text, change its pieces and glue them together again with joined().
 * Values stay raw JSON text all the way, so a piece can hold something that is not valid JSON. The
 * cutting is no general JSON parser: it relies on the canonical layout, with a state a line and
 * its members in a fixed order. The breaches stand in one table, and a form's place in
 * json_breach_forms() is the index that breached_json() takes.
 */
#include "suite/writer_inputs.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

namespace {

// A state's object as its members, each a name and its value as JSON text, in their order.
using members = std::vector<std::pair<std::string, std::string>>;

// The canonical JSON cut into the text before the states, the states, and the text after them.
struct json_text {
    // parsed() fills in only `states`, so these defaults are what puts the canonical framing back
    // around them. A breach or a layout that needs other framing overwrites them.
    std::string before = "{\"states\":[\n";
    std::vector<members> states;
    std::string separator = ",\n";
    std::string after = "\n]}\n";
    std::string between_members = ",";
    std::string after_name = ":";
    // A flag rather than an edit of the pieces, because the middle is known only once the whole
    // text is joined.
    bool cut_in_half = false;
    bool in_utf16 = false;  // (of ASCII text: each byte and a NUL, after a byte-order mark)

    // Writes the pieces as they are, with no check and no escaping of names or values. That is
    // what lets relaid_json() put an escape into a member's name, and a breach put broken text
    // into a value.
    std::string joined() const
    {
        if (in_utf16) {
            // The copy has the flag cleared, so the inner call takes the plain path and the
            // recursion is one level deep.
            json_text ascii = *this;
            ascii.in_utf16 = false;
            // FF FE is the little-endian mark, so the low byte of each unit comes first: '{'
            // becomes 7B 00.
            std::string out = "\xff\xfe";
            for (const char c : ascii.joined()) {
                out.push_back(c);
                out.push_back('\0');
            }
            return out;
        }
        std::string out = before;
        for (std::size_t i = 0; i < states.size(); ++i) {
            // The separator goes before each state but the first, so none is left over after the
            // last. With no states the text is just `before` and `after`, which some breaches use
            // to write a text of their own.
            out += i == 0 ? "{" : separator + "{";
            for (std::size_t m = 0; m < states[i].size(); ++m)
                out += (m == 0 ? "\"" : between_members + "\"") + states[i][m].first + "\"" + after_name +
                       states[i][m].second;
            out += "}";
        }
        out += after;
        return cut_in_half ? out.substr(0, out.size() / 2) : out;
    }
};

// Where the JSON string that starts at `at` (its opening quote) ends, past its closing quote.
std::size_t string_end(std::string_view text, std::size_t at)
{
    // A backslash takes the next character with it, so an escaped quote does not end the string.
    // In the six characters "a\"b" the backslash at 2 skips the quote at 3, the quote at 5 closes,
    // and 6 is returned.
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    // An unclosed string ends with the text, which keeps the caller's substr in range.
    return text.size();
}

// The elements of a JSON array of strings or numbers, as their text.
std::vector<std::string> elements(std::string_view array)
{
    // Strings keep their quotes, so array_of() can put the elements back unchanged. The elements
    // must not be arrays or objects themselves, since a number's end is simply the next comma or
    // bracket. "[]" gives an empty list.
    std::vector<std::string> out;
    std::size_t at = 1;  // past '['
    while (at < array.size() && array[at] != ']') {
        const std::size_t end =
            array[at] == '"' ? string_end(array, at) : std::min(array.find_first_of(",]", at), array.size());
        out.emplace_back(array.substr(at, end - at));
        // Steps over one comma, if there is one. For [5,12], `at` goes from 1 to 3 after "5", then
        // to 5 after "12", where the bracket ends the loop.
        at = end + (end < array.size() && array[end] == ',' ? 1 : 0);
    }
    return out;
}

// The reverse of elements(): the values are JSON text already and go in as they are, with a comma
// and no space between them. No values give "[]".
std::string array_of(const std::vector<std::string> &values)
{
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i == 0 ? "" : ",") + values[i];
    return out + "]";
}

// The members of a canonical state line: {"state":K,"title":"T","texts":[...],"links":[...]}.
members state_members(std::string_view line)
{
    // Each search starts from the one before, and the names are found with their quotes and
    // commas, which no string's inside can hold unescaped.
    const std::size_t title = line.find(",\"title\":");
    const std::size_t texts = line.find(",\"texts\":[", title);
    // Inside a string every quote is escaped, so this follows the texts' array, not a sentence.
    const std::size_t links = line.find("],\"links\":[", texts);
    // 9 is the length of {"state": and also of ,"title": and ,"texts": while 10 is that of
    // ],"links": with its leading bracket. The texts and links keep their own brackets, and the
    // last length leaves out the closing brace. In {"state":5,"title":"A",... `title` is 10, so
    // the number is the one character at 9.
    return {
        {"state", std::string(line.substr(9, title - 9))},
        {"title", std::string(line.substr(title + 9, texts - title - 9))},
        {"texts", std::string(line.substr(texts + 9, links + 1 - texts - 9))},
        {"links", std::string(line.substr(links + 10, line.size() - 1 - links - 10))},
    };
}

// Reads the states' lines up to the one that starts with "]}". The first line is skipped, not
// kept. The values are copied, so the result does not depend on `canonical` afterwards.
json_text parsed(const std::string &canonical)
{
    json_text text;
    // A line feed inside a JSON string is written as an escape, so a raw one is the end of a line.
    std::size_t at = canonical.find('\n') + 1;
    for (;;) {
        const std::size_t end = canonical.find('\n', at);
        if (end == std::string::npos || canonical.compare(at, 2, "]}") == 0)
            break;
        // A state's line ends with a comma unless it is the last; the comma belongs to the
        // separator, not to the state.
        const std::size_t last = canonical[end - 1] == ',' ? end - 1 : end;
        text.states.push_back(state_members(std::string_view(canonical).substr(at, last - at)));
        at = end + 1;
    }
    return text;
}

// The state must have a member of this name, as the search result is used without a check. The
// reference points into the state's vector, so adding or erasing a member may make it invalid.
std::string &member(members &state, const std::string &name)
{
    return std::find_if(state.begin(), state.end(), [&](const auto &m) { return m.first == name; })->second;
}

// Erases every member of that name, and does nothing if there is none.
void erase_member(members &state, const std::string &name)
{
    std::erase_if(state, [&](const auto &m) { return m.first == name; });
}

// The state's first sentence becomes `sentence` (JSON text, quotes included).
void first_text(json_text &t, int k, const std::string &sentence)
{
    // A reference, so the assignment at the end changes the state itself. The state needs at least
    // one text, since front() of an empty list is undefined; the other texts stay as they were.
    std::string &texts = member(t.states[k], "texts");
    std::vector<std::string> all = elements(texts);
    all.front() = sentence;
    texts = array_of(all);
}

// Works as first_text() does, on the links. `link` is JSON text too, so it may just as well be
// null, 1.5 or NaN.
void first_link(json_text &t, int k, const std::string &link)
{
    std::string &links = member(t.states[k], "links");
    std::vector<std::string> all = elements(links);
    all.front() = link;
    links = array_of(all);
}

// Replaces the whole value, so the caller supplies the quotes, which is how a title can also
// become a number or stand in single quotes.
void title(json_text &t, int k, const std::string &value) { member(t.states[k], "title") = value; }

// A form, which callers get to see, and the edit that carries it out on the parsed text. The
// edit's second argument is the place of the state to break; edits of the framing or of the list's
// end ignore it.
struct breach {
    json_breach_form form;
    std::function<void(json_text &, int)> apply;
};

// The order matters: a form's place here is its index for breached_json(), so an entry put in the
// middle moves all those after it. In the strings a doubled backslash puts an escape into the
// JSON, as in "A\\nB.", which is good JSON for a bad sentence. A single one puts in the raw byte,
// as in "A\tb.", where the JSON itself is broken.
const std::vector<breach> &breaches()
{
    static const std::vector<breach> all = {
        // Titles: 1 to 31 ASCII letters.
        {{"title-of-32-letters", "title", "a title of 32 letters"},
         [](json_text &t, int k) { title(t, k, "\"" + std::string(32, 'A') + "\""); }},
        {{"title-empty", "title", "an empty title"}, [](json_text &t, int k) { title(t, k, "\"\""); }},
        {{"title-with-a-digit", "title", "a title holding a digit"},
         [](json_text &t, int k) { title(t, k, "\"A1\""); }},
        {{"title-with-an-at", "title", "a title holding '@', the byte before 'A'"},
         [](json_text &t, int k) { title(t, k, "\"A@\""); }},
        {{"title-with-a-bracket", "title", "a title holding '[', a byte between 'Z' and 'a'"},
         [](json_text &t, int k) { title(t, k, "\"A[\""); }},
        {{"title-with-a-space", "title", "a title holding a space"},
         [](json_text &t, int k) { title(t, k, "\"A b\""); }},
        {{"title-with-a-letter-past-ascii", "title", "a title holding \"\\u00e9\", a letter but not ASCII"},
         [](json_text &t, int k) { title(t, k, "\"A\\u00e9\""); }},
        {{"title-with-a-byte-escape", "title", "a title holding the byte E9 (\\udce9)"},
         [](json_text &t, int k) { title(t, k, "\"A\\udce9\""); }},
        {{"title-with-a-nul", "title", "a title holding a NUL"},
         [](json_text &t, int k) { title(t, k, "\"A\\u0000\""); }},
        // Sentences: a capital, up to 1022 more bytes, no LF, CR or NUL, an end mark only last.
        {{"sentence-without-a-capital", "sentence", "a sentence that starts with a small letter"},
         [](json_text &t, int k) { first_text(t, k, "\"a.\""); }},
        {{"sentence-empty", "sentence", "an empty sentence"},
         [](json_text &t, int k) { first_text(t, k, "\"\""); }},
        {{"sentence-starting-with-a-space", "sentence", "a sentence that starts with a space"},
         [](json_text &t, int k) { first_text(t, k, "\" A.\""); }},
        {{"sentence-with-a-capital-past-ascii", "sentence", "a sentence that starts with \"\\u00c9\""},
         [](json_text &t, int k) { first_text(t, k, "\"\\u00c9t\\u00e9.\""); }},
        {{"sentence-of-1024-bytes", "sentence", "a sentence of 1024 bytes"},
         [](json_text &t, int k) { first_text(t, k, "\"A" + std::string(1022, 'b') + ".\""); }},
        {{"sentence-of-1024-bytes-in-escapes", "sentence",
          "a sentence of 1023 characters and 1024 bytes, its last a two-byte letter"},
         [](json_text &t, int k) { first_text(t, k, "\"A" + std::string(1021, 'b') + "\\u00e9\""); }},
        {{"sentence-with-an-lf", "sentence", "a sentence holding a line feed"},
         [](json_text &t, int k) { first_text(t, k, "\"A\\nB.\""); }},
        {{"sentence-with-a-cr", "sentence", "a sentence holding a carriage return"},
         [](json_text &t, int k) { first_text(t, k, "\"A\\rB.\""); }},
        {{"sentence-ending-with-cr-lf", "sentence", "a sentence ending with a CR LF"},
         [](json_text &t, int k) { first_text(t, k, "\"A.\\r\\n\""); }},
        {{"sentence-with-a-nul", "sentence", "a sentence holding a NUL"},
         [](json_text &t, int k) { first_text(t, k, "\"A\\u0000B.\""); }},
        {{"sentence-going-on-after-its-end-mark", "sentence", "a sentence going on after its end mark"},
         [](json_text &t, int k) { first_text(t, k, "\"A. B\""); }},
        {{"sentence-with-two-end-marks", "sentence", "a sentence ending with two end marks"},
         [](json_text &t, int k) { first_text(t, k, "\"A?!\""); }},
        // Records: one text at least, one link at least.
        {{"no-text", "record", "a state without a text"},
         [](json_text &t, int k) { member(t.states[k], "texts") = "[]"; }},
        {{"no-link", "record", "a state without a link"},
         [](json_text &t, int k) { member(t.states[k], "links") = "[]"; }},
        // Links: a state 0 to 2047.
        {{"link-to-2048", "link", "a link to state 2048"},
         [](json_text &t, int k) { first_link(t, k, "2048"); }},
        {{"link-to-minus-1", "link", "a link to state -1"},
         [](json_text &t, int k) { first_link(t, k, "-1"); }},
        {{"link-wrapping-32-bits", "link", "a link to state 2^32 and the state's own number"},
         [](json_text &t, int k) { first_link(t, k, std::to_string(4294967296 + k)); }},
        // The states: 0 to 2047, in order, each once.
        {{"states-swapped", "order", "two states in each other's place"},
         [](json_text &t, int k) {
             // There must be a state after `first`: with 2048 states and k = 2047, states 2046 and
             // 2047 change places. The same bound in the next form keeps it from dropping the last
             // state, which is a form of its own.
             const int first = std::min(k, 2046);
             std::swap(t.states[first], t.states[first + 1]);
         }},
        {{"state-missing", "order", "a state left out, the next one in its place"},
         [](json_text &t, int k) { t.states.erase(t.states.begin() + std::min(k, 2046)); }},
        {{"state-twice", "order", "a state twice, 2049 states in all"},
         [](json_text &t, int k) { t.states.insert(t.states.begin() + k, t.states[k]); }},
        {{"state-2048", "order", "a state 2048 after the last"},
         [](json_text &t, int) {
             // A full copy of the last state, so that it has every member. Its link is set to a
             // state that exists, which leaves the number and the count as what is wrong.
             members added = t.states.back();
             member(added, "state") = "2048";
             member(added, "links") = "[0]";
             t.states.push_back(added);
         }},
        {{"state-numbered-otherwise", "order", "a state whose number is not its place"},
         [](json_text &t, int k) { member(t.states[k], "state") = k == 0 ? "1" : "0"; }},
        {{"last-state-missing", "end", "2047 states, the last left out"},
         [](json_text &t, int) { t.states.pop_back(); }},
        {{"no-states", "end", "no state at all"}, [](json_text &t, int) { t.states.clear(); }},
        // Members of the wrong type, missing or unknown.
        {{"link-null", "shape", "a link that is null"},
         [](json_text &t, int k) { first_link(t, k, "null"); }},
        {{"link-a-string", "shape", "a link that is a string"},
         [](json_text &t, int k) { first_link(t, k, "\"" + std::to_string(k) + "\""); }},
        {{"link-a-fraction", "shape", "a link that is 1.5"},
         [](json_text &t, int k) { first_link(t, k, "1.5"); }},
        {{"link-a-fraction-near-an-integer", "shape",
          "a link that is 5.0000000000000001, which a double reads as 5"},
         [](json_text &t, int k) { first_link(t, k, "5.0000000000000001"); }},
        {{"link-true", "shape", "a link that is true"},
         [](json_text &t, int k) { first_link(t, k, "true"); }},
        {{"state-a-string", "shape", "a state's number given as a string"},
         [](json_text &t, int k) { member(t.states[k], "state") = "\"" + std::to_string(k) + "\""; }},
        {{"title-a-number", "shape", "a title that is a number"},
         [](json_text &t, int k) { title(t, k, "5"); }},
        {{"texts-a-string", "shape", "texts that are a string, not an array"},
         [](json_text &t, int k) { member(t.states[k], "texts") = "\"A\""; }},
        {{"text-a-number", "shape", "a text that is a number"},
         [](json_text &t, int k) { first_text(t, k, "5"); }},
        {{"title-missing", "shape", "a state without the member \"title\""},
         [](json_text &t, int k) { erase_member(t.states[k], "title"); }},
        {{"links-missing", "shape", "a state without the member \"links\""},
         [](json_text &t, int k) { erase_member(t.states[k], "links"); }},
        {{"texts-missing", "shape", "a state without the member \"texts\""},
         [](json_text &t, int k) { erase_member(t.states[k], "texts"); }},
        {{"state-number-missing", "shape", "a state without the member \"state\""},
         [](json_text &t, int k) { erase_member(t.states[k], "state"); }},
        {{"member-unknown", "shape", "a state with a member \"colour\", which no state has"},
         [](json_text &t, int k) { t.states[k].emplace_back("colour", "\"red\""); }},
        {{"top-level-member-unknown", "shape", "a member \"colour\" beside \"states\""},
         [](json_text &t, int) { t.after = "\n],\"colour\":\"red\"}\n"; }},
        {{"top-level-an-array", "shape", "an array of the states, not an object"},
         [](json_text &t, int) {
             // Both ends change together so that the brackets still match and the text stays valid
             // JSON, only of another shape.
             t.before = "[\n";
             t.after = "\n]\n";
         }},
        {{"states-null", "shape", "the member \"states\" null"},
         [](json_text &t, int) {
             // Without states joined() writes nothing between `before` and `after`, so `before`
             // can hold the whole text.
             t.states.clear();
             t.before = "{\"states\":null}\n";
             t.after = "";
         }},
        // Strings that name no document's bytes.
        {{"escape-of-an-ascii-byte", "escape", "a sentence holding \\udc41, which no byte is written as"},
         [](json_text &t, int k) { first_text(t, k, "\"A\\udc41.\""); }},
        {{"escape-lone-high-surrogate", "escape", "a sentence holding a lone \\ud800"},
         [](json_text &t, int k) { first_text(t, k, "\"A\\ud800.\""); }},
        {{"escapes-spelling-utf-8", "escape",
          "a sentence holding \\udcc3\\udca9, the bytes of \"\\u00e9\", which are written as it"},
         [](json_text &t, int k) { first_text(t, k, "\"A\\udcc3\\udca9.\""); }},
        // Not JSON.
        {{"json-cut-short", "json", "JSON cut short in the middle"},
         [](json_text &t, int) { t.cut_in_half = true; }},
        {{"json-empty", "json", "no bytes at all"},
         [](json_text &t, int) {
             // The states must go as well as the framing, or joined() would still write them.
             t.states.clear();
             t.before = t.after = "";
         }},
        {{"json-trailing-comma", "json", "a comma after the last text"},
         [](json_text &t, int k) {
             // Edits the array's text directly, because array_of() never writes a comma after the
             // last value. The comma goes before the closing bracket: ["A."] becomes ["A.",].
             std::string &texts = member(t.states[k], "texts");
             texts.insert(texts.size() - 1, ",");
         }},
        {{"json-nan", "json", "a link that is NaN"}, [](json_text &t, int k) { first_link(t, k, "NaN"); }},
        {{"json-leading-zero", "json", "a link written with a leading zero"},
         [](json_text &t, int k) { first_link(t, k, "0" + std::to_string(k)); }},
        {{"json-member-twice", "json", "a state with the member \"title\" twice"},
         [](json_text &t, int k) { t.states[k].emplace_back("title", "\"B\""); }},
        {{"json-comment", "json", "a comment"},
         [](json_text &t, int) { t.before = "{\"states\":[ /* states */\n"; }},
        {{"json-single-quotes", "json", "a title in single quotes"},
         [](json_text &t, int k) { title(t, k, "'A'"); }},
        {{"json-raw-tab-in-a-string", "json", "a sentence holding a tab not escaped"},
         [](json_text &t, int k) { first_text(t, k, "\"A\tb.\""); }},
        {{"json-not-utf-8", "json", "a sentence holding the byte FF as it is, which UTF-8 text cannot hold"},
         [](json_text &t, int k) { first_text(t, k, "\"A\xff.\""); }},
        {{"json-encoded-surrogate", "json",
          "a sentence holding ED A0 80 as it is, a surrogate encoded in UTF-8"},
         [](json_text &t, int k) { first_text(t, k, "\"A\xed\xa0\x80.\""); }},
        {{"json-two-values", "json", "a second value after the first"},
         [](json_text &t, int) { t.after += "{}\n"; }},
        {{"json-states-twice", "json", "the member \"states\" twice"},
         [](json_text &t, int) { t.after = "\n],\"states\":[]}\n"; }},
        {{"json-unknown-escape", "json", "a sentence holding the escape \\x41, which JSON has not"},
         [](json_text &t, int k) { first_text(t, k, "\"A\\x41.\""); }},
        {{"json-form-feed-as-white-space", "json",
          "a form feed between tokens, which JSON does not take as white space"},
         [](json_text &t, int) { t.before = "{\"states\":[\f\n"; }},
        {{"json-in-utf-16", "json", "JSON in UTF-16, not UTF-8"},
         [](json_text &t, int) { t.in_utf16 = true; }},
    };
    return all;
}

// The JSON text of a string's characters each written as a \u escape where `escaped` says.
std::string with_escapes(const std::string &value, const std::function<bool(std::size_t, char)> &escaped)
{
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (!escaped(i, c)) {
            out += c;
            continue;
        }
        out += "\\u00";
        out += HEX[(static_cast<unsigned char>(c) >> 4) & 0xF];
        out += HEX[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

// A JSON string's characters past ASCII, which the canonical JSON writes as UTF-8, as \u escapes.
std::string escaped_past_ascii(const std::string &value)
{
    static const char HEX[] = "0123456789abcdef";
    // Writes one UTF-16 unit as four hex digits, the highest first. `unit` must be below 0x10000,
    // as higher bits would be lost.
    const auto escape = [&](std::string &out, std::uint32_t unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += HEX[(unit >> shift) & 0xF];
    };
    std::string out;
    for (std::size_t i = 0; i < value.size();) {
        const auto lead = static_cast<unsigned char>(value[i]);
        // ASCII goes through untouched, and with it any escapes the text already holds, so this
        // can run on the result of with_escapes().
        if (lead < 0x80) {
            out += value[i++];
            continue;
        }
        // The lead byte tells the length of the sequence; the text is taken to be well-formed
        // UTF-8.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        std::uint32_t point = lead & (0x7F >> length);
        // The second condition stops at the string's end if the sequence is cut short.
        for (std::size_t k = 1; k < length && i + k < value.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(value[i + k]) & 0x3F);
        // Past U+FFFF one escape is too small, and JSON uses a surrogate pair. U+1F600 less
        // 0x10000 is F600: its upper bits 3D give D83D and its lower ten bits 200 give DE00.
        if (point >= 0x10000) {
            escape(out, 0xD800 + ((point - 0x10000) >> 10));
            escape(out, 0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            escape(out, point);
        }
        i += length;
    }
    return out;
}

}  // namespace

// Built once from the table, in the same order, so that callers see the forms without the edits
// and an index means the same in both.
const std::vector<json_breach_form> &json_breach_forms()
{
    static const std::vector<json_breach_form> forms = [] {
        std::vector<json_breach_form> out;
        for (const breach &b : breaches())
            out.push_back(b.form);
        return out;
    }();
    return forms;
}

// `form` is checked, and at() throws std::out_of_range if it is too large. `state` is not: it must
// be the place of a state in `canonical`, because the edits index the list with it.
std::string breached_json(const std::string &canonical, std::size_t form, int state)
{
    json_text text = parsed(canonical);
    breaches().at(form).apply(text, state);
    return text.joined();
}

// The result must stand for the same value as `canonical`, so only what JSON leaves free may
// change: white space, the order of members and escapes. Layout 0 is the text itself, 1 the spaced
// and reversed one, and any other number the one with escapes.
std::string relaid_json(const std::string &canonical, unsigned layout)
{
    if (layout == 0)
        return canonical;
    json_text text = parsed(canonical);
    if (layout == 1) {
        // A member is a pair of name and value, so each value moves with its name: links, texts,
        // title, state.
        for (members &state : text.states)
            std::reverse(state.begin(), state.end());
        // Here the text ends right after the closing brace, with no line end, unlike the canonical
        // one.
        text.before = "{\n  \"states\" : [\n    ";
        text.separator = " ,\n    ";
        text.after = "\n  ]\n}";
        text.between_members = " , ";
        text.after_name = " : ";
        return text.joined();
    }
    for (members &state : text.states) {
        // A title's letters, each sentence's capital (the character after its opening quote) and
        // its characters past ASCII (a pair of surrogates past U+FFFF), and a member's name.
        std::string &t = member(state, "title");
        t = with_escapes(t, [&](std::size_t i, char) { return i > 0 && i + 1 < t.size(); });
        std::vector<std::string> texts = elements(member(state, "texts"));
        for (std::string &s : texts)
            s = escaped_past_ascii(with_escapes(s, [](std::size_t i, char) { return i == 1; }));
        member(state, "texts") = array_of(texts);
        // The name changes in place, as the binding is a reference. A JSON reader decodes it to
        // "links" again, but member() compares the raw text and would no longer find it, so a
        // lookup of the links belongs before this loop.
        for (auto &[name, value] : state)
            if (name == "links")
                name = "l\\u0069nks";
    }
    // Tabs and CR LF are JSON white space and may stand before, between and after the tokens, so
    // the value is unchanged. The escaped name decodes to "states".
    text.before = "\t{\"st\\u0061tes\"\r\n:[";
    text.separator = ",\r\n\r\n";
    text.after = "]\r\n}\t";
    return text.joined();
}
