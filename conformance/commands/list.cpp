#include "commands/list.h"

#include "commands/command.h"

#include "command_line.h"
#include "commands/shared.h"
#include "suite/case_pattern.h"
#include "suite/conformance_cases.h"

#include <getopt.h>

#include <cstdio>

int list_cases(const std::string &only, const char *usage)
{
    std::string text;
    for (const conformance_case &c : conformance_case_list())
        if (only.empty() || matches_case_pattern(only, c.name))
            text += c.name + "  " + c.about + "\n";
    if (text.empty())
        return usage_error(stderr, PROGRAM, "no case matches '" + only + "'", usage);
    return print_on_stdout(text, PROGRAM, stderr);
}


namespace {

int list_command(int argc, char **argv, const char *usage)
{
    enum { ONLY = 256 };
    const option known[] = {
        {"only", required_argument, nullptr, ONLY},
        {nullptr, 0, nullptr, 0},
    };
    std::string only;
    optind = 0;
    opterr = 0;
    for (int got; (got = getopt_long(argc, argv, "+:", known, nullptr)) != -1;) {
        if (got != ONLY)
            return usage_error(stderr, PROGRAM, refused_option(got, argv, known), usage);
        only = optarg;
    }
    if (optind < argc)
        return usage_error(stderr, PROGRAM, "list takes no words but its options", usage);
    return list_cases(only, usage);
}

}  // namespace

const conformance_command LIST_COMMAND = {
    "list",
    "stategraph-conformance list [--only GLOB]\n",
    "list names the cases, a line each with what it holds.\n",
    "",  // --only is run's
    list_command,
};
