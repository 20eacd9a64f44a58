// The reference reader of the state-graph document: reads it as a stream of lines, checks every
// rule of the format, and gathers the figures that a correct reader must find in it.
//
// The format, one record per state, for the states 0 to 2047 in order and nothing else:
//   :st_K          the label line, K in decimal without leading zeros
//   $TITLE         the title line: 1 to 31 ASCII letters
//   |SENTENCE      one or more text lines: a capital A-Z, then up to 1022 bytes other than LF, CR
//                  and NUL; an end mark (. ! ?) can only be its last byte, and a line of 1023 bytes
//                  may lack one (the sentence was cut at the limit), as may one that met a line end
//   >TITLE>st_T    one or more link lines: T from 0 to 2047 and TITLE state T's title, which may
//                  come later in the document
// Every line ends with LF, or every line with CR LF (the Windows build), never a mix.
//
// Memory does not grow with the document: the reader keeps the 2048 titles, a few numbers per
// state, the first links to each state that come before its title, and at most one line's worth of
// bytes.
#pragma once

#include "sha256.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

inline constexpr int DOCUMENT_STATE_COUNT = 2048;
inline constexpr std::size_t DOCUMENT_TITLE_LIMIT = 31;       // letters of a title
inline constexpr std::size_t DOCUMENT_SENTENCE_LIMIT = 1023;  // bytes of a sentence

// The rules a document can break, by the short names that reports give them: stable, for scripts
// that read the reports. Each report names the line that breaks the rule; stategraph(5) says which
// line that is where it is not plain.
namespace document_rule {
inline constexpr char EMPTY[] = "empty";                      // no bytes at all: line 1
inline constexpr char BYTE_ORDER_MARK[] = "byte-order-mark";  // line 1
inline constexpr char LINE_END[] = "line-end";                // CR alone, a mix, none after the last line
inline constexpr char LINE[] = "line";                        // no label, title, text or link line
inline constexpr char LABEL[] = "label";                      // a label line that names no state
inline constexpr char ORDER[] = "order";                      // a record out of order, or after the last
inline constexpr char RECORD[] = "record";                    // a record's lines missing or out of place
inline constexpr char TITLE[] = "title";                      // a title that is not 1 to 31 ASCII letters
inline constexpr char SENTENCE[] = "sentence";                // a text line's sentence
inline constexpr char LINK[] = "link";                        // a link line that names no state, or no title
inline constexpr char LINK_TITLE[] = "link-title";            // a link that names a state by another title
inline constexpr char END[] = "end";                          // the document ends early: its last line
}  // namespace document_rule

struct document_figures {
    std::uint64_t bytes = 0;
    std::uint64_t lines = 0;
    std::uint64_t states = 0;  // records begun
    std::uint64_t text_lines = 0;
    std::uint64_t text_bytes = 0;  // of the sentences, without the "|"
    std::size_t longest_text = 0;
    std::uint64_t texts_cut_at_limit = 0;  // 1023 bytes and no end mark
    std::uint64_t links = 0;
    int states_never_linked = 0;  // once the document is read
    std::uint64_t largest_in_degree = 0;
    bool crlf = false;   // the line end that the first line set
    std::string sha256;  // of every byte read, once the document is read
};

class document_reader {
  public:
    // What the reader meets, as it meets it. The default does nothing.
    class listener {
      public:
        virtual ~listener() = default;
        // A broken rule: the line that breaks it (from 1), the rule's name (document_rule), what is
        // wrong.
        virtual void problem(std::uint64_t line, const char *rule, const std::string &what) = 0;
        virtual void state(int /*number*/, std::string_view /*title*/) {}
        virtual void text(int /*state*/, std::string_view /*sentence*/) {}
        virtual void link(int /*from*/, int /*to*/) {}
        // False where text and link do nothing: the reader then spares them its two calls a line.
        virtual bool hears_texts_and_links() const { return true; }
    };

