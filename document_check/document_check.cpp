#include "document_check.h"

#include "byte_search.h"

#include <algorithm>
#include <cstring>

namespace {

bool is_letter(char c)
{
    // Setting bit 5 makes a capital small and moves no other byte into a-z.
    return static_cast<unsigned char>((c | 0x20) - 'a') < 26;
}

bool is_end_mark(char c)
{
    return c == '.' || c == '!' || c == '?';
}

// A title of 1 to 31 ASCII letters.
bool is_title(std::string_view text)
{
    if (text.empty() || text.size() > DOCUMENT_TITLE_LIMIT)
        return false;
    for (char c : text)
        if (!is_letter(c))
            return false;
    return true;
}

// A state number as the format writes it: decimal, no sign, no leading zero, 0 to 2047; or -1.
int state_number(std::string_view digits)
{
    if (digits.empty() || digits.size() > 4 || (digits.size() > 1 && digits[0] == '0'))
        return -1;
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    return number < DOCUMENT_STATE_COUNT ? number : -1;
}

// A line as it may be quoted in a report: at most 40 bytes, other bytes than printable ASCII escaped.
std::string shown(std::string_view line)
{
    static const char HEX[] = "0123456789abcdef";
    std::string out = "'";
    for (std::size_t i = 0; i < line.size() && i < 40; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        }
    }
    return out + (line.size() > 40 ? "...'" : "'");
}

// The rule that a line too long or holding a NUL breaks: its kind's, as its first byte tells.
const char *rule_of_line(char first)
{
    switch (first) {
    case ':':
        return document_rule::LABEL;
    case '$':
        return document_rule::TITLE;
    case '|':
        return document_rule::SENTENCE;
    case '>':
        return document_rule::LINK;
    default:
        return document_rule::LINE;
    }
}

const char CR_LINE_ENDS[] =
    "the lines end with CR alone; the format ends every line with LF, or every line with CR LF";
const std::string_view UTF8_BOM = "\xEF\xBB\xBF";

}  // namespace

void document_reader::kept_title::keep(std::string_view title)
{
    std::memcpy(letters.data(), title.data(), title.size());
    size = static_cast<std::uint8_t>(title.size());
}

document_reader::document_reader(listener &to_tell, bool hashes_input)
    : tell(to_tell), tells_texts_and_links(to_tell.hears_texts_and_links()), hashes(hashes_input)
{
}

void document_reader::report_at(std::uint64_t line, const char *rule, const std::string &what)
{
    ++problem_count;
    tell.problem(line, rule, what);
}

void document_reader::report(const char *rule, const std::string &what)
{
    report_at(counted.lines, rule, what);
}

void document_reader::read(const char *bytes, std::size_t size)
{
    if (hashes)
        digest.add(bytes, size);
    counted.bytes += size;
    const char *at = bytes;
    const char *const end = bytes + size;
    if (counted.lines == 0)
        read_first_line(at, end);
    // A NUL is rare: a piece without one spares each of its lines a search.
    const bool piece_has_nul =
        at < end && std::memchr(at, '\0', static_cast<std::size_t>(end - at)) != nullptr;
    // A line at a time: read where it lies when the piece holds all of it, else gathered into
    // line_bytes.
    while (at < end && !stopped) {
        const char *lf;
#ifdef __SSE2__
        if (line_length == 0 && *at == '|') {
            // A text line: its end and its first CR or end mark found in one pass over its bytes.
            const text_line_scan scan = scan_text_line(at, end);
            lf = scan.lf;
            first_mark = scan.first_mark;
        } else
#endif
        {
            lf = static_cast<const char *>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        }
        const auto size = static_cast<std::size_t>((lf != nullptr ? lf : end) - at);
        if (lf != nullptr && line_length == 0) {
            const bool crlf = size > 0 && at[size - 1] == '\r';
            const bool nul = piece_has_nul && std::memchr(at, '\0', size) != nullptr;
            line_ended(std::string_view(at, size - (crlf ? 1 : 0)), crlf, nul);
            first_mark = nullptr;
            at = lf + 1;
            continue;
        }
        first_mark = nullptr;
        add_to_line(at, size);
        if (lf == nullptr)
            return;
        end_line(line_length > 0 && line_length <= LINE_KEPT && line_bytes[line_length - 1] == '\r');
        at = lf + 1;
    }
}

