/*
 * Turns a finished table image into a stream of little-endian bytes and into assembly text that
 * includes those bytes by position. emit_table_bytes writes all node lines first and the lists
 * straight after them. table_source relies on that order: node_bytes is both the length of
 * chain_nodes and the offset at which chain_lists begins, so it must equal the size of the emitted
 * lines.
 */
#include "table_source.h"

#include <cstdio>

namespace {

// A path as an assembler string: every byte but plain letters, digits and / . _ - as an octal
// escape, which both the preprocessor and the assembler read back as that byte.
std::string assembler_string(const std::string &path)
{
    std::string out = "\"";
    for (char c : path) {
        // Unsigned, so that a byte above 0x7F gives three octal digits and not a sign-extended
        // number: 0xE9 becomes \351 and a space \040. With the backslash and the final NUL that
        // fills the five characters of escaped.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '/' || byte == '.' || byte == '_' || byte == '-') {
            out.push_back(c);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            out += escaped;
        }
    }
    return out + "\"";
}

}  // namespace

std::string comment_text(const std::string &path)
{
    std::string quoted = quoted_bytes(path.data(), path.size());
    for (std::size_t at; (at = quoted.find("*/")) != std::string::npos;)
        quoted.replace(at, 2, "*\\x2f");
    return quoted;
}

void emit_table_bytes(const chain_table_image &image, const std::function<void(std::string_view)> &sink)
{
    std::string block;
    // Shifts make the byte order independent of the machine: 258 goes out as 02 01 00 00.
    auto put_u32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            block.push_back(static_cast<char>((value >> shift) & 0xFF));
    };
    auto flush_when_full = [&] {
        // Tested between whole lines or entries, so a value is not split between blocks; 1024 node
        // lines fill one block exactly.
        if (block.size() >= (1 << 16)) {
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
        // Seven nodes of 9 bytes leave 64 - 63 = 1 byte, written as zero.
        block.append(CHAIN_LINE_SIZE - sizeof line.nodes, '\0');
        flush_when_full();
    }
    for (std::int32_t entry : image.lists) {
        put_u32(static_cast<std::uint32_t>(entry));
        flush_when_full();
    }
    sink(block);
}

std::string table_source(const std::string &header, const std::string &bin_path, std::size_t node_bytes,
                         std::size_t list_bytes, const chain_table_image &image,
                         const std::string &corpus_sha256, int order)
{
    const std::string data_file = assembler_string(bin_path);
    std::string s = header;
    // Two macro steps are needed because ## pastes its operands unexpanded. The extra step lets
    // __USER_LABEL_PREFIX__ expand first, so a prefix of _ gives _chain_nodes.
    s += "#define SYMBOL_JOIN(prefix, name) prefix##name\n"
         "#define SYMBOL_WITH(prefix, name) SYMBOL_JOIN(prefix, name)\n"
         "#define SYMBOL(name) SYMBOL_WITH(__USER_LABEL_PREFIX__, name)\n"
         "#if defined(__ELF__)\n"
         "    .section .rodata.chain_table,\"a\",@progbits\n"
         "#else\n"
         "    .section .rdata,\"dr\"\n"
         "#endif\n";
    auto define = [&](const char *name, int align_log2, const std::string &body, std::size_t size) {
        s += "    .globl SYMBOL(" + std::string(name) + ")\n";
        s += "#if defined(__ELF__)\n";
        s += "    .type SYMBOL(" + std::string(name) + "), @object\n";
        s += "    .size SYMBOL(" + std::string(name) + "), " + std::to_string(size) + "\n";
        s += "#endif\n";
        s += "    .p2align " + std::to_string(align_log2) + "\n";
        s += "SYMBOL(" + std::string(name) + "):\n" + body;
    };
    // An alignment of 2^6 = 64 bytes matches the alignas of chain_node_line, which keeps each line
    // of nodes within one cache line.
    define("chain_nodes", 6, "    .incbin " + data_file + ", 0, " + std::to_string(node_bytes) + "\n",
           node_bytes);
    define("chain_lists", 2,
           "    .incbin " + data_file + ", " + std::to_string(node_bytes) + ", " +
               std::to_string(list_bytes) + "\n",
           list_bytes);
    define("chain_node_count", 2, "    .long " + std::to_string(image.node_count) + "\n", 4);
    define("chain_list_entry_count", 2, "    .long " + std::to_string(image.lists.size()) + "\n", 4);
    // .asciz adds a NUL, hence the size of one more than the digits.
    define("chain_corpus_sha256", 0, "    .asciz \"" + corpus_sha256 + "\"\n", corpus_sha256.size() + 1);
    define("chain_order", 2, "    .long " + std::to_string(order) + "\n", 4);
    // Tells an ELF linker that this object needs no executable stack.
    s += "#if defined(__ELF__)\n"
         "    .section .note.GNU-stack,\"\",@progbits\n"
         "#endif\n";
    return s;
}
