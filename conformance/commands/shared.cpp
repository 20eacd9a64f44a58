#include "commands/shared.h"

#include "command_line.h"
#include "judge/reader_verdict.h"
#include "os/reader_process.h"
#include "suite/conformance_cases.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int read_seconds(const char *option, const char *text, double &seconds, const char *usage)
{
    double read = 0;
    if (!parse_decimal(text, read) || !(read > 0) || read > 86400)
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

run_stop run_on_case(const reader_setup &reader, case_files &files, const std::string &name, const std::string &bytes,
                     reader_command &command, reader_outcome &outcome, double time_left)
{
    bool readers_doing = false;
    if (std::string problem = files.place(name, bytes, readers_doing); !problem.empty())
        return {readers_doing ? EXIT_REFUSED : EXIT_TROUBLE, problem};
    command.words = reader.words;
    command.input = NULL_DEVICE;
    if (reader.path)
        command.words.push_back(files.file());
    else
        command.input = files.file();
    command.timeout = time_left >= 0 ? std::min(reader.timeout, time_left) : reader.timeout;
    const std::string problem = run_reader(command, outcome);
    return {problem.empty() ? 0 : EXIT_REFUSED, problem};
}

std::size_t json_output_limit(const std::string &canonical)
{
    return 8 * canonical.size() + (std::size_t{1} << 20);
}

run_stop check_the_smallest(const reader_setup &reader, case_files &files)
{
    const conformance_case smallest = smallest_conformance_case();
    reader_command command;
    reader_outcome outcome;
    if (run_stop stopped = run_on_case(reader, files, smallest.name, smallest.document, command, outcome);
        stopped.status != 0)
        return stopped;
    if (std::string refused = refusal_of_the_smallest(outcome); !refused.empty())
        return {EXIT_REFUSED, refused};
    return {};
}
