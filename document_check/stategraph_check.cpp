// stategraph-check: the reference reader of the state-graph document. Its command line is in
// USAGE and HELP below and in stategraph-check(1).
#include "command_line.h"
#include "document_check.h"
#include "document_json.h"

#include <getopt.h>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#ifndef _WIN32
#include <condition_variable>
#include <mutex>
#include <thread>
#endif
#include <string>

namespace {

#define USAGE_LINES                                                                                          \
    "usage: stategraph-check [--dot | --json] [--] [FILE | -]\n"                                            \
    "       stategraph-check --help | --version\n"
const char USAGE[] = USAGE_LINES;
const char HELP[] = USAGE_LINES
    "\n"
    "Checks a state-graph document (FILE, or standard input without one or with -) against every\n"
    "rule of the format. A valid one: its figures on standard output. A broken one: the first 20\n"
    "broken rules as FILE:LINE: RULE: what is wrong, and how many more.\n"
    "\n"
    "      --dot            write the graph in Graphviz DOT instead; reports go to standard error\n"
    "      --json           write the document's canonical parse as JSON instead, one state a\n"
    "                       line; reports go to standard error, and the JSON is only to be used\n"
    "                       when the status is 0\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 for a valid document, 1 for a broken one, 2 for a usage error, a file that\n"
    "cannot be read, or standard output that cannot be written.\n";
constexpr std::uint64_t PROBLEMS_SHOWN = 20;

class report_printer : public document_reader::listener {
  public:
    report_printer(std::string file_name, std::FILE *problems_to, std::FILE *dot_to)
        : name(std::move(file_name)), problems_out(problems_to), dot(dot_to)
    {
        if (dot != nullptr)
            std::fputs("digraph stategraph {\n  node [shape=box];\n", dot);
    }

    void problem(std::uint64_t line, const char *rule, const std::string &what) override
    {
        if (++count > PROBLEMS_SHOWN)
            return;
        std::fprintf(problems_out, "%s:%llu: %s: %s\n", name.c_str(), static_cast<unsigned long long>(line),
                     rule, what.c_str());
    }

    void state(int number, std::string_view title) override
    {
        if (dot != nullptr)
            std::fprintf(dot, "  st_%d [label=\"%d %.*s\"];\n", number, number,
                         static_cast<int>(title.size()), title.data());
    }

    void link(int from, int to) override
    {
        if (dot != nullptr)
            std::fprintf(dot, "  st_%d -> st_%d;\n", from, to);
    }

    bool hears_texts_and_links() const override { return dot != nullptr; }

    void close()
    {
        if (count > PROBLEMS_SHOWN)
            std::fprintf(problems_out, "%s: and %llu more problems\n", name.c_str(),
                         static_cast<unsigned long long>(count - PROBLEMS_SHOWN));
        if (dot != nullptr)
            std::fputs("}\n", dot);
    }

  private:
    std::string name;
    std::FILE *problems_out;
    std::FILE *dot;
    std::uint64_t count = 0;
};

// The input's SHA-256, computed beside the checks: on a thread of its own where the C++ library has
// threads, so that hashing and checking share the machine's cores (MinGW's win32 threads have none,
// and there it hashes in turn). Blocks are hashed in the order given, one at a time.
class input_hash {
  public:
#ifdef _WIN32
    void add(const char *bytes, std::size_t size) { hash.add(bytes, size); }
    std::string hex_digest() { return hash.hex_digest(); }

  private:
    sha256 hash;
#else
    input_hash() : worker([this] { hash_blocks(); }) {}
    ~input_hash()
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            closing = true;
        }
        changed.notify_all();
        worker.join();
    }
    input_hash(const input_hash &) = delete;
    input_hash &operator=(const input_hash &) = delete;

    // Starts hashing the block once the one before it is done; the block must stay as it is until
    // the next call, or until hex_digest.
    void add(const char *bytes, std::size_t size)
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return block.empty(); });
        block = std::string_view(bytes, size);
        changed.notify_all();
    }

    std::string hex_digest()
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return block.empty(); });
        return hash.hex_digest();
    }

  private:
    void hash_blocks()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [this] { return !block.empty() || closing; });
            if (block.empty())
                return;
            const std::string_view bytes = block;
            hold.unlock();
            hash.add(bytes);
            hold.lock();
            block = {};
            changed.notify_all();
        }
    }

    sha256 hash;
    std::mutex lock;
    std::condition_variable changed;
    std::string_view block;  // being hashed; empty when the thread waits for the next
    bool closing = false;
    std::thread worker;
#endif
};

