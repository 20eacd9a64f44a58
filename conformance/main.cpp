// stategraph-conformance: the conformance suite for readers of the state-graph format.
//
// `write` lays the cases out as files for a harness of one's own, `list` names them, and `run`
// runs a reader once per case (an argument vector, never a shell) and reports the failures.
#include "command_line.h"
#include "commands/fuzz.h"
#include "commands/list.h"
#include "commands/run.h"
#include "commands/shared.h"
#include "commands/write.h"
#include "os/program_start.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const char USAGE[] =
    "usage: stategraph-conformance write DIR\n"
    "       stategraph-conformance list [--only GLOB]\n"
    "       stategraph-conformance run [--json] [--path] [--timeout S] [--only GLOB] [--skip GLOB]...\n"
    "                                  [--tap] [--junit FILE] -- READER [ARGS...]\n"
    "       stategraph-conformance fuzz [--seconds N] [--seed S] [--json] [--timeout S] [--out DIR]\n"
    "                                   -- READER [ARGS...]\n"
    "       stategraph-conformance --help | --version\n";
const char ABOUT[] =
    "\n"
    "The conformance suite for readers of the state-graph format: every rule broken once (invalid/),\n"
    "every edge a valid document may hold (valid/).\n"
    "\n"
    "write DIR writes DIR/valid/NAME.txt with NAME.json, the canonical JSON, and DIR/invalid/NAME.txt.\n"
    "list names the cases, a line each with what it holds.\n"
    "run gives READER the smallest valid document first, and stops there unless it exits 0; then it\n"
    "runs READER once per case, the document on its standard input. A valid case passes when the\n"
    "reader exits 0, an invalid one when it refuses: exits 1 to 125, 128, or 193 to 255. A signal,\n"
    "exit 126 or 127 (could not run), 129 to 192 (a shell's report of a signal), the time limit or too\n"
    "much output fails the case whatever it expects.\n"
    "fuzz makes documents, valid and invalid, as records and lines, and gives each to READER and to\n"
    "the reference reader until they disagree or the time is up; a disagreement is shrunk to a small\n"
    "document and written to DIR with what each side said. The same seed makes the same documents.\n"
    "\n"
    "      --json           a valid case also needs the canonical JSON on standard output (compared as\n"
    "                       JSON values)\n"
    "      --path           give the case's path as the last argument instead, standard input empty\n"
    "      --timeout S      seconds a run may take (10)\n"
    "      --only GLOB      only the cases whose names match GLOB, such as 'invalid/title-*'\n"
    "      --skip GLOB      leave out the cases that match GLOB (repeatable)\n"
    "      --tap            write TAP version 14 on standard output\n"
    "      --junit FILE     also write the results to FILE as JUnit XML\n"
    "      --seconds N      fuzz: how long to search (60)\n"
    "      --seed S         fuzz: the documents' seed, 0 to 2^64 - 1 (a new one each run)\n"
    "      --out DIR        fuzz: where a disagreement goes (a new folder stategraph-fuzz-* here)\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when every case run passed (fuzz: no disagreement); 1 when one failed (fuzz: a\n"
    "disagreement), or the reader refused the smallest document or could not be run; 2 for a usage\n"
    "error, or a file or stream that could not be read or written.\n";

}  // namespace

