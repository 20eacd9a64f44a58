// The canonical parse of a document as JSON, for comparing readers and for scripts: one object, its
// states in order, one state a line, so that a diff points at a state.
//
//   {"states":[
//   {"state":0,"title":"oomings","texts":["I have to plant weeds ..."],"links":[621,1801,1089]},
//   ...
//   ]}
//
// A sentence may hold any byte but LF, CR and NUL and may end inside a UTF-8 sequence, so strings
// are written losslessly: valid UTF-8 as itself; '"', '\' and bytes below 0x20 escaped as JSON
// requires; and each byte that is not part of a valid UTF-8 sequence as the escape \udcXX (XX its
// value, 80 to ff), the lone surrogate that Python's "surrogateescape" reads back as that byte.
// Only a valid document has a canonical parse: on any other the output is not to be used.
#pragma once

#include "document_check.h"

#include <cstdio>
#include <string>
#include <string_view>

// The length of the valid UTF-8 sequence that starts at `at`, or 0 when none does (RFC 3629: no
// overlong forms, no surrogates, nothing past U+10FFFF).
std::size_t utf8_sequence(std::string_view bytes, std::size_t at);

// Appends `bytes` to `out` as a JSON string, quotes included, in the lossless form above.
void append_json_string(std::string &out, std::string_view bytes);

// Writes the document's JSON to `out` (or appends it to `into`) as the reader meets the document;
// problems go to `problems`.
class json_writer : public document_reader::listener {
  public:
    json_writer(std::FILE *out, document_reader::listener &problems);
    json_writer(std::string &into, document_reader::listener &problems);
    ~json_writer() override;
    json_writer(const json_writer &) = delete;
    json_writer &operator=(const json_writer &) = delete;
    void problem(std::uint64_t line, const char *rule, const std::string &what) override;
    void state(int number, std::string_view title) override;
    void text(int state, std::string_view sentence) override;
    void link(int from, int to) override;
    // Ends the JSON; call after the reader's finish.
    void close();

  private:
    void start();
    void end_state();
    void put(std::string_view text);
    // Where the JSON goes next: `into`, or `pending`, which goes out to `out` in large writes.
    std::string &sink() { return into != nullptr ? *into : pending; }
    void written();
    void flush();

    std::FILE *out = nullptr;
    std::string *into = nullptr;
    document_reader::listener &problems;
    enum class part { none, texts, links } open_part = part::none;
    bool first_in_part = true;
    bool started = false;  // the JSON's opening, held back until there is something to write
    // After the first problem nothing more is written, and the JSON is never closed: the output of
    // a refused document must not parse, lest a pipe into another tool show a plausible answer.
    bool refused = false;
    std::string pending;
};
