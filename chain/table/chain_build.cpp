// chain-build: turns a corpus text into the chain table that is compiled into the program.
//
//   chain-build [--order N] CORPUS OUTPUT.S
//
// Writes OUTPUT.S, which defines the table's symbols, and beside it OUTPUT.bin, the table's bytes,
// which OUTPUT.S includes. Both are written whole or not at all.
#include "chain_builder.h"
#include "chain_table_check.h"
#include "corpus_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

const char USAGE[] = "usage: chain-build [--order N] CORPUS OUTPUT.S\n";

// Reads a whole file; on failure returns false and leaves the reason in errno.
bool read_file(const char *path, std::string &bytes)
{
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    char block[1 << 16];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.append(block, got);
    bool ok = !std::ferror(file);
    int saved = errno;
    std::fclose(file);
    errno = saved;
    return ok;
}

void append_u32(std::string &out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The table's bytes in the layout that chain_table.h declares, padding zeroed.
std::string table_bytes(const chain_table_image &image, std::size_t &node_bytes)
{
    std::string out;
    out.reserve(image.lines.size() * CHAIN_LINE_SIZE + image.lists.size() * 4);
    for (const chain_node_line &line : image.lines) {
        for (const chain_node &node : line.nodes) {
            out.push_back(static_cast<char>(node.label));
            out.append(3, '\0');
            append_u32(out, node.count);
            append_u32(out, static_cast<std::uint32_t>(node.next));
        }
        out.append(CHAIN_LINE_SIZE - sizeof line.nodes, '\0');
    }
    node_bytes = out.size();
    for (std::int32_t entry : image.lists)
        append_u32(out, static_cast<std::uint32_t>(entry));
    return out;
}

// The assembly source that gives the table's bytes their names, for ELF and 32-bit Windows alike.
std::string table_source(const std::string &header, const std::string &bin_path, std::size_t node_bytes,
                         std::size_t list_bytes, const chain_table_image &image)
{
    std::string quoted;
    for (char c : bin_path) {
        if (c == '"' || c == '\\')
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    std::string s = header;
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
    define("chain_nodes", 6, "    .incbin \"" + quoted + "\", 0, " + std::to_string(node_bytes) + "\n",
           node_bytes);
    define("chain_lists", 2,
           "    .incbin \"" + quoted + "\", " + std::to_string(node_bytes) + ", " +
               std::to_string(list_bytes) + "\n",
           list_bytes);
    define("chain_node_count", 2, "    .long " + std::to_string(image.node_count) + "\n", 4);
    define("chain_list_entry_count", 2, "    .long " + std::to_string(image.lists.size()) + "\n", 4);
    s += "#if defined(__ELF__)\n"
         "    .section .note.GNU-stack,\"\",@progbits\n"
         "#endif\n";
    return s;
}

// Writes bytes to path through a temporary file and a rename, so path is whole or untouched.
bool write_file_atomically(const std::string &path, std::string_view bytes, std::string &problem)
{
    const std::string temporary = path + ".tmp";
    std::FILE *file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        problem = "cannot create " + temporary + ": " + std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int saved = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        if (written)
            saved = errno;
        std::remove(temporary.c_str());
        problem = "cannot write " + path + ": " + std::strerror(saved);
        return false;
    }
    return true;
}

int fail(const std::string &message)
{
    std::fprintf(stderr, "chain-build: %s\n", message.c_str());
    return EXIT_FAILURE;
}

}  // namespace

int main(int argc, char **argv)
{
    int order = DEFAULT_ORDER;
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--order") == 0) {
        char *end = nullptr;
        long value = arg + 1 < argc ? std::strtol(argv[arg + 1], &end, 10) : 0;
        if (end == nullptr || *end != '\0' || value < 1 || value > MAX_ORDER)
            return fail("--order takes a whole number from 1 to " + std::to_string(MAX_ORDER) + "\n" + USAGE);
        order = static_cast<int>(value);
        arg += 2;
    }
    if (argc - arg != 2) {
        std::fputs(USAGE, stderr);
        return EXIT_FAILURE;
    }
    const char *corpus_path = argv[arg];
    const std::filesystem::path source_path = argv[arg + 1];
    if (source_path.extension() != ".S")
        return fail(source_path.string() + ": the output is an assembly source and must end in .S\n" + USAGE);

    std::string raw;
    if (!read_file(corpus_path, raw))
        return fail(std::string(corpus_path) + ": cannot read the corpus: " + std::strerror(errno));
    const std::size_t file_size = raw.size();
    corpus_text corpus;
    std::string problem;
    if (!prepare_corpus(std::move(raw), order, corpus, problem))
        return fail(std::string(corpus_path) + ": the corpus " + problem);

    const chain_table_image image = build_chain_table(corpus.bytes, order);
    const chain_table_view view{image.lines.data(), image.node_count, image.lists.data(),
                                static_cast<std::uint32_t>(image.lists.size())};
    if (std::string broken = check_chain_rules(view); !broken.empty())
        return fail(std::string(corpus_path) + ": the table built from it breaks " + broken);

    std::string corpus_line = "corpus: " + std::string(corpus_path) + ", " + std::to_string(file_size) +
                              " bytes, order " + std::to_string(order);
    if (corpus.dropped_bom)
        corpus_line += "; byte-order mark dropped";
    if (corpus.crlf_count > 0)
        corpus_line += "; " + std::to_string(corpus.crlf_count) + " CR LF line ends turned into LF";
    const chain_table_figures figures = measure_chain_table(view);

    std::string header = "/* generated by chain-build; do not edit.\n * regenerate: chain-build --order " +
                         std::to_string(order) + " " + corpus_path + " " + source_path.string() + "\n * " +
                         corpus_line + "\n" + describe_chain_figures(figures, " * ") + " */\n";

    std::filesystem::path bin_path = source_path;
    bin_path.replace_extension(".bin");
    std::size_t node_bytes = 0;
    const std::string bytes = table_bytes(image, node_bytes);
    const std::string source = table_source(header, std::filesystem::absolute(bin_path).string(), node_bytes,
                                            bytes.size() - node_bytes, image);
    // The table's bytes first: once the source exists, what it includes is whole.
    if (!write_file_atomically(bin_path.string(), bytes, problem) ||
        !write_file_atomically(source_path.string(), source, problem))
        return fail(problem);

    std::fprintf(stderr, "chain-build: %s\n", corpus_line.c_str());
    std::fputs(describe_chain_figures(figures, "chain-build: ").c_str(), stderr);
    return EXIT_SUCCESS;
}