// The first line a byte at a time: a CR that no LF follows there means a document whose lines end
// with CR alone, one line to this reader, and saying so beats a report on every rule that line
// breaks. (Past the first line a CR is a byte of its line, whose rule it breaks.)
void document_reader::read_first_line(const char *&at, const char *end)
{
    for (; at < end && counted.lines == 0 && !stopped; ++at) {
        const char c = *at;
        if (c == '\n') {
            after_cr = false;
            end_line(line_length > 0 && line_length <= LINE_KEPT && line_bytes[line_length - 1] == '\r');
            continue;
        }
        if (after_cr) {
            report_at(1, document_rule::LINE_END, CR_LINE_ENDS);
            stopped = true;
            return;
        }
        after_cr = c == '\r';
        add_to_line(at, 1);
    }
}

// Adds bytes to the line being read: its first LINE_KEPT are kept, and past them only the last,
// which tells a CR before the LF.
void document_reader::add_to_line(const char *bytes, std::size_t size)
{
    if (size == 0)
        return;
    if (std::memchr(bytes, '\0', size) != nullptr)
        line_has_nul = true;
    if (line_length < LINE_KEPT) {
        const std::size_t room = LINE_KEPT - static_cast<std::size_t>(line_length);
        std::memcpy(line_bytes + line_length, bytes, size < room ? size : room);
    }
    if (line_length + size > LINE_KEPT)
        line_bytes[LINE_KEPT] = bytes[size - 1];
    line_length += size;
}

void document_reader::end_line(bool crlf)
{
    if (line_length > LINE_KEPT)
        crlf = line_bytes[LINE_KEPT] == '\r';
    const std::uint64_t length = line_length - (crlf ? 1 : 0);
    const bool nul = line_has_nul;
    line_length = 0;
    line_has_nul = false;
    // Past LINE_KEPT bytes only the line's length and first byte are read.
    line_ended(
        std::string_view(line_bytes, static_cast<std::size_t>(std::min<std::uint64_t>(length, LINE_KEPT))),
        crlf, nul, length);
}

void document_reader::line_ended(std::string_view line, bool crlf, bool nul, std::uint64_t length)
{
    if (length == 0)
        length = line.size();
    ++counted.lines;
    if (counted.lines == 1)
        counted.crlf = crlf;
    else if (crlf != counted.crlf)
        report(document_rule::LINE_END,
               crlf ? "the line ends with CR LF, but the first line ends with LF alone"
                    : "the line ends with LF alone, but the first line ends with CR LF");
    if (length > LINE_KEPT - 1) {
        report(rule_of_line(line[0]), "the line is " + std::to_string(length) +
                                          " bytes long, longer than any line of the format (" +
                                          std::to_string(DOCUMENT_SENTENCE_LIMIT + 1) + ")");
        if (next == expecting::first_text)
            next = expecting::text_or_link;
        return;
    }
    if (nul) {
        report(rule_of_line(line[0]), "the line holds a NUL byte");
        if (next == expecting::first_text)
            next = expecting::text_or_link;
        return;
    }
    if (counted.lines == 1 && line.starts_with(UTF8_BOM)) {
        report(document_rule::BYTE_ORDER_MARK,
               "the document starts with a UTF-8 byte-order mark, which the format does not allow");
        line.remove_prefix(UTF8_BOM.size());
    }
    check_line(line);
}

void document_reader::check_line(std::string_view line)
{
    switch (line.empty() ? '\0' : line[0]) {
    case ':':
        label_line(line);
        break;
    case '$':
        title_line(line);
        break;
    case '|':
        text_line(line);
        break;
    case '>':
        link_line(line);
        break;
    default:
        report(document_rule::LINE,
               (line.empty() ? std::string("an empty line") : "the line " + shown(line)) +
                   " is no label, title, text or link line");
        break;
    }
}

