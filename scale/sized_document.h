// A valid state-graph document of a requested size, for timing readers on: 2048 states, whose
// records grow with the size (a large document holds records of thousands of lines), its text cut
// from the compiled chain, its choices drawn from its own random source.
//
// The size promise: the document holds at least `size` bytes and fewer than size + 1026. Each
// record before the last is planned within what is left once every later record has room for its
// smallest form; the last record's text lines go on until the document reaches `size`, so it
// passes it by less than one text line (at most 1023 bytes, its '|' and its line end).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

struct sized_document_settings {
    std::uint64_t size = 0;
    std::uint64_t seed = 1;
    bool crlf = false;
    // A record of at least this many links has the draws of its texts started by jumping the random
    // source past its links' (see write); below it they are drawn one by one, which costs less. The
    // bytes are the same whatever it is.
    std::uint64_t jump_plans_from = std::uint64_t{1} << 16;
};

class sized_document {
  public:
    explicit sized_document(const sized_document_settings &settings);
    ~sized_document();
    sized_document(const sized_document &) = delete;
    sized_document &operator=(const sized_document &) = delete;

    // The smallest size it can make with these settings: each record with one of the shortest
    // sentences and the shortest link line.
    std::uint64_t smallest() const;

    // Writes the document to `sink` in blocks of about a megabyte; stops at the first block that
    // `sink` refuses. Returns whether every block went.
    bool write(const std::function<bool(std::string_view)> &sink);

  private:
    struct lines;
    sized_document_settings settings;
    lines *made;
};
