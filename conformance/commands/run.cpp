/*
 * Runs a reader or writer program on each chosen case, judges it and reports the outcome.
 * run_command parses the options, and run_suite lets choose_cases settle the cases, starts the
 * reports, tries the smallest input and hands the rest to run_ordered_jobs, whose jobs call
 * run_and_judge. The vectors of cases, indexes, results, known failures and stops share one index,
 * and a job writes only its own entries of `results` and `stops`. Once all reports have started, a
 * run that cannot go on leaves through stop_run, which tells each report why.
 */
#include "commands/run.h"

#include "command_line.h"
#include "commands/command.h"
#include "commands/shared.h"
#include "commands/writer_runs.h"
#include "jobs/ordered_jobs.h"
#include "judge/reader_verdict.h"
#include "os/case_files.h"
#include "os/platform.h"
#include "os/reader_process.h"
#include "os/suite_files.h"
#include "report/run_report.h"
#include "report/run_results.h"
#include "suite/case_pattern.h"
#include "suite/conformance_cases.h"

#include <getopt.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Whether `name` matches one of `patterns`, each marked in `matched` when it does.
bool matches_any(const std::vector<std::string> &patterns, const std::string &name,
                 std::vector<bool> &matched)
{
    // Goes on after the first match, since each pattern that matches has to be marked. With 'a*'
    // and 'ab*', the name 'ab1' marks both; stopping early would leave 'ab*' looking like a typo.
    bool any = false;
    for (std::size_t p = 0; p < patterns.size(); ++p)
        if (matches_case_pattern(patterns[p], name))
            any = matched[p] = true;
    return any;
}

// The cases a run's options choose, each with its place in the whole list, whether it is skipped
// and whether it is a known failure; or a usage error's words: a pattern that matches no case is a
// typo, and a run of nothing is no pass.
std::string choose_cases(const run_options &options, std::vector<conformance_case> &cases,
                         std::vector<std::size_t> &indexes, std::vector<case_result> &results,
                         std::vector<bool> &known_failures)
{
    std::vector<conformance_case> all = suite_case_list(options.writer);
    std::vector<bool> skip_matched(options.skip.size(), false), xfail_matched(options.xfail.size(), false);
    for (std::size_t index = 0; index < all.size(); ++index) {
        conformance_case &c = all[index];
        // A --skip or --xfail that matches only cases left out by --only is as much a typo as one
        // that matches none.
        if (!options.only.empty() && !matches_case_pattern(options.only, c.name))
            continue;
        // Both lists are tried on each case that --only lets through, even a skipped one, so an
        // --xfail pattern that matches only skipped cases still counts as matched.
        const bool skipped = matches_any(options.skip, c.name, skip_matched);
        const bool known_failure = matches_any(options.xfail, c.name, xfail_matched);
        case_result result;
        result.name = c.name;
        result.known_failure = known_failure;
        if (skipped)
            result.verdict = case_verdict::skipped;
        // The four vectors grow together, here and nowhere else, so that one position means the
        // same case in each.
        results.push_back(result);
        known_failures.push_back(known_failure);
        // Comes after the last use of c.name, because the move leaves `c` without a name to rely
        // on.
        cases.push_back(std::move(c));
        // The place in the whole list, not among the chosen. If --only lets through just the cases
        // at 4 and 9, `indexes` is {4, 9}, and documents are made from those numbers.
        indexes.push_back(index);
    }
    // Checked before the patterns of --skip and --xfail: with no case chosen none of them could
    // match, and the message would blame the wrong option.
    if (cases.empty())
        return "no case matches '" + options.only + "'";
    const std::string of_the_run =
        options.only.empty() ? "" : " among those of --only '" + options.only + "'";
    for (std::size_t s = 0; s < options.skip.size(); ++s)
        if (!skip_matched[s])
            return "no case matches --skip '" + options.skip[s] + "'" + of_the_run;
    for (std::size_t x = 0; x < options.xfail.size(); ++x)
        if (!xfail_matched[x])
            return "no case matches --xfail '" + options.xfail[x] + "'" + of_the_run;
    // all_of is true for an empty range, but the check for no cases has already returned by then.
    if (std::all_of(results.begin(), results.end(),
                    [](const case_result &r) { return r.verdict == case_verdict::skipped; }))
        return "every case chosen is skipped: nothing would run";
    return "";
}

}  // namespace

