// chain-build: turns a corpus text into the chain table that is compiled into the program. Its
// command line is in USAGE and HELP below and in chain-build(1).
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
#include "command_line.h"
#include "corpus_file.h"
#include "corpus_text.h"
#include "document_replay.h"
#include "output_files.h"
#include "sha256.h"
#include "table_bytes.h"
#include "table_source.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

#define USAGE_LINES                                                                                          \
    "usage: chain-build [--order N] [--number-for glibc|msvcrt] [--] CORPUS OUTPUT.S\n"                     \
    "       chain-build --help | --version\n"
const char USAGE[] = USAGE_LINES;
const char HELP[] =
    USAGE_LINES
    "\n"
    "Builds the chain table that stategraph carries from a corpus text: an order-N model of its bytes,\n"
    "checked and numbered for the program's walk. Writes OUTPUT.S, an assembly source, and beside it\n"
    "OUTPUT.HASH.bin, the table's bytes named by their SHA-256. The figures go to standard error.\n"
    "\n"
    "  --order N            bytes of context a node stands for, 1 to 64 (8)\n"
    "  --number-for LIB     number the nodes for glibc's or msvcrt's rand (glibc)\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n" EXIT_STATUS_HELP;

// A walk of the default table meets a capital about every 61 steps; a table past this many steps per
// capital writes its document many times slower, which is worth a word before anyone runs it.
constexpr double DEFAULT_STEPS_PER_CAPITAL = 61;
constexpr double SLOW_STEPS_PER_CAPITAL = 1000;

// What a run was asked to do.
struct build_request {
    const char *corpus_path;
    fs::path source_path;  // as given
    table_origin origin;
    chain_build_walks walks;
};

// Why a step failed, and which exit status that makes.
struct step_failure {
    int status = EXIT_REFUSED;
    std::string reason;
};

// True when both paths exist and are one file, whatever the names.
bool same_file(const fs::path &a, const fs::path &b)
{
    std::error_code not_both;
    return fs::equivalent(a, b, not_both);
}

// The output's absolute path, normalised ("./t.S", "t.S" and "../here/t.S" are one output), so that
// a run finds the data that an earlier run named, however either spelt the output. The generated
// source names its data by an absolute path, so a current folder that has gone is found here,
// before anything is read or written.
bool resolve_output(const build_request &request, fs::path &absolute_source, step_failure &failure)
{
    std::error_code no_folder;
    absolute_source = fs::absolute(request.source_path, no_folder);
    if (!no_folder)
        absolute_source =
            fs::weakly_canonical(absolute_source.parent_path(), no_folder) / request.source_path.filename();
    if (no_folder) {
        failure = {EXIT_TROUBLE, request.source_path.string() + ": cannot tell which folder it is in: " +
                                     no_folder.message() + "; nothing was written"};
        return false;
    }
    if (same_file(request.corpus_path, request.source_path)) {
        failure.reason = request.source_path.string() + ": the output would overwrite the corpus " +
                         request.corpus_path + "; name another output file";
        return false;
    }
    return true;
}

// The corpus's table, checked, measured and numbered for the walk of the request's target.
bool table_of_corpus(build_request &request, chain_table_image &image, chain_table_figures &figures,
                     step_failure &failure)
{
    const std::string corpus_name = request.corpus_path;
    std::string raw;
    if (const corpus_reading reading = read_corpus(request.corpus_path, raw, failure.reason);
        reading != corpus_reading::read) {
        failure.status = reading == corpus_reading::unreadable ? EXIT_TROUBLE : EXIT_REFUSED;
        failure.reason.insert(0, corpus_name + ": ");
        return false;
    }
    request.origin.corpus_file_size = raw.size();
    request.origin.corpus_sha256 = sha256_hex(raw);
    corpus_text corpus;
    if (!prepare_corpus(std::move(raw), request.origin.order, corpus, failure.reason) ||
        !build_chain_table(std::move(corpus.bytes), request.origin.order, image, failure.reason)) {
        failure.reason.insert(0, corpus_name + ": the corpus ");
        return false;
    }
    request.origin.dropped_bom = corpus.dropped_bom;
    request.origin.crlf_count = corpus.crlf_count;
    const chain_table_view view{image.lines.data(), image.node_count, image.lists.data(),
                                static_cast<std::uint32_t>(image.lists.size())};
    // The figures are measured here, before the renumbering, which changes none of them: the rules'
    // check and the measurement then share their passes over the table.
    if (!check_and_measure_chain_table(view, figures, failure.reason, request.walks.capital_walk_steps)) {
        failure.reason.insert(0, corpus_name + ": the table built from it breaks ");
        return false;
    }
    // Half the steps of a run reach a node for the first time, and those reads, scattered over a
    // table that no cache holds yet, were most of a run's time. Numbered in the order of the
    // document's first visits, the nodes that a run meets are read forward, a line at a time.
    renumber_chain_table(image, document_first_visits(view, request.origin.numbered_for, request.walks.replay_steps));
    return true;
}

// The name that the table's data is to have, which its hash gives.
struct data_name {
    std::string path;
    std::string sha256;
};

