#include "commands/compare.h"

#include "command_line.h"
#include "commands/command.h"
#include "commands/shared.h"
#include "os/suite_files.h"
#include "report/run_results.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>
#include <vector>

namespace {

// A known failure that passed handled its case; one that failed again did not.
bool handled(const std::string &outcome)
{
    return outcome == "pass" || outcome == "xpass";
}

bool mishandled(const std::string &outcome)
{
    return outcome == "fail" || outcome == "xfail";
}

std::string counted(std::size_t count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Why two runs' answers cannot be set side by side: a difference in what they checked. "" for none.
std::string difference_in_checks(const kept_run &earlier, const kept_run &later)
{
    if (earlier.suite_version != later.suite_version)
        return "the earlier run is of suite " + earlier.suite_version + ", the later of " +
               later.suite_version + ", whose cases may differ";
    if (earlier.writer != later.writer)
        return std::string("the earlier run was of a ") + (earlier.writer ? "writer" : "reader") +
               ", the later of a " + (later.writer ? "writer" : "reader");
    for (const auto &[option, before, after] : {std::tuple{"--json", earlier.json, later.json},
                                                {"--same-bytes", earlier.same_bytes, later.same_bytes},
                                                {"--lines", earlier.lines, later.lines},
                                                {"--path", earlier.path, later.path}})
        if (before != after)
            return std::string("the ") + (before ? "earlier" : "later") + " run had " + option + ", the " +
                   (before ? "later" : "earlier") + " had not";
    return "";
}

std::string what_was_checked(const kept_run &run)
{
    return "suite " + run.suite_version + ", " + checks_in_words(run);
}

}  // namespace

int compare_results(const std::string &earlier, const std::string &later, const char *usage)
{
    kept_run before, after;
    for (const auto &[path, run] : {std::pair{&earlier, &before}, std::pair{&later, &after}})
        if (std::string problem = read_results_file(*path, *run); !problem.empty())
            return fail(EXIT_TROUBLE, problem);
    if (std::string difference = difference_in_checks(before, after); !difference.empty())
        return usage_error(
            stderr, PROGRAM,
            "the runs checked different things (" + difference + "): compare runs of the same checks", usage);
    std::map<std::string, const kept_result *> now;
    for (const kept_result &c : after.cases)
        now[c.name] = &c;
    std::map<std::string, const kept_result *> then;
    for (const kept_result &c : before.cases)
        then[c.name] = &c;

    std::string text;
    std::size_t regressions = 0, fixed = 0, added = 0;
    // A case that passed and is not run now (skipped, or left out) counts: its answer is lost.
    for (const kept_result &c : before.cases) {
        if (!handled(c.outcome))
            continue;
        const auto found = now.find(c.name);
        if (found == now.end()) {
            text += "REGRESSION " + c.name + ": passed, not run now\n";
        } else if (mishandled(found->second->outcome)) {
            text += "REGRESSION " + c.name + ": passed, now fails: " + found->second->message + "\n";
        } else if (found->second->outcome == "skip") {
            text += "REGRESSION " + c.name + ": passed, skipped now\n";
        } else {
            continue;
        }
        ++regressions;
    }
    // A case that fails now and was not run before is a failure that the earlier run did not have.
    for (const kept_result &c : after.cases) {
        const auto found = then.find(c.name);
        if (c.outcome == "fail" && (found == then.end() || found->second->outcome == "skip")) {
            text += "REGRESSION " + c.name + ": " + (found == then.end() ? "not run" : "skipped") +
                    " before, fails now: " + c.message + "\n";
            ++regressions;
        } else if (found == then.end()) {
            text += "NEW " + c.name + ": " + c.outcome + "\n";
            ++added;
        } else if (mishandled(found->second->outcome) && handled(c.outcome)) {
            text += "FIXED " + c.name + ": failed, now passes\n";
            ++fixed;
        }
    }
    text += counted(regressions, "regression", "regressions") + ", " + std::to_string(fixed) + " fixed, " +
            std::to_string(added) + " new (both runs: " + what_was_checked(after) + ")\n";
    if (print_on_stdout(text, PROGRAM, stderr) != 0)
        return EXIT_TROUBLE;
    return regressions > 0 ? EXIT_REFUSED : EXIT_SUCCESS;
}

namespace {

int compare_command(int argc, char **argv, const char *usage)
{
    const option known[] = {{nullptr, 0, nullptr, 0}};
    optind = 0;
    opterr = 0;
    for (int got; (got = getopt_long(argc, argv, "+:", known, nullptr)) != -1;)
        return usage_error(stderr, PROGRAM, refused_option(got, argv, known), usage);
    if (argc - optind != 2)
        return usage_error(stderr, PROGRAM,
                           "compare takes two results files, the earlier run's and the later's", usage);
    return compare_results(argv[optind], argv[optind + 1], usage);
}

}  // namespace

const conformance_command COMPARE_COMMAND = {
    "compare",
    "stategraph-conformance compare EARLIER.json LATER.json\n",
    "compare reads two results files (run --results) of runs that checked the same things and prints\n"
    "each regression (a case that passed in the earlier run and fails in the later one, or is not run\n"
    "there; or one that fails in the later run and was not run in the earlier), each case fixed and\n"
    "each new; it exits 1 when there is a regression.\n",
    "",
    compare_command,
};
