#include "suite/fuzz_document.h"

#include "document_check.h"
#include "suite/conformance_cases.h"
#include "suite/writer_inputs.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>

namespace {

constexpr int STATES = DOCUMENT_STATE_COUNT;

// Line counts that fixed capacities stop at, and their neighbours.
constexpr std::size_t CAPACITY_COUNTS[] = {63, 64, 65, 255, 256, 257, 4095, 4096, 4097, 65535, 65536, 65537};

struct record {
    std::string title = "A";
    std::vector<std::string> texts{"A"};
    std::vector<int> links;  // empty: a link to itself
};

// A record's lines without their line ends.
std::vector<std::string> lines_of(const std::vector<record> &records, int k)
{
    const record &r = records[static_cast<std::size_t>(k)];
    std::vector<std::string> lines = {":st_" + std::to_string(k), "$" + r.title};
    for (const std::string &text : r.texts)
        lines.push_back("|" + text);
    for (int target : r.links.empty() ? std::vector<int>{k} : r.links)
        lines.push_back(">" + records[static_cast<std::size_t>(target)].title + ">st_" +
                        std::to_string(target));
    return lines;
}

// Where the line (part, index) stands in its record's lines, given the record's text count.
std::size_t position_of(const fuzz_edit &e, const std::vector<std::string> &lines, std::size_t texts)
{
    const std::size_t links = lines.size() > 2 + texts ? lines.size() - 2 - texts : 0;
    const auto nth = [&](std::size_t count) {
        if (count == 0)
            return std::size_t{0};
        if (e.index >= fuzz_edit::INDEX_FROM_END)
            return count - 1 - (SIZE_MAX - e.index) % count;
        return e.index % count;
    };
    switch (e.part) {
    case fuzz_edit::line_part::label:
        return 0;
    case fuzz_edit::line_part::title:
        return 1;
    case fuzz_edit::line_part::text:
        return 2 + nth(texts);
    case fuzz_edit::line_part::link:
        return 2 + texts + nth(links);
    }
    return 0;
}

// What a hurried reader might take for the number of `state`, or not: form 0 to NUMBER_FORMS - 1.
std::string number_like(int state, std::size_t form)
{
    const std::string k = std::to_string(state);
    switch (form) {
    case 0:
        return "0" + k;
    case 1:
        return "+" + k;
    case 2:
        return " " + k;
    case 3:
        return k + " ";
    case 4:
        return std::to_string(static_cast<std::uint64_t>(state) + (std::uint64_t{1} << 32));
    case 5:
        return "18446744073709" + std::to_string(551616 + state);  // 2^64 + state, for states below 448384
    case 6:
        return k.size() > 1 ? k.substr(0, 1) + "_" + k.substr(1) : k + "_";
    case 7:
        return "\xD9\xA5";
    case 8:
        return "\xEF\xBC\x95";
    case 9:
        return k + std::string(1, '\0');
    case 10:
        return std::to_string(state + 1);
    case 11:
        return "-" + k;
    case 12:
        return "";
    case 13:
        return k + "\t";
    case 14:
        return "2048";
    case 15:
        return k + "a";  // what atoi and strtol stop before
    case 16:
        return k.substr(0, 1) + "x" + k.substr(1);
    case 17:
        return std::to_string(state + STATES);  // past 2047, within 12 bits
    case 18:
        return "-0";
    case 19:
        return std::string(1000 - k.size(), '9') + k;
    default:
        return std::to_string(static_cast<std::uint64_t>(state) + (std::uint64_t{1} << 31));
    }
}

// The ways to break a rule that the generator knows, in sections: each section's forms in turn.
constexpr std::size_t NUMBER_FORMS = 21;
const std::string TITLE_BREAKS[] = {
    "", std::string(32, 'a'), "A1", "A b", "A\xC3\xA9", "\xE2\x84\xAA", std::string("A\0b", 3)};
const std::string TEXT_BREAKS[] = {"a",
                                   " A",
                                   "\xC3\x89t\xC3\xA9",
                                   "",
                                   std::string("A\0b", 3),
                                   "A\rb",
                                   "A. B",
                                   std::string(1, 'A').append(1023, 'b'),
                                   "A\nb",
                                   "A!b",
                                   "@A",
                                   "[A",
                                   std::string(1, 'A').append(1022, 'b').append(1, '.')};
const char *const LINK_FORMS[] = {">B>st_", ">A>>st_", ">>st_", ">A", ">A>st_2048", ">A>ST_"};
const char *const INSERTED[] = {"", "|A", "#A", ":st_", "$A"};
const std::string APPENDED[] = {"\r", " ", std::string(1, '\0'), ">"};
const char *const PREFIXES[] = {"\xEF\xBB\xBF", "\n"};
const char *const SUFFIXES[] = {"x", "\n", ":st_2048\n$A\n|A\n>A>st_0\n", ":st_0\n$A\n|A\n>A>st_0\n"};
// The bytes just outside the ranges of letters, which a range check off by one or [A-z] lets in.
const char BESIDE_LETTERS[] = {'@', '[', '`', '{', '_', '^'};
using kind = fuzz_edit::kind;
const std::string LF = "\n";
using part = fuzz_edit::line_part;

// A title of 1 to 31 letters, 31 as likely as all others: a fixed buffer fills up at its end.
std::string drawn_title(const std::function<std::size_t(std::size_t)> &below)
{
    std::string title;
    for (std::size_t size = below(2) == 0 ? 31 : 1 + below(31); title.size() < size;)
        title.push_back(static_cast<char>((below(2) == 0 ? 'a' : 'A') + below(26)));
    return title;
}

// The title a lenient comparison takes for `title`, in form 0 to 3, at a drawn letter: another case
// (a case-blind comparison), cut short (one that compares up to the shorter's end), a letter more,
// another letter (one that compares the first few letters only).
std::string near_miss(std::string title, std::size_t form,
                      const std::function<std::size_t(std::size_t)> &below)
{
    const std::size_t at = below(title.size());
    switch (form) {
    case 0:
        title[at] = static_cast<char>(title[at] ^ 0x20);
        return title;
    case 1:
        return title.size() > 1 ? title.substr(0, 1 + below(title.size() - 1)) : title + "b";
    case 2:
        return title.size() < DOCUMENT_TITLE_LIMIT ? title + static_cast<char>('a' + below(26))
                                                   : title.substr(1);
    default:
        title[at] = static_cast<char>(title[at] == 'z' || title[at] == 'Z' ? title[at] - 1 : title[at] + 1);
        return title;
    }
}

// A draw from 0 to n - 1 of the generator's, for a way of breaking a rule that needs one.
using draw_below = std::function<std::size_t(std::size_t)>;

// A state whose number has 1 to 4 digits, each count as likely: a fault in how a number is read
// shows at some counts of digits, and by value half the states have four.
int drawn_state(const draw_below &below)
{
    static constexpr int FIRST[] = {0, 10, 100, 1000}, END[] = {10, 100, 1000, STATES};
    const std::size_t digits = below(4);
    return FIRST[digits] + static_cast<int>(below(static_cast<std::size_t>(END[digits] - FIRST[digits])));
}

// Each way of breaking a rule that the generator knows, in as many forms as it has: the edit of form
// `form`, on a state and an index already drawn. A new way is one more entry.
struct breaking_way {
    std::size_t forms;
    void (*make)(fuzz_edit &e, std::size_t form, const draw_below &below);
};

std::string with_state_if_open(const std::string &line, int state)
{
    return line + (line.ends_with("st_") ? std::to_string(state) : "");
}

constexpr breaking_way BREAKING_WAYS[] = {
    {NUMBER_FORMS,
     [](fuzz_edit &e, std::size_t form, const draw_below &) {
         e.what = kind::replace;
         e.part = part::label;
         e.bytes = ":st_" + number_like(e.state, form);
     }},
    {NUMBER_FORMS,
     [](fuzz_edit &e, std::size_t form, const draw_below &below) {
         e.what = kind::replace;
         e.part = part::link;
         e.bytes = ">A>st_" + number_like(drawn_state(below), form);
     }},
    {std::size(TITLE_BREAKS),
     [](fuzz_edit &e, std::size_t form, const draw_below &) {
         e.what = kind::title;
         e.bytes = TITLE_BREAKS[form];
     }},
    {std::size(TEXT_BREAKS),
     [](fuzz_edit &e, std::size_t form, const draw_below &) {
         e.what = kind::replace;
         e.part = part::text;
         e.bytes = "|" + TEXT_BREAKS[form];
     }},
    {std::size(LINK_FORMS),
     [](fuzz_edit &e, std::size_t form, const draw_below &) {
         e.what = kind::replace;
         e.part = part::link;
         e.bytes = with_state_if_open(LINK_FORMS[form], e.state);
     }},
    {4,  // each kind of line
     [](fuzz_edit &e, std::size_t form, const draw_below &) {
         e.what = kind::remove;
         e.part = static_cast<part>(form);
     }},
    {std::size(INSERTED),
     [](fuzz_edit &e, std::size_t form, const draw_below &below) {
         e.what = kind::insert;
         e.part = static_cast<part>(below(4));
         e.bytes = with_state_if_open(INSERTED[form], e.state);
     }},
    {std::size(APPENDED),
     [](fuzz_edit &e, std::size_t form, const draw_below &below) {
         e.what = kind::append;
         e.part = static_cast<part>(below(4));
         e.bytes = APPENDED[form];
     }},
    {std::size(PREFIXES),
     [](fuzz_edit &e, std::size_t form, const draw_below &) {
         e.what = kind::prefix;
         e.bytes = PREFIXES[form];
     }},
    {std::size(SUFFIXES),
     [](fuzz_edit &e, std::size_t form, const draw_below &) {
         e.what = kind::suffix;
         e.bytes = SUFFIXES[form];
     }},
    {1, [](fuzz_edit &e, std::size_t, const draw_below &) { e.what = kind::no_final_line_end; }},
    {1,
     [](fuzz_edit &e, std::size_t, const draw_below &) {
         e.what = kind::replace;
         e.part = part::label;
         e.bytes = ":ST_" + std::to_string(e.state);
     }},
    {3,  // a record twice, missing, or after the next one
     [](fuzz_edit &e, std::size_t form, const draw_below &) {
         e.what = form == 0 ? kind::repeat_record : form == 1 ? kind::drop_record : kind::swap_records;
         e.state = std::min(e.state, STATES - 2);
     }},
    {3,  // the document cut before its last record, before its first, or before a drawn line
     [](fuzz_edit &e, std::size_t form, const draw_below &below) {
         e.what = kind::cut;
         e.state = form == 0 ? STATES - 1 : form == 1 ? 0 : e.state;
         e.part = form == 2 ? static_cast<part>(below(4)) : part::label;
     }},
    {1,
     [](fuzz_edit &e, std::size_t, const draw_below &below) {
         e.what = kind::lone_lf;
         e.part = static_cast<part>(below(4));
     }},
    {1, [](fuzz_edit &e, std::size_t, const draw_below &) { e.what = kind::cr_line_ends; }},
    // Near misses, each at a drawn place in its field: what a lenient comparison or range lets by.
    // The misnamed link is the state's own, or one from an earlier state (a link to a later one,
    // whose title a reader that reads once meets only after the link), or from a later one.
    {12,
     [](fuzz_edit &e, std::size_t form, const draw_below &below) {
         e.what = kind::misnamed_link;
         e.bytes = drawn_title(below);
         e.lines = {near_miss(e.bytes, form % 4, below)};
         if (form / 4 == 1) {
             e.state = std::max(e.state, 1);
             e.targets = {static_cast<int>(below(static_cast<std::size_t>(e.state)))};
         } else if (form / 4 == 2) {
             e.state = std::min(e.state, STATES - 2);
             e.targets = {e.state + 1 +
                          static_cast<int>(below(static_cast<std::size_t>(STATES - 1 - e.state)))};
         }
     }},
    {std::size(BESIDE_LETTERS),
     [](fuzz_edit &e, std::size_t form, const draw_below &below) {
         e.what = kind::title;
         e.bytes = drawn_title(below);
         e.bytes[below(e.bytes.size())] = BESIDE_LETTERS[form];
     }},
    {3,  // an end mark at a drawn place before the last byte
     [](fuzz_edit &e, std::size_t form, const draw_below &below) {
         e.what = kind::replace;
         e.part = part::text;
         // "|A" and then b's, built in steps (GCC 12 misreads "A" + std::string(n, 'b') as an overlap).
         std::string text = "|A";
         text.append(2 + below(DOCUMENT_SENTENCE_LIMIT - 2), 'b');
         text[2 + below(text.size() - 3)] = ".!?"[form];
         e.bytes = text;
     }},
};
constexpr std::size_t BREAKING_FORMS = [] {
    std::size_t all = 0;
    for (const breaking_way &way : BREAKING_WAYS)
        all += way.forms;
    return all;
}();

// The words for each kind of edit in a report, in the order of fuzz_edit::kind.
const char *const KIND_NAMES[] = {"texts",         "every-texts",   "links",       "title",
                                  "crlf",          "replace",       "insert",      "remove",
                                  "append",        "prefix",        "suffix",      "no-final-line-end",
                                  "misnamed-link", "repeat-record", "drop-record", "swap-records",
                                  "cut",           "lone-lf",       "cr-line-ends"};
static_assert(std::size(KIND_NAMES) == static_cast<std::size_t>(kind::cr_line_ends) + 1,
              "a name for every kind of edit");

bool is_line_edit(fuzz_edit::kind what)
{
    return what == fuzz_edit::kind::replace || what == fuzz_edit::kind::insert ||
           what == fuzz_edit::kind::remove || what == fuzz_edit::kind::append;
}

}  // namespace

