// stategraph-scale: writes a valid state-graph document of a requested size to standard output,
// for timing readers on.
#include "command_line.h"
#include "size_argument.h"
#include "sized_document.h"

#include <getopt.h>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char PROGRAM[] = "stategraph-scale";
const char USAGE[] = "usage: stategraph-scale [--seed N] [--crlf] [--] SIZE\n"
                     "       stategraph-scale --help | --version\n";
const char ABOUT[] =
    "\n"
    "Writes a valid state-graph document of SIZE bytes to standard output, for timing readers on:\n"
    "2048 states whose records grow with the size, the program's prose, the same bytes for the same\n"
    "arguments on every platform. SIZE takes K, M, G, T and P, powers of 1024: 200M, 4G, 1.5G. The\n"
    "document holds at least SIZE bytes and fewer than SIZE + 1026.\n"
    "\n"
    "      --seed N         another document of the same size, N from 0 to 2^64 - 1 (1)\n"
    "      --crlf           end every line with CR LF\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when the document was written; 2 for a usage error, a SIZE it cannot make, or\n"
    "standard output that could not be written.\n";

}  // namespace

int main(int argc, char **argv)
{
    enum { SEED = 256, CRLF, VERSION };
    const option options[] = {
        {"seed", required_argument, nullptr, SEED},
        {"crlf", no_argument, nullptr, CRLF},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    sized_document_settings settings;
    opterr = 0;
    for (int got; (got = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        if (got == 'h')
            return print_on_stdout(std::string(USAGE) + ABOUT, PROGRAM, stderr);
        if (got == VERSION)
            return print_on_stdout("stategraph-scale " STATEGRAPH_VERSION "\n", PROGRAM, stderr);
        if (got == CRLF) {
            settings.crlf = true;
        } else if (got == SEED) {
            if (!parse_whole_number(optarg, settings.seed))
                return usage_error(stderr, PROGRAM, "--seed takes a whole number from 0 to 2^64 - 1", USAGE);
        } else {
            return usage_error(stderr, PROGRAM, refused_option(got, argv, options), USAGE);
        }
    }
    if (argc - optind != 1)
        return usage_error(stderr, PROGRAM, argc == optind ? "a SIZE is needed" : "one SIZE, not more",
                           USAGE);
    const std::string size = argv[optind];
    if (!parse_size(size, settings.size))
        return usage_error(stderr, PROGRAM,
                           "'" + size + "' is not a size of at most 1 PiB, such as 200M, 4G, 1.5G or 600000",
                           USAGE);
    sized_document document(settings);
    if (settings.size < document.smallest())
        return usage_error(stderr, PROGRAM,
                           "'" + size + "' is below the smallest document it can make, " +
                               std::to_string(document.smallest()) + " bytes",
                           USAGE);
#ifdef _WIN32
    // The bytes as they are: in text mode the C library would write each LF as CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
#ifdef F_SETPIPE_SZ
    // Into a pipe, a block of a megabyte at a time: with the default 64 KiB the writer and the
    // reader would take turns at every 64 KiB, and the pipe would run at half its speed. Where the
    // system will not make it larger, it stays as it is.
    fcntl(1, F_SETPIPE_SZ, 1 << 20);
#endif
    // Blocks of a megabyte, written as they come; a closed pipe ends the program with SIGPIPE, as
    // it ends any filter.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    errno = 0;
    const bool written = document.write([](std::string_view block) {
        return std::fwrite(block.data(), 1, block.size(), stdout) == block.size();
    });
    if (!written || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        std::fprintf(stderr, "%s: cannot write to standard output: %s\n", PROGRAM,
                     error != 0 ? std::strerror(error) : "a write failed");
        return EXIT_TROUBLE;
    }
    return EXIT_SUCCESS;
}
