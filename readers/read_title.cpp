#include "chain.h"
#include "readers.h"

#include <cctype>

void read_title(char (&title)[TITLE_SIZE])
{
    unsigned char c;
    do
        c = chain_next_char();
    while (!std::isalpha(c));

    std::size_t length = 0;
    title[length++] = static_cast<char>(c);
    // The byte that ends the title, a non-letter or a 32nd letter, is taken from the stream too.
    while (std::isalpha(c = chain_next_char()) && length < TITLE_SIZE - 1)
        title[length++] = static_cast<char>(c);
    title[length] = '\0';
}
