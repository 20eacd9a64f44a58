/*
 * Runs a reader over the chosen conformance cases and turns its exits and output into verdicts, a
 * report and an exit status. Cases are picked first, then the smallest case is tried as a probe,
 * and only a reader that passes it gets the rest, one process at a time. Every run goes through
 * the same lambda, which places the document in the shared case_files folder and starts the reader
 * on it. Results stay in step with the cases by index, and the reports at the end are made from
 * them.
 */
#include "suite_run.h"

#include "case_files.h"
#include "case_pattern.h"
#include "command_line.h"
#include "conformance_cases.h"
#include "conformance_json.h"
#include "reader_process.h"
#include "reader_verdict.h"
#include "run_report.h"
#include "suite_files.h"


#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char PROGRAM[] = "stategraph-conformance";

// Why the case failed, or "".
std::string judged(const conformance_case &c, const reader_outcome &run, const reader_command &command,
                   const std::string &canonical)
{
    // A crash is looked for before the exit code, so an invalid document that crashes the reader
    // does not count as refused. For an invalid case any other nonzero exit passes. Output is
    // compared only for a valid case whose output was kept.
    std::string why;
    const std::string crashed = crash_of(run, command);
    if (c.valid && !crashed.empty())
        why = "expected exit 0; got a crash: " + crashed;
    else if (c.valid && run.code != 0)
        why = "expected exit 0; got exit " + std::to_string(run.code) + ", a refusal";
    else if (!c.valid && !crashed.empty())
        why = "expected a refusal; got a crash: " + crashed;
    else if (!c.valid && run.code == 0)
        why = "expected a refusal; got exit 0";
    else if (c.valid && command.keep_output)
        why = json_difference(canonical, run.output);
    // The reader's own first line of error output is added to a failure only; a passing case stays
    // without a reason, since an empty string is what marks it as passed.
    if (!why.empty() && !run.error_output.empty())
        why += "; standard error: " + first_line(run.error_output);
    return why;
}

// Clears the case files itself because it never returns, so the clear at the end of run_suite is
// not reached.
[[noreturn]] void end_interrupted(case_files &files)
{
    files.clear();
    end_as_interrupted();
}

int fail(int status, const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", PROGRAM, what.c_str());
    return status;
}

// What ends a run before its summary, and the exit status it makes; no `what` for none.
struct failure_of_the_run {
    // Has meaning only when `what` is not empty: run_case fills in EXIT_REFUSED even for a run
    // that went well.
    int status;
    std::string what;
};

bool matches(const std::string &glob, const std::string &name)
{
    return matches_case_pattern(glob, name);
}

}  // namespace

int run_suite(const run_options &options, const std::vector<std::string> &reader, const char *usage)
{
    std::vector<conformance_case> cases;
    std::vector<case_result> results;
    for (conformance_case &c : conformance_cases()) {
        if (!options.only.empty() && !matches(options.only, c.name))
            continue;
        case_result result;
        // The name is copied here because the case itself is moved away below.
        result.name = c.name;
        for (const std::string &glob : options.skip)
            if (matches(glob, c.name))
                result.verdict = case_verdict::skipped;
        // Skipped cases go into both lists too, so results[i] belongs to cases[i] and the reports
        // can show them.
        results.push_back(result);
        cases.push_back(std::move(c));
    }
    // A run in which every chosen case is skipped gets past this check, as skipped cases are still
    // in the list.
    if (cases.empty())
        return usage_error(stderr, PROGRAM, "no case matches '" + options.only + "'", usage);
    // Checked before any reader starts, so a report path that would be refused does not cost a
    // whole run.
    if (!options.junit.empty())
        if (std::string unfit = unfit_for_a_file(options.junit); !unfit.empty())
            return fail(EXIT_TROUBLE, unfit);

    // Set up before the folder is made, so that an interruption from here on can be noticed and
    // the folder cleared.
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
        // With options.path the reader gets the file's name as its last argument and the null
        // device as input; otherwise the document itself is its input.
        if (options.path)
            command.words.push_back(files.file());
        else
            command.input = files.file();
        command.timeout = options.timeout;
        return failure_of_the_run{EXIT_REFUSED, run_reader(command, outcome)};
    };

    // A reader that refuses a valid document refuses for a reason of its own (it could not start,
    // it took an option it does not know), and its refusals of the invalid cases would pass.
    {
        reader_command command;
        reader_outcome outcome;
        const failure_of_the_run problem = run_case(smallest_conformance_case(), command, outcome);
        // Asked before the problem is looked at, so an interrupted run ends as interrupted and not
        // as a reader's failure.
        if (runner_interrupted())
            end_interrupted(files);
        if (!problem.what.empty())
            return fail(problem.status, problem.what);
        if (std::string refused = refusal_of_the_smallest(outcome, command); !refused.empty())
            return fail(EXIT_REFUSED, refused);
    }

    // The count includes skipped cases, which get an entry of their own below.
    if (options.tap)
        std::fputs(tap_header(cases.size()).c_str(), stdout);
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const conformance_case &c = cases[i];
        case_result &result = results[i];
        if (result.verdict != case_verdict::skipped) {
            // Stays empty for an invalid case or without options.json, and an empty text turns off
            // both keeping and comparing the output.
            const std::string canonical = c.valid && options.json ? canonical_json(c.document) : "";
            reader_command command;
            // A canonical JSON of 1000 bytes allows 8 * 1000 + 1048576 = 1056576 bytes of output;
            // with none, the limit is 1048576.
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
            // The time covers placing the document as well as running the reader, but not the
            // judging.
            result.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - case_started).count();
            result.why = judged(c, outcome, command, canonical);
            result.verdict = result.why.empty() ? case_verdict::passed : case_verdict::failed;
        }
        // Entries are numbered from 1, as TAP counts. Without TAP only failures are printed, so
        // passes and skips show in the summary alone.
        if (options.tap)
            std::fputs(tap_entry(i + 1, result).c_str(), stdout);
        else if (result.verdict == case_verdict::failed)
            std::printf("FAIL %s: %s\n", c.name.c_str(), result.why.c_str());
        // Sends each result out at once, even where stdout is a pipe and would otherwise be
        // buffered until much later.
        std::fflush(stdout);
    }
    files.clear();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    int status = EXIT_SUCCESS;
    for (const case_result &r : results)
        if (r.verdict == case_verdict::failed)
            status = EXIT_REFUSED;
    // Trouble with a report outranks the answer, as it keeps part of the answer from the user.
    if (!options.junit.empty())
        if (std::string problem = replace_file(options.junit, junit_report(results, seconds));
            !problem.empty())
            status = fail(EXIT_TROUBLE, problem);
    // In TAP output a line starting with # is a comment, so the summary does not disturb a program
    // parsing the entries.
    std::printf(options.tap ? "# %s\n" : "%s\n", summary(results).c_str());
    // Adds no text of its own; a nonzero result turns even a fully passed run into trouble.
    if (print_on_stdout("", PROGRAM, stderr) != 0)
        status = EXIT_TROUBLE;
    return status;
}