namespace {

// Runs the reader on a case and judges it into `result`; or says why the run cannot go on. With
// `writer`, the writers' case it is (whose input it gets), and whether its bytes must be the case's.
run_stop run_and_judge(const reader_setup &setup, case_files &files, std::size_t slot,
                       const conformance_case &c, std::size_t index, bool known_failure, case_result &result,
                       const writer_case *writer = nullptr, bool same_bytes = false)
{
    reader_outcome outcome;
    const auto started = std::chrono::steady_clock::now();
    // Both branches leave `outcome` filled and result.why set, "" meaning that the case passed;
    // the code after them serves readers and writers alike.
    if (writer != nullptr) {
        writer_verdict verdict;
        // A nonzero status is trouble with the run itself, not a failed case. It returns before
        // `result` is marked as run or given a verdict.
        if (run_stop stopped =
                run_writer_on(setup, files, slot, c.name, writer_case_input(index),
                              expectation_of_case(index, *writer, same_bytes), outcome, verdict);
            stopped.status != 0)
            return stopped;
        result.why = verdict.why;
    } else {
        // Made here, inside the job, and freed when the branch ends, so that only the cases now
        // running hold their documents.
        const std::string document = conformance_document(index);
        judged_run judged = judged_run_of(setup, document, c.valid);
        if (run_stop stopped = run_on_case(setup, files, slot, c.name, document, judged, outcome);
            stopped.status != 0)
            return stopped;
        // A line is looked for only under --lines and only when the reader refused; 0 records that
        // none was named.
        if (setup.lines && outcome.how == reader_outcome::ending::refused)
            result.line_named = named_line(outcome, judged.line.input_path).value_or(0);
        result.why = verdict_of(c.valid, outcome, judged.canonical, judged.line).why;
    }
    // The reader's own time where the platform measured it; else the case's, its document's making
    // included.
    result.seconds = outcome.seconds >= 0
                         ? outcome.seconds
                         : std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.ran = true;
    result.peak_memory_bytes = outcome.peak_memory_bytes;
    result.box = outcome.box;
    result.crash = outcome.crash;
    // -1 marks a crash, so that outcome.code is recorded as an exit status only when the reader
    // did not crash.
    result.exit_status = outcome.how == reader_outcome::ending::crashed ? -1 : outcome.code;
    result.verdict = result.why.empty() ? case_verdict::passed : case_verdict::failed;
    // A known failure turns the verdict round. A failing case becomes expected_failure and keeps
    // its `why`, and run_suite does not count it against the run; a passing one becomes a failure,
    // so that a list gone stale is noticed.
    if (known_failure && result.verdict == case_verdict::failed) {
        result.verdict = case_verdict::expected_failure;
    } else if (known_failure) {
        result.verdict = case_verdict::failed;
        result.why = "passed unexpectedly: take it off the list of known failures";
    }
    // An empty stop lets the run go on, whether the case passed or failed.
    return {};
}

// What a results file says of the run: the suite, the reader, the platform, the date and the options.
nlohmann::json run_description(const run_options &options, const std::vector<std::string> &reader)
{
    // nlohmann::json makes an object of a braced list only when each entry is a pair that starts
    // with a string; one entry of another shape would turn the whole into an array. The options
    // for where reports go (tap, junit, results) are not recorded. The date is that of the run's
    // start, since run_suite calls this before any reader runs.
    return {
        {"format", RESULTS_FORMAT},
        {"suite_version", STATEGRAPH_VERSION},
        {"reader", reader},
        {"platform", platform_name()},
        {"date", utc_date_now()},
        {"options",
         {
             {"writer", options.writer},
             {"same_bytes", options.same_bytes},
             {"json", options.json},
             {"lines", options.lines},
             {"path", options.path},
             {"timeout", options.timeout},
             {"jobs", options.jobs},
             {"only", options.only},
             {"skip", options.skip},
             {"xfail", options.xfail},
         }},
    };
}

}  // namespace

