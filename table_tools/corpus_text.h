// A corpus text made ready for chain-build: the checks and the two normalisations it applies.
#pragma once

#include <cstddef>
#include <string>

struct corpus_text {
    std::string bytes;           // the text as the chain is built from it
    bool dropped_bom = false;    // a UTF-8 byte-order mark opened the file
    std::size_t crlf_count = 0;  // CR LF line ends turned into LF
};

// Turns raw file bytes into the text the chain is built from, or says why it cannot serve:
// on failure returns false and sets problem to a sentence such as "holds no capital letter A-Z".
bool prepare_corpus(std::string raw, int order, corpus_text &out, std::string &problem);
