// chain-build: turns a corpus text into the chain table that is compiled into the program.
//
//   chain-build [--order N] [--number-for glibc|msvcrt] CORPUS OUTPUT.S
//   chain-build --help | --version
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
#include "command_line.h"
#include "chain_renumber.h"
#include "chain_table_check.h"
#include "corpus_text.h"
#include "document_replay.h"
#include "output_files.h"
#include "sha256.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

const char USAGE[] = "usage: chain-build [--order N] [--number-for glibc|msvcrt] [--] CORPUS OUTPUT.S\n"
                     "       chain-build --help | --version\n";
const char HELP[] =
    "usage: chain-build [--order N] [--number-for glibc|msvcrt] [--] CORPUS OUTPUT.S\n"
    "       chain-build --help | --version\n"
    "\n"
    "Builds the chain table that stategraph carries from a corpus text: an order-N model of its bytes,\n"
    "checked and numbered for the program's walk. Writes OUTPUT.S, an assembly source, and beside it\n"
    "OUTPUT.HASH.bin, the table's bytes named by their SHA-256. The figures go to standard error.\n"
    "\n"
    "  --order N            bytes of context a node stands for, 1 to 64 (8)\n"
    "  --number-for LIB     number the nodes for glibc's or msvcrt's rand (glibc)\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when the table was written, 1 when the corpus or the output was refused, 2 for a\n"
    "usage error.\n";

// A walk of the default table meets a capital about every 61 steps; a table past this many steps per
// capital writes its document many times slower, which is worth a word before anyone runs it.
constexpr double DEFAULT_STEPS_PER_CAPITAL = 61;
constexpr double SLOW_STEPS_PER_CAPITAL = 1000;

// The longest corpus file that a table within the default limits can come from: each byte of the
// text is one 4-byte list entry, and folding CR LF at most halves a file (a byte-order mark aside).
constexpr std::uint64_t MAX_CORPUS_FILE_SIZE = 2 * (chain_table_limits{}.table_bytes / sizeof(std::int32_t)) + 3;

std::string too_large(const std::string &size)
{
    return "is " + size + " bytes long; each byte of the text becomes a 4-byte list entry, so no table within the " +
           std::to_string(chain_table_limits{}.table_bytes >> 20) + " MiB limit can come from more than " +
           std::to_string(MAX_CORPUS_FILE_SIZE) + " bytes";
}

// Reads a whole corpus file, with room for what the builder appends. Refuses as soon as it is plain
// that no table can come from it (a NUL byte, more bytes than any table can come from) rather than
// after reading all of a huge file or an endless one; the reason goes to `problem`.
bool read_corpus(const char *path, std::string &bytes, std::string &problem)
{
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        problem = std::string("cannot read the corpus: ") + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        if (static_cast<std::uint64_t>(status.st_size) > MAX_CORPUS_FILE_SIZE) {
            problem = "the corpus " + too_large(std::to_string(status.st_size));
            close(descriptor);
            return false;
        }
        bytes.reserve(static_cast<std::size_t>(status.st_size) + MAX_ORDER + 8);
    }
    char block[1 << 16];
    ssize_t got;
    while ((got = read(descriptor, block, sizeof block)) != 0) {
        if (got < 0) {
            if (errno == EINTR)
                continue;
            problem = std::string("cannot read the corpus: ") + std::strerror(errno);
            break;
        }
        if (const void *nul = std::memchr(block, '\0', static_cast<std::size_t>(got)); nul != nullptr) {
            problem = "the corpus holds a NUL byte at offset " +
                      std::to_string(bytes.size() + static_cast<std::size_t>(static_cast<const char *>(nul) - block));
            break;
        }
        if (bytes.size() + static_cast<std::size_t>(got) > MAX_CORPUS_FILE_SIZE) {
            problem = "the corpus " + too_large("more than " + std::to_string(MAX_CORPUS_FILE_SIZE));
            break;
        }
        bytes.append(block, static_cast<std::size_t>(got));
    }
    close(descriptor);
    return problem.empty();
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

// The table's bytes in the layout that chain_table.h declares, padding zeroed, handed to `sink` in
// blocks so that no second copy of the table is made.
template <typename Sink> void emit_table_bytes(const chain_table_image &image, Sink sink)
{
    constexpr std::size_t BLOCK = 1 << 20;
    std::string block;
    if constexpr (std::endian::native == std::endian::little) {
        // The layout is the memory's own here, but for the padding byte that ends each line, whose
        // value in memory is not to be relied on: hundreds of megabytes go out as they stand.
        constexpr std::size_t LINES_PER_BLOCK = BLOCK / CHAIN_LINE_SIZE;
        constexpr std::size_t NODE_BYTES = sizeof(chain_node_line{}.nodes);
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
        const auto *lists = reinterpret_cast<const char *>(image.lists.data());
        const std::size_t list_bytes = image.lists.size() * sizeof(std::int32_t);
        for (std::size_t at = 0; at < list_bytes; at += BLOCK)
            sink(std::string_view(lists + at, std::min(BLOCK, list_bytes - at)));
        return;
    }
    auto put_u32 = [&](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            block.push_back(static_cast<char>((value >> shift) & 0xFF));
    };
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
    sink(block);
}