int run_suite(const run_options &options, const std::vector<std::string> &reader, const char *usage)
{
    // The documents are made one at a time, as each case runs.
    std::vector<conformance_case> cases;
    std::vector<std::size_t> indexes;  // of each case chosen, in the whole list
    std::vector<case_result> results;
    std::vector<bool> known_failures;
    // Wrong patterns are found before any file is written or any program is started.
    if (std::string wrong = choose_cases(options, cases, indexes, results, known_failures); !wrong.empty())
        return usage_error(stderr, PROGRAM, wrong, usage);
    // choose_cases leaves `valid` to this loop; `cases` and `results` have the same length and
    // order.
    for (std::size_t i = 0; i < cases.size(); ++i)
        results[i].valid = cases[i].valid;
    // Both names are checked before either file is written, so an unfit --results does not first
    // cost the user an old JUnit file.
    for (const std::string &file : {options.junit, options.results})
        if (!file.empty())
            if (std::string unfit = unfit_for_a_file(file); !unfit.empty())
                return fail(EXIT_TROUBLE, unfit);

    // From the start every report is about this run: the JUnit and results files are written at
    // once (which also finds a place that cannot take them before any reader runs) saying that the
    // run has not ended, and a run that stops says why in each report. The files are written first
    // at the end, so that the summary comes after their trouble.
    catch_interruptions();
    // The lambdas below hold `options` by reference, so the reporters must not outlive this call.
    std::vector<std::unique_ptr<run_reporter>> reporters;
    if (!options.junit.empty())
        reporters.push_back(std::make_unique<junit_reporter>(
            [&options](const std::string &xml) { return replace_file(options.junit, xml); }));
    if (!options.results.empty())
        reporters.push_back(std::make_unique<results_reporter>(
            run_description(options, reader),
            [&options](const std::string &json) { return replace_file(options.results, json); }));
    if (options.tap)
        reporters.push_back(std::make_unique<tap_reporter>());
    else
        reporters.push_back(std::make_unique<plain_reporter>());
    // The count is of the cases chosen, skipped ones included, because those are reported too.
    for (const auto &reporter : reporters)
        if (std::string problem = reporter->run_starts(cases.size()); !problem.empty())
            return fail(EXIT_TROUBLE, problem);

    case_files files;
    // The one way out for a run that cannot go on: the reports first, then the files, then the
    // message and the exit status.
    const auto stop_run = [&](run_stop stop) {
        // An interruption replaces whatever reason was passed in. The call after the jobs relies
        // on this, as `stopped` may still be empty there.
        if (runner_interrupted())
            stop = {EXIT_TROUBLE, "interrupted"};
        // Each report is told, even after another has failed to be written. The value of fail is
        // dropped because the run ends with the status of `stop`.
        for (const auto &reporter : reporters)
            if (std::string problem = reporter->run_stops(stop.why); !problem.empty())
                fail(EXIT_TROUBLE, problem);
        // Asked again, since an interruption may also arrive while the reports are being written.
        if (runner_interrupted())
            end_interrupted(files);
        files.clear();
        return fail(stop.status, stop.why);
    };
    // make_folder gets the number of jobs because up to that many readers work with `files` at
    // once.
    if (std::string problem = files.make_folder(options.jobs); !problem.empty())
        return stop_run({EXIT_TROUBLE, problem});
    // Filled by position, so the order has to match the fields of reader_setup. `json` and `lines`
    // are both flags, and swapping them would still compile.
    const reader_setup setup{reader, options.path, options.timeout, options.json, options.lines};
    // A program that cannot handle even the smallest input stops the run here, with one reason
    // instead of a failure for case after case.
    if (run_stop stopped =
            options.writer ? check_the_smallest_writer(setup, files) : check_the_smallest(setup, files);
        stopped.status != 0)
        return stop_run(stopped);
    // Left unfiltered, as it is read at indexes[i] and not at i. This needs suite_case_list(true)
    // and writer_case_list() to keep the same order.
    const std::vector<writer_case> writer_cases =
        options.writer ? writer_case_list() : std::vector<writer_case>{};

    // Up to `jobs` readers at once; each case is reported as it and those before it have ended, so
    // that the reports read the same whatever the number.
    std::vector<run_stop> stops(cases.size());
    // Set only in `done`. It stays empty when the cases all ended well, and also when an
    // interruption cut the run short.
    run_stop stopped;
    const auto started = std::chrono::steady_clock::now();
    run_ordered_jobs({
        .jobs = options.jobs,
        .items = cases.size(),
        .claim = {},
        .work =
            [&](std::size_t i, std::size_t slot) {
                // A skipped case starts no program, and its entry in `stops` stays empty, but it
                // still passes through `done` and is reported in its turn. `known_failures` is a
                // vector<bool>, which packs its entries as bits: jobs may read it side by side,
                // but writing to it here would be a data race.
                if (results[i].verdict != case_verdict::skipped)
                    stops[i] = run_and_judge(setup, files, slot, cases[i], indexes[i], known_failures[i],
                                             results[i], options.writer ? &writer_cases[indexes[i]] : nullptr,
                                             options.same_bytes);
            },
        .done =
            [&](std::size_t i) {
                // Looked at here and not in `work`, so that the cases before this one are reported
                // before the run stops. The case that stopped it is not reported as ended.
                if (stops[i].status != 0) {
                    stopped = stops[i];
                    return false;
                }
                // The reports count from 1, the vectors from 0.
                for (const auto &reporter : reporters)
                    reporter->case_ends(i + 1, results[i]);
                // Standard output closed (a pipe into `head`): what the user asked for cannot be shown.
                if (std::string problem = standard_output_problem(); !problem.empty()) {
                    stopped = {EXIT_TROUBLE, problem};
                    return false;
                }
                return true;
            },
        .stopped = runner_interrupted,
    });
    // The second test is needed because an interruption ends the jobs without setting `stopped`.
    if (stopped.status != 0 || runner_interrupted())
        return stop_run(stopped);
    files.clear();
    // Counted from after the check of the smallest input, which is therefore not included. This is
    // time on the clock: with several jobs it can be less than the sum of the cases' own seconds.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    int status = EXIT_SUCCESS;
    // Only `failed` changes the status; skipped cases and expected failures leave it at
    // EXIT_SUCCESS.
    for (const case_result &r : results)
        if (r.verdict == case_verdict::failed)
            status = EXIT_REFUSED;
    // Trouble with a report outranks the answer, as it keeps part of the answer from the user.
    for (const auto &reporter : reporters)
        if (std::string problem = reporter->run_ends(results, seconds); !problem.empty())
            status = fail(EXIT_TROUBLE, problem);
    // Prints no text: the call is made for its status, so that trouble with standard output at the
    // very end still shows in the exit status.
    if (print_on_stdout("", PROGRAM, stderr) != 0)
        status = EXIT_TROUBLE;
    return status;
}

