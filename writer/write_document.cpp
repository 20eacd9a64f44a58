#include "document.h"
#include "readers.h"

#include <cstdlib>

static_assert(RAND_MAX >= STATE_COUNT - 1, "a link-target draw must be able to name every state");

// Slot k holds the title of state k; all are fixed before the first line is written, so a link
// line can name any state, including one whose record comes later.
static char titles[STATE_COUNT][TITLE_SIZE];

// A draw whose lowest bit is 1 asks for one more line of the same kind.
static bool one_more()
{
    return (std::rand() & 1) != 0;
}

void write_document(std::FILE *out)
{
    for (auto &title : titles)
        read_title(title);

    char sentence[SENTENCE_SIZE];
    for (int k = 0; k < STATE_COUNT; ++k) {
        std::fprintf(out, ":st_%i\n", k);
        std::fprintf(out, "$%s\n", titles[k]);
        // Draw order fixes the document: every step of a sentence, then its coin flip.
        do {
            read_sentence(sentence);
            std::fprintf(out, "|%s\n", sentence);
        } while (one_more());
        // For each link, its target, then its coin flip.
        do {
            const int target = std::rand() % STATE_COUNT;
            std::fprintf(out, ">%s>st_%i\n", titles[target], target);
        } while (one_more());
    }
}
