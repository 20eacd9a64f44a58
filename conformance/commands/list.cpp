#include "commands/list.h"

#include "command_line.h"
#include "commands/shared.h"
#include "suite/case_pattern.h"
#include "suite/conformance_cases.h"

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