namespace {

// Adds the patterns of a list file to `patterns`: one a line, blank lines and lines that start
// with '#' left out, spaces, tabs and a CR around a pattern trimmed. Returns why it cannot, or "".
std::string read_patterns(const char *path, std::vector<std::string> &patterns)
{
    std::string text;
    if (std::string problem = read_whole_file(path, text); !problem.empty())
        return "--xfail-from: " + problem;
    std::size_t line = 1;
    // `line` counts blank lines and comments too, so that the number in the message below is the
    // one an editor shows.
    for (std::size_t start = 0; start < text.size(); ++line) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // The newline is not among the characters passed over, so on a blank line the search stops
        // at `end`, and at the end of the text it gives npos. Neither is less than `end`, and the
        // line is left out.
        const std::size_t first = text.find_first_not_of(" \t\r", start);
        // The '#' is tested after the leading blanks, so an indented comment is one too. A '#'
        // further on belongs to the pattern: 'a#b' is kept whole.
        if (first < end && text[first] != '#') {
            // `end` is at least 1 here, and the search backwards stops at `first` at the latest.
            // For "  ab \r\n", `first` is 2, `end` 6 and `last` 3, which gives the two characters
            // "ab".
            const std::size_t last = text.find_last_not_of(" \t\r", end - 1);
            std::string pattern = text.substr(first, last + 1 - first);
            if (pattern.find('\0') != std::string::npos)
                return std::string("--xfail-from: ") + path + ", line " + std::to_string(line) +
                       ": a NUL byte, which no case's name holds";
            // From here on nothing sets these apart from the patterns of --xfail: choose_cases
            // demands that each matches a chosen case, and its message names --xfail.
            patterns.push_back(std::move(pattern));
        }
        start = end + 1;
    }
    return "";
}