// Reports the parts of the current record that are missing before a line of the given kind.
void document_reader::missing_parts_before(const char *kind)
{
    const std::string whose = "state " + std::to_string(state);
    switch (next) {
    case expecting::title:
        report(document_rule::RECORD, whose + " has no title line before this " + kind + " line");
        break;
    case expecting::first_text:
        report(document_rule::RECORD, whose + " has no text line before this " + kind + " line");
        break;
    case expecting::text_or_link:
        report(document_rule::RECORD, whose + " has no link line before this " + kind + " line");
        break;
    default:
        break;
    }
}

void document_reader::label_line(std::string_view line)
{
    if (state == DOCUMENT_STATE_COUNT - 1 && next == expecting::link_or_label) {
        report(document_rule::ORDER, "the document goes on after the record of state " +
                                         std::to_string(state) + ", the last one: " + shown(line) +
                                         " follows it");
        stopped = true;
        return;
    }
    const int expected = state + 1;
    const int number = line.starts_with(":st_") ? state_number(line.substr(4)) : -1;
    if (number < 0) {
        report(document_rule::LABEL, "the label line " + shown(line) + " names no state (':st_' and 0 to " +
                                         std::to_string(DOCUMENT_STATE_COUNT - 1) + ")");
        if (expected >= DOCUMENT_STATE_COUNT)
            return;
        // Read on as the next state's label, which it most likely was meant to be, so that the
        // record's own lines, and the next label, are not blamed for it.
        if (state >= 0)
            missing_parts_before("label");
        state = expected;
        ++counted.states;
        next = expecting::title;
        return;
    }
    if (state >= 0)
        missing_parts_before("label");
    if (number != expected) {
        if (expected >= DOCUMENT_STATE_COUNT)
            report(document_rule::ORDER,
                   "a label line for state " + std::to_string(number) + " after the last state");
        else
            report(document_rule::ORDER, "the label line of state " + std::to_string(number) +
                                             " stands where state " + std::to_string(expected) + "'s should");
    }
    state = number;
    ++counted.states;
    next = expecting::title;
}

void document_reader::title_line(std::string_view line)
{
    if (next != expecting::title) {
        report(document_rule::RECORD, state < 0 ? "a title line before the first label line"
                                                : "a second title line in state " + std::to_string(state));
        return;
    }
    next = expecting::first_text;
    const std::string_view title = line.substr(1);
    if (!is_title(title)) {
        report(document_rule::TITLE, "the title " + shown(title) + " of state " + std::to_string(state) +
                                         " is not 1 to 31 ASCII letters");
        return;
    }
    titles[static_cast<std::size_t>(state)].keep(title);
    judge_forward_links(static_cast<std::size_t>(state), title);
    tell.state(state, title);
}

