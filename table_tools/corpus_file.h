// Reading a corpus file for chain-build.
#pragma once

#include <string>

enum class corpus_reading {
    read,
    refused,     // no table can come from the file
    unreadable,  // the system could not read it
};

// Reads the whole file at `path` into `bytes`, with room for what the builder appends. Refuses as
// soon as it is plain that no table can come from the file (corpus_text.h), rather than after
// reading all of a huge file or an endless one. On failure the reason is in `problem`.
corpus_reading read_corpus(const char *path, std::string &bytes, std::string &problem);
