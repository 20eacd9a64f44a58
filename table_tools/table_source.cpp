#include "table_source.h"
#include "chain_table_layout.h"
#include "table_bytes.h"

#include <cstdio>
#include <string>

namespace {

// A path as it may stand inside the generated file's header comment: quoted, escaped, and unable
// to end the comment.
std::string comment_text(const std::string &path)
{
    std::string quoted = quoted_bytes(path.data(), path.size());
    for (std::size_t at; (at = quoted.find("*/")) != std::string::npos;)
        quoted.replace(at, 2, "*\\x2f");
    return quoted;
}

// A path as one word for a POSIX shell, to paste from the header comment: in single quotes, which
// keep every byte as it is ('\\'' for a quote), and split where "*/" would end the comment.
std::string shell_word(const std::string &path)
{
    std::string word = "'";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\'')
            word += "'\\''";
        else if (path[i] == '/' && i > 0 && path[i - 1] == '*')
            word += "''/";
        else
            word.push_back(path[i]);
    }
    return word + "'";
}

// A path as an assembler string: every byte but plain letters, digits and / . _ - as an octal
// escape, which both the preprocessor and the assembler read back as that byte.
std::string assembler_string(const std::string &path)
{
    std::string out = "\"";
    for (char c : path) {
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

#define TEXT_OF(x) #x
#define SYMBOL_TEXT(x) TEXT_OF(x)
#define LAYOUT_TEXT SYMBOL_TEXT(CHAIN_TABLE_LAYOUT)

// The symbols that give the table's bytes their names, for ELF and Windows alike.
std::string table_symbols(const std::string &data_path, const chain_table_image &image,
                          const std::string &corpus_sha256, int order)
{
    const std::string data_file = assembler_string(data_path);
    const std::size_t node_bytes = node_bytes_of(image);
    const std::size_t list_bytes = list_bytes_of(image);
    std::string s;
    s += "#define SYMBOL_JOIN(prefix, name) prefix##name\n"
         "#define SYMBOL_WITH(prefix, name) SYMBOL_JOIN(prefix, name)\n"
         "#define SYMBOL(name) SYMBOL_WITH(__USER_LABEL_PREFIX__, name)\n"
         "#include \"chain_table_layout.h\"\n"
         "#if CHAIN_TABLE_LAYOUT != " LAYOUT_TEXT "\n"
         "#error \"this table was written by a chain-build for layout " LAYOUT_TEXT " of the chain table, and "
         "these sources declare another: rebuild chain-build from these sources (in a cross build, the build "
         "machine's, which STATEGRAPH_CHAIN_BUILD names), then build again\"\n"
         "#endif\n"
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
    define("chain_nodes", 6, "    .incbin " + data_file + ", 0, " + std::to_string(node_bytes) + "\n",
           node_bytes);
    define("chain_lists", 2,
           "    .incbin " + data_file + ", " + std::to_string(node_bytes) + ", " +
               std::to_string(list_bytes) + "\n",
           list_bytes);
    define("chain_node_count", 2, "    .long " + std::to_string(image.node_count) + "\n", 4);
    define("chain_list_entry_count", 2, "    .long " + std::to_string(image.lists.size()) + "\n", 4);
    define("chain_corpus_sha256", 0, "    .asciz \"" + corpus_sha256 + "\"\n", corpus_sha256.size() + 1);
    define("chain_order", 2, "    .long " + std::to_string(order) + "\n", 4);
    define(SYMBOL_TEXT(CHAIN_TABLE_LAYOUT_SYMBOL), 0, "    .byte " LAYOUT_TEXT "\n", 1);
    s += "#if defined(__ELF__)\n"
         "    .section .note.GNU-stack,\"\",@progbits\n"
         "#endif\n";
    return s;
}

}  // namespace

std::string corpus_line(const table_origin &origin)
{
    std::string line = "corpus: " + comment_text(origin.corpus_path) + ", " +
                       std::to_string(origin.corpus_file_size) + " bytes, SHA-256 " + origin.corpus_sha256 +
                       ", order " + std::to_string(origin.order);
    if (origin.dropped_bom)
        line += "; byte-order mark dropped";
    if (origin.crlf_count > 0)
        line += "; " + std::to_string(origin.crlf_count) + " CR LF line ends turned into LF";
    return line;
}

std::string table_source(const table_origin &origin, const std::string &source_path, const std::string &data_path,
                         const chain_table_image &image, const chain_table_figures &figures)
{
    std::string source = "/* generated by chain-build; do not edit.\n * regenerate: chain-build --order ";
    source += std::to_string(origin.order) + " --number-for " + rand_library_name(origin.numbered_for) + " -- " +
              shell_word(origin.corpus_path) + " " + shell_word(source_path) + "\n * " + corpus_line(origin) +
              "\n" + describe_chain_figures(figures, " * ") + " */\n";
    return source + table_symbols(data_path, image, origin.corpus_sha256, origin.order);
}
