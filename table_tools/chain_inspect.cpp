// chain-inspect: shows the chain table compiled into the program, which it links like stategraph.
//
//   chain-inspect           the table's provenance and figures
//   chain-inspect --dump    one node a line: index label count e1 ... e_count, all decimal
//   chain-inspect --version
#include "chain_table.h"
#include "chain_table_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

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

}  // namespace

int main(int argc, char **argv)
{
    const bool dump = argc == 2 && std::strcmp(argv[1], "--dump") == 0;
    const bool version = argc == 2 && std::strcmp(argv[1], "--version") == 0;
    if (argc > 2 || (argc == 2 && !dump && !version)) {
        std::fputs("usage: chain-inspect [--dump | --version]\n", stderr);
        return EXIT_FAILURE;
    }
    const chain_table_view table{chain_nodes, chain_node_count, chain_lists, chain_list_entry_count};
    // The table is trusted by the program that walks it, not here: one from a mismatched build
    // would send the dump or the figures' walk out of bounds.
    if (!version) {
        if (const std::string broken = check_chain_rules(table); !broken.empty()) {
            std::fprintf(stderr,
                         "chain-inspect: the table compiled into this program breaks %s; rebuild chain-build "
                         "and then the table from these sources\n",
                         broken.c_str());
            return EXIT_FAILURE;
        }
    }
    if (version) {
        std::printf("chain-inspect %s\n", STATEGRAPH_VERSION);
    } else if (dump) {
        dump_table();
    } else {
        std::printf("corpus SHA-256: %s\norder: %u\n", chain_corpus_sha256, chain_order);
        std::fputs(describe_chain_figures(measure_chain_table(table), "").c_str(), stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("chain-inspect: cannot write to standard output");
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
