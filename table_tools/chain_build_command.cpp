// chain-build: turns a corpus text into the chain table that is compiled into the program.
//
//   chain-build [--order N] [--number-for glibc|msvcrt] CORPUS OUTPUT.S
//   chain-build --version
//
// The nodes are numbered in the order that the document's walk meets them in a program whose C
// library is the one named (glibc unless told), so that a run reads the table forward.
//
// Writes the table's bytes beside OUTPUT.S as OUTPUT.HASH.bin, named by their own SHA-256, and then
// OUTPUT.S, which defines the table's symbols and includes that file. Each file is written whole or
// not at all, and OUTPUT.S only ever names data written for it: a run that fails at any point
// leaves the previous pair as it was.
#include "chain_build_command.h"
#include "chain_builder.h"
#include "chain_renumber.h"
#include "chain_table_check.h"
#include "corpus_text.h"
#include "document_replay.h"
#include "sha256.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

const char USAGE[] = "usage: chain-build [--order N] [--number-for glibc|msvcrt] CORPUS OUTPUT.S\n       "
                     "chain-build --version\n";

// A walk of the default table meets a capital about every 61 steps; a table past this many steps per
// capital writes its document hundreds of times slower, which is worth a word before anyone runs it.
constexpr double SLOW_STEPS_PER_CAPITAL = 1000;

// Reads a whole file, with room for what the builder appends; on failure returns false and leaves
// the reason in errno.
bool read_file(const char *path, std::string &bytes)
{
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    std::error_code size_unknown;
    const std::uintmax_t size = fs::file_size(path, size_unknown);
    if (!size_unknown)
        bytes.reserve(static_cast<std::size_t>(size) + MAX_ORDER + 8);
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

// True when both paths exist and are one file, whatever the names.
bool same_file(const fs::path &a, const fs::path &b)
{
    std::error_code not_both;
    return fs::equivalent(a, b, not_both);
}

// A path as it may stand inside the generated file's header comment: quoted, escaped, and unable
// to end the comment.
std::string comment_text(const std::string &path)
{
    std::string quoted = quoted_bytes(path.data(), path.size());
    for (std::size_t at; (at = quoted.find("*/")) != std::string::npos;)
        quoted.replace(at, 2, "*\\x2f");
    return quoted;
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

// The table's bytes in the layout that chain_table.h declares, padding zeroed, handed to `sink` in
// blocks so that no second copy of the table is made.
template <typename Sink> void emit_table_bytes(const chain_table_image &image, Sink sink)
{
    std::string block;
    auto put_u32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            block.push_back(static_cast<char>((value >> shift) & 0xFF));
    };
    auto flush_when_full = [&] {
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
        block.append(CHAIN_LINE_SIZE - sizeof line.nodes, '\0');
        flush_when_full();
    }
    for (std::int32_t entry : image.lists) {
        put_u32(static_cast<std::uint32_t>(entry));
        flush_when_full();
    }
    sink(block);
}

// The assembly source that gives the table's bytes their names, for ELF and Windows alike.
std::string table_source(const std::string &header, const fs::path &bin_path, std::size_t node_bytes,
                         std::size_t list_bytes, const chain_table_image &image,
                         const std::string &corpus_sha256, int order)
{
    const std::string data_file = assembler_string(bin_path.string());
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
    s += "#if defined(__ELF__)\n"
         "    .section .note.GNU-stack,\"\",@progbits\n"
         "#endif\n";
    return s;
}

// An output file in the making: bytes go to a temporary file beside the target, which a rename
// then puts in place, so the target is whole or untouched. A temporary file that an earlier run
// left behind is overwritten.
class file_in_making {
  public:
    explicit file_in_making(fs::path temporary) : temporary_path(std::move(temporary))
    {
        file = std::fopen(temporary_path.c_str(), "wb");
        if (file == nullptr)
            problem = "cannot create " + temporary_path.string() + ": " + std::strerror(errno);
    }
    ~file_in_making()
    {
        if (file != nullptr)
            std::fclose(file);
        if (!placed)
            std::remove(temporary_path.c_str());
    }
    file_in_making(const file_in_making &) = delete;
    file_in_making &operator=(const file_in_making &) = delete;

    void write(std::string_view bytes)
    {
        if (problem.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
            problem = "cannot write " + temporary_path.string() + ": " + std::strerror(errno);
    }

    // Closes the file and renames it to `target`; on failure returns false with `problem` set.
    bool place_as(const fs::path &target)
    {
        if (problem.empty() && std::fclose(file) != 0)
            problem = "cannot write " + temporary_path.string() + ": " + std::strerror(errno);
        file = nullptr;
        if (problem.empty() && std::rename(temporary_path.c_str(), target.c_str()) != 0)
            problem = "cannot write " + target.string() + ": " + std::strerror(errno);
        placed = problem.empty();
        return placed;
    }

    std::string problem;

  private:
    fs::path temporary_path;
    std::FILE *file = nullptr;
    bool placed = false;
};

// Data files of earlier runs: STEM.<16 hex digits>.bin beside the source, other than `keep`.
void remove_stale_data(const fs::path &source_path, const fs::path &keep, const fs::path &corpus)
{
    const std::string stem = source_path.stem().string() + ".";
    fs::path folder = source_path.parent_path();
    if (folder.empty())
        folder = ".";
    std::error_code unreadable;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, unreadable)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != stem.size() + 16 + 4 || !name.starts_with(stem) || !name.ends_with(".bin"))
            continue;
        const std::string digits = name.substr(stem.size(), 16);
        if (digits.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        if (same_file(entry.path(), keep) || same_file(entry.path(), corpus))
            continue;
        std::error_code ignored;
        fs::remove(entry.path(), ignored);
    }
}

