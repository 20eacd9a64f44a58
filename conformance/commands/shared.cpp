#include "commands/shared.h"

#include "command_line.h"
#include "judge/reader_verdict.h"
#include "os/reader_process.h"
#include "suite/conformance_cases.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int read_seconds(const char *option, const char *text, double &seconds, const char *usage)
{
    char *end = nullptr;
    const double read = std::strtod(text, &end);
    if (*text == '\0' || *end != '\0' || !(read > 0) || read > 86400)
        return usage_error(stderr, PROGRAM, std::string(option) + " takes a number of seconds above 0, up to a day",
                           usage);
    seconds = read;
    return 0;
}

std::vector<std::string> reader_words(int argc, char **argv, const char *command, const char *usage, int &status)
{
    status = 0;
    if (optind < 2 || std::strcmp(argv[optind - 1], "--") != 0 || optind >= argc) {
        status = usage_error(stderr, PROGRAM, std::string(command) + " needs -- and then the reader's command", usage);
        return {};
    }
    return {argv + optind, argv + argc};
}

int fail(int status, const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", PROGRAM, what.c_str());
    return status;
}

void end_interrupted(case_files &files)
{
    files.clear();
    end_as_interrupted();
}

int check_the_smallest(const std::vector<std::string> &reader, bool path, double timeout, case_files &files)
{
    const conformance_case smallest = smallest_conformance_case();
    // A case that cannot be placed is the runner's trouble; a reader that cannot be run fails.
    if (std::string problem = files.place(smallest.name, smallest.document); !problem.empty())
        return fail(EXIT_TROUBLE, problem);
    reader_command command;
    command.words = reader;
    if (path)
        command.words.push_back(files.file());
    else
        command.input = files.file();
    command.timeout = timeout;
    reader_outcome outcome;
    const std::string problem = run_reader(command, outcome);
    if (runner_interrupted())
        end_interrupted(files);
    if (!problem.empty())
        return fail(EXIT_REFUSED, problem);
    if (std::string refused = refusal_of_the_smallest(outcome); !refused.empty())
        return fail(EXIT_REFUSED, refused);
    return 0;
}