int main(int argc, char **argv)
{
    if (!start_program(argc, argv))
        return EXIT_TROUBLE;
    enum { JSON = 256, PATH, TIMEOUT, ONLY, SKIP, TAP, JUNIT, SECONDS, SEED, OUT, VERSION };
    const option top_options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    // "+": the options end at the first word that is not one: the command.
    for (int got; (got = getopt_long(argc, argv, "+:h", top_options, nullptr)) != -1;) {
        if (got == 'h')
            return print_on_stdout(std::string(USAGE) + ABOUT, PROGRAM, stderr);
        if (got == VERSION)
            return print_on_stdout("stategraph-conformance " STATEGRAPH_VERSION "\n", PROGRAM, stderr);
        return usage_error(stderr, PROGRAM, refused_option(got, argv, top_options), USAGE);
    }
    const std::string command = optind < argc ? argv[optind] : "";
    if (command == "write") {
        if (argc - optind != 2)
            return usage_error(stderr, PROGRAM, "write takes one folder", USAGE);
        return write_suite(argv[optind + 1]);
    }
    if (command != "run" && command != "list" && command != "fuzz")
        return usage_error(
            stderr, PROGRAM,
            command.empty() ? "say write, list, run or fuzz" : "unknown command '" + command + "'", USAGE);

    // The command's options, up to the "--" before the reader, whose own options stay its own.
    const option run_options_known[] = {
        {"json", no_argument, nullptr, JSON},
        {"path", no_argument, nullptr, PATH},
        {"timeout", required_argument, nullptr, TIMEOUT},
        {"only", required_argument, nullptr, ONLY},
        {"skip", required_argument, nullptr, SKIP},
        {"tap", no_argument, nullptr, TAP},
        {"junit", required_argument, nullptr, JUNIT},
        {nullptr, 0, nullptr, 0},
    };
    const option list_options_known[] = {
        {"only", required_argument, nullptr, ONLY},
        {nullptr, 0, nullptr, 0},
    };
    const option fuzz_options_known[] = {
        {"seconds", required_argument, nullptr, SECONDS},
        {"seed", required_argument, nullptr, SEED},
        {"json", no_argument, nullptr, JSON},
        {"timeout", required_argument, nullptr, TIMEOUT},
        {"out", required_argument, nullptr, OUT},
        {nullptr, 0, nullptr, 0},
    };
    const option *known = command == "list"   ? list_options_known
                          : command == "fuzz" ? fuzz_options_known
                                              : run_options_known;
    fuzz_options fuzzing;
    fuzzing.seed = std::random_device{}() * std::uint64_t{0x100000000} + std::random_device{}();
    char **command_argv = argv + optind;
    const int command_argc = argc - optind;
    optind = 0;
    run_options chosen;
    for (int got; (got = getopt_long(command_argc, command_argv, "+:", known, nullptr)) != -1;) {
        if (got == JSON) {
            chosen.json = true;
        } else if (got == PATH) {
            chosen.path = true;
        } else if (got == ONLY) {
            chosen.only = optarg;
        } else if (got == SKIP) {
            chosen.skip.emplace_back(optarg);
        } else if (got == TAP) {
            chosen.tap = true;
        } else if (got == JUNIT) {
            chosen.junit = optarg;
            if (chosen.junit.empty())
                return usage_error(stderr, PROGRAM, "--junit takes a file name", USAGE);
        } else if (got == TIMEOUT || got == SECONDS) {
            char *end = nullptr;
            const double seconds = std::strtod(optarg, &end);
            if (*optarg == '\0' || *end != '\0' || !(seconds > 0) || seconds > 86400)
                return usage_error(stderr, PROGRAM,
                                   std::string(got == TIMEOUT ? "--timeout" : "--seconds") +
                                       " takes a number of seconds above 0, up to a day",
                                   USAGE);
            (got == TIMEOUT ? chosen.timeout : fuzzing.seconds) = seconds;
        } else if (got == SEED) {
            if (!parse_whole_number(optarg, fuzzing.seed))
                return usage_error(stderr, PROGRAM, "--seed takes a whole number from 0 to 2^64 - 1", USAGE);
        } else if (got == OUT) {
            fuzzing.out = optarg;
            if (fuzzing.out.empty())
                return usage_error(stderr, PROGRAM, "--out takes a folder", USAGE);
        } else {
            return usage_error(stderr, PROGRAM, refused_option(got, command_argv, known), USAGE);
        }
    }
    if (command == "list") {
        if (optind < command_argc)
            return usage_error(stderr, PROGRAM, "list takes no words but its options", USAGE);
        return list_cases(chosen.only, USAGE);
    }
    if (optind < 2 || std::strcmp(command_argv[optind - 1], "--") != 0 || optind >= command_argc)
        return usage_error(stderr, PROGRAM, command + " needs -- and then the reader's command", USAGE);
    const std::vector<std::string> reader(command_argv + optind, command_argv + command_argc);
    if (command == "fuzz") {
        fuzzing.json = chosen.json;
        fuzzing.timeout = chosen.timeout;
        return fuzz_reader(fuzzing, reader);
    }
    return run_suite(chosen, reader, USAGE);
}
