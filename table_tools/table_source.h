// The assembly source that chain-build writes: a header comment that says where the table came
// from and how to make it again, and the table's symbols over its data file.
#pragma once

#include "c_library_rand.h"
#include "chain_builder.h"
#include "chain_table_check.h"
#include "corpus_text.h"

#include <cstddef>
#include <string>

// Where a table came from, as its source's header comment and chain-build's report give it.
struct table_origin {
    std::string corpus_path;  // as the user gave it
    std::size_t corpus_file_size = 0;
    std::string corpus_sha256;
    int order = 0;
    rand_library numbered_for = rand_library::glibc;
    bool dropped_bom = false;
    std::size_t crlf_count = 0;
};

// "corpus: PATH, N bytes, SHA-256 ..., order N", and what the corpus's reading changed.
std::string corpus_line(const table_origin &origin);

// The whole source: a header comment (the command that makes it again, the corpus line and the
// table's figures), then the symbols of chain_table.h, whose bytes the assembler includes from
// `data_path`.
std::string table_source(const table_origin &origin, const std::string &source_path, const std::string &data_path,
                         const chain_table_image &image, const chain_table_figures &figures);