    // A reader that hashes what it reads, or, with hashes false, leaves that to its caller, who
    // gives the digest with record_sha256 (stategraph-check hashes on another core).
    explicit document_reader(listener &to_tell, bool hashes = true);

    // Reads the next bytes of the document, in pieces of any size.
    void read(const char *bytes, std::size_t size);
    // Ends the document: reports what it lacks and completes the figures.
    void finish();

    const document_figures &figures() const { return counted; }
    void record_sha256(std::string hex) { counted.sha256 = std::move(hex); }
    std::uint64_t problems() const { return problem_count; }

  private:
    enum class expecting { label, title, first_text, text_or_link, link_or_label };

    void end_line(bool crlf);
    // A line read, without its line end: `length` bytes in all (0: the view's size), of which
    // the view holds at least the first.
    void line_ended(std::string_view line, bool crlf, bool nul, std::uint64_t length = 0);
    void read_first_line(const char *&at, const char *end);
    void add_to_line(const char *bytes, std::size_t size);
    void check_line(std::string_view line);
    void label_line(std::string_view line);
    void title_line(std::string_view line);
    void text_line(std::string_view line);
    void link_line(std::string_view line);
    void report(const char *rule, const std::string &what);
    void report_at(std::uint64_t line, const char *rule, const std::string &what);
    void missing_parts_before(const char *kind);

    listener &tell;
    bool tells_texts_and_links;
    document_figures counted;
    sha256 digest;
    bool hashes;
    std::uint64_t problem_count = 0;

    // The line being read: its first LINE_KEPT bytes, its full length and its last byte.
    static constexpr std::size_t LINE_KEPT = DOCUMENT_SENTENCE_LIMIT + 2;
    char line_bytes[LINE_KEPT + 1];
    std::uint64_t line_length = 0;
    bool line_has_nul = false;
    // In a text line read where it lies: its first CR or end mark (or its LF where it has none);
    // null for a line gathered into line_bytes.
    const char *first_mark = nullptr;

    expecting next = expecting::label;
    int state = -1;  // the record being read
    bool stopped = false;  // the rest is not read as the document (a record after the last, CR line ends)
    bool after_cr = false;
    // A title as kept: its letters and their count, 0 for none yet.
    struct kept_title {
        std::array<char, DOCUMENT_TITLE_LIMIT> letters;
        std::uint8_t size;
        std::string_view view() const { return {letters.data(), size}; }
        void keep(std::string_view title);
    };
    std::array<kept_title, DOCUMENT_STATE_COUNT> titles{};
    std::array<std::uint64_t, DOCUMENT_STATE_COUNT> in_degree{};

    // Links met before their target's title line, judged when it comes, each wrong one at its own
    // line. Bounded, since a document may hold any number of them: per state, the first few titles
    // they give, each with the first few lines that give it and a count of the rest.
    static constexpr std::size_t CLAIMED_TITLES_KEPT = 4;
    static constexpr std::size_t CLAIM_LINES_KEPT = 4;
    struct claimed_title {
        kept_title title;
        std::array<std::uint64_t, CLAIM_LINES_KEPT> lines;
        std::uint64_t count;
    };
    struct forward_links {
        std::array<claimed_title, CLAIMED_TITLES_KEPT> titles;
        std::size_t title_count;
        std::uint64_t other_titles;  // links whose title is none of those kept
    };
    std::unique_ptr<std::array<forward_links, DOCUMENT_STATE_COUNT>> forward =
        std::make_unique<std::array<forward_links, DOCUMENT_STATE_COUNT>>();
    void claim_forward(std::size_t target, std::string_view title);
    void judge_forward_links(std::size_t target, std::string_view title);
    void first_line_checks(std::string_view &line);

    bool finished = false;
};

// Which build of this version prints a document with this SHA-256 from the default corpus:
// "Linux (glibc)", "Windows (MSVCRT)", or "" for none.
const char *known_document(std::string_view sha256_hex);
