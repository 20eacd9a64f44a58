// The state-graph document: 2048 numbered states, each a record of lines
//
//   :st_K        label line, the state's number
//   $TITLE       title line, 1 to 31 letters
//   |SENTENCE    one or more text lines
//   >TITLE>st_T  one or more link lines, each naming a target state by title and number
//
// The writer is written once, over a walk (see readers.h) that also has `int draw()`, a value of
// the random source from 0 to RAND_MAX, and over a page that takes the document's lines. The
// program binds it to its built-in walk and the C library's rand and prints the lines to a file;
// chain-build replays it over a table in the making and prints nothing.
#pragma once

#include "readers.h"

#include <cstdio>

inline constexpr int STATE_COUNT = 2048;  // states in the document; also the link-target divisor

// Slot k holds the title of state k.
using state_titles = char[STATE_COUNT][TITLE_SIZE];

// What the writer needs of a walk: the readers' steps, and a draw of the random source.
template <class Walk>
concept drawing_walk = byte_walk<Walk> && requires(Walk &walk) {
    { walk.draw() } -> std::same_as<int>;
};

// What the writer needs of a page: a call for each kind of line.
template <class Page>
concept document_page = requires(Page &page, int number, const char *text) {
    page.label_line(number);
    page.title_line(text);
    page.text_line(text);
    page.link_line(text, number);
};

// The document's lines, printed to a file in the format above.
struct file_page {
    std::FILE *out;
    void label_line(int k) { std::fprintf(out, ":st_%i\n", k); }
    void title_line(const char *title) { std::fprintf(out, "$%s\n", title); }
    void text_line(const char *sentence) { std::fprintf(out, "|%s\n", sentence); }
    void link_line(const char *title, int target) { std::fprintf(out, ">%s>st_%i\n", title, target); }
};

// Fixes every state's title into `titles`, then writes the whole document to `page`, taking its
// text and its draws from `walk` in the order that fixes the document.
template <drawing_walk Walk, document_page Page> void write_document(Walk &walk, Page &page, state_titles &titles)
{
    // All titles are fixed before the first line is written, so a link line can name any state,
    // including one whose record comes later.
    for (auto &title : titles)
        read_title(walk, title);

    // A draw whose lowest bit is 1 asks for one more line of the same kind.
    const auto one_more = [&walk] { return (walk.draw() & 1) != 0; };
    char sentence[SENTENCE_SIZE];
    for (int k = 0; k < STATE_COUNT; ++k) {
        page.label_line(k);
        page.title_line(titles[k]);
        // Draw order fixes the document: every step of a sentence, then its coin flip.
        do {
            read_sentence(walk, sentence);
            page.text_line(sentence);
        } while (one_more());
        // For each link, its target, then its coin flip.
        do {
            const int target = walk.draw() % STATE_COUNT;
            page.link_line(titles[target], target);
        } while (one_more());
    }
}

// The program's document: the built-in walk and rand, the titles in static data, printed to out.
void write_document(std::FILE *out);
