// The chain table's bytes as chain-build writes them to its data file.
#pragma once

#include "chain_builder.h"

#include <functional>
#include <string_view>

inline std::size_t node_bytes_of(const chain_table_image &image) { return image.lines.size() * CHAIN_LINE_SIZE; }
inline std::size_t list_bytes_of(const chain_table_image &image) { return image.lists.size() * sizeof(std::int32_t); }

// The table's bytes in the layout that chain_table.h declares, the node lines and then the lists,
// padding zeroed, handed to `sink` in blocks so that no second copy of the table is made.
void emit_table_bytes(const chain_table_image &image, const std::function<void(std::string_view)> &sink);