std::FILE *messages = stderr;

int fail(const std::string &message)
{
    std::fprintf(messages, "chain-build: %s\n", message.c_str());
    return EXIT_FAILURE;
}

int build(int order, rand_library walk_of, const char *corpus_path, const fs::path &source_path)
{
    const fs::path source_temporary = fs::path(source_path).concat(".tmp");
    const fs::path data_temporary = fs::path(source_path).replace_extension(".bin.tmp");
    for (const fs::path &output : {source_path, source_temporary, data_temporary}) {
        if (same_file(corpus_path, output))
            return fail(output.string() + ": the output would overwrite the corpus " + corpus_path +
                        "; name another output file");
    }

    std::string raw;
    if (!read_file(corpus_path, raw))
        return fail(std::string(corpus_path) + ": cannot read the corpus: " + std::strerror(errno));
    const std::size_t file_size = raw.size();
    const std::string corpus_sha256 = sha256_hex(raw);
    corpus_text corpus;
    std::string problem;
    if (!prepare_corpus(std::move(raw), order, corpus, problem))
        return fail(std::string(corpus_path) + ": the corpus " + problem);

    chain_table_image image;
    if (!build_chain_table(std::move(corpus.bytes), order, image, problem))
        return fail(std::string(corpus_path) + ": the corpus " + problem);
    auto view_of_image = [&image] {
        return chain_table_view{image.lines.data(), image.node_count, image.lists.data(),
                                static_cast<std::uint32_t>(image.lists.size())};
    };
    if (std::string broken = check_chain_rules(view_of_image()); !broken.empty())
        return fail(std::string(corpus_path) + ": the table built from it breaks " + broken);
    // Half the steps of a run reach a node for the first time, and those reads, scattered over a
    // table that no cache holds yet, were most of a run's time. Numbered in the order of the
    // document's first visits, the nodes that a run meets are read forward, a line at a time.
    renumber_chain_table(image, document_first_visits(view_of_image(), walk_of));
    const chain_table_view view = view_of_image();

    std::string corpus_line = "corpus: " + comment_text(corpus_path) + ", " + std::to_string(file_size) +
                              " bytes, SHA-256 " + corpus_sha256 + ", order " + std::to_string(order);
    if (corpus.dropped_bom)
        corpus_line += "; byte-order mark dropped";
    if (corpus.crlf_count > 0)
        corpus_line += "; " + std::to_string(corpus.crlf_count) + " CR LF line ends turned into LF";
    const chain_table_figures figures = measure_chain_table(view);

    file_in_making data(data_temporary);
    sha256 data_hash;
    const std::size_t node_bytes = image.lines.size() * CHAIN_LINE_SIZE;
    const std::size_t list_bytes = image.lists.size() * sizeof(std::int32_t);
    emit_table_bytes(image, [&](std::string_view block) {
        data_hash.add(block);
        data.write(block);
    });
    std::string data_extension = ".";  // built up in steps: GCC 12 misreads "." + temporary as overlapping
    data_extension += data_hash.hex_digest().substr(0, 16);
    data_extension += ".bin";
    const fs::path data_path = fs::absolute(source_path).replace_extension(data_extension);
    if (same_file(corpus_path, data_path))
        return fail(data_path.string() + ": the output would overwrite the corpus " + corpus_path +
                    "; name another output file");
    if (!data.place_as(data_path))
        return fail(data.problem);

    const std::string header =
        "/* generated by chain-build; do not edit.\n * regenerate: chain-build --order " +
        std::to_string(order) + " --number-for " + rand_library_name(walk_of) + " " +
        comment_text(corpus_path) + " " + comment_text(source_path.string()) + "\n * " + corpus_line + "\n" +
        describe_chain_figures(figures, " * ") + " */\n";
    file_in_making source(source_temporary);
    source.write(table_source(header, data_path, node_bytes, list_bytes, image, corpus_sha256, order));
    if (!source.place_as(source_path))
        return fail(source.problem);
    remove_stale_data(source_path, data_path, corpus_path);

    std::fprintf(messages, "chain-build: %s\n", corpus_line.c_str());
    std::fputs(describe_chain_figures(figures, "chain-build: ").c_str(), messages);
    if (steps_per_capital(figures) > SLOW_STEPS_PER_CAPITAL) {
        std::fprintf(
            messages,
            "chain-build: warning: capitals are rare in this table (%s steps per capital, against about "
            "61 for the default one); every sentence waits for one, so the document will be slow to "
            "write\n",
            steps_per_capital_text(figures).c_str());
    }
    return EXIT_SUCCESS;
}

}  // namespace