void document_reader::text_line(std::string_view line)
{
    if (next != expecting::first_text && next != expecting::text_or_link) {
        if (state < 0)
            report(document_rule::RECORD, "a text line before the first label line");
        else if (next == expecting::title)
            report(document_rule::RECORD,
                   "state " + std::to_string(state) + " has no title line before this text line");
        else
            report(document_rule::RECORD,
                   "a text line after the link lines of state " + std::to_string(state));
    }
    if (next == expecting::first_text || next == expecting::title)
        next = expecting::text_or_link;
    const std::string_view sentence = line.substr(1);
    if (state >= 0 && tells_texts_and_links)
        tell.text(state, sentence);
    ++counted.text_lines;
    counted.text_bytes += sentence.size();
    if (sentence.size() > counted.longest_text)
        counted.longest_text = sentence.size();
    if (sentence.empty() || sentence[0] < 'A' || sentence[0] > 'Z') {
        report(document_rule::SENTENCE,
               "the text line " + shown(line) + " does not start with a capital A-Z");
        return;
    }
    // A valid sentence holds no CR and no end mark before its last byte: one search tells (made
    // with the search for the line's end where the line lies in the block), and only a line that
    // fails it is searched again for what to report.
    const bool marks_before_the_last_byte =
        first_mark != nullptr ? first_mark < sentence.data() + sentence.size() - 1
                              : holds_any_of(sentence.data(), sentence.size() - 1, '\r', '.', '!', '?');
    if (!marks_before_the_last_byte && sentence.back() != '\r') {
        if (sentence.size() == DOCUMENT_SENTENCE_LIMIT && !is_end_mark(sentence.back()))
            ++counted.texts_cut_at_limit;
        return;
    }
    if (const std::size_t cr = sentence.find('\r'); cr != std::string_view::npos) {
        report(document_rule::SENTENCE,
               "the sentence holds a CR at byte " + std::to_string(cr + 1) + " of the sentence");
        return;
    }
    // The first end mark before the last byte, if any: three memchr calls run faster than one loop
    // over the bytes, and on a valid line all three find nothing.
    std::size_t mark = sentence.size();
    for (char end_mark : {'.', '!', '?'}) {
        if (const void *found = std::memchr(sentence.data(), end_mark, sentence.size() - 1); found != nullptr)
            mark = std::min(mark, static_cast<std::size_t>(static_cast<const char *>(found) - sentence.data()));
    }
    if (mark + 1 < sentence.size()) {
        report(document_rule::SENTENCE, "the sentence goes on after the end mark '" +
                                            std::string(1, sentence[mark]) + "' at byte " +
                                            std::to_string(mark + 1) + " of the sentence");
        return;
    }
    if (sentence.size() == DOCUMENT_SENTENCE_LIMIT && !is_end_mark(sentence.back()))
        ++counted.texts_cut_at_limit;
}

void document_reader::link_line(std::string_view line)
{
    if (next != expecting::text_or_link && next != expecting::link_or_label) {
        if (state < 0)
            report(document_rule::RECORD, "a link line before the first label line");
        else
            missing_parts_before("link");
    }
    if (state >= 0)
        next = expecting::link_or_label;
    ++counted.links;
    // A valid line's title, letters up to a '>', is read and checked in one pass; any other line is
    // taken apart as it comes (no '>' stands among the letters passed).
    std::size_t second = 1;
    while (second < line.size() && is_letter(line[second]))
        ++second;
    const bool letters_then_gt = second < line.size() && line[second] == '>';
    if (!letters_then_gt)
        second = line.find('>', second);
    const std::string_view title =
        second == std::string_view::npos ? line.substr(1) : line.substr(1, second - 1);
    const std::string_view label =
        second == std::string_view::npos ? std::string_view() : line.substr(second + 1);
    const int target = label.starts_with("st_") ? state_number(label.substr(3)) : -1;
    if (target < 0) {
        report(document_rule::LINK, "the link line " + shown(line) +
                                        " names no state ('>TITLE>st_T', T from 0 to " +
                                        std::to_string(DOCUMENT_STATE_COUNT - 1) + ")");
        return;
    }
    if (letters_then_gt ? title.empty() || title.size() > DOCUMENT_TITLE_LIMIT : !is_title(title)) {
        report(document_rule::LINK,
               "the link line's title " + shown(title) + " is not 1 to 31 ASCII letters");
        return;
    }
    const auto index = static_cast<std::size_t>(target);
    ++in_degree[index];
    if (state >= 0 && tells_texts_and_links)
        tell.link(state, target);
    if (target <= state && titles[index].size != 0) {
        if (titles[index].view() != title)
            report(document_rule::LINK_TITLE, "the link names state " + std::to_string(target) + " '" +
                                                  std::string(title) + "', but its title is '" +
                                                  std::string(titles[index].view()) + "'");
        return;
    }
    claim_forward(index, title);
}

