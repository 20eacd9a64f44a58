/*
 * Makes the documents of the conformance suite and gives the reference reader's verdict on a
 * document. Two tables hold the cases: the first edits a copy of the smallest document line by
 * line, mostly to break one rule, and the second fills in a model of records for documents too
 * large or too regular to edit by line. A case's index runs through the first table and then on
 * through the second, and listing and generating must agree on that order. Names and expected
 * verdicts can be had without making a document, since the bytes are made only when asked for. The
 * last functions run document_reader over a finished document and return its first problem, its
 * JSON or both.
 */
#include "suite/conformance_cases.h"

#include "document_check.h"
#include "document_json.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <utility>

namespace {

// The smallest valid document: state k is ":st_k", "$A", "|A", and a link to itself, ">A>st_k".
// Lines are kept without their line ends; state k's record starts at line RECORD_LINES * k.
constexpr std::size_t RECORD_LINES = 4;
// Offsets of a record's lines, in the order in which a record is written. They go straight into
// index arithmetic, so they must stay in step with the lines that smallest_document() makes and
// with RECORD_LINES.
enum : std::size_t { LABEL, TITLE, TEXT, LINK };

// A document open to edits by line. The state arithmetic counts four lines for each earlier
// record, so an insertion or erasure puts it out for what follows. After one line is inserted
// behind state 5's text, state 6's label stands at lines[25], while at(6, LABEL) still gives
// lines[24], now state 5's link. A case that makes several edits must allow for this shift or work
// from the back to the front.
struct document_lines {
    std::vector<std::string> lines;
    // bytes() writes this after the stored lines, so one assignment changes the line ends of the
    // whole document. A line end that differs from the rest has to be put inside a line's own
    // text.
    std::string line_end = "\n";
    // When false, bytes() leaves out the line end of the last stored line only.
    bool final_line_end = true;
    // This and `after` are written byte for byte, without line_end, so whatever goes in them must
    // bring its own line ends.
    std::string before;  // bytes before the first line
    std::string after;   // bytes after the last line end

    // The index is not checked: at(5, LINK) is lines[23]. The reference does not outlive an insert
    // or erase, which may move the strings.
    std::string &at(std::size_t state, std::size_t part) { return lines[RECORD_LINES * state + part]; }
    // Puts `more` behind a line of the state. `after_part` may go past LINK to reach behind lines
    // inserted earlier. The lines come by value, so they never point into the vector that is being
    // changed.
    void insert(std::size_t state, std::size_t after_part, std::vector<std::string> more)
    {
        // The + 1 moves from the named line to the place behind it: behind state 5's LINK is
        // lines[24], where state 6 starts. Behind the last record's LINK it is the end of the
        // vector, which insert accepts.
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(RECORD_LINES * state + after_part + 1),
                     more.begin(), more.end());
    }
    // Removes `count` lines from the named one on. LABEL with RECORD_LINES takes out a whole
    // record, and the next state then stands in its place.
    void erase(std::size_t state, std::size_t part, std::size_t count = 1)
    {
        const auto first = lines.begin() + static_cast<std::ptrdiff_t>(RECORD_LINES * state + part);
        lines.erase(first, first + static_cast<std::ptrdiff_t>(count));
    }
    // Returns copies, so a record taken out here can be put back after its lines have been erased.
    std::vector<std::string> record(std::size_t state) const
    {
        const auto first = lines.begin() + static_cast<std::ptrdiff_t>(RECORD_LINES * state);
        // The braces choose the constructor from two iterators, as an iterator does not convert to
        // a string. The result is the four lines from the label to the link, provided the record
        // still has its usual shape.
        return {first, first + RECORD_LINES};
    }
    // Joins the parts in file order: before, the lines with their ends, after. The edits to lines
    // are not checked here, which is what lets a case hold any malformed bytes, line ends inside a
    // line included.
    std::string bytes() const
    {
        // Room for a line end after every line, so at most one line end too much when
        // final_line_end is false.
        std::size_t size = before.size() + after.size();
        for (const std::string &line : lines)
            size += line.size() + line_end.size();
        std::string out;
        out.reserve(size);
        out += before;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            out += lines[i];
            // Each line but the last gets its end in any case; the last one gets it only if
            // final_line_end says so.
            if (i + 1 < lines.size() || final_line_end)
                out += line_end;
        }
        out += after;
        return out;
    }
};

// Made once and copied for each case that changes it.
document_lines smallest_document()
{
    static const document_lines smallest = [] {
        // The list below gives each record's lines in the order LABEL, TITLE, TEXT, LINK. "$A" and
        // "|A" are spelled out as std::string because all elements of the braced list must have
        // one type for the loop to deduce it.
        document_lines document;
        for (int k = 0; k < DOCUMENT_STATE_COUNT; ++k)
            for (const std::string &line : {":st_" + std::to_string(k), std::string("$A"), std::string("|A"),
                                            ">A>st_" + std::to_string(k)})
                document.lines.push_back(line);
        return document;
    }();
    return smallest;
}

// A whole record as raw bytes, for document_lines::after. Title and link agree, so the record is
// well formed in itself and only its place or number can be wrong: record_of(2048) is ":st_2048",
// "$A", "|A" and ">A>st_2048", each ended by LF. It suits only a document whose line_end is LF.
std::string record_of(int k, const std::string &title = "A")
{
    return ":st_" + std::to_string(k) + "\n$" + title + "\n|A\n>" + title + ">st_" + std::to_string(k) + "\n";
}

