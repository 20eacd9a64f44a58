#include "chain.h"
#include "document.h"

#include <cstdlib>

static_assert(RAND_MAX >= STATE_COUNT - 1, "a link-target draw must be able to name every state");

// Slot k holds the title of state k, from the first phase of the run on.
static state_titles titles;

void write_document(std::FILE *out)
{
    built_in_walk walk;
    file_page page{out};
    write_document(walk, page, titles);
}
