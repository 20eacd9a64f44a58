#include "conformance_cases.h"

#include "document_check.h"
#include "document_json.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

namespace {

// The smallest valid document: state k is ":st_k", "$A", "|A", and a link to itself, ">A>st_k".
// Lines are kept without their line ends; state k's record starts at line RECORD_LINES * k.
constexpr std::size_t RECORD_LINES = 4;
enum : std::size_t { LABEL, TITLE, TEXT, LINK };

struct document_lines {
    std::vector<std::string> lines;
    std::string line_end = "\n";
    bool final_line_end = true;
    std::string before;  // bytes before the first line
    std::string after;   // bytes after the last line end

    std::string &at(std::size_t state, std::size_t part) { return lines[RECORD_LINES * state + part]; }
    void insert(std::size_t state, std::size_t after_part, std::vector<std::string> more)
    {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(RECORD_LINES * state + after_part + 1),
                     more.begin(), more.end());
    }
    void erase(std::size_t state, std::size_t part, std::size_t count = 1)
    {
        const auto first = lines.begin() + static_cast<std::ptrdiff_t>(RECORD_LINES * state + part);
        lines.erase(first, first + static_cast<std::ptrdiff_t>(count));
    }
    std::vector<std::string> record(std::size_t state) const
    {
        const auto first = lines.begin() + static_cast<std::ptrdiff_t>(RECORD_LINES * state);
        return {first, first + RECORD_LINES};
    }
    std::string bytes() const
    {
        std::string out = before;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            out += lines[i];
            if (i + 1 < lines.size() || final_line_end)
                out += line_end;
        }
        return out + after;
    }
};

document_lines smallest_document()
{
    document_lines document;
    for (int k = 0; k < DOCUMENT_STATE_COUNT; ++k)
        for (const std::string &line :
             {":st_" + std::to_string(k), std::string("$A"), std::string("|A"), ">A>st_" + std::to_string(k)})
            document.lines.push_back(line);
    return document;
}

std::string record_of(int k, const std::string &title = "A")
{
    return ":st_" + std::to_string(k) + "\n$" + title + "\n|A\n>" + title + ">st_" + std::to_string(k) + "\n";
}

struct description {
    const char *name;
    bool valid;
    const char *about;
    std::function<void(document_lines &)> change;
};

// A sentence of `size` bytes: a capital, then letters, then `last` in the last place.
std::string sentence(std::size_t size, const std::string &last = "b")
{
    return "A" + std::string(size - 1 - last.size(), 'b') + last;
}

