// The text of a sized document: titles and sentences cut from a walk of the chain compiled into
// the program, by the program's own readers, with draws from the document's own random source. A
// sized document reuses them: walking the chain for every byte would be far slower than a pipe.
#pragma once

#include "readers.h"
#include "scale_random.h"

#include <string>
#include <vector>

inline constexpr int SCALE_STATES = 2048;
inline constexpr std::size_t POOL_SENTENCES = 8192;  // about 1 MB of prose

struct sentence_pool {
    std::vector<std::string> titles;     // one a state
    std::vector<std::string> sentences;  // in the order the walk gave them
    std::size_t shortest = 0;            // the index of a shortest sentence
};

// Walks the compiled chain from node 0 with `random`: 2048 titles, then POOL_SENTENCES sentences.
sentence_pool walk_sentence_pool(scale_random &random);