int run_command(int argc, char **argv, const char *usage)
{
    // Starts above the character codes because -j comes back as 'j', which --jobs shares in the
    // table below.
    enum {
        JSON = 256,
        LINES,
        PATH,
        TIMEOUT,
        ONLY,
        SKIP,
        XFAIL,
        XFAIL_FROM,
        TAP,
        JUNIT,
        RESULTS,
        WRITER,
        SAME_BYTES
    };
    // The command's options, up to the "--" before the reader, whose own options stay its own.
    const option known[] = {
        {"json", no_argument, nullptr, JSON},
        {"lines", no_argument, nullptr, LINES},
        {"path", no_argument, nullptr, PATH},
        {"timeout", required_argument, nullptr, TIMEOUT},
        {"only", required_argument, nullptr, ONLY},
        {"skip", required_argument, nullptr, SKIP},
        {"xfail", required_argument, nullptr, XFAIL},
        {"xfail-from", required_argument, nullptr, XFAIL_FROM},
        {"tap", no_argument, nullptr, TAP},
        {"junit", required_argument, nullptr, JUNIT},
        {"results", required_argument, nullptr, RESULTS},
        {"jobs", required_argument, nullptr, 'j'},
        {"writer", no_argument, nullptr, WRITER},
        {"same-bytes", no_argument, nullptr, SAME_BYTES},
        {nullptr, 0, nullptr, 0},
    };
    run_options chosen;
    // Set before the options are read, so that -j replaces it.
    chosen.jobs = default_jobs();
    optind = 0;
    opterr = 0;
    // '+' ends the scan at the first word that is no option, so the reader's own options are not
    // taken for the command's. The ':' after it reports a missing argument by itself, and "j:"
    // gives -j a value.
    for (int got; (got = getopt_long(argc, argv, "+:j:", known, nullptr)) != -1;) {
        if (got == JSON) {
            chosen.json = true;
        } else if (got == LINES) {
            chosen.lines = true;
        } else if (got == 'j') {
            // A nonzero status from read_jobs ends the command and is passed on as it is.
            if (int status = read_jobs(optarg, chosen.jobs, usage); status != 0)
                return status;
        } else if (got == PATH) {
            chosen.path = true;
        } else if (got == ONLY) {
            // A second --only replaces the first, whereas --skip and --xfail add to their lists.
            chosen.only = optarg;
        } else if (got == SKIP) {
            chosen.skip.emplace_back(optarg);
        } else if (got == XFAIL) {
            chosen.xfail.emplace_back(optarg);
        } else if (got == XFAIL_FROM) {
            // Adds to the same list as --xfail, so the two can be mixed and repeated.
            if (std::string problem = read_patterns(optarg, chosen.xfail); !problem.empty())
                return usage_error(stderr, PROGRAM, problem, usage);
        } else if (got == WRITER) {
            chosen.writer = true;
        } else if (got == SAME_BYTES) {
            chosen.same_bytes = true;
        } else if (got == TAP) {
            chosen.tap = true;
        } else if (got == JUNIT) {
            chosen.junit = optarg;
            // Refused because run_suite takes an empty name to mean that the option was not given;
            // --results is treated the same way.
            if (chosen.junit.empty())
                return usage_error(stderr, PROGRAM, "--junit takes a file name", usage);
        } else if (got == RESULTS) {
            chosen.results = optarg;
            if (chosen.results.empty())
                return usage_error(stderr, PROGRAM, "--results takes a file name", usage);
        } else if (got == TIMEOUT) {
            if (int status = read_seconds("--timeout", optarg, chosen.timeout, usage); status != 0)
                return status;
        } else {
            return usage_error(stderr, PROGRAM, refused_option(got, argv, known), usage);
        }
    }
    // Has to wait for the end of the loop, as the options may come in any order.
    if (std::string unfit = writer_options_unfit(chosen.writer, chosen.same_bytes, chosen.json, chosen.lines);
        !unfit.empty())
        return usage_error(stderr, PROGRAM, unfit, usage);
    // reader_words has two results: the words of the command to run, and through `status` whether
    // to stop here.
    int status = 0;
    const std::vector<std::string> reader = reader_words(argc, argv, "run", usage, status);
    if (status != 0)
        return status;
    // Checked before run_suite, which writes both files at its start and so would already have
    // replaced whatever they name.
    if (std::string clash = output_clash({{"--junit", chosen.junit}, {"--results", chosen.results}}, reader);
        !clash.empty())
        return usage_error(stderr, PROGRAM, clash, usage);
    return run_suite(chosen, reader, usage);
}

}  // namespace