// (One-byte strings are assigned with assign(1, c): GCC 12 misreads a one-byte literal there as an
// overlapping copy.)
const std::vector<description> &descriptions()
{
    static const std::vector<description> all = {
        // The records, their order and count.
        {"valid/smallest-document", true,
         "the smallest valid document, the base of every case: titles \"A\", sentences \"A\", each state "
         "linking to itself",
         [](document_lines &) {}},
        {"invalid/2047-states", false, "the record of state 2047 is missing",
         [](document_lines &d) { d.erase(2047, LABEL, RECORD_LINES); }},
        {"invalid/2049-states", false, "a record of state 2048 follows state 2047",
         [](document_lines &d) { d.after = record_of(2048); }},
        {"invalid/record-after-the-last-one", false, "a second record of state 0 follows state 2047",
         [](document_lines &d) { d.after = record_of(0); }},
        {"invalid/state-repeated", false, "state 5's record stands twice",
         [](document_lines &d) { d.insert(5, LINK, d.record(5)); }},
        {"invalid/state-skipped", false, "state 5's record is missing",
         [](document_lines &d) { d.erase(5, LABEL, RECORD_LINES); }},
        {"invalid/states-swapped", false, "state 5's record comes after state 6's",
         [](document_lines &d) {
             const auto five = d.record(5);
             d.erase(5, LABEL, RECORD_LINES);
             d.insert(5, LINK, five);
         }},
        {"invalid/record-without-title", false, "state 5 has no title line",
         [](document_lines &d) { d.erase(5, TITLE); }},
        {"invalid/record-with-two-titles", false, "state 5 has two title lines",
         [](document_lines &d) { d.insert(5, TITLE, {"$A"}); }},
        {"invalid/record-without-text", false, "state 5 has no text line",
         [](document_lines &d) { d.erase(5, TEXT); }},
        {"invalid/record-without-link", false, "state 5 has no link line",
         [](document_lines &d) { d.erase(5, LINK); }},
        {"invalid/text-after-a-link", false, "a text line follows state 5's link line",
         [](document_lines &d) { d.insert(5, LINK, {"|A"}); }},
        {"invalid/title-after-the-text", false, "state 5's title line comes after its text line",
         [](document_lines &d) { std::swap(d.at(5, TITLE), d.at(5, TEXT)); }},
        {"invalid/empty-line-between-records", false, "an empty line between states 5 and 6",
         [](document_lines &d) { d.insert(5, LINK, {""}); }},
        {"invalid/unknown-kind-of-line", false, "a line starting with '#' in state 5",
         [](document_lines &d) { d.insert(5, TEXT, {"#A"}); }},
        {"valid/several-texts-and-links", true, "state 5 has three text lines and three link lines",
         [](document_lines &d) {
             d.insert(5, TEXT, {"|B.", "|C!"});
             d.insert(5, LINK + 2, {">A>st_5", ">A>st_6"});
         }},

        // Labels.
        {"invalid/label-with-a-leading-zero", false, "the label line \":st_05\"",
         [](document_lines &d) { d.at(5, LABEL) = ":st_05"; }},
        {"invalid/label-with-a-plus-sign", false, "the label line \":st_+5\"",
         [](document_lines &d) { d.at(5, LABEL) = ":st_+5"; }},
        {"invalid/label-of-minus-zero", false, "the label line \":st_-0\"",
         [](document_lines &d) { d.at(0, LABEL) = ":st_-0"; }},
        {"invalid/label-with-a-space-before-the-number", false, "the label line \":st_ 5\"",
         [](document_lines &d) { d.at(5, LABEL) = ":st_ 5"; }},
        {"invalid/label-with-a-space-after-the-number", false, "the label line \":st_5 \"",
         [](document_lines &d) { d.at(5, LABEL) = ":st_5 "; }},
        {"invalid/label-without-a-number", false, "the label line \":st_\"",
         [](document_lines &d) { d.at(5, LABEL) = ":st_"; }},
        {"invalid/label-in-capitals", false, "the label line \":ST_5\"",
         [](document_lines &d) { d.at(5, LABEL) = ":ST_5"; }},
        {"invalid/label-2048", false, "the last record is labelled 2048",
         [](document_lines &d) { d.at(2047, LABEL) = ":st_2048"; }},

        // Titles.
        {"valid/title-of-31-letters", true, "state 7's title has 31 letters, the most allowed",
         [](document_lines &d) {
             d.at(7, TITLE) = "$AbcdefghijklmnopqrstuvwxyzABCDE";
             d.at(7, LINK) = ">AbcdefghijklmnopqrstuvwxyzABCDE>st_7";
         }},
        {"valid/titles-repeat-across-states", true, "all 2048 titles are the same", [](document_lines &) {}},
        {"invalid/title-of-0-letters", false, "state 7's title line is \"$\" alone",
         [](document_lines &d) {
             d.at(7, TITLE).assign(1, '$');
             d.at(7, LINK) = ">>st_7";
         }},
        {"invalid/title-of-32-letters", false, "state 7's title has 32 letters",
         [](document_lines &d) {
             d.at(7, TITLE) = "$AbcdefghijklmnopqrstuvwxyzABCDEF";
             d.at(7, LINK) = ">AbcdefghijklmnopqrstuvwxyzABCDEF>st_7";
         }},
        {"invalid/title-with-a-digit", false, "state 7's title holds a digit",
         [](document_lines &d) {
             d.at(7, TITLE) = "$A1";
             d.at(7, LINK) = ">A1>st_7";
         }},
        {"invalid/title-with-a-space", false, "state 7's title holds a space",
         [](document_lines &d) {
             d.at(7, TITLE) = "$A b";
             d.at(7, LINK) = ">A b>st_7";
         }},
        {"invalid/title-with-a-non-ascii-letter", false,
         "state 7's title holds an e with an acute accent in UTF-8",
         [](document_lines &d) {
             d.at(7, TITLE) = "$A\xC3\xA9";
             d.at(7, LINK) = ">A\xC3\xA9>st_7";
         }},

        // Sentences.
        {"valid/sentence-of-1-byte", true, "a sentence of one capital",
         [](document_lines &d) { d.at(5, TEXT) = "|B"; }},
        {"valid/sentence-of-2-bytes-with-an-end-mark", true, "the sentence \"B?\"",
         [](document_lines &d) { d.at(5, TEXT) = "|B?"; }},
        {"valid/sentence-of-1022-bytes", true, "a sentence of 1022 bytes ending in '.'",
         [](document_lines &d) { d.at(5, TEXT) = "|" + sentence(1022, "."); }},
        {"valid/sentence-1023-bytes-no-end-mark", true,
         "a sentence cut at the limit, 1023 bytes, without an end mark",
         [](document_lines &d) { d.at(5, TEXT) = "|" + sentence(1023); }},
        {"valid/sentence-1023-bytes-with-an-end-mark", true, "a sentence of 1023 bytes ending in '!'",
         [](document_lines &d) { d.at(5, TEXT) = "|" + sentence(1023, "!"); }},
        {"valid/sentence-with-utf8-cut-at-the-limit", true,
         "a 1023-byte sentence that ends inside a UTF-8 sequence",
         [](document_lines &d) { d.at(5, TEXT) = "|" + sentence(1023, "\xE2\x80"); }},
        {"valid/sentence-with-bytes-from-0x80-up", true,
         "a sentence with UTF-8 characters and bytes that are not UTF-8",
         [](document_lines &d) {
             d.at(5, TEXT) = "|A caf\xC3\xA9, \xE2\x80\x9Cquoted\xE2\x80\x9D, \x80\xFF\xC3 alone.";
         }},
        {"valid/sentence-with-format-characters", true,
         "a sentence with '%s', '%n', ':', '$', '|', '>', quotes and a backslash",
         [](document_lines &d) { d.at(5, TEXT) = "|A %s%n%% : $ | > >st_1 \" \\ ends here?"; }},
        {"valid/sentence-with-control-bytes", true, "a sentence with the bytes 0x01, 0x1F, 0x7F and a tab",
         [](document_lines &d) { d.at(5, TEXT) = std::string("|A\x01\x1F\x7F\tb"); }},
        {"invalid/sentence-of-1024-bytes", false, "a sentence of 1024 bytes",
         [](document_lines &d) { d.at(5, TEXT) = "|" + sentence(1024); }},
        {"invalid/sentence-with-an-end-mark-in-the-middle", false,
         "the sentence goes on after its end mark: \"A. B\"",
         [](document_lines &d) { d.at(5, TEXT) = "|A. B"; }},
        {"invalid/sentence-starting-in-lower-case", false, "the sentence \"a\"",
         [](document_lines &d) { d.at(5, TEXT) = "|a"; }},
        {"invalid/sentence-starting-with-a-space", false, "the sentence \" A\"",
         [](document_lines &d) { d.at(5, TEXT) = "| A"; }},
        {"invalid/sentence-starting-with-a-non-ascii-capital", false,
         "a sentence starting with a capital E with an acute accent in UTF-8",
         [](document_lines &d) { d.at(5, TEXT) = "|\xC3\x89t\xC3\xA9"; }},
        {"invalid/empty-sentence", false, "the text line \"|\" alone",
         [](document_lines &d) { d.at(5, TEXT).assign(1, '|'); }},
        {"invalid/sentence-with-a-nul", false, "a sentence holding a NUL byte",
         [](document_lines &d) { d.at(5, TEXT) = std::string("|A\0b", 4); }},
        {"invalid/sentence-with-a-cr", false, "a sentence holding a CR in an LF document",
         [](document_lines &d) { d.at(5, TEXT) = "|A\rb"; }},

        // Links.
        {"valid/link-to-its-own-state", true, "every state links to itself (as in the smallest document)",
         [](document_lines &) {}},
        {"valid/link-to-a-later-state", true, "state 3 links to state 9, whose title comes later in the file",
         [](document_lines &d) {
             d.at(9, TITLE) = "$Later";
             d.at(9, LINK) = ">Later>st_9";
             d.at(3, LINK) = ">Later>st_9";
         }},
        {"valid/link-to-state-0-and-2047", true, "state 5 links to the first and the last state",
         [](document_lines &d) {
             d.at(5, LINK) = ">A>st_0";
             d.insert(5, LINK, {">A>st_2047"});
         }},
        {"valid/two-links-to-one-state", true, "state 5 links to itself twice",
         [](document_lines &d) { d.insert(5, LINK, {">A>st_5"}); }},
        {"invalid/link-to-a-later-state-by-another-title", false,
         "state 3 names state 9, a later one, by a title not its own",
         [](document_lines &d) { d.at(3, LINK) = ">B>st_9"; }},
        {"invalid/link-to-an-earlier-state-by-another-title", false,
         "state 9 names state 3 by a title not its own",
         [](document_lines &d) { d.at(9, LINK) = ">B>st_3"; }},
        {"invalid/link-with-an-extra-gt", false, "the link line \">A>>st_5\"",
         [](document_lines &d) { d.at(5, LINK) = ">A>>st_5"; }},
        {"invalid/link-ending-in-gt", false, "the link line \">A>st_5>\"",
         [](document_lines &d) { d.at(5, LINK) = ">A>st_5>"; }},
        {"invalid/link-without-a-title", false, "the link line \">>st_5\"",
         [](document_lines &d) { d.at(5, LINK) = ">>st_5"; }},
        {"invalid/link-without-a-label", false, "the link line \">A\"",
         [](document_lines &d) { d.at(5, LINK) = ">A"; }},
        {"invalid/link-with-a-leading-zero", false, "the link line \">A>st_05\"",
         [](document_lines &d) { d.at(5, LINK) = ">A>st_05"; }},
        {"invalid/link-to-state-2048", false, "a link to state 2048, which does not exist",
         [](document_lines &d) { d.at(5, LINK) = ">A>st_2048"; }},
        {"invalid/link-with-a-space-after-the-number", false, "the link line \">A>st_5 \"",
         [](document_lines &d) { d.at(5, LINK) = ">A>st_5 "; }},

        // Line ends and the ends of the file.
        {"valid/cr-lf-line-ends", true, "every line ends with CR LF",
         [](document_lines &d) { d.line_end = "\r\n"; }},
        {"invalid/cr-lf-and-lf-mixed", false, "one CR LF line end in an LF document",
         [](document_lines &d) { d.at(5, TEXT) += "\r"; }},
        {"invalid/lf-among-cr-lf", false, "one LF line end in a CR LF document",
         [](document_lines &d) {
             d.line_end = "\r\n";
             d.at(5, TEXT) = "|A\n|B";  // "|A" ends with LF alone
         }},
        {"invalid/cr-line-ends", false, "every line ends with CR alone",
         [](document_lines &d) { d.line_end.assign(1, '\r'); }},
        {"invalid/no-line-end-after-the-last-line", false, "the last line has no line end",
         [](document_lines &d) { d.final_line_end = false; }},
        {"invalid/byte-order-mark", false, "a UTF-8 byte-order mark before the first line",
         [](document_lines &d) { d.before = "\xEF\xBB\xBF"; }},
        {"invalid/empty-file", false, "no bytes at all",
         [](document_lines &d) {
             d.lines.clear();
             d.final_line_end = false;
         }},
        {"invalid/trailing-bytes-after-state-2047", false, "a byte 'x' after the last line end",
         [](document_lines &d) { d.after.assign(1, 'x'); }},
        {"invalid/trailing-empty-line", false, "an empty line after the last record",
         [](document_lines &d) { d.after.assign(1, '\n'); }},
    };
    return all;
}

}  // namespace

std::vector<conformance_case> conformance_cases()
{
    std::vector<conformance_case> cases;
    for (const description &c : descriptions()) {
        document_lines document = smallest_document();
        c.change(document);
        cases.push_back({c.name, c.valid, c.about, document.bytes()});
    }
    return cases;
}

std::string canonical_json(const std::string &document)
{
    struct ignoring : document_reader::listener {
        void problem(std::uint64_t, const std::string &) override {}
    } problems;
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&text, &size);
    json_writer writer(out, problems);
    document_reader reader(writer);
    reader.read(document.data(), document.size());
    reader.finish();
    writer.close();
    std::fclose(out);
    std::string json(text, size);
    std::free(text);
    return json;
}