// One row of the first table. `valid` is the verdict expected of a reader, and the name starts
// with the same verdict, so a new row must set both alike.
struct description {
    const char *name;
    bool valid;
    const char *about;
    // Edits a fresh copy of the smallest document in place. An empty body leaves the base as it
    // is, which some valid rows use to name a property that the base already has.
    std::function<void(document_lines &)> change;
};

// A sentence of `size` bytes: a capital, then letters, then `last` in the last place.
std::string sentence(std::size_t size, const std::string &last = "b")
{
    // The filler takes what the capital and `last` leave over: sentence(1023, "\xE2\x80") is 1 +
    // 1020 + 2 bytes. `size` must be at least 1 + last.size(), since the unsigned subtraction
    // would otherwise wrap to a huge count. The '|' that starts the text line is not counted;
    // callers add it.
    return "A" + std::string(size - 1 - last.size(), 'b') + last;
}

// Titles `state` as `title`, and its own link names it `named` (the same title unless given).
void misname(document_lines &d, std::size_t state, const std::string &title, const std::string &named = "")
{
    // Only the state's own link follows the new title. That is enough in the smallest document,
    // where no other state links to it.
    d.at(state, TITLE) = "$" + title;
    // An empty `named` stands for `title`, so a titled state cannot be given a link without a
    // title through this function; the row for that case writes its link line directly.
    d.at(state, LINK) = ">" + (named.empty() ? title : named) + ">st_" + std::to_string(state);
}

// 31 letters, the longest valid title: 'A', then b to z, then ABCDE. Letter 16 is 'p', letter 17
// is 'q' and letter 31 is 'E', the places where the link-title cases change or cut it.
const std::string LONG_TITLE = "AbcdefghijklmnopqrstuvwxyzABCDE";

