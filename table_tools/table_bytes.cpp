/*
 * Turns a table image into one little-endian byte stream, node lines first and lists after, so the
 * file comes out the same whichever byte order the building machine has. A little-endian machine
 * copies memory out in bulk, while others build each field byte by byte. Both paths reuse one
 * buffer, so the sink must be done with a view before it returns.
 */
#include "table_bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

void emit_table_bytes(const chain_table_image &image, const std::function<void(std::string_view)> &sink)
{
    constexpr std::size_t BLOCK = 1 << 20;
    std::string block;
    if constexpr (std::endian::native == std::endian::little) {
        // The layout is the memory's own here, but for the padding byte that ends each line, whose
        // value in memory is not to be relied on: hundreds of megabytes go out as they stand.
        constexpr std::size_t LINES_PER_BLOCK = BLOCK / CHAIN_LINE_SIZE;
        constexpr std::size_t NODE_BYTES = sizeof(chain_node_line{}.nodes);
        // Blocks hold whole lines, so each line's padding sits at a fixed offset within the copy;
        // the image itself is const and stays untouched.
        for (std::size_t first = 0; first < image.lines.size(); first += LINES_PER_BLOCK) {
            const std::size_t lines = std::min(LINES_PER_BLOCK, image.lines.size() - first);
            const auto *bytes = reinterpret_cast<const char *>(image.lines.data() + first);
            block.assign(bytes, lines * CHAIN_LINE_SIZE);
            for (std::size_t line = 0; line < lines; ++line) {
                char *padding = block.data() + line * CHAIN_LINE_SIZE + NODE_BYTES;
                std::memset(padding, 0, CHAIN_LINE_SIZE - NODE_BYTES);
            }
            sink(block);
        }
        // List entries have no padding to clear, so the sink gets views straight into the image,
        // without a copy.
        const auto *lists = reinterpret_cast<const char *>(image.lists.data());
        const std::size_t list_bytes = image.lists.size() * sizeof(std::int32_t);
        for (std::size_t at = 0; at < list_bytes; at += BLOCK)
            sink(std::string_view(lists + at, std::min(BLOCK, list_bytes - at)));
        return;
    }
    // Low byte first: 0x01020304 goes out as 04 03 02 01.
    auto put_u32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            block.push_back(static_cast<char>((value >> shift) & 0xFF));
    };
    // Tested only after a whole line or entry, so a block may run slightly past BLOCK.
    auto flush_when_full = [&] {
        if (block.size() >= BLOCK) {
            sink(block);
            block.clear();
        }
    };
    for (const chain_node_line &line : image.lines) {
        for (const chain_node &node : line.nodes) {
            block.push_back(static_cast<char>(node.label));
            put_u32(node.count);
            put_u32(static_cast<std::uint32_t>(node.next));
        }
        block.append(CHAIN_LINE_SIZE - sizeof line.nodes, '\0');
        flush_when_full();
    }
    for (std::int32_t entry : image.lists) {
        put_u32(static_cast<std::uint32_t>(entry));
        flush_when_full();
    }
    // The remainder, which is empty if the last entry had just filled a block.
    sink(block);
}
