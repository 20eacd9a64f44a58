#include "chain.h"
#include "readers.h"

#include <cctype>

void read_sentence(char (&sentence)[SENTENCE_SIZE])
{
    unsigned char c;
    do
        c = chain_next_char();
    while (!std::isupper(c));

    std::size_t length = 0;
    sentence[length++] = static_cast<char>(c);
    for (;;) {
        c = chain_next_char();
        // A line end and the byte past the limit are dropped; an end mark is kept.
        if (c == '\n' || c == '\r' || length == SENTENCE_SIZE - 1)
            break;
        sentence[length++] = static_cast<char>(c);
        if (c == '.' || c == '!' || c == '?')
            break;
    }
    sentence[length] = '\0';
}
