// Title and sentence readers: cut a walk's byte stream into the document's two kinds of text.
//
// A walk is any type with `unsigned char next_char()`, which takes one step and returns its byte:
// the program passes its built-in walk (chain.h), chain-build a replay of it over a table in the
// making, and the tests a scripted stream. The readers keep nothing between calls; the position in
// the stream is the walk's.
#pragma once

#include <concepts>
#include <cstddef>

inline constexpr std::size_t TITLE_SIZE = 32;       // at most 31 letters and the NUL
inline constexpr std::size_t SENTENCE_SIZE = 1024;  // at most 1023 bytes and the NUL

// What the readers need of a walk: one step of the stream, and its byte.
template <class Walk>
concept byte_walk = requires(Walk &walk) {
    { walk.next_char() } -> std::same_as<unsigned char>;
};

// The format's letters and capitals are ASCII's, judged on the byte alone: <cctype>'s answers
// follow the C library's locale, which a call to setlocale anywhere would change, and with it the
// document.
constexpr bool is_capital(unsigned char c)
{
    return c >= 'A' && c <= 'Z';
}

constexpr bool is_letter(unsigned char c)
{
    return is_capital(c) || (c >= 'a' && c <= 'z');
}

// Fills title with the next run of letters (A-Z, a-z) in the stream, cut at 31.
template <byte_walk Walk> void read_title(Walk &walk, char (&title)[TITLE_SIZE])
{
    unsigned char c;
    do
        c = walk.next_char();
    while (!is_letter(c));

    std::size_t length = 0;
    title[length++] = static_cast<char>(c);
    // The byte that ends the title, a non-letter or a 32nd letter, is taken from the stream too.
    while (is_letter(c = walk.next_char()) && length < TITLE_SIZE - 1)
        title[length++] = static_cast<char>(c);
    title[length] = '\0';
}

// Fills sentence with the stream from its next capital letter up to and including the first
// ".", "!" or "?", or up to (not including) a line end, or 1023 bytes, whichever comes first.
template <byte_walk Walk> void read_sentence(Walk &walk, char (&sentence)[SENTENCE_SIZE])
{
    unsigned char c;
    do
        c = walk.next_char();
    while (!is_capital(c));

    std::size_t length = 0;
    sentence[length++] = static_cast<char>(c);
    for (;;) {
        c = walk.next_char();
        // A line end and the byte past the limit are dropped; an end mark is kept.
        if (c == '\n' || c == '\r' || length == SENTENCE_SIZE - 1)
            break;
        sentence[length++] = static_cast<char>(c);
        if (c == '.' || c == '!' || c == '?')
            break;
    }
    sentence[length] = '\0';
}
