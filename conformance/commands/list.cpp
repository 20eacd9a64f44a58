/*
 * Builds the listing as one string and prints it in a single call. list_command turns the
 * arguments into a pattern and a flag, and list_cases fills the string from the writers' cases or
 * from the suite's; a string still empty at the end means that nothing matched and becomes a usage
 * error.
 */
#include "commands/list.h"

#include "commands/command.h"

#include "command_line.h"
#include "commands/shared.h"
#include "suite/case_pattern.h"
#include "suite/conformance_cases.h"
#include "suite/writer_cases.h"

#include <getopt.h>

#include <cstdio>

namespace {

// The writers' cases, a line each, with the rule that each impossible input breaks.
std::string writer_case_lines(const std::string &only)
{
    std::string text;
    for (const writer_case &c : writer_case_list())
        if (only.empty() || matches_case_pattern(only, c.name))
            text += c.name + "  " + c.about + (c.possible ? "" : " (rule " + c.rule + ")") + "\n";
    return text;
}

}  // namespace

int list_cases(const std::string &only, bool writer, const char *usage)
{
    std::string text = writer ? writer_case_lines(only) : "";
    // With `writer` this is empty, so the loop below adds nothing to the writers' lines.
    const std::vector<conformance_case> cases = writer ? std::vector<conformance_case>{} : conformance_case_list();
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const conformance_case &c = cases[index];
        if (!only.empty() && !matches_case_pattern(only, c.name))
            continue;
        text += c.name + "  " + c.about;
        if (!c.valid) {
            // `index` is the place in the whole list, which is why unmatched cases are passed over
            // and not filtered out beforehand. Only a listed invalid case has its document made.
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
    // From 256 up, so that no value equals a character that getopt_long may return, such as '?' or
    // ':'.
    enum { ONLY = 256, WRITER };
    const option known[] = {
        {"only", required_argument, nullptr, ONLY},
        {"writer", no_argument, nullptr, WRITER},
        {nullptr, 0, nullptr, 0},
    };
    std::string only;
    bool writer = false;
    optind = 0;
    opterr = 0;
    // '+' stops at the first word that is no option, and ':' tells a missing argument apart from
    // an unknown option.
    for (int got; (got = getopt_long(argc, argv, "+:", known, nullptr)) != -1;) {
        if (got == WRITER)
            writer = true;
        else if (got == ONLY)
            only = optarg;
        else
            return usage_error(stderr, PROGRAM, refused_option(got, argv, known), usage);
    }
    if (optind < argc)
        return usage_error(stderr, PROGRAM, "list takes no words but its options", usage);
    return list_cases(only, writer, usage);
}

}  // namespace

const conformance_command LIST_COMMAND = {
    "list",
    "stategraph-conformance list [--writer] [--only GLOB]\n",
    "list names the cases, a line each with what it holds, and for an invalid case the line that\n"
    "breaks a rule and the rule's name; with --writer, the writers' cases, and for an impossible\n"
    "input the rule it breaks.\n",
    "",  // --only is run's
    list_command,
};
