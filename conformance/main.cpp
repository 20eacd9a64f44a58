// stategraph-conformance: the conformance suite for readers of the state-graph format.
//
// The dispatch alone: each command (commands/) brings its lines of the usage and the help, and
// reads its own options.
#include "command_line.h"
#include "commands/bench.h"
#include "commands/command.h"
#include "commands/shared.h"
#include "os/program_start.h"
#include "os/reader_process.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const conformance_command *const COMMANDS[] = {&WRITE_COMMAND, &LIST_COMMAND,    &RUN_COMMAND,
                                               &FUZZ_COMMAND,  &COMPARE_COMMAND, &BENCH_COMMAND,
                                               &REPORT_COMMAND};

std::string usage_text()
{
    std::string text;
    for (const conformance_command *command : COMMANDS)
        text += (text.empty() ? "usage: " : "       ") + std::string(command->usage);
    return text + "       stategraph-conformance --help | --version\n";
}

std::string help_text()
{
    std::string text = usage_text() +
                       "\n"
                       "The conformance suite for readers of the state-graph format: every rule broken once (invalid/),\n"
                       "every edge a valid document may hold (valid/); and for writers of it (--writer): every valid\n"
                       "case's JSON, and JSON that no document can hold (impossible/).\n"
                       "\n";
    for (const conformance_command *command : COMMANDS)
        text += command->about;
    text += "\n";
    for (const conformance_command *command : COMMANDS)
        text += command->options;
    return text +
           "  -h, --help           show this help and exit\n"
           "      --version        show the version and exit\n"
           "\n"
           "Exit status: 0 when every case run passed (fuzz: no disagreement; compare: no regression;\n"
           "report: the page or list written); 1 when one failed (fuzz: a disagreement; compare: a\n"
           "regression), or the reader refused the smallest document or could not be run; 2 for a usage\n"
           "error, or a file or stream that could not be read or written.\n";
}

}  // namespace

int main(int argc, char **argv)
{
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], RUNNER_FLOOR_WORD) == 0)
        return read_standard_input_to_its_end(argc == 3 ? argv[2] : nullptr);
    if (!start_program(argc, argv))
        return EXIT_TROUBLE;
    const std::string usage = usage_text();
    enum { VERSION = 256 };
    const option top_options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    // "+": the options end at the first word that is not one: the command.
    for (int got; (got = getopt_long(argc, argv, "+:h", top_options, nullptr)) != -1;) {
        if (got == 'h')
            return print_on_stdout(help_text(), PROGRAM, stderr);
        if (got == VERSION)
            return print_on_stdout(
                "stategraph-conformance " STATEGRAPH_VERSION "\nreaders run in: " + readers_box() + "\n",
                PROGRAM, stderr);
        return usage_error(stderr, PROGRAM, refused_option(got, argv, top_options), usage.c_str());
    }
    const std::string name = optind < argc ? argv[optind] : "";
    for (const conformance_command *command : COMMANDS) {
        if (name != command->name)
            continue;
        // "run --help" is the help a user asks for there: the command's own usage and paragraph.
        if (optind + 1 < argc &&
            (std::strcmp(argv[optind + 1], "--help") == 0 || std::strcmp(argv[optind + 1], "-h") == 0))
            return print_on_stdout(
                std::string("usage: ") + command->usage + "\n" + command->about +
                    (*command->options != '\0' ? std::string("\n") + command->options : ""),
                PROGRAM, stderr);
        return command->run(argc - optind, argv + optind, usage.c_str());
    }
    return usage_error(stderr, PROGRAM,
                       name.empty() ? "say write, list, run, fuzz, compare, bench or report"
                                    : "unknown command '" + name + "'",
                       usage.c_str());
}