int chain_build_command(int argc, char **argv, std::FILE *message_stream)
{
    messages = message_stream;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("chain-build %s\n", STATEGRAPH_VERSION);
        return EXIT_SUCCESS;
    }
    int order = DEFAULT_ORDER;
    rand_library walk_of = rand_library::glibc;
    int arg = 1;
    for (; arg + 1 < argc && argv[arg][0] == '-' && argv[arg][1] == '-'; arg += 2) {
        if (std::strcmp(argv[arg], "--order") == 0) {
            char *end = nullptr;
            const long value = std::strtol(argv[arg + 1], &end, 10);
            if (*end != '\0' || value < 1 || value > MAX_ORDER)
                return fail("--order takes a whole number from 1 to " + std::to_string(MAX_ORDER) + "\n" +
                            USAGE);
            order = static_cast<int>(value);
        } else if (std::strcmp(argv[arg], "--number-for") == 0) {
            if (!rand_library_named(argv[arg + 1], walk_of))
                return fail("--number-for takes glibc or msvcrt, the C library whose rand the program "
                            "will draw from\n" +
                            std::string(USAGE));
        } else {
            break;
        }
    }
    if (argc - arg != 2) {
        std::fputs(USAGE, messages);
        return EXIT_FAILURE;
    }
    const fs::path source_path = argv[arg + 1];
    if (source_path.extension() != ".S")
        return fail(source_path.string() + ": the output is an assembly source and must end in .S\n" + USAGE);
    try {
        return build(order, walk_of, argv[arg], source_path);
    } catch (const std::bad_alloc &) {
        return fail(std::string(argv[arg]) + ": out of memory while building the table; nothing was written. "
                                             "Build from a shorter text, or on a machine with more memory");
    }
}