void print_figures(const document_figures &f)
{
    std::printf("states: %llu\n", static_cast<unsigned long long>(f.states));
    std::printf("text lines: %llu, mean length %.1f bytes, longest %zu, cut at the limit %llu\n",
                static_cast<unsigned long long>(f.text_lines),
                f.text_lines == 0 ? 0.0 : double(f.text_bytes) / double(f.text_lines), f.longest_text,
                static_cast<unsigned long long>(f.texts_cut_at_limit));
    std::printf("links: %llu\n", static_cast<unsigned long long>(f.links));
    std::printf("states no link points to: %d\n", f.states_never_linked);
    std::printf("largest in-degree: %llu\n", static_cast<unsigned long long>(f.largest_in_degree));
    std::printf("line ends: %s\n", f.crlf ? "CR LF" : "LF");
    std::printf("SHA-256: %s\n", f.sha256.c_str());
    if (const char *build = known_document(f.sha256); *build != '\0')
        std::printf("known document: the %s build of stategraph %s with the default corpus\n", build,
                    STATEGRAPH_VERSION);
}


}  // namespace

int main(int argc, char **argv)
{
    enum { DOT = 256, JSON, VERSION };
    const option options[] = {
        {"dot", no_argument, nullptr, DOT},
        {"json", no_argument, nullptr, JSON},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    bool dot = false;
    bool json = false;
    opterr = 0;
    for (int got; (got = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        if (got == DOT)
            dot = true;
        else if (got == JSON)
            json = true;
        else if (got == 'h')
            return print_on_stdout(HELP, "stategraph-check", stderr);
        else if (got == VERSION)
            return print_on_stdout("stategraph-check " STATEGRAPH_VERSION "\n", "stategraph-check", stderr);
        else
            return usage_error(stderr, "stategraph-check", refused_option(got, argv, options), USAGE);
    }
    if (dot && json)
        return usage_error(stderr, "stategraph-check", "--dot and --json each replace the figures: give one", USAGE);
    if (argc - optind > 1)
        return usage_error(stderr, "stategraph-check", "unexpected argument '" + std::string(argv[optind + 1]) + "'",
                           USAGE);
    const char *path = optind < argc ? argv[optind] : nullptr;
    const bool from_stdin = path == nullptr || std::strcmp(path, "-") == 0;
    const std::string name = from_stdin ? "(standard input)" : path;
#ifdef _WIN32
    // A document is bytes: in text mode the C library would turn CR LF into LF and stop at a Ctrl-Z.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
#ifdef F_SETPIPE_SZ
    // From a pipe, in writes of a megabyte rather than the default 64 KiB: a sixteenth of the
    // switches between the writer and this reader. A larger pipe stays as large; where the system
    // refuses, the pipe stays as it is.
    if (const int pipe_size = from_stdin ? fcntl(STDIN_FILENO, F_GETPIPE_SZ) : -1;
        pipe_size > 0 && pipe_size < (1 << 20))
        fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);
#endif
    std::FILE *in = from_stdin ? stdin : std::fopen(path, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "stategraph-check: %s: cannot open: %s\n", name.c_str(), std::strerror(errno));
        return EXIT_TROUBLE;
    }

    // The graph waits in a temporary file until the whole document has been read, so that a read
    // error leaves nothing on standard output, not half a graph. The JSON streams: it is only to be
    // used when the status is 0.
    std::FILE *graph = dot ? std::tmpfile() : nullptr;
    report_printer printer(name, dot || json ? stderr : stdout, dot ? (graph != nullptr ? graph : stdout) : nullptr);
    std::optional<json_writer> parse;
    if (json)
        parse.emplace(stdout, printer);
    document_reader reader(parse ? static_cast<document_reader::listener &>(*parse) : printer, false);
    // Two blocks in turn: one is read and checked while the other may still be hashed. Only the
    // figures show the hash: --json and --dot leave it out.
    static char blocks[2][1 << 20];
    std::optional<input_hash> hash;
    if (!dot && !json)
        hash.emplace();
    std::size_t got;
    for (int turn = 0; (got = std::fread(blocks[turn], 1, sizeof blocks[turn], in)) > 0; turn ^= 1) {
        if (hash)
            hash->add(blocks[turn], got);
        reader.read(blocks[turn], got);
    }
    if (std::ferror(in)) {
        std::fprintf(stderr, "stategraph-check: %s: cannot read: %s\n", name.c_str(), std::strerror(errno));
        return EXIT_TROUBLE;
    }
    if (!from_stdin)
        std::fclose(in);
    reader.finish();
    if (hash)
        reader.record_sha256(hash->hex_digest());
    printer.close();
    if (parse)
        parse->close();
    if (graph != nullptr) {
        std::rewind(graph);
        while ((got = std::fread(blocks[0], 1, sizeof blocks[0], graph)) > 0)
            std::fwrite(blocks[0], 1, got, stdout);
        std::fclose(graph);
    }
    if (!dot && !json && reader.problems() == 0)
        print_figures(reader.figures());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "stategraph-check: cannot write to standard output: %s\n", std::strerror(errno));
        return EXIT_TROUBLE;
    }
    return reader.problems() == 0 ? EXIT_SUCCESS : EXIT_REFUSED;
}
