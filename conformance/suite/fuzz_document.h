// The documents of `stategraph-conformance fuzz`: the smallest valid document with a list of
// edits, each touching one record (or the file's ends), so that a document is made, mutated and
// shrunk as records and lines rather than as bytes. Generation takes all its chances from one
// seeded std::mt19937_64, whose output the C++ standard fixes, so a seed gives the same documents
// on every platform.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

struct fuzz_edit {
    enum class kind {
        texts,        // state's text lines become `lines`
        every_texts,  // every state's text lines become `lines`
        links,        // state's links go to `targets`
        title,        // state's title becomes `bytes`, and so does every link's to it
        crlf,         // every line ends with CR LF
        replace,      // the line (`part`, `index`) becomes `bytes`
        insert,       // `bytes` is a new line after the line (`part`, `index`)
        remove,       // the line (`part`, `index`) goes
        append,       // `bytes` is appended to the line (`part`, `index`)
        prefix,       // `bytes` before the first line
        suffix,       // `bytes` after the last line end
        no_final_line_end,
        misnamed_link,  // state's title becomes `bytes`, and the last link of `targets[0]` (or of
                        // the state itself) names it `lines[0]`
        repeat_record,  // state's record stands twice
        drop_record,    // state's record goes
        swap_records,   // state's record and the next one's change places
        cut,            // the document ends before the line (`part`, `index`) of state
        lone_lf,        // every line ends with CR LF but the line (`part`, `index`): LF alone
        cr_line_ends,   // every line ends with CR alone
    } what;
    int state = 0;
    enum class line_part { label, title, text, link } part = line_part::label;
    // Which text or link line, modulo their count; from INDEX_FROM_END on, counted from the last.
    std::size_t index = 0;
    static constexpr std::size_t INDEX_FROM_END = SIZE_MAX / 2;
    std::string bytes;
    std::vector<std::string> lines;
    std::vector<int> targets;
};

struct fuzz_document {
    std::vector<fuzz_edit> edits;
    // For a writer, which is given the document's canonical JSON: the way that JSON is broken (see
    // json_breach_forms) at `breach_state`, NO_BREACH for none; else the layout it is written in.
    static constexpr std::size_t NO_BREACH = SIZE_MAX;
    std::size_t breach = NO_BREACH;
    int breach_state = 0;
    unsigned layout = 0;

    std::string bytes() const;
    // The JSON a writer is given: the canonical JSON of bytes(), a valid document's, broken or laid
    // out as said above.
    std::string writer_input() const;
    // How many edits it holds, and a line that says what each is, for a report.
    std::string description() const;
};

class fuzz_generator {
  public:
    explicit fuzz_generator(std::uint64_t seed) : random(seed) {}
    // The next document: edits that keep it valid (many lines, long and odd sentences, titles,
    // links, CR LF), and often one more that breaks a rule, or seems to: each way of breaking one
    // in turn for the first documents (twice over), then at random.
    fuzz_document next();
    // The next input for a writer: a valid document (edits that keep it valid), its JSON often broken
    // in one of the ways no document's JSON is (each in turn, every other input, for the first
    // inputs, twice over; then at random), else laid out in a drawn way.
    fuzz_document next_for_writer();

  private:
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(random() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    std::size_t line_count();
    std::string sentence();
    std::string title();
    fuzz_edit valid_edit();
    fuzz_edit breaking_edit(std::size_t form, int state);

    std::mt19937_64 random;
    std::size_t made = 0;
};

// Which of `candidates` is the first that still shows what is being shrunk (SIZE_MAX for none):
// so that a caller may judge several at once, in their order.
using first_showing_function = std::function<std::size_t(const std::vector<fuzz_document> &candidates)>;

// Makes `document` as small as it goes while it still shows: fewer edits, then fewer lines in each,
// then shorter sentences, trying at most `tries` documents in all (counted as if one by one, up to
// the first that shows of each call).
fuzz_document shrink(fuzz_document document, const first_showing_function &first_showing, std::size_t tries);
