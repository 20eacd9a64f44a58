#include "commands/run.h"

#include "command_line.h"
#include "commands/shared.h"
#include "judge/reader_verdict.h"
#include "os/case_files.h"
#include "os/reader_process.h"
#include "os/suite_files.h"
#include "report/run_report.h"
#include "suite/case_pattern.h"
#include "suite/conformance_cases.h"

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
