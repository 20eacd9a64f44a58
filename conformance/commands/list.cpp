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
    const std::vector<conformance_case> cases = conformance_case_list();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const conformance_case &c = cases[index];
        if (!only.empty() && !matches_case_pattern(only, c.name))
            continue;
        text += c.name + "  " + c.about;
        if (!c.valid) {
            const reference_refusal refusal = refusal_of(conformance_document(index));
            text += " (line " + std::to_string(refusal.line) + ", rule " + refusal.rule + ")";
        }
        text += "\n";
    }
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
    "list names the cases, a line each with what it holds, and for an invalid case the line that\n"
    "breaks a rule and the rule's name.\n",
    "",  // --only is run's
    list_command,
};