void document_reader::claim_forward(std::size_t target, std::string_view title)
{
    forward_links &links = (*forward)[target];
    for (std::size_t i = 0; i < links.title_count; ++i) {
        claimed_title &claim = links.titles[i];
        if (claim.title.view() == title) {
            if (claim.count < CLAIM_LINES_KEPT)
                claim.lines[static_cast<std::size_t>(claim.count)] = counted.lines;
            ++claim.count;
            return;
        }
    }
    if (links.title_count == CLAIMED_TITLES_KEPT) {
        ++links.other_titles;
        return;
    }
    claimed_title &claim = links.titles[links.title_count++];
    claim.title.keep(title);
    claim.lines[0] = counted.lines;
    claim.count = 1;
}

// Reports each link that named the state before its title line by another title, at its own line.
void document_reader::judge_forward_links(std::size_t target, std::string_view title)
{
    forward_links &links = (*forward)[target];
    const std::string title_line = std::to_string(counted.lines);
    for (std::size_t i = 0; i < links.title_count; ++i) {
        const claimed_title &claim = links.titles[i];
        if (claim.title.view() == title)
            continue;
        const std::uint64_t kept = claim.count < CLAIM_LINES_KEPT ? claim.count : CLAIM_LINES_KEPT;
        for (std::uint64_t j = 0; j < kept; ++j) {
            std::string what = "the link names state " + std::to_string(target) + " '" +
                               std::string(claim.title.view()) + "', but its title (line " + title_line +
                               ") is '" + std::string(title) + "'";
            if (j + 1 == kept && claim.count > kept)
                what += "; so do " + std::to_string(claim.count - kept) + " more links before line " + title_line;
            report_at(claim.lines[static_cast<std::size_t>(j)], document_rule::LINK_TITLE, what);
        }
    }
    if (links.other_titles > 0)
        report(document_rule::LINK_TITLE, std::to_string(links.other_titles) +
                                              " more links before this line name state " +
                                              std::to_string(target) + " by titles beyond the first " +
                                              std::to_string(CLAIMED_TITLES_KEPT) +
                                              " that were kept, so they were not checked one by one");
    links = forward_links{};
}

void document_reader::finish()
{
    if (finished)
        return;
    finished = true;
    if (stopped) {
        // Nothing more to say of what follows the point where the reader stopped.
    } else if (line_length > 0 && counted.lines == 0 && line_length <= LINE_KEPT &&
               line_bytes[line_length - 1] == '\r') {
        report_at(1, document_rule::LINE_END, CR_LINE_ENDS);
    } else if (line_length > 0) {
        // A cut label line is the next record's first.
        const bool label = line_bytes[0] == ':' || state < 0;
        const int inside = label && state + 1 < DOCUMENT_STATE_COUNT ? state + 1 : state;
        report_at(counted.lines + 1, document_rule::LINE_END,
                  "the document ends inside state " + std::to_string(inside) +
                      ", in the middle of a line (no line end)");
    } else if (counted.bytes == 0) {
        report_at(1, document_rule::EMPTY, "the document is empty");
    } else if (state < 0) {
        report(document_rule::END, "the document holds no record");
    } else if (next != expecting::link_or_label) {
        report(document_rule::END, "the document ends inside state " + std::to_string(state));
    } else if (state < DOCUMENT_STATE_COUNT - 1) {
        report(document_rule::END, "the document ends after state " + std::to_string(state) + "; states " +
                                       std::to_string(state + 1) + " to " +
                                       std::to_string(DOCUMENT_STATE_COUNT - 1) + " are missing");
    }
    for (std::size_t k = 0; k < DOCUMENT_STATE_COUNT; ++k) {
        if (in_degree[k] == 0)
            ++counted.states_never_linked;
        if (in_degree[k] > counted.largest_in_degree)
            counted.largest_in_degree = in_degree[k];
    }
    if (hashes)
        counted.sha256 = digest.hex_digest();
}

const char *known_document(std::string_view sha256_hex)
{
    if (sha256_hex == "fff3d48a77910dd30e3d68459be96899b90c57bdcd530ef24b72e550bcf38eda")
        return "Linux (glibc)";
    if (sha256_hex == "4afb275b9c7a9644867604053b55d07c03d80b63da20b424eda794ff9b6b97ab")
        return "Windows (MSVCRT)";
    return "";
}