// (One-byte strings are assigned with assign(1, c): GCC 12 misreads a one-byte literal there as an
// overlapping copy.)
const std::vector<description> &descriptions()
{
    // Built on the first call and then shared. A row's place is its index for
    // conformance_document(), and smallest_conformance_case() takes the first row, so the
    // unchanged document must stay in front.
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
             // The copy has to come first. Erasing state 5 moves state 6 into its place, so
             // inserting behind the LINK of place 5 puts the copy behind state 6.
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
             // With two texts added, the record's offsets are label 0, title 1, texts 2 to 4 and
             // link 5. The link has moved from LINK to LINK + 2, and the new links go behind it
             // there; plain LINK would put them between the texts.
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
        // A reader that takes 2048 for a state past the last may call what follows out of order.
        {"invalid/label-2048-in-the-middle", false, "state 5's record is labelled 2048",
         [](document_lines &d) { d.at(5, LABEL) = ":st_2048"; }},
        // Numbers that a reader parsing with atoi, strtol or a fixed-width integer, or Python's
        // int(), which takes "1_0" and digits of other scripts, would take for a state's.
        {"invalid/label-wrapping-32-bits-to-5", false, "state 5 labelled 4294967301, which is 5 in 32 bits",
         [](document_lines &d) { d.at(5, LABEL) = ":st_4294967301"; }},
        {"invalid/label-wrapping-64-bits-to-5", false, "state 5 labelled 18446744073709551621, which is 5 in 64 bits",
         [](document_lines &d) { d.at(5, LABEL) = ":st_18446744073709551621"; }},
        {"invalid/label-of-1000-digits", false, "state 5 labelled with a number of 1000 digits",
         [](document_lines &d) { d.at(5, LABEL) = ":st_1" + std::string(999, '0'); }},
        {"invalid/label-with-an-underscore", false, "state 10 labelled \"1_0\", which Python's int() reads as 10",
         [](document_lines &d) { d.at(10, LABEL) = ":st_1_0"; }},
        {"invalid/label-with-an-arabic-indic-digit", false, "state 5 labelled with U+0665, a 5 that \\d and int() take",
         [](document_lines &d) { d.at(5, LABEL) = ":st_\xD9\xA5"; }},
        {"invalid/label-with-a-nul-after-the-number", false, "state 5's label line is \":st_5\" and a NUL",
         [](document_lines &d) { d.at(5, LABEL) = std::string(":st_5\0", 6); }},
        {"invalid/label-with-a-letter-after-the-number", false,
         "the label line \":st_5a\": atoi and strtol stop before the 'a'",
         [](document_lines &d) { d.at(5, LABEL) = ":st_5a"; }},
        {"invalid/label-with-a-tab-after-the-number", false, "the label line \":st_5\" and a tab",
         [](document_lines &d) { d.at(5, LABEL) = ":st_5\t"; }},

        // Titles.
        {"valid/title-of-31-letters", true, "state 7's title has 31 letters, the most allowed",
         [](document_lines &d) {
             // Title and link change together, here and in the title cases below. A link must name
             // its target by the target's title, so changing the title line alone would break a
             // second rule, and the case would no longer test the title's length or letters by
             // itself.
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
             // One letter more than LONG_TITLE, with the link naming the same 32 letters, so that
             // the length is the only thing wrong.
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
        {"invalid/title-with-the-kelvin-sign", false,
         "state 7's title is U+212A, which a case-blind [a-z] in Unicode takes for k",
         [](document_lines &d) {
             d.at(7, TITLE) = "$\xE2\x84\xAA";
             d.at(7, LINK) = ">\xE2\x84\xAA>st_7";
         }},
        {"invalid/title-with-a-cr", false, "state 7's title is \"A\", a CR and \"b\": past the first line a CR is a byte",
         [](document_lines &d) {
             d.at(7, TITLE) = "$A\rb";
             d.at(7, LINK) = ">A\rb>st_7";
         }},
        {"invalid/title-with-a-nul", false, "state 7's title is \"A\", a NUL and \"b\"",
         [](document_lines &d) {
             // The length is given because a string made from a bare literal would stop at the NUL
             // and leave "$A". It counts '$', 'A', the NUL and 'b'. The 'b' also ends the octal
             // escape; a digit from 0 to 7 there would become part of it.
             d.at(7, TITLE) = std::string("$A\0b", 4);
             // Nine bytes: '>', 'A', the NUL, 'b' and the five of ">st_7".
             d.at(7, LINK) = std::string(">A\0b>st_7", 9);
         }},
        // The bytes just beside the letters' ranges, which a check off by one or [A-z] lets in.
        {"invalid/title-with-an-at-sign", false, "state 7's title holds '@', the byte before 'A'",
         [](document_lines &d) { misname(d, 7, "Ab@c"); }},
        {"invalid/title-with-a-left-bracket", false, "state 7's title holds '[', the byte after 'Z'",
         [](document_lines &d) { misname(d, 7, "Ab[c"); }},
        {"invalid/title-with-an-underscore", false, "state 7's title holds '_', between 'Z' and 'a'",
         [](document_lines &d) { misname(d, 7, "Ab_c"); }},
        {"invalid/title-with-a-backtick", false, "state 7's title holds '`', the byte before 'a'",
         [](document_lines &d) { misname(d, 7, "Ab`c"); }},
        {"invalid/title-with-a-left-brace", false, "state 7's title holds '{', the byte after 'z'",
         [](document_lines &d) { misname(d, 7, "Ab{c"); }},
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
             // A hex escape takes in every hex digit that follows it, so the character after each
             // escaped run must not be one. The 'q' after \x9C and the spaces and commas here end
             // their escapes; a letter from a to f would be swallowed. The same care is needed in
             // the UTF-8 cases below.
             d.at(5, TEXT) = "|A caf\xC3\xA9, \xE2\x80\x9Cquoted\xE2\x80\x9D, \x80\xFF\xC3 alone.";
         }},
        {"valid/sentence-with-format-characters", true,
         "a sentence with '%s', '%n', ':', '$', '|', '>', quotes and a backslash",
         [](document_lines &d) { d.at(5, TEXT) = "|A %s%n%% : $ | > >st_1 \" \\ ends here?"; }},
        {"valid/sentence-with-control-bytes", true, "a sentence with the bytes 0x01, 0x1F, 0x7F and a tab",
         [](document_lines &d) { d.at(5, TEXT) = std::string("|A\x01\x1F\x7F\tb"); }},
        {"valid/sentence-with-bytes-splitlines-splits-at", true,
         "a sentence with VT, FF, FS, GS, RS, U+0085, U+2028 and U+2029: not line ends here",
         [](document_lines &d) { d.at(5, TEXT) = "|A\x0B b\x0C c\x1C d\x1D e\x1E f\xC2\x85 g\xE2\x80\xA8 h\xE2\x80\xA9 i."; }},
        {"valid/sentence-ending-in-white-space", true, "sentences that end in spaces and a tab, kept as they are",
         [](document_lines &d) {
             // The white space belongs to the sentence. A reader that trims its lines would still
             // accept this document but would give other texts.
             d.at(5, TEXT) = "|A b  ";
             d.insert(5, TEXT, {"|C\t", "|D \t "});
         }},
        // UTF-8: each kind of byte sequence that is not UTF-8 (RFC 3629), beside characters that are,
        // so that the canonical JSON tells a strict decoder from a lenient one.
        {"valid/utf8-characters-of-two-three-and-four-bytes", true,
         "U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+FFFF, U+10000 and U+10FFFF, the ends of each length",
         [](document_lines &d) {
             // Each value sits on an edge of its length. E0 A0 80, for one, carries the bits 0,
             // 0x20 and 0, which make 0x20 << 6 = U+0800, the first character that needs three
             // bytes. U+D7FF and U+E000 are the neighbours of the surrogates.
             d.at(5, TEXT) = "|A \xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF "
                             "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF caf\xC3\xA9 \xF0\x9F\x98\x80.";
         }},
        {"valid/utf8-overlong-forms", true, "overlong forms of NUL, '/' and U+FFFF (C0 80, C1 AF, E0 80 80, F0 8F BF BF)",
         [](document_lines &d) {
             // E0 9F BF and F0 8F BF BF carry U+07FF and U+FFFF, each the highest value that a
             // shorter form can hold. They lie one below E0 A0 80 and F0 90 80 80 of the case
             // above, so the two cases together pin down both sides of the edge.
             d.at(5, TEXT) = "|A \xC0\x80 \xC1\xAF \xE0\x80\x80 \xE0\x9F\xBF \xF0\x80\x80\x80 \xF0\x8F\xBF\xBF \xC3\xA9.";
         }},
        {"valid/utf8-encoded-surrogates", true, "surrogates encoded in UTF-8 (ED A0 80 to ED BF BF), alone and as a pair",
         [](document_lines &d) {
             // ED A0 BD and ED B8 80 are the halves D83D and DE00, which UTF-16 joins into
             // U+1F600. A decoder that lets surrogates through may give that character here, while
             // RFC 3629 allows neither half.
             d.at(5, TEXT) = "|A \xED\xA0\x80 \xED\xBF\xBF \xED\xA0\xBD\xED\xB8\x80 \xC3\xA9.";
         }},
        {"valid/utf8-past-u10ffff", true, "sequences past U+10FFFF (F4 90 80 80, F7 BF BF BF)",
         [](document_lines &d) { d.at(5, TEXT) = "|A \xF4\x90\x80\x80 \xF7\xBF\xBF\xBF \xF4\x8F\xBF\xBF."; }},
        {"valid/utf8-bytes-f5-to-ff", true, "the bytes F5 to FF, which never stand in UTF-8, also before continuations",
         [](document_lines &d) {
             // F8 is followed by four continuation bytes and FC by five, the five-byte and
             // six-byte forms that RFC 3629 rules out. A decoder that still knows them would take
             // each run as one unit.
             d.at(5, TEXT) = "|A \xF5 \xF6 \xF7 \xF8\x88\x80\x80\x80 \xF9 \xFA \xFB \xFC\x84\x80\x80\x80\x80 \xFD \xFE \xFF.";
         }},
        {"valid/utf8-truncated-sequences", true, "sequences cut short by a space, a letter or the end mark",
         [](document_lines &d) { d.at(5, TEXT) = "|A \xC3 \xE2\x82x \xF0\x9F\x98 \xE2\x82\xAC \xF0\x9F."; }},
        {"valid/utf8-lone-continuation-bytes", true, "continuation bytes with no lead (80, BF, 80 80) after a letter",
         [](document_lines &d) { d.at(5, TEXT) = "|A \x80 b\xBF \x80\x80 \xC3\xA9\xA9."; }},
        {"valid/utf8-four-byte-character-cut-at-the-limit", true,
         "a 1023-byte sentence that ends in the first three bytes of a four-byte character",
         [](document_lines &d) { d.at(5, TEXT) = "|" + sentence(1023, "\xF0\x9F\x98"); }},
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
        {"invalid/sentence-starting-with-an-at-sign", false, "the sentence \"@A\": '@' is the byte before 'A'",
         [](document_lines &d) { d.at(5, TEXT) = "|@A"; }},
        {"invalid/sentence-starting-with-a-left-bracket", false, "the sentence \"[A\": '[' is the byte after 'Z'",
         [](document_lines &d) { d.at(5, TEXT) = "|[A"; }},
        {"invalid/sentence-of-1024-bytes-with-cr-lf", false,
         "a sentence of 1024 bytes in a CR LF document, which a count of the CR would take for 1023",
         [](document_lines &d) {
             // The CR comes from line_end, not from the sentence, so the text line is '|', 1024
             // bytes, CR and LF. All other lines end alike, which leaves the length as the only
             // fault.
             d.line_end = "\r\n";
             d.at(5, TEXT) = "|" + sentence(1024);
         }},
        {"invalid/sentence-with-an-end-mark-before-its-last-byte", false,
         "a sentence of 1023 bytes whose byte 1022 is '.'",
         [](document_lines &d) { d.at(5, TEXT) = "|" + sentence(1022, ".") + "b"; }},
        {"invalid/sentence-going-on-after-an-end-mark-without-a-space", false, "the sentence \"A.b\"",
         [](document_lines &d) { d.at(5, TEXT) = "|A.b"; }},
        {"invalid/empty-sentence", false, "the text line \"|\" alone",
         [](document_lines &d) { d.at(5, TEXT).assign(1, '|'); }},
        {"invalid/sentence-with-a-nul", false, "a sentence holding a NUL byte",
         [](document_lines &d) { d.at(5, TEXT) = std::string("|A\0b", 4); }},
        {"invalid/sentence-with-a-cr", false, "a sentence holding a CR in an LF document",
         [](document_lines &d) { d.at(5, TEXT) = "|A\rb"; }},
        // A reader that counts lines in 16 bits names line 7 here.
        {"invalid/sentence-past-line-65536", false,
         "state 0 has 65542 text lines, and the one on line 65543 starts in lower case",
         [](document_lines &d) {
             d.insert(0, TEXT, std::vector<std::string>(65541, "|A"));
             d.lines[65543 - 1] = "|a";
         }},

        // Links.
        {"valid/link-to-its-own-state", true, "every state links to itself (as in the smallest document)",
         [](document_lines &) {}},
        {"valid/link-to-a-later-state", true, "state 3 links to state 9, whose title comes later in the file",
         [](document_lines &d) {
             // State 9 gets a title that no other state has. If it kept "A", state 3's link would
             // look right even to a reader that compared it with the wrong state's title.
             d.at(9, TITLE) = "$Later";
             d.at(9, LINK) = ">Later>st_9";
             d.at(3, LINK) = ">Later>st_9";
         }},
        {"valid/link-to-state-0-and-2047", true, "state 5 links to the first and the last state",
         [](document_lines &d) {
             // Both targets are titled "A" as every state is here, so the case turns on the
             // numbers at the two ends of the range.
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
        // Titles that a lenient comparison takes for state 7's, "AbcdefghijklmnopqrstuvwxyzABCDE":
        // case-blind, up to the shorter one's end, or on the first few letters.
        {"invalid/link-title-in-another-case-at-letter-1", false,
         "state 7's own link names it \"abcdefghijklmnopqrstuvwxyzABCDE\"",
         [](document_lines &d) { misname(d, 7, LONG_TITLE, "abcdefghijklmnopqrstuvwxyzABCDE"); }},
        {"invalid/link-title-in-another-case-at-letter-16", false,
         "state 7's own link names it with letter 16 in capitals",
         [](document_lines &d) { misname(d, 7, LONG_TITLE, "AbcdefghijklmnoPqrstuvwxyzABCDE"); }},
        {"invalid/link-title-in-another-case-at-letter-31", false,
         "state 7's own link names it with its last letter in lower case",
         [](document_lines &d) { misname(d, 7, LONG_TITLE, "AbcdefghijklmnopqrstuvwxyzABCDe"); }},
        {"invalid/link-title-with-another-letter-at-letter-17", false,
         "state 7's own link names it with 'r' for 'q', the 17th letter",
         [](document_lines &d) { misname(d, 7, LONG_TITLE, "AbcdefghijklmnoprrstuvwxyzABCDE"); }},
        {"invalid/link-title-with-another-letter-at-letter-31", false,
         "state 7's own link names it with 'F' for its last letter",
         [](document_lines &d) { misname(d, 7, LONG_TITLE, "AbcdefghijklmnopqrstuvwxyzABCDF"); }},
        {"invalid/link-title-cut-to-16-letters", false, "state 7's own link names it by its first 16 letters",
         [](document_lines &d) { misname(d, 7, LONG_TITLE, "Abcdefghijklmnop"); }},
        {"invalid/link-title-cut-to-30-letters", false, "state 7's own link names it by its first 30 letters",
         [](document_lines &d) { misname(d, 7, LONG_TITLE, "AbcdefghijklmnopqrstuvwxyzABCD"); }},
        {"invalid/link-title-with-a-letter-more", false,
         "state 7 is titled with 30 letters, and its own link names it with one more",
         [](document_lines &d) { misname(d, 7, "AbcdefghijklmnopqrstuvwxyzABCD", LONG_TITLE); }},
        {"invalid/link-title-in-another-case-to-a-later-state", false,
         "state 3 names state 9, a later one, by its title in another case",
         [](document_lines &d) {
             // Gives state 9 its new title and a correct link to itself, so that state 3's link in
             // lower case is the only thing wrong.
             misname(d, 9, "Later");
             d.at(3, LINK) = ">later>st_9";
         }},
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
        {"invalid/link-wrapping-32-bits-to-5", false, "a link to 4294967301, which is 5 in 32 bits",
         [](document_lines &d) { d.at(5, LINK) = ">A>st_4294967301"; }},
        {"invalid/link-wrapping-64-bits-to-5", false, "a link to 18446744073709551621, which is 5 in 64 bits",
         [](document_lines &d) { d.at(5, LINK) = ">A>st_18446744073709551621"; }},
        {"invalid/link-past-31-bits", false, "a link to 2147483653, which is negative in a signed 32-bit int",
         [](document_lines &d) { d.at(5, LINK) = ">A>st_2147483653"; }},
        {"invalid/link-to-a-negative-state", false, "the link line \">A>st_-1\"",
         [](document_lines &d) { d.at(5, LINK) = ">A>st_-1"; }},
        {"invalid/link-of-1000-digits", false, "a link to a number of 1000 digits",
         [](document_lines &d) { d.at(5, LINK) = ">A>st_1" + std::string(999, '0'); }},
        {"invalid/link-with-an-underscore", false, "a link to \"1_0\", which Python's int() reads as 10",
         [](document_lines &d) { d.at(10, LINK) = ">A>st_1_0"; }},
        {"invalid/link-with-a-fullwidth-digit", false, "a link to U+FF15, a fullwidth 5 that \\d and int() take",
         [](document_lines &d) { d.at(5, LINK) = ">A>st_\xEF\xBC\x95"; }},
        {"invalid/link-with-a-nul-after-the-number", false, "the link line \">A>st_5\" and a NUL",
         [](document_lines &d) { d.at(5, LINK) = std::string(">A>st_5\0", 8); }},
        {"invalid/link-with-a-letter-after-the-number", false,
         "the link line \">A>st_5a\": atoi and strtol stop before the 'a'",
         [](document_lines &d) { d.at(5, LINK) = ">A>st_5a"; }},
        {"invalid/link-with-a-space-after-the-number", false, "the link line \">A>st_5 \"",
         [](document_lines &d) { d.at(5, LINK) = ">A>st_5 "; }},

        // Line ends and the ends of the file.
        {"valid/cr-lf-line-ends", true, "every line ends with CR LF",
         [](document_lines &d) { d.line_end = "\r\n"; }},
        {"invalid/cr-lf-and-lf-mixed", false, "one CR LF line end in an LF document",
         [](document_lines &d) { d.at(5, TEXT) += "\r"; }},
        {"invalid/lf-among-cr-lf", false, "one LF line end in a CR LF document",
         [](document_lines &d) {
             // line_end holds for the whole document, so the odd LF has to sit inside a stored
             // line. The bytes come out as "|A\n|B\r\n": two text lines, the first without a CR.
             d.line_end = "\r\n";
             d.at(5, TEXT) = "|A\n|B";  // "|A" ends with LF alone
         }},
        {"invalid/cr-line-ends", false, "every line ends with CR alone",
         [](document_lines &d) { d.line_end.assign(1, '\r'); }},
        // One CR that no LF follows in the first line is enough to show CR line ends, whatever follows.
        {"invalid/cr-alone-once-in-the-first-line", false,
         "the first line ends with CR alone, every other line with LF",
         [](document_lines &d) {
             // Joins the first two lines into ":st_0\r$A", which bytes() then ends with LF. The
             // title line must go from its old place, or it would stand in the file twice. Every
             // later state now stands one line earlier than at() assumes, so nothing may be edited
             // by state after this.
             d.lines[0] += "\r" + d.lines[1];
             d.lines.erase(d.lines.begin() + 1);
         }},
        {"invalid/no-line-end-after-the-last-line", false, "the last line has no line end",
         [](document_lines &d) { d.final_line_end = false; }},
        {"invalid/byte-order-mark", false, "a UTF-8 byte-order mark before the first line",
         [](document_lines &d) { d.before = "\xEF\xBB\xBF"; }},
        {"invalid/empty-file", false, "no bytes at all",
         [](document_lines &d) {
             // With no lines left, bytes() has only `before` and `after` to write, and both are
             // empty.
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

// A document made record by record, for the cases that change many records at once. A record
// without links of its own links to itself.
struct record_model {
    // Letters only, without the '$'. Links to this state pick the title up when the document is
    // written, so it may be set before or after them.
    std::string title = "A";
    // Sentences without the '|' and the line end. One is there from the start, so a case that
    // wants an exact number of its own has to clear or replace the list.
    std::vector<std::string> texts{"A"};
    // Numbers of the target states, written in this order with repeats kept. Each must be from 0
    // to DOCUMENT_STATE_COUNT - 1, as bytes() uses it as an index without a check. As soon as one
    // is listed, the implied link to the state itself is no longer written.
    std::vector<int> links;
};

// Records are addressed by state however long they grow, so unlike document_lines no edit moves
// another state. Titles in links come from the target's record at writing time, so a link can
// never name a wrong title. That suits the rows of the second table, which are all valid.
struct document_model {
    // One default record for each state. The number must stay as it is, since bytes() goes through
    // DOCUMENT_STATE_COUNT records by index.
    std::vector<record_model> records = std::vector<record_model>(DOCUMENT_STATE_COUNT);
    std::string line_end = "\n";

    // Appended piece by piece into room made first: the largest case is 33 MB, made on every run.
    std::string bytes() const
    {
        // An upper bound is enough here: too small a sum would only cost a reallocation and a copy
        // of what is already written.
        std::size_t size = 0;
        for (const record_model &r : records) {
            // The label and title lines: the 16 covers ':', "st_", the digits and '$', at most 9
            // bytes for a four-digit state.
            size += 16 + r.title.size() + 2 * line_end.size();
            for (const std::string &text : r.texts)
                size += 1 + text.size() + line_end.size();
            // The + 1 covers the link to itself that a record without links gets. Each link is
            // taken at the longest title allowed, which saves looking up its target.
            size += (r.links.size() + 1) * (16 + DOCUMENT_TITLE_LIMIT + line_end.size());
        }
        std::string out;
        out.reserve(size);
        // Writes one line of any kind. The number is left out when negative, so state 0 still gets
        // its "0". The views let titles and sentences go into `out` without a temporary string for
        // each line.
        const auto line = [&](char kind, std::string_view first, std::string_view second = {},
                              int number = -1) {
            out.push_back(kind);
            out.append(first);
            out.append(second);
            if (number >= 0)
                out.append(std::to_string(number));
            out.append(line_end);
        };
        for (int k = 0; k < DOCUMENT_STATE_COUNT; ++k) {
            const record_model &r = records[static_cast<std::size_t>(k)];
            line(':', "st_", {}, k);
            line('$', r.title);
            for (const std::string &text : r.texts)
                line('|', text);
            // Without links of its own the record names itself, so a default record comes out like
            // one of the smallest document's: ":st_k", "$A", "|A", ">A>st_k".
            if (r.links.empty())
                line('>', r.title, ">st_", k);
            // The title is the target's, not this record's. It can be read before the target's own
            // lines are written, because the model is complete by then.
            for (int target : r.links)
                line('>', records[static_cast<std::size_t>(target)].title, ">st_", target);
        }
        return out;
    }
};

// The same columns as description, but `change` takes a document_model. The different argument is
// why there are two tables and why an index has to be split between them.
struct model_description {
    const char *name;
    bool valid;
    const char *about;
    std::function<void(document_model &)> change;
};

// Counts of lines that a reader's fixed capacity plausibly stops at, with their neighbours.
const std::vector<std::size_t> &capacity_counts()
{
    // The two capacity rows give the count at place i to state 10 + i, so these twelve fill states
    // 10 to 21. Their descriptions spell out both the states and the counts and have to follow any
    // change here.
    static const std::vector<std::size_t> counts = {63,   64,   65,   255,   256,   257,
                                                    4095, 4096, 4097, 65535, 65536, 65537};
    return counts;
}

// A title of its own for each state, so that a link's title tells its target.
void distinct_titles(document_model &d)
{
    // Writes k in base 26 behind the 'T', lowest digit first, with 'a' for 0. State 1 is "Tb",
    // state 26 is "Tab" and state 2047 is "Ttad" (19 + 0 * 26 + 3 * 676), so the titles stay far
    // below the limit.
    for (int k = 0; k < DOCUMENT_STATE_COUNT; ++k) {
        std::string title = "T";
        // The loop stops at the highest digit that is not 0, so no title ends in a padding 'a' and
        // no two states share one. State 0 runs it no times and is plain "T".
        for (int n = k; n > 0; n /= 26)
            title.push_back(static_cast<char>('a' + n % 26));
        d.records[static_cast<std::size_t>(k)].title = title;
    }
}

// The longest lines that each kind may have: a 31-letter title, the link line naming it with the
// largest number, sentences of 1023 bytes with and without an end mark.
void longest_lines(document_model &d)
{
    // The last state has both the longest title and a number of four digits. A link to it is 1 +
    // 31 + 4 + 4 = 40 bytes before the line end, the longest a valid link line gets.
    d.records[2047].title = "AbcdefghijklmnopqrstuvwxyzABCDE";
    // State 1000 is listed too, because giving a record any link drops the implied one to itself.
    d.records[1000].links = {2047, 1000};
    // All three are 1023 bytes: one without an end mark, one ending in '?', and one ending in two
    // bytes of a three-byte UTF-8 character.
    d.records[1000].texts = {sentence(1023), sentence(1023, "?"), sentence(1023, "\xE2\x80")};
}

// A short sentence of its own: the capital, the number, the end mark. (Built up in steps: GCC 12
// misreads "B" + std::to_string(n) as an overlapping copy.)
std::string numbered_sentence(char capital, std::size_t n, char end_mark)
{
    // The parentheses matter: in braces, the 1 and the capital would be taken as two characters.
    // The number that follows makes each sentence of a long record different, so a line lost,
    // doubled or moved shows in what is read. For 'B', 0 and '.' the result is "B0.".
    std::string text(1, capital);
    text += std::to_string(n);
    text.push_back(end_mark);
    return text;
}

// A realistic sentence of `size` bytes: words of letters, digits and UTF-8 characters. (Made in
// room made first, from words whose lengths are known: 32768 of them make the largest case.)
std::string prose(std::size_t size, std::uint32_t seed)
{
    // No word may hold '.', '!' or '?', since a sentence must not go on after an end mark. Commas,
    // semicolons and bytes from 0x80 up are allowed.
    static constexpr std::string_view words[] = {
        "the",   "whale", "sea", "caf\xC3\xA9", "\xE2\x80\x94",
        "ship,", "1851",  "and", "of",          "\xE2\x80\x9Cyes\xE2\x80\x9D",
        "Ahab;", "deck"};
    std::string text;
    // The loop can overshoot by one word and its space. The longest word has 9 bytes, so the text
    // stays within size + 9 and never reallocates.
    text.reserve(size + 16);
    text.push_back('T');
    while (text.size() < size) {
        // A linear congruential step in 32-bit unsigned arithmetic, which wraps by definition, so
        // a seed gives the same text on every platform and run.
        seed = seed * 1103515245u + 12345u;
        text.push_back(' ');
        // The choice comes from the upper half of the seed, because the low bits of such a
        // generator repeat after a short period.
        text.append(words[(seed >> 16) % (sizeof words / sizeof words[0])]);
    }
    // Cuts back to leave one byte for the end mark, so the result has exactly `size` bytes. `size`
    // must be at least 2 to keep the capital. The cut may fall inside a UTF-8 character, which is
    // still a valid sentence, as the cases with bytes that are not UTF-8 show.
    text.resize(size - 1);
    text.push_back('.');
    return text;
}

// The second table, built on the first call. Its first row has the index descriptions().size(), so
// a row added to either table renumbers the cases behind it.
const std::vector<model_description> &model_descriptions()
{
    static const std::vector<model_description> all = {
        // Capacity: what a reader with a fixed table, buffer or counter would cut.
        {"valid/records-of-63-to-65537-text-lines", true,
         "states 10 to 21 have 63, 64, 65, 255, 256, 257, 4095, 4096, 4097, 65535, 65536 and 65537 text "
         "lines",
         [](document_model &d) {
             for (std::size_t i = 0; i < capacity_counts().size(); ++i) {
                 auto &texts = d.records[10 + i].texts;
                 // The default sentence must go first, or state 10 would have 64 text lines and
                 // not 63.
                 texts.clear();
                 for (std::size_t n = 0; n < capacity_counts()[i]; ++n)
                     texts.push_back(numbered_sentence('B', n, '.'));
             }
         }},
        {"valid/records-of-63-to-65537-link-lines", true,
         "states 10 to 21 have 63, 64, 65, 255, 256, 257, 4095, 4096, 4097, 65535, 65536 and 65537 links, "
         "every "
         "state its own title",
         [](document_model &d) {
             // With a title for each state, a reader that resolves a link to the wrong target is
             // caught by the title as well as by the number.
             distinct_titles(d);
             // 7 shares no factor with 2048, so a record's links pass through all states before
             // one repeats. For i = 0 they run 0, 7, 14 up to 2044 and go on at 3. Adding i gives
             // each record a different start.
             for (std::size_t i = 0; i < capacity_counts().size(); ++i)
                 for (std::size_t n = 0; n < capacity_counts()[i]; ++n)
                     d.records[10 + i].links.push_back(static_cast<int>((n * 7 + i) % DOCUMENT_STATE_COUNT));
         }},
        {"valid/a-state-named-by-67584-links", true, "every record links to state 7 thirty-three times",
         [](document_model &d) {
             distinct_titles(d);
             // 2048 records with 33 links each make 67584, more than 16 bits can count: a counter
             // of that width, kept for each target, would end at 2048.
             for (record_model &r : d.records)
                 r.links.assign(33, 7);
         }},
        {"valid/every-state-named-by-64-links", true,
         "each record has 64 links, and each state is named by 64",
         [](document_model &d) {
             // The targets of one record lie 32 apart, and 64 * 32 is 2048, so they are all
             // different: state 5 links to 5, 37, 69 and so on up to 2021. Seen from a target, the
             // same steps backwards give the 64 records that name it.
             distinct_titles(d);
             for (int k = 0; k < DOCUMENT_STATE_COUNT; ++k)
                 for (int j = 0; j < 64; ++j)
                     d.records[static_cast<std::size_t>(k)].links.push_back((k + j * 32) %
                                                                            DOCUMENT_STATE_COUNT);
         }},
        {"valid/document-of-32-mib", true,
         "16 sentences of 1000 to 1023 bytes in every record, 33 MB in all: past any buffer of a few MiB",
         [](document_model &d) {
             // The seed runs on through all records, so each of the 2048 * 16 = 32768 sentences
             // starts from its own. It sets the length too: seed 1 gives 1001 bytes, seed 23 gives
             // 1023 and seed 24 gives 1000.
             std::uint32_t seed = 1;
             for (record_model &r : d.records) {
                 r.texts.clear();
                 for (int n = 0; n < 16; ++n, ++seed)
                     r.texts.push_back(prose(1000 + seed % 24, seed));
             }
         }},
        // Combinations: edges that a reader may take one at a time and fail together.
        {"valid/longest-lines", true,
         "a 31-letter title named by a link to st_2047, and sentences of 1023 bytes",
         [](document_model &d) { longest_lines(d); }},
        {"valid/longest-lines-with-cr-lf", true, "the longest lines of each kind, each ended by CR LF",
         [](document_model &d) {
             // Sets titles, texts and links only, so the line end chosen next applies to the same
             // content as in the case above.
             longest_lines(d);
             d.line_end = "\r\n";
         }},
        {"valid/link-from-the-first-state-to-the-last", true,
         "state 0 links to state 2047, whose title comes last in the file",
         [](document_model &d) {
             d.records[2047].title = "Last";
             // bytes() writes this as ">Last>st_2047" in the first record, so a reader can check
             // the title only after it has read the last one.
             d.records[0].links = {2047};
         }},
        {"valid/cr-lf-and-65537-texts-and-links-in-the-last-record", true,
         "CR LF line ends, and state 2047 has 65537 text lines and 65537 links",
         [](document_model &d) {
             d.line_end = "\r\n";
             distinct_titles(d);
             for (std::size_t n = 0; n < 65537; ++n) {
                 d.records[2047].texts.push_back(numbered_sentence('C', n, '!'));
                 // The targets run through all states 32 times and end at state 0, for n = 65536.
                 d.records[2047].links.push_back(static_cast<int>(n % DOCUMENT_STATE_COUNT));
             }
         }},
    };
    return all;
}

}  // namespace

// The first row of the first table together with its bytes. The row's change is not run, as it
// does nothing, so the document is the base itself.
conformance_case smallest_conformance_case()
{
    const description &smallest = descriptions().front();
    return {smallest.name, smallest.valid, smallest.about, smallest_document().bytes()};
}

// All cases in index order with empty documents, so that they can be listed or chosen by name
// without making any of the large ones.
std::vector<conformance_case> conformance_case_list()
{
    std::vector<conformance_case> cases;
    for (const description &c : descriptions())
        cases.push_back({c.name, c.valid, c.about, ""});
    // The second table must come second: conformance_document() subtracts the first one's size to
    // find a row here.
    for (const model_description &c : model_descriptions())
        cases.push_back({c.name, c.valid, c.about, ""});
    return cases;
}

// Makes the bytes of the case that conformance_case_list() has at `index`. Each call starts from a
// fresh base, so no case sees the edits of another and cases may be made in any order.
std::string conformance_document(std::size_t index)
{
    if (index < descriptions().size()) {
        document_lines document = smallest_document();
        descriptions()[index].change(document);
        return document.bytes();
    }
    document_model document;
    // An index equal to descriptions().size() becomes row 0 here. One past the last case makes
    // at() throw std::out_of_range.
    model_descriptions().at(index - descriptions().size()).change(document);
    return document.bytes();
}

// The list with every document filled in. All of them are in memory together, the 33 MB one
// included; a caller that needs one at a time can use the list and conformance_document().
std::vector<conformance_case> conformance_cases()
{
    std::vector<conformance_case> cases = conformance_case_list();
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i].document = conformance_document(i);
    return cases;
}

namespace {

// Keeps the first problem the reference reports.
struct first_problem : document_reader::listener {
    // A line of 0 means that nothing has been kept so far, which is also what a caller gets for a
    // document without a problem.
    reference_refusal first;
    void problem(std::uint64_t line, const char *rule, const std::string &what) override
    {
        // Once a report with a line from 1 up is stored, later ones are dropped, so problems that
        // follow from the first do not hide it.
        if (first.line == 0)
            first = {line, rule, what};
    }
};

}  // namespace

// Runs the reader once for both results. The reader reports to the writer, which builds `json` and
// is given `problems` as its own listener; the refusal returned is the first one to arrive there.
// Whatever `json` held before is dropped.
reference_refusal read_by_reference(const std::string &document, std::string &json)
{
    first_problem problems;
    json.clear();
    // Declared after `problems` and before the reader, so each object is destroyed before the one
    // it refers to.
    json_writer writer(json, problems);
    document_reader reader(writer, false);
    reader.read(document.data(), document.size());
    // The end of the input has to be announced, since a missing record or last line end can only
    // be known then. The writer is closed after that, and the result is taken last.
    reader.finish();
    writer.close();
    return problems.first;
}

// The verdict without any JSON: the listener hangs directly on the reader and overrides nothing
// but problem().
reference_refusal refusal_of(const std::string &document)
{
    first_problem problems;
    document_reader reader(problems, false);  // (no digest: nothing here asks for it)
    reader.read(document.data(), document.size());
    reader.finish();
    return problems.first;
}

// The JSON alone. Problems are thrown away, so the result does not tell whether the document was
// refused; read_by_reference() gives both.
std::string canonical_json(const std::string &document)
{
    // The writer needs a listener to be given, and this one does nothing with what it gets.
    struct ignoring : document_reader::listener {
        void problem(std::uint64_t, const char *, const std::string &) override {}
    } problems;
    std::string json;
    json_writer writer(json, problems);
    document_reader reader(writer, false);
    reader.read(document.data(), document.size());
    reader.finish();
    writer.close();
    return json;
}