std::string fuzz_document::bytes() const
{
    std::vector<record> records(STATES);
    std::string line_end = "\n", before, after;
    bool final_line_end = true;
    for (const fuzz_edit &e : edits) {
        record &r = records[static_cast<std::size_t>(e.state) % STATES];
        switch (e.what) {
        case fuzz_edit::kind::texts:
            r.texts = e.lines;
            break;
        case fuzz_edit::kind::every_texts:
            for (record &each : records)
                each.texts = e.lines;
            break;
        case fuzz_edit::kind::links:
            r.links = e.targets;
            break;
        case fuzz_edit::kind::title:
        case fuzz_edit::kind::misnamed_link:
            r.title = e.bytes;
            break;
        case fuzz_edit::kind::crlf:
        case fuzz_edit::kind::lone_lf:
            line_end = "\r\n";
            break;
        case fuzz_edit::kind::cr_line_ends:
            line_end = "\r";
            break;
        case fuzz_edit::kind::prefix:
            before += e.bytes;
            break;
        case fuzz_edit::kind::suffix:
            after += e.bytes;
            break;
        case fuzz_edit::kind::no_final_line_end:
            final_line_end = false;
            break;
        default:
            break;
        }
    }
    std::vector<std::vector<std::string>> lines(STATES);
    for (int k = 0; k < STATES; ++k)
        lines[static_cast<std::size_t>(k)] = lines_of(records, k);
    for (const fuzz_edit &e : edits) {
        const auto k = static_cast<std::size_t>(e.state) % STATES;
        std::vector<std::string> &block = lines[k];
        // The last line of the record that holds the link, a link unless another edit made it
        // otherwise, becomes the link.
        if (e.what == fuzz_edit::kind::misnamed_link && !e.lines.empty()) {
            std::vector<std::string> &holder =
                lines[e.targets.empty() ? k : static_cast<std::size_t>(e.targets[0]) % STATES];
            if (!holder.empty())
                holder.back() = ">" + e.lines[0] + ">st_" + std::to_string(k);
        }
        if (!is_line_edit(e.what))
            continue;
        if (block.empty()) {
            if (e.what == fuzz_edit::kind::insert)
                block.push_back(e.bytes);
            continue;
        }
        const std::size_t at = std::min(position_of(e, block, records[k].texts.size()), block.size() - 1);
        if (e.what == fuzz_edit::kind::replace)
            block[at] = e.bytes;
        else if (e.what == fuzz_edit::kind::append)
            block[at] += e.bytes;
        else if (e.what == fuzz_edit::kind::insert)
            block.insert(block.begin() + static_cast<std::ptrdiff_t>(at) + 1, e.bytes);
        else
            block.erase(block.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // Then whole records move, and the lines that end otherwise and the cut are placed: by state
    // and line, on the records' lines as the edits above left them.
    std::vector<int> order(STATES);
    std::iota(order.begin(), order.end(), 0);
    std::set<std::pair<int, std::size_t>> lone_lfs;
    std::optional<std::pair<int, std::size_t>> cut_before;
    for (const fuzz_edit &e : edits) {
        const int k = e.state % STATES;
        const std::vector<std::string> &block = lines[static_cast<std::size_t>(k)];
        const std::size_t line =
            block.empty() ? 0
                          : std::min(position_of(e, block, records[static_cast<std::size_t>(k)].texts.size()),
                                     block.size() - 1);
        const auto at = std::find(order.begin(), order.end(), k);
        if (e.what == fuzz_edit::kind::repeat_record && at != order.end())
            order.insert(at + 1, k);
        else if (e.what == fuzz_edit::kind::drop_record && at != order.end())
            order.erase(at);
        else if (e.what == fuzz_edit::kind::swap_records && at != order.end()) {
            const auto next = std::find(order.begin(), order.end(), k + 1);
            if (next != order.end())
                std::iter_swap(at, next);
        } else if (e.what == fuzz_edit::kind::lone_lf)
            lone_lfs.insert({k, line});
        else if (e.what == fuzz_edit::kind::cut && !cut_before)
            cut_before = {k, line};
    }
    std::string out = before;
    std::size_t last_end = 0;
    for (const int k : order) {
        const std::vector<std::string> &block = lines[static_cast<std::size_t>(k)];
        for (std::size_t i = 0; i < block.size(); ++i) {
            if (cut_before == std::pair{k, i})
                return out;
            const std::string &end = lone_lfs.contains({k, i}) ? LF : line_end;
            out += block[i];
            out += end;
            last_end = end.size();
        }
    }
    if (!final_line_end)
        out.resize(out.size() - last_end);
    return out + after;
}

std::string fuzz_document::writer_input() const
{
    const std::string canonical = canonical_json(bytes());
    return breach == NO_BREACH ? relaid_json(canonical, layout) : breached_json(canonical, breach, breach_state);
}

std::string fuzz_document::description() const
{
    std::string text;
    if (breach != NO_BREACH)
        text += std::string("its JSON broken: ") + json_breach_forms().at(breach).name + " at state " +
                std::to_string(breach_state) + "\n";
    else if (layout != 0)
        text += "its JSON laid out in way " + std::to_string(layout) + "\n";
    for (const fuzz_edit &e : edits) {
        text += KIND_NAMES[static_cast<int>(e.what)];
        if (e.what != fuzz_edit::kind::crlf && e.what != fuzz_edit::kind::prefix &&
            e.what != fuzz_edit::kind::suffix && e.what != fuzz_edit::kind::no_final_line_end &&
            e.what != fuzz_edit::kind::every_texts && e.what != fuzz_edit::kind::cr_line_ends)
            text += " state " + std::to_string(e.state % STATES);
        if (e.what == fuzz_edit::kind::misnamed_link) {
            if (!e.targets.empty())
                text += ", named by state " + std::to_string(e.targets[0] % STATES);
        } else if (!e.lines.empty())
            text += ", " + std::to_string(e.lines.size()) + " lines";
        if (!e.targets.empty() && e.what != fuzz_edit::kind::misnamed_link)
            text += ", " + std::to_string(e.targets.size()) + " links";
        text += "\n";
    }
    return text;
}

std::size_t fuzz_generator::line_count()
{
    if (chance(80))
        return 1 + below(4);
    return CAPACITY_COUNTS[below(std::size(CAPACITY_COUNTS))];
}

// A sentence that a valid document may hold: a capital, then bytes of every kind but LF, CR and
// NUL, with an end mark only in the last place, 1 to 1023 bytes with the edges likely.
std::string fuzz_generator::sentence()
{
    static const char *const pieces[] = {" ",
                                         "the",
                                         "Whale",
                                         "a",
                                         "0",
                                         "42",
                                         ",",
                                         ";",
                                         ":",
                                         "$",
                                         "|",
                                         ">",
                                         ">st_5",
                                         "%s",
                                         "%n",
                                         "\\",
                                         "\"",
                                         "'",
                                         "\t",
                                         "\x01",
                                         "\x1F",
                                         "\x7F",
                                         "\x0B",
                                         "\x0C",
                                         "\x1C",
                                         "\xC2\x85",
                                         "\xE2\x80\xA8",
                                         "\xC3\xA9",
                                         "\xE2\x82\xAC",
                                         "\xF0\x9F\x98\x80",
                                         "\xF4\x8F\xBF\xBF",
                                         "\xEF\xBF\xBF",
                                         "\xC0\x80",
                                         "\xC1\xBF",
                                         "\xE0\x80\x80",
                                         "\xED\xA0\x80",
                                         "\xED\xBF\xBF",
                                         "\xF4\x90\x80\x80",
                                         "\xF5",
                                         "\xFF",
                                         "\x80",
                                         "\xBF",
                                         "\xE2\x82",
                                         "\xF0\x9F\x98",
                                         "  ",
                                         "\xE2\x84\xAA",
                                         "\xD9\xA5"};
    std::size_t size;
    switch (below(6)) {
    case 0:
        size = 1;
        break;
    case 1:
        size = 1019 + below(5);
        break;
    case 2:
        size = 1 + below(1023);
        break;
    default:
        size = 1 + below(80);
    }
    std::string text(1, static_cast<char>('A' + below(26)));
    while (text.size() < size)
        text += pieces[below(std::size(pieces))];
    text.resize(size);
    if (chance(50) && !text.empty()) {
        static const char marks[] = ".!?";
        if (text.size() == 1)
            text += marks[below(3)];
        else
            text.back() = marks[below(3)];
    }
    return text;
}

std::string fuzz_generator::title()
{
    const std::size_t size = chance(30) ? 31 : 1 + below(31);
    std::string text;
    for (std::size_t i = 0; i < size; ++i)
        text.push_back(static_cast<char>((chance(50) ? 'a' : 'A') + below(26)));
    return text;
}

fuzz_edit fuzz_generator::valid_edit()
{
    fuzz_edit e{};
    e.state = static_cast<int>(below(STATES));
    switch (below(chance(3) ? 5 : 4)) {
    case 0:
        e.what = fuzz_edit::kind::texts;
        for (std::size_t n = line_count(); n > 0; --n)
            e.lines.push_back(n > 8 && chance(90) ? std::string("B.") : sentence());
        break;
    case 1:
        e.what = fuzz_edit::kind::links;
        for (std::size_t n = line_count(); n > 0; --n)
            e.targets.push_back(static_cast<int>(chance(20) ? (chance(50) ? 0 : STATES - 1) : below(STATES)));
        break;
    case 2:
        e.what = fuzz_edit::kind::title;
        e.bytes = title();
        break;
    case 3:
        e.what = fuzz_edit::kind::crlf;
        break;
    default:
        // A large document: past the buffers of a few MiB that a reader might read into.
        e.what = fuzz_edit::kind::every_texts;
        for (int n = 0; n < 10; ++n) {
            std::string text(1, 'L');
            while (text.size() < 1023)
                text += " long line";
            text.resize(1000 + below(24));
            e.lines.push_back(text);
        }
    }
    return e;
}

fuzz_edit fuzz_generator::breaking_edit(std::size_t form, int state)
{
    fuzz_edit e{};
    e.state = state;
    // Near the first lines of its kind, or the last: past line 65536 in a record of 65537 lines.
    e.index = chance(50) ? below(4) : SIZE_MAX - below(4);
    std::size_t way = 0;
    while (form >= BREAKING_WAYS[way].forms) {
        form -= BREAKING_WAYS[way].forms;
        ++way;
    }
    BREAKING_WAYS[way].make(e, form, [this](std::size_t n) { return below(n); });
    return e;
}

fuzz_document fuzz_generator::next()
{
    // The first documents break the rules one way each, in turn, twice over (each time at other
    // places), so that every way is tried early even with a reader that takes a second a document;
    // then the ways are drawn at random.
    fuzz_document document;
    const bool sweeping = made < 2 * BREAKING_FORMS;
    for (std::size_t n = sweeping ? below(2) : 1 + below(4); n > 0; --n)
        document.edits.push_back(valid_edit());
    // The broken state: often one that a valid edit made large or odd, or the first or the last.
    const auto broken_state = [&] {
        if (!document.edits.empty() && chance(30))
            return document.edits[below(document.edits.size())].state;
        return chance(20) ? (chance(50) ? 0 : STATES - 1)
                          : drawn_state([this](std::size_t n) { return below(n); });
    };
    if (sweeping)
        document.edits.push_back(breaking_edit(made % BREAKING_FORMS, broken_state()));
    else if (chance(40))
        document.edits.push_back(breaking_edit(below(BREAKING_FORMS), broken_state()));
    ++made;
    return document;
}

fuzz_document fuzz_generator::next_for_writer()
{
    fuzz_document document;
    for (std::size_t n = below(5); n > 0; --n)
        document.edits.push_back(valid_edit());
    // The first inputs break the JSON each way in turn, twice over, every other input: those between
    // are valid, so that a writer wrong on valid input is met from the start too.
    const std::size_t forms = json_breach_forms().size();
    const bool sweeping = made < 4 * forms;
    if (sweeping ? made % 2 == 1 : chance(50)) {
        document.breach = sweeping ? made / 2 % forms : below(forms);
        document.breach_state = chance(20) ? (chance(50) ? 0 : STATES - 1)
                                           : drawn_state([this](std::size_t n) { return below(n); });
    } else {
        document.layout = static_cast<unsigned>(below(JSON_LAYOUTS));
    }
    ++made;
    return document;
}

fuzz_document shrink(fuzz_document document, const first_showing_function &first_showing, std::size_t tries)
{
    // The candidates that would be tried one by one, in order, handed on together; the tries they
    // cost are those up to the first that shows, as one by one, so the result is the same however
    // many are judged at once. Returns which one shows, now the document, or SIZE_MAX for none.
    const auto first_of = [&](std::vector<fuzz_document> candidates) {
        candidates.resize(std::min(candidates.size(), tries));
        const std::size_t shown = candidates.empty() ? SIZE_MAX : first_showing(candidates);
        if (shown >= candidates.size()) {
            tries -= candidates.size();
            return SIZE_MAX;
        }
        tries -= shown + 1;
        document = std::move(candidates[shown]);
        return shown;
    };
    // Fewer edits, each left out in turn, the last first, until none can be. Leaving one out keeps
    // the places of those before it, so the turn goes on from the one before.
    for (bool progress = true; progress && tries > 0;) {
        progress = false;
        for (std::size_t next = document.edits.size(); next > 0 && tries > 0;) {
            std::vector<fuzz_document> candidates;
            for (std::size_t i = next; i-- > 0;) {
                candidates.push_back(document);
                candidates.back().edits.erase(candidates.back().edits.begin() +
                                              static_cast<std::ptrdiff_t>(i));
            }
            const std::size_t shown = first_of(std::move(candidates));
            if (shown == SIZE_MAX)
                break;
            progress = true;
            next -= shown + 1;
        }
    }
    // Fewer lines in each edit that has many: keep half, either half, while it still shows.
    for (std::size_t i = 0; i < document.edits.size() && tries > 0; ++i) {
        for (;;) {
            const fuzz_edit &e = document.edits[i];
            if (std::max(e.lines.size(), e.targets.size()) < 2)
                break;
            std::vector<fuzz_document> candidates;
            for (int half = 0; half < 2; ++half) {
                candidates.push_back(document);
                fuzz_edit &smaller = candidates.back().edits[i];
                const auto keep = [&](auto &items) {
                    if (items.size() < 2)
                        return;
                    const std::size_t middle = items.size() / 2;
                    if (half == 0)
                        items.resize(middle);
                    else
                        items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(middle));
                };
                keep(smaller.lines);
                keep(smaller.targets);
            }
            if (first_of(std::move(candidates)) == SIZE_MAX)
                break;
        }
    }
    // Shorter sentences: each cut to its first byte and last byte, or to its first half.
    for (std::size_t i = 0; i < document.edits.size(); ++i) {
        for (std::size_t line = 0; line < document.edits[i].lines.size() && tries > 0; ++line) {
            for (;;) {
                const std::string text = document.edits[i].lines[line];
                if (text.size() < 3)
                    break;
                std::string ends(1, text.front());  // (built in steps: GCC 12 misreads a + b here)
                ends.push_back(text.back());
                std::vector<fuzz_document> candidates;
                for (const std::string &shorter : {ends, text.substr(0, text.size() / 2)}) {
                    candidates.push_back(document);
                    candidates.back().edits[i].lines[line] = shorter;
                }
                if (first_of(std::move(candidates)) == SIZE_MAX)
                    break;
            }
        }
    }
    return document;
}