// Writes the table's bytes to a new temporary beside the output, and names them.
bool write_table_data(const build_request &request, const fs::path &absolute_source, const chain_table_image &image,
                      new_file &data, data_name &name, step_failure &failure)
{
    sha256 data_hash;
    emit_table_bytes(image, [&](std::string_view block) {
        data_hash.add(block);
        data.write(block);
    });
    if (!data.close(failure.reason)) {
        failure.status = EXIT_TROUBLE;
        return false;
    }
    name.sha256 = data_hash.hex_digest();
    // The stem and a dot, built up in steps: GCC 12 misreads "." + temporary as overlapping.
    name.path = fs::path(absolute_source).replace_extension().string();
    name.path += ".";
    name.path += name.sha256.substr(0, 16);
    name.path += ".bin";
    if (same_file(request.corpus_path, name.path)) {
        failure.reason = name.path + ": the output would overwrite the corpus " + request.corpus_path +
                         "; name another output file";
        return false;
    }
    return true;
}

// Puts the data file and then the source in place, and removes the data that the replaced source
// named. Runs into the same folder take turns here: each reads the source that stands, places its
// own pair and removes the data that the replaced source named, so the source that stands at the
// end always names data that is there and hashes to its name.
bool place_outputs(const build_request &request, const fs::path &absolute_source, const chain_table_image &image,
                   const chain_table_figures &figures, new_file &data, const data_name &name,
                   step_failure &failure)
{
    const std::string source_path = absolute_source.string();
    const std::string &data_path = name.path;
    folder_lock lock;
    if (!lock.take(absolute_source.parent_path().string(), failure.reason)) {
        failure.status = EXIT_TROUBLE;
        return false;
    }
    remove_stale_temporaries(fs::path(absolute_source).replace_extension(".bin").string());
    remove_stale_temporaries(source_path);
    bool name_taken = false;
    bool data_is_new = false;
    {
        const interruptions_held held;
        data_is_new = data.link_as(data_path, name_taken, failure.reason);
        if (data_is_new)
            remove_on_interruption(data_path);  // until a source names it
    }
    if (!data_is_new && !name_taken) {
        failure.status = EXIT_TROUBLE;
        return false;
    }
    if (regular_file_sha256(data_path) != name.sha256) {
        failure.reason = data_path + ": a file of that name is in the way and is not this table's data; remove it "
                                     "or name another output";
        return false;
    }

    std::string data_prefix = fs::path(absolute_source).replace_extension().string();
    data_prefix += ".";
    const std::string previous_data = data_file_named_by(source_path, data_prefix);
    new_file source(source_path);
    source.write(table_source(request.origin, request.source_path.string(), data_path, image, figures));
    {
        // Once the source that names the data stands, the data must outlive any signal.
        const interruptions_held held;
        if (!source.rename_to(source_path, failure.reason)) {
            if (data_is_new)
                unlink(data_path.c_str());
            keep_on_interruption(data_path);
            failure.status = EXIT_TROUBLE;
            return false;
        }
        keep_on_interruption(data_path);
    }
    if (!previous_data.empty() && previous_data != data_path && kind_at(previous_data) == path_kind::regular &&
        !same_file(previous_data, request.corpus_path))
        unlink(previous_data.c_str());
    return true;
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

void report(std::FILE *messages, const table_origin &origin, const chain_table_figures &figures)
{
    std::fprintf(messages, "chain-build: %s\n", corpus_line(origin).c_str());
    std::fputs(describe_chain_figures(figures, "chain-build: ").c_str(), messages);
    if (steps_per_capital(figures) > SLOW_STEPS_PER_CAPITAL)
        std::fprintf(messages, "chain-build: warning: %s\n", rare_capitals_warning(figures).c_str());
}

int failed(std::FILE *messages, const step_failure &failure)
{
    std::fprintf(messages, "chain-build: %s\n", failure.reason.c_str());
    return failure.status;
}

int build(build_request request, std::FILE *messages)
{
    step_failure failure;
    fs::path absolute_source;
    chain_table_image image;
    chain_table_figures figures;
    if (!resolve_output(request, absolute_source, failure) || !table_of_corpus(request, image, figures, failure))
        return failed(messages, failure);
    new_file data(fs::path(absolute_source).replace_extension(".bin").string());
    data_name name;
    if (!write_table_data(request, absolute_source, image, data, name, failure) ||
        !place_outputs(request, absolute_source, image, figures, data, name, failure))
        return failed(messages, failure);
    report(messages, request.origin, figures);
    return EXIT_SUCCESS;
}

}  // namespace

int chain_build_command(int argc, char **argv, std::FILE *messages, const chain_build_walks &walks)
{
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
            return print_on_stdout(HELP, "chain-build", messages);
        case VERSION:
            return print_on_stdout("chain-build " STATEGRAPH_VERSION "\n", "chain-build", messages);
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
    build_request request{argv[arg], source_path, {}, walks};
    request.origin.corpus_path = argv[arg];
    request.origin.order = order;
    request.origin.numbered_for = walk_of;
    // Out of memory is the one failure that any step may meet; the filesystem library's errors are
    // the system's too.
    try {
        return build(std::move(request), messages);
    } catch (const std::bad_alloc &) {
        return failed(messages, {EXIT_TROUBLE, std::string(argv[arg]) +
                                                   ": out of memory while building the table; nothing was written. "
                                                   "Build from a shorter text, or on a machine with more memory"});
    } catch (const std::exception &error) {
        return failed(messages,
                      {EXIT_TROUBLE, source_path.string() + ": " + error.what() + "; nothing was written"});
    }
}