// The help text is kept apart from the parsing. A new option needs a value in the enum, a row in
// `known`, a branch in run_command and its lines here.
const conformance_command RUN_COMMAND = {
    "run",
    "stategraph-conformance run [--json] [--lines] [--writer [--same-bytes]] [--path]\n"
    "                                  [--timeout S] [--jobs N]\n"
    "                                  [--only GLOB] [--skip GLOB]... [--xfail GLOB]...\n"
    "                                  [--xfail-from FILE] [--tap] [--junit FILE] [--results FILE]\n"
    "                                  -- READER [ARGS...]\n",
    "run gives READER the smallest valid document first, and stops there unless it exits 0; then it\n"
    "runs READER once per case, the document on its standard input. A valid case passes when the\n"
    "reader exits 0, an invalid one when it refuses: exits 1 to 125, 128, or 193 to 255. A signal,\n"
    "exit 126 or 127 (could not run), 129 to 192 (a shell's report of a signal), the time limit or too\n"
    "much output fails the case whatever it expects. With --writer, the program is a writer: it gets\n"
    "each valid case's canonical JSON and must print a document that the reference reads back as that\n"
    "JSON, and exit 0; it gets inputs that no document can hold (impossible/) and must refuse them.\n",
    "      --json           a valid case also needs the canonical JSON on standard output (compared as\n"
    "                       JSON values)\n"
    "      --lines          an invalid case also needs the first report to name the line of the\n"
    "                       rule broken: the first line of standard error, then of standard output,\n"
    "                       that names the input as NAME:LINE: at its start or after PROGRAM: (NAME\n"
    "                       being (standard input), <stdin>, stdin, - or the file given with --path)\n"
    "      --writer         run WRITER [ARGS...] on the writers' cases: JSON on its standard input, a\n"
    "                       document on its standard output (run, list, fuzz, bench)\n"
    "      --same-bytes     with --writer, a document must be the case's own bytes with LF line ends\n"
    "                       (the JSON does not say which a document had), not only read back as the\n"
    "                       same JSON\n"
    "      --path           give the case's path as the last argument instead, standard input empty\n"
    "      --timeout S      seconds a run may take (10)\n"
    "  -j, --jobs N         run N readers at once (run, fuzz; the processors this may use); the\n"
    "                       reports are the same whatever N, but for times\n"
    "      --only GLOB      only the cases whose names match GLOB, such as 'invalid/title-*'\n"
    "      --skip GLOB      leave out the cases that match GLOB (repeatable)\n"
    "      --xfail GLOB     the cases that match GLOB are known failures: each must fail, and then\n"
    "                       does not fail the run (repeatable)\n"
    "      --xfail-from FILE\n"
    "                       the known failures' patterns in FILE, one a line, '#' for a comment\n"
    "      --tap            write TAP version 13 on standard output\n"
    "      --junit FILE     also write the results to FILE as JUnit XML\n"
    "      --results FILE   also write the results to FILE as JSON, with each case's time and peak\n"
    "                       memory, for compare\n",
    run_command,
};