#define TEXT_OF(x) #x
#define SYMBOL_TEXT(x) TEXT_OF(x)
#define LAYOUT_TEXT SYMBOL_TEXT(CHAIN_TABLE_LAYOUT)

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

std::FILE *messages = stderr;

int fail(const std::string &message)
{
    std::fprintf(messages, "chain-build: %s\n", message.c_str());
    return EXIT_FAILURE;
}

// What the user can do about a warning that capitals are rare: the time the document will take.
std::string rare_capitals_warning(const chain_table_figures &figures)
{
    char text[256];
    if (figures.capitals_met == 0) {
        std::snprintf(text, sizeof text,
                      "capitals are rare in this table: a walk of %u steps met none, against one every %.0f "
                      "steps in the default table, so the document will take more than %.0f times as long to "
                      "write",
                      figures.capital_walk_steps, DEFAULT_STEPS_PER_CAPITAL,
                      figures.capital_walk_steps / DEFAULT_STEPS_PER_CAPITAL);
    } else {
        std::snprintf(text, sizeof text,
                      "capitals are rare in this table: a walk meets one every %.1f steps, against one every "
                      "%.0f in the default table, so the document will take about %.0f times as long to write",
                      steps_per_capital(figures), DEFAULT_STEPS_PER_CAPITAL,
                      steps_per_capital(figures) / DEFAULT_STEPS_PER_CAPITAL);
    }
    return text;
}

int build(int order, rand_library walk_of, const char *corpus_path, const fs::path &source_path,
          const chain_build_walks &walks)
{
    // The generated source names its data by an absolute path; a current folder that has gone is
    // found here, before anything is read or written.
    // It is also normalised ("./t.S", "t.S" and "../here/t.S" are one output), so that a run finds the
    // data that an earlier run named, however either spelt the output.
    std::error_code no_folder;
    fs::path absolute_source = fs::absolute(source_path, no_folder);
    if (!no_folder)
        absolute_source = fs::weakly_canonical(absolute_source.parent_path(), no_folder) / source_path.filename();
    if (no_folder)
        return fail(source_path.string() + ": cannot tell which folder it is in: " + no_folder.message() +
                    "; nothing was written");
    if (same_file(corpus_path, source_path))
        return fail(source_path.string() + ": the output would overwrite the corpus " + corpus_path +
                    "; name another output file");

    std::string raw;
    std::string problem;
    if (!read_corpus(corpus_path, raw, problem))
        return fail(std::string(corpus_path) + ": " + problem);
    const std::size_t file_size = raw.size();
    const std::string corpus_sha256 = sha256_hex(raw);
    corpus_text corpus;
    if (!prepare_corpus(std::move(raw), order, corpus, problem))
        return fail(std::string(corpus_path) + ": the corpus " + problem);

    chain_table_image image;
    if (!build_chain_table(std::move(corpus.bytes), order, image, problem))
        return fail(std::string(corpus_path) + ": the corpus " + problem);
    auto view_of_image = [&image] {
        return chain_table_view{image.lines.data(), image.node_count, image.lists.data(),
                                static_cast<std::uint32_t>(image.lists.size())};
    };
    // The figures are measured here, before the renumbering, which changes none of them: the rules'
    // check and the measurement then share their passes over the table.
    chain_table_figures figures;
    if (std::string broken =
            check_and_measure_chain_table(view_of_image(), figures, walks.capital_walk_steps);
        !broken.empty())
        return fail(std::string(corpus_path) + ": the table built from it breaks " + broken);
    // Half the steps of a run reach a node for the first time, and those reads, scattered over a
    // table that no cache holds yet, were most of a run's time. Numbered in the order of the
    // document's first visits, the nodes that a run meets are read forward, a line at a time.
    renumber_chain_table(image, document_first_visits(view_of_image(), walk_of, walks.replay_steps));

    std::string corpus_line = "corpus: " + comment_text(corpus_path) + ", " + std::to_string(file_size) +
                              " bytes, SHA-256 " + corpus_sha256 + ", order " + std::to_string(order);
    if (corpus.dropped_bom)
        corpus_line += "; byte-order mark dropped";
    if (corpus.crlf_count > 0)
        corpus_line += "; " + std::to_string(corpus.crlf_count) + " CR LF line ends turned into LF";

    new_file data(fs::path(absolute_source).replace_extension(".bin").string());
    sha256 data_hash;
    const std::size_t node_bytes = image.lines.size() * CHAIN_LINE_SIZE;
    const std::size_t list_bytes = image.lists.size() * sizeof(std::int32_t);
    emit_table_bytes(image, [&](std::string_view block) {
        data_hash.add(block);
        data.write(block);
    });
    if (!data.close())
        return fail(data.problem);
    const std::string data_sha256 = data_hash.hex_digest();
    // The stem and a dot, built up in steps: GCC 12 misreads "." + temporary as overlapping.
    std::string data_prefix = fs::path(absolute_source).replace_extension().string();
    data_prefix += ".";
    const std::string data_path = data_prefix + data_sha256.substr(0, 16) + ".bin";
    if (same_file(corpus_path, data_path))
        return fail(data_path + ": the output would overwrite the corpus " + corpus_path +
                    "; name another output file");

    // From here to the end, runs into the same folder take turns: each reads the source that stands,
    // places its own pair and removes the data that the replaced source named, so the source that
    // stands at the end always names data that is there and hashes to its name.
    const folder_lock lock(absolute_source.parent_path().string());
    if (!lock.problem.empty())
        return fail(lock.problem);
    remove_stale_temporaries(fs::path(absolute_source).replace_extension(".bin").string());
    remove_stale_temporaries(absolute_source.string());
    bool name_taken = false;
    const bool data_is_new = data.link_as(data_path, name_taken);
    if (data_is_new)
        remove_on_interruption(data_path);  // until a source names it
    if (!data_is_new && !name_taken)
        return fail(data.problem);
    if (regular_file_sha256(data_path) != data_sha256)
        return fail(data_path + ": a file of that name is in the way and is not this table's data; remove it "
                                "or name another output");

    const std::string previous_data = data_file_named_by(absolute_source.string(), data_prefix);
    const std::string header =
        "/* generated by chain-build; do not edit.\n * regenerate: chain-build --order " +
        std::to_string(order) + " --number-for " + rand_library_name(walk_of) + " -- " +
        shell_word(corpus_path) + " " + shell_word(source_path.string()) + "\n * " + corpus_line + "\n" +
        describe_chain_figures(figures, " * ") + " */\n";
    new_file source(absolute_source.string());
    source.write(table_source(header, data_path, node_bytes, list_bytes, image, corpus_sha256, order));
    if (!source.rename_to(absolute_source.string())) {
        if (data_is_new)
            unlink(data_path.c_str());
        keep_on_interruption(data_path);
        return fail(source.problem);
    }
    keep_on_interruption(data_path);
    if (!previous_data.empty() && previous_data != data_path && kind_at(previous_data) == path_kind::regular &&
        !same_file(previous_data, corpus_path))
        unlink(previous_data.c_str());

    std::fprintf(messages, "chain-build: %s\n", corpus_line.c_str());
    std::fputs(describe_chain_figures(figures, "chain-build: ").c_str(), messages);
    if (steps_per_capital(figures) > SLOW_STEPS_PER_CAPITAL)
        std::fprintf(messages, "chain-build: warning: %s\n", rare_capitals_warning(figures).c_str());
    return EXIT_SUCCESS;
}

}  // namespace

