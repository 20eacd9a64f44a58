// chain-inspect: shows the chain table compiled into the program, which it links like stategraph.
// Its command line is in USAGE and HELP below and in chain-inspect(1).
#include "chain_table.h"
#include "chain_table_check.h"
#include "command_line.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads the compiled arrays with no bounds checks of its own, so main calls it only once
// check_chain_rules has passed: rule 1 keeps each list inside chain_lists. Label and entries come
// out as numbers; node 5 with label 'A' and the list 7, 9 prints as "5 65 2 7 9".
void dump_table()
{
    for (std::uint32_t index = 0; index < chain_node_count; ++index) {
        const chain_node &node = chain_node_at(chain_nodes, index);
        std::printf("%u %u %u", index, unsigned{node.label}, node.count);
        for (std::uint32_t i = 0; i < node.count; ++i)
            std::printf(" %d", chain_lists[static_cast<std::uint32_t>(node.next) + i]);
        std::putchar('\n');
    }
}

// A macro rather than a constant, because HELP joins it to its own text as adjacent string
// literals.
#define USAGE_LINES "usage: chain-inspect [--dump]\n       chain-inspect --help | --version\n"
const char USAGE[] = USAGE_LINES;
const char HELP[] =
    USAGE_LINES
    "\n"
    "Shows the chain table compiled into stategraph, which this program links too: the SHA-256 of\n"
    "the corpus it was built from, its order and its figures.\n"
    "\n"
    "      --dump           print the whole table instead, one node a line:\n"
    "                       index label count e1 ... e_count, in decimal\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0; 1 when the table breaks its rules; 2 for a usage error, or standard output that\n"
    "could not be written.\n";

}  // namespace

int main(int argc, char **argv)
{
    // Values from 256 up lie above the character codes, so they cannot clash with 'h' or with the
    // '?' and ':' that getopt_long returns for a bad option.
    enum { DUMP = 256, VERSION };
    const option options[] = {
        {"dump", no_argument, nullptr, DUMP},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    bool dump = false;
    // Silences getopt_long's own messages; the last branch of the loop reports the error instead.
    opterr = 0;
    // Help and version return at once, so "--dump --help" prints only the help, while --dump just
    // sets a flag and later arguments can still be refused.
    for (int got; (got = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        if (got == DUMP)
            dump = true;
        else if (got == 'h')
            return print_on_stdout(HELP, "chain-inspect", stderr);
        else if (got == VERSION)
            return print_on_stdout("chain-inspect " STATEGRAPH_VERSION "\n", "chain-inspect", stderr);
        else
            return usage_error(stderr, "chain-inspect", refused_option(got, argv, options), USAGE);
    }
    if (optind < argc)
        return usage_error(stderr, "chain-inspect", "unexpected argument '" + std::string(argv[optind]) + "'",
                           USAGE);
    const chain_table_view table{chain_nodes, chain_node_count, chain_lists, chain_list_entry_count};
    // The table is trusted by the program that walks it, not here: one from a mismatched build
    // would send the dump or the figures' walk out of bounds.
    {
        if (std::string broken; !check_chain_rules(table, broken)) {
            std::fprintf(stderr,
                         "chain-inspect: the table compiled into this program breaks %s; rebuild chain-build "
                         "and then the table from these sources\n",
                         broken.c_str());
            return EXIT_REFUSED;
        }
    }
    if (dump) {
        dump_table();
    } else {
        std::printf("corpus SHA-256: %s\norder: %u\n", chain_corpus_sha256, chain_order);
        // measure_chain_table follows lists unchecked and needs rule 1, which the check above has
        // established.
        std::fputs(describe_chain_figures(measure_chain_table(table), "").c_str(), stdout);
    }
    // Output may be buffered, so a full disk can show only at the flush, and ferror remembers a
    // write that failed earlier; without these tests a truncated dump could exit with success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("chain-inspect: cannot write to standard output");
        return EXIT_TROUBLE;
    }
    return EXIT_SUCCESS;
}
