#include "commands/run.h"

#include "command_line.h"
#include "commands/command.h"
#include "commands/shared.h"
#include "judge/reader_verdict.h"
#include "os/case_files.h"
#include "os/reader_process.h"
#include "os/suite_files.h"
#include "report/run_report.h"
#include "suite/case_pattern.h"
#include "suite/conformance_cases.h"

#include <getopt.h>

#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>

namespace {

// What ends a run before its summary, and the exit status it makes; no `what` for none.
struct failure_of_the_run {
    int status;
    std::string what;
};

}  // namespace

int run_suite(const run_options &options, const std::vector<std::string> &reader, const char *usage)
{
    // The documents are made one at a time, as each case runs.
    std::vector<conformance_case> cases;
    std::vector<std::size_t> indexes;  // of each case chosen, in the whole list
    std::vector<case_result> results;
    std::vector<conformance_case> all = conformance_case_list();
    for (std::size_t index = 0; index < all.size(); ++index) {
        conformance_case &c = all[index];
        if (!options.only.empty() && !matches_case_pattern(options.only, c.name))
            continue;
        case_result result;
        result.name = c.name;
        for (const std::string &glob : options.skip)
            if (matches_case_pattern(glob, c.name))
                result.verdict = case_verdict::skipped;
        results.push_back(result);
        cases.push_back(std::move(c));
        indexes.push_back(index);
    }
    if (cases.empty())
        return usage_error(stderr, PROGRAM, "no case matches '" + options.only + "'", usage);
    if (!options.junit.empty())
        if (std::string unfit = unfit_for_a_file(options.junit); !unfit.empty())
            return fail(EXIT_TROUBLE, unfit);

    catch_interruptions();
    case_files files;
    if (std::string problem = files.make_folder(); !problem.empty())
        return fail(EXIT_TROUBLE, problem);

    // A case that cannot be placed is the runner's trouble; a reader that cannot be run fails.
    const auto run_case = [&](const conformance_case &c, reader_command &command, reader_outcome &outcome) {
        if (std::string problem = files.place(c.name, c.document); !problem.empty())
            return failure_of_the_run{EXIT_TROUBLE, problem};
        command.words = reader;
        command.input = NULL_DEVICE;
        if (options.path)
            command.words.push_back(files.file());
        else
            command.input = files.file();
        command.timeout = options.timeout;
        return failure_of_the_run{EXIT_REFUSED, run_reader(command, outcome)};
    };

    if (int stopped = check_the_smallest(reader, options.path, options.timeout, files); stopped != 0)
        return stopped;

    // The JUnit file is written first at the end, so that the summary comes after its trouble.
    std::vector<std::unique_ptr<run_reporter>> reporters;
    if (!options.junit.empty())
        reporters.push_back(std::make_unique<junit_reporter>(
            [&options](const std::string &xml) { return replace_file(options.junit, xml); }));
    if (options.tap)
        reporters.push_back(std::make_unique<tap_reporter>());
    else
        reporters.push_back(std::make_unique<plain_reporter>());
    for (const auto &reporter : reporters)
        reporter->run_starts(cases.size());
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        conformance_case &c = cases[i];
        case_result &result = results[i];
        if (result.verdict != case_verdict::skipped) {
            c.document = conformance_document(indexes[i]);
            const std::string canonical = c.valid && options.json ? canonical_json(c.document) : "";
            reader_command command;
            command.keep_output = !canonical.empty();
            // The canonical JSON's layout is free, so room for a generous indentation of it.
            command.output_limit = 8 * canonical.size() + (std::size_t{1} << 20);
            reader_outcome outcome;
            const auto case_started = std::chrono::steady_clock::now();
            const failure_of_the_run problem = run_case(c, command, outcome);
            if (runner_interrupted())
                end_interrupted(files);
            if (!problem.what.empty())
                return fail(problem.status, problem.what);
            result.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - case_started).count();
            result.why = verdict_of(c.valid, outcome, canonical).why;
            result.verdict = result.why.empty() ? case_verdict::passed : case_verdict::failed;
            c.document = std::string();
        }
        for (const auto &reporter : reporters)
            reporter->case_ends(i + 1, result);
    }
    files.clear();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    int status = EXIT_SUCCESS;
    for (const case_result &r : results)
        if (r.verdict == case_verdict::failed)
            status = EXIT_REFUSED;
    // Trouble with a report outranks the answer, as it keeps part of the answer from the user.
    for (const auto &reporter : reporters)
        if (std::string problem = reporter->run_ends(results, seconds); !problem.empty())
            status = fail(EXIT_TROUBLE, problem);
    if (print_on_stdout("", PROGRAM, stderr) != 0)
        status = EXIT_TROUBLE;
    return status;
}

namespace {

int run_command(int argc, char **argv, const char *usage)
{
    enum { JSON = 256, PATH, TIMEOUT, ONLY, SKIP, TAP, JUNIT };
    // The command's options, up to the "--" before the reader, whose own options stay its own.
    const option known[] = {
        {"json", no_argument, nullptr, JSON},
        {"path", no_argument, nullptr, PATH},
        {"timeout", required_argument, nullptr, TIMEOUT},
        {"only", required_argument, nullptr, ONLY},
        {"skip", required_argument, nullptr, SKIP},
        {"tap", no_argument, nullptr, TAP},
        {"junit", required_argument, nullptr, JUNIT},
        {nullptr, 0, nullptr, 0},
    };
    run_options chosen;
    optind = 0;
    opterr = 0;
    for (int got; (got = getopt_long(argc, argv, "+:", known, nullptr)) != -1;) {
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
                return usage_error(stderr, PROGRAM, "--junit takes a file name", usage);
        } else if (got == TIMEOUT) {
            if (int status = read_seconds("--timeout", optarg, chosen.timeout, usage); status != 0)
                return status;
        } else {
            return usage_error(stderr, PROGRAM, refused_option(got, argv, known), usage);
        }
    }
    int status = 0;
    const std::vector<std::string> reader = reader_words(argc, argv, "run", usage, status);
    return status != 0 ? status : run_suite(chosen, reader, usage);
}

}  // namespace

const conformance_command RUN_COMMAND = {
    "run",
    "stategraph-conformance run [--json] [--path] [--timeout S] [--only GLOB] [--skip GLOB]...\n"
    "                                  [--tap] [--junit FILE] -- READER [ARGS...]\n",
    "run gives READER the smallest valid document first, and stops there unless it exits 0; then it\n"
    "runs READER once per case, the document on its standard input. A valid case passes when the\n"
    "reader exits 0, an invalid one when it refuses: exits 1 to 125, 128, or 193 to 255. A signal,\n"
    "exit 126 or 127 (could not run), 129 to 192 (a shell's report of a signal), the time limit or too\n"
    "much output fails the case whatever it expects.\n",
    "      --json           a valid case also needs the canonical JSON on standard output (compared as\n"
    "                       JSON values)\n"
    "      --path           give the case's path as the last argument instead, standard input empty\n"
    "      --timeout S      seconds a run may take (10)\n"
    "      --only GLOB      only the cases whose names match GLOB, such as 'invalid/title-*'\n"
    "      --skip GLOB      leave out the cases that match GLOB (repeatable)\n"
    "      --tap            write TAP version 14 on standard output\n"
    "      --junit FILE     also write the results to FILE as JUnit XML\n",
    run_command,
};