int chain_build_command(int argc, char **argv, std::FILE *message_stream, const chain_build_walks &walks)
{
    messages = message_stream;
    enum { ORDER = 256, NUMBER_FOR, VERSION };
    const option options[] = {
        {"order", required_argument, nullptr, ORDER},     {"number-for", required_argument, nullptr, NUMBER_FOR},
        {"help", no_argument, nullptr, 'h'},              {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    int order = DEFAULT_ORDER;
    rand_library walk_of = rand_library::glibc;
    optind = 0;  // from the start, also when the command runs again in one process
    opterr = 0;
    for (int got; (got = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        switch (got) {
        case ORDER: {
            char *end = nullptr;
            const long value = std::strtol(optarg, &end, 10);
            if (*optarg == '\0' || *end != '\0' || value < 1 || value > MAX_ORDER)
                return usage_error(messages, "chain-build",
                                   "--order takes a whole number from 1 to " + std::to_string(MAX_ORDER), USAGE);
            order = static_cast<int>(value);
            break;
        }
        case NUMBER_FOR:
            if (!rand_library_named(optarg, walk_of))
                return usage_error(messages, "chain-build",
                                   "--number-for takes glibc or msvcrt, the C library whose rand the program "
                                   "will draw from",
                                   USAGE);
            break;
        case 'h':
            return print_on_stdout(HELP, "chain-build", messages, EXIT_FAILURE);
        case VERSION:
            return print_on_stdout("chain-build " STATEGRAPH_VERSION "\n", "chain-build", messages, EXIT_FAILURE);
        default:
            return usage_error(messages, "chain-build", refused_option(got, argv, options), USAGE);
        }
    }
    const int arg = optind;
    if (argc - arg != 2)
        return usage_error(messages, "chain-build",
                           argc - arg < 2 ? "a CORPUS and an OUTPUT.S are needed"
                                          : "unexpected argument '" + std::string(argv[arg + 2]) + "'",
                           USAGE);
    const fs::path source_path = argv[arg + 1];
    if (source_path.extension() != ".S")
        return usage_error(messages, "chain-build",
                           source_path.string() + ": the output is an assembly source and must end in .S", USAGE);
    try {
        return build(order, walk_of, argv[arg], source_path, walks);
    } catch (const std::bad_alloc &) {
        return fail(std::string(argv[arg]) + ": out of memory while building the table; nothing was written. "
                                             "Build from a shorter text, or on a machine with more memory");
    } catch (const std::exception &error) {
        return fail(source_path.string() + ": " + error.what() + "; nothing was written");
    }
}
