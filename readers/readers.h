// Title and sentence readers: cut the chain's byte stream into the document's two kinds of text.
#pragma once

#include <cstddef>

inline constexpr std::size_t TITLE_SIZE = 32;       // at most 31 letters and the NUL
inline constexpr std::size_t SENTENCE_SIZE = 1024;  // at most 1023 bytes and the NUL

// Fills title with the next run of letters (A-Z, a-z) in the stream, cut at 31.
void read_title(char (&title)[TITLE_SIZE]);

// Fills sentence with the stream from its next capital letter up to and including the first
// ".", "!" or "?", or up to (not including) a line end, or 1023 bytes, whichever comes first.
void read_sentence(char (&sentence)[SENTENCE_SIZE]);
