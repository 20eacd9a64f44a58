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
#include "output_files.h"
#include "sha256.h"
#include "table_source.h"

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
    source.write(
        table_source(header, data_path.string(), node_bytes, list_bytes, image, corpus_sha256, order));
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
