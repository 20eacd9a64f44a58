// The two files that chain-build writes for a table: its bytes, and the assembly source that gives
// them their names in the program.
#pragma once

#include "chain_builder.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// A path as it may stand inside the generated file's header comment: quoted, escaped, and unable
// to end the comment.
std::string comment_text(const std::string &path);

// The table's bytes in the layout that chain_table.h declares, padding zeroed, handed to `sink` in
// blocks so that no second copy of the table is made.
void emit_table_bytes(const chain_table_image &image, const std::function<void(std::string_view)> &sink);

// The assembly source that gives the table's bytes, in the data file at `bin_path`, their names,
// for ELF and Windows alike, opened by `header` (a comment).
std::string table_source(const std::string &header, const std::string &bin_path, std::size_t node_bytes,
                         std::size_t list_bytes, const chain_table_image &image,
                         const std::string &corpus_sha256, int order);
