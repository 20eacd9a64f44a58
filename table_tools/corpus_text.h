// A corpus text made ready for chain-build: the checks and the two normalisations it applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct corpus_text {
    std::string bytes;           // the text as the chain is built from it
    bool dropped_bom = false;    // a UTF-8 byte-order mark opened the file
    std::size_t crlf_count = 0;  // CR LF line ends turned into LF
};

// The longest corpus file that a table within the default limits (chain_builder.h) can come from:
// each byte of the text is one 4-byte list entry, and folding CR LF at most halves a file (a
// byte-order mark aside).
extern const std::uint64_t MAX_CORPUS_FILE_SIZE;

// The corpus's checks of a file as it is read, which let a reader refuse a huge or an endless file
// as soon as that is plain. False, with the reason in `problem`, when no table can come from it:
// a file of `size` bytes (as its metadata says);
bool corpus_size_fits(std::uint64_t size, std::string &problem);
// `block`, the file's bytes from `offset` on, which holds a NUL byte or goes past the longest.
bool corpus_block_fits(std::string_view block, std::uint64_t offset, std::string &problem);

// Turns raw file bytes into the text the chain is built from, or says why it cannot serve:
// on failure returns false and sets problem to a sentence such as "holds no capital letter A-Z".
bool prepare_corpus(std::string raw, int order, corpus_text &out, std::string &problem);
