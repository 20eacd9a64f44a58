// The runner with several readers at once, the results file it keeps and compare, as a reader's CI
// uses them.
#include "program_runs.h"
#include "suite/conformance_cases.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

run_result conformance(const std::string &arguments)
{
    return run(shell_quoted(STATEGRAPH_CONFORMANCE) + " " + arguments);
}

// The checker given the case's path, but wrong where the case's name says so: it accepts the
// invalid title and label cases. (--path: the case's file is named for the case.)
std::string reader_wrong_on_titles_and_labels()
{
    return "--path -- sh -c " +
           shell_quoted("case \"$1\" in *title*|*label*) exit 0;; esac; exec " +
                        shell_quoted(STATEGRAPH_CHECK) + " \"$1\"") +
           " reader";
}

std::set<std::string> invalid_cases_named(const std::string &part)
{
    std::set<std::string> names;
    for (const conformance_case &c : conformance_case_list())
        if (!c.valid && c.name.find(part) != std::string::npos)
            names.insert(c.name);
    return names;
}

TEST(ConformanceJobs, ReportsAreTheSameBytesWhateverTheNumberOfJobsButForTimes)
{
    const std::string chosen = "--only 'invalid/*' --skip 'invalid/link*' --xfail 'invalid/label-2048' ";
    const std::filesystem::path junit = scratch_dir() / "jobs junit.xml";
    const std::regex times(" time=\"[0-9.]+\"");
    std::string plain[2], tap[2], xml[2];
    for (int round = 0; round < 2; ++round) {
        const std::string jobs = round == 0 ? "--jobs 1 " : "-j 4 ";
        const run_result plain_run =
            conformance("run " + jobs + chosen + reader_wrong_on_titles_and_labels());
        EXPECT_EQ(plain_run.status, 1) << plain_run.out << plain_run.err;
        plain[round] = without_run_figures(plain_run.out);
        const run_result tap_run = conformance("run --tap --junit " + shell_quoted(junit.string()) + " " +
                                               jobs + chosen + reader_wrong_on_titles_and_labels());
        EXPECT_EQ(tap_run.status, 1) << tap_run.out << tap_run.err;
        tap[round] = tap_run.out;
        xml[round] = std::regex_replace(read_file(junit), times, "");
    }
    EXPECT_EQ(plain[0], plain[1]);
    EXPECT_EQ(tap[0], tap[1]);
    EXPECT_EQ(xml[0], xml[1]);
    // And they are the reports of a reader that failed the cases it is wrong on, and those alone.
    std::set<std::string> failed;
    for (const std::string &line : lines_of(plain[0]))
        if (line.starts_with("FAIL "))
            failed.insert(line.substr(5, line.find(':') - 5));
    std::set<std::string> wrong;
    for (const char *part : {"title", "label"})
        for (const std::string &name : invalid_cases_named(part))
            if (!name.starts_with("invalid/link") && name != "invalid/label-2048")
                wrong.insert(name);
    EXPECT_EQ(failed, wrong);
    EXPECT_NE(plain[0].find("XFAIL invalid/label-2048: "), std::string::npos) << plain[0];
}

TEST(ConformanceJobs, EachCaseOfAParallelRunEndsItsOwnProcessesWithinItsOwnLimits)
{
    const std::string check = shell_quoted(STATEGRAPH_CHECK);
    const std::filesystem::path smallest = scratch_dir() / "smallest for jobs.txt";
    std::ofstream(smallest, std::ios::binary) << smallest_conformance_case().document;
    struct {
        const char *reader_does;
        std::string options;
        std::string reader;  // a shell script
        std::string marker;  // of a process it leaves, which must not outlive its case
        int status;
        std::string every_failure_says;  // "" for a pass
    } const cases[] = {
        {"hangs past the time limit", "--timeout 1 --only 'invalid/title-*'", "sleep 47.1", "sleep 47.1", 1,
         "no end within 1 s (killed)"},
        {"leaves a process behind and answers", "--only 'invalid/title-*'",
         "sleep 47.2 & exec " + check + " \"$1\"", "sleep 47.2", 0, ""},
        {"crashes", "--only 'invalid/title-*'", "kill -SEGV $$", "", 1, "killed by signal 11"},
        {"prints more than the JSON could take", "--json --only 'valid/title-*'",
         check + " --json \"$1\"; exec yes", "", 1, "bytes on standard output (killed)"},
        {"checks its own case's file, in a slot of its own", "--only 'invalid/title-*'",
         "exec " + check + " \"$1\"", "", 0, ""},
    };
    for (const auto &c : cases) {
        // Each answers the smallest document, which every run gives its reader first, as the checker.
        const std::string reader = "cmp -s \"$1\" " + shell_quoted(smallest.string()) + " && exec " + check +
                                   (c.options.find("--json") != std::string::npos ? " --json" : "") +
                                   " \"$1\"; " + c.reader;
        const run_result result =
            conformance("run --jobs 4 --path " + c.options + " -- sh -c " + shell_quoted(reader) + " reader");
        EXPECT_EQ(result.status, c.status) << c.reader_does << "\n" << result.out << result.err;
        const std::vector<std::string> lines = lines_of(without_run_figures(result.out));
        ASSERT_FALSE(lines.empty()) << c.reader_does << "\n" << result.err;
        if (c.every_failure_says.empty()) {
            EXPECT_EQ(lines.size(), 1u) << c.reader_does << "\n" << result.out;
        } else {
            for (std::size_t i = 0; i + 1 < lines.size(); ++i)
                EXPECT_NE(lines[i].find(c.every_failure_says), std::string::npos) << c.reader_does << "\n"
                                                                                  << lines[i];
            EXPECT_TRUE(lines.back().starts_with("0 passed, " + std::to_string(lines.size() - 1) + " failed"))
                << c.reader_does << "\n"
                << result.out;
        }
        if (!c.marker.empty()) {
            EXPECT_FALSE(still_running_after_a_moment(c.marker)) << c.reader_does;
        }
    }
}

TEST(ConformanceJobs, AnInterruptedParallelRunEndsEachOfItsReadersAndExitsAsTheSignal)
{
    const std::filesystem::path dir = scratch_dir() / "interrupted jobs";
    std::filesystem::create_directories(dir);
    const std::string first = shell_quoted((dir / "first").string());
    const std::string log = shell_quoted((dir / "started").string());
    // It accepts the smallest document (the first run), then notes each start and waits.
    const std::string reader = "sh -c " + shell_quoted("if [ ! -e " + first + " ]; then : >" + first +
                                                       "; exec " + shell_quoted(STATEGRAPH_CHECK) +
                                                       "; fi; echo x >>" + log + "; exec sleep 30.52");
    const run_result result = run(
        "env --default-signal=INT " + shell_quoted(STATEGRAPH_CONFORMANCE) + " run -j 4 -- " + reader +
        " & runner=$!; tries=0; until [ \"$(cat " + log +
        " 2>/dev/null | wc -l)\" -ge 4 ] || [ $tries -ge 600 ]; do sleep 0.05; tries=$((tries + 1)); done; "
        "kill -INT $runner; wait $runner; echo $?");
    EXPECT_EQ(result.out, "130\n") << result.err;
    // The four readers that ran when the signal came, and none that lived after them. (A case taken
    // after the signal would be ended before its reader could tell: ordered_jobs_test holds that.)
    EXPECT_EQ(lines_of(read_file(dir / "started")).size(), 4u);
    EXPECT_FALSE(still_running_after_a_moment("sleep 30.52"));
}

TEST(ConformanceResults, TheResultsFileHoldsEveryCaseWithItsOutcomeTimeAndMemory)
{
    const std::filesystem::path results = scratch_dir() / "results $1 'q'.json";
    // Wrong on the title and label cases; label-2048 and the record cases are known failures, so
    // record-without-title fails as expected and record-without-text, which it gets right, passes
    // unexpectedly.
    const run_result result = conformance(
        "run --jobs 2 --lines --only 'invalid/*' --skip 'invalid/link*' --xfail 'invalid/label-2048' "
        "--xfail 'invalid/record-*' --results " +
        shell_quoted(results.string()) + " " + reader_wrong_on_titles_and_labels());
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    // The plain output ends with the slowest cases and the most memory.
    EXPECT_TRUE(std::regex_search(
        result.out,
        std::regex("\nslowest: invalid/[^ ]+ [0-9.]+ s, invalid/[^ ]+ [0-9.]+ s, invalid/[^ ]+ [0-9.]+ "
                   "s; most memory: invalid/[^ ]+ [0-9.]+ MB\n$")))
        << result.out;

    const nlohmann::json file = nlohmann::json::parse(read_file(results));
    EXPECT_EQ(file.at("format"), "stategraph-conformance results 1");
    EXPECT_TRUE(file.at("suite_version").is_string());
    EXPECT_EQ(file.at("reader").at(0), "sh");
    EXPECT_TRUE(std::regex_match(file.at("platform").get<std::string>(), std::regex("linux [a-z0-9_]+")));
    EXPECT_TRUE(std::regex_match(file.at("date").get<std::string>(),
                                 std::regex("20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")));
    EXPECT_EQ(file.at("options").at("jobs"), 2);
    EXPECT_EQ(file.at("options").at("lines"), true);
    EXPECT_EQ(file.at("options").at("xfail").size(), 2u);
    EXPECT_EQ(file.at("complete"), true);
    EXPECT_TRUE(file.at("stopped").is_null());
    EXPECT_GT(file.at("seconds").get<double>(), 0);
    EXPECT_EQ(file.at("summary"), lines_of(without_run_figures(result.out)).back());

    std::map<std::string, std::string> outcomes;
    std::size_t invalid = 0;
    for (const conformance_case &c : conformance_case_list())
        invalid += !c.valid;
    ASSERT_EQ(file.at("cases").size(), invalid);
    for (const nlohmann::json &c : file.at("cases")) {
        const std::string name = c.at("name");
        SCOPED_TRACE(name);
        outcomes[name] = c.at("outcome");
        EXPECT_EQ(c.at("expected"), "refuse");
        EXPECT_TRUE(c.at("crash").is_null());
        EXPECT_TRUE(c.at("message").is_string());
        if (name.starts_with("invalid/link")) {
            EXPECT_EQ(c.at("outcome"), "skip");
            EXPECT_TRUE(c.at("exit_status").is_null());
            continue;
        }
        EXPECT_GT(c.at("seconds").get<double>(), 0);
        EXPECT_GT(c.at("peak_memory_bytes").get<std::uint64_t>(), 0u);
        EXPECT_TRUE(c.at("box") == "pid namespace" || c.at("box") == "subreaper") << c.at("box");
        const bool wrong = name.find("title") != std::string::npos || name.find("label") != std::string::npos;
        EXPECT_EQ(c.at("exit_status"), wrong ? 0 : 1);
        // A refusal's line, as the checker named it.
        EXPECT_EQ(c.at("line").is_null(), wrong);
    }
    EXPECT_EQ(outcomes.at("invalid/title-of-32-letters"), "fail");
    EXPECT_EQ(outcomes.at("invalid/label-2048"), "xfail");
    EXPECT_EQ(outcomes.at("invalid/record-without-title"), "xfail");
    EXPECT_EQ(outcomes.at("invalid/record-without-text"), "xpass");
    EXPECT_EQ(outcomes.at("invalid/2047-states"), "pass");

    // A run that stops says so in its file, which compare will not take as an answer.
    const run_result stopped =
        conformance("run --results " + shell_quoted(results.string()) + " -- /no/such/reader");
    EXPECT_EQ(stopped.status, 1) << stopped.err;
    const nlohmann::json stopped_file = nlohmann::json::parse(read_file(results));
    EXPECT_EQ(stopped_file.at("complete"), false);
    EXPECT_NE(stopped_file.at("stopped").get<std::string>().find("/no/such/reader"), std::string::npos);
}

TEST(ConformanceResults, CompareFailsARegressionAndNamesWhatWasFixedAndWhatIsNew)
{
    const std::filesystem::path folder = scratch_dir() / "compared runs";
    std::filesystem::create_directories(folder);
    const auto kept = [&](const char *name, const std::string &arguments) {
        const std::string path = shell_quoted((folder / name).string());
        const run_result result = conformance("run --results " + path + " " + arguments);
        EXPECT_NE(result.status, 2) << result.err;
        return path;
    };
    const std::string check = shell_quoted(STATEGRAPH_CHECK);
    // (All given the file's path, as the wrong reader needs it: runs given their input otherwise are
    // not compared.)
    const std::string right = kept("right.json", "--only 'invalid/title-*' --path -- " + check);
    const std::string wrong =
        kept("wrong.json", "--only 'invalid/title-*' " + reader_wrong_on_titles_and_labels());
    const std::string more = kept("more.json", "--only 'invalid/t*' --path -- " + check);
    const std::string fewer =
        kept("fewer.json", "--only 'invalid/title-*' --skip 'invalid/title-with-a-nul' --path -- " + check);
    const std::size_t titles = invalid_cases_named("invalid/title-").size();

    const run_result broke = conformance("compare " + right + " " + wrong);
    EXPECT_EQ(broke.status, 1) << broke.out << broke.err;
    const std::vector<std::string> lines = lines_of(broke.out);
    ASSERT_EQ(lines.size(), titles + 1) << broke.out;
    EXPECT_TRUE(lines[0].starts_with("REGRESSION invalid/title-")) << lines[0];
    EXPECT_NE(lines[0].find(": passed, now fails: expected a refusal; got exit 0"), std::string::npos)
        << lines[0];
    // The summary says what both runs checked.
    EXPECT_TRUE(
        lines.back().starts_with(std::to_string(titles) + " regressions, 0 fixed, 0 new (both runs: suite "))
        << lines.back();
    EXPECT_TRUE(lines.back().ends_with(", exit statuses, the file's path given)")) << lines.back();

    const run_result fixed = conformance("compare " + wrong + " " + more);
    EXPECT_EQ(fixed.status, 0) << fixed.out << fixed.err;
    EXPECT_NE(fixed.out.find("FIXED invalid/title-of-32-letters: failed, now passes\n"), std::string::npos)
        << fixed.out;
    EXPECT_NE(fixed.out.find("NEW invalid/trailing-bytes-after-state-2047: pass\n"), std::string::npos)
        << fixed.out;
    EXPECT_NE(fixed.out.find("\n0 regressions, " + std::to_string(titles) + " fixed, " +
                             std::to_string(invalid_cases_named("invalid/t").size() - titles) +
                             " new (both runs: "),
              std::string::npos)
        << fixed.out;

    // A case that passed and is not run now is a regression: its answer is lost.
    const run_result left_out = conformance("compare " + right + " " + fewer);
    EXPECT_EQ(left_out.status, 1) << left_out.out;
    EXPECT_TRUE(left_out.out.starts_with("REGRESSION invalid/title-with-a-nul: passed, skipped now\n1 "
                                         "regression, 0 fixed, 0 new (both runs: "))
        << left_out.out;

    // A case that fails now and was skipped before (or not run) is named, and is a regression.
    const std::string wrong_fewer =
        kept("wrong fewer.json", "--only 'invalid/title-*' " + reader_wrong_on_titles_and_labels());
    const run_result newly_failing = conformance("compare " + fewer + " " + wrong_fewer);
    EXPECT_EQ(newly_failing.status, 1) << newly_failing.out;
    EXPECT_NE(
        newly_failing.out.find("REGRESSION invalid/title-with-a-nul: skipped before, fails now: expected a "
                               "refusal; got exit 0\n"),
        std::string::npos)
        << newly_failing.out;

    // Runs that checked other things are not compared: a usage error that says how they differ.
    const std::string lines_run =
        kept("lines.json", "--lines --json --path --only 'invalid/title-*' -- " + check + " --json");
    for (const auto &[arguments, said] :
         {std::pair{"compare " + lines_run + " " + right, "the earlier run had --json, the later had not"},
          std::pair{"compare " + right + " " + lines_run, "the later run had --json, the earlier had not"}}) {
        const run_result refused = conformance(arguments);
        EXPECT_EQ(refused.status, 2) << arguments << "\n" << refused.out;
        EXPECT_NE(refused.err.find(said), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("\nusage: "), std::string::npos) << refused.err;
    }

    // Files that are no answer: trouble (2), never a pass. One that names a case twice (a fail, then
    // a pass) is no run's.
    const std::string stopped = kept("stopped.json", "-- /no/such/reader");
    std::ofstream(folder / "not json.json") << "{\"format\": ";
    nlohmann::json twice = nlohmann::json::parse(read_file(folder / "wrong.json"));
    nlohmann::json again = twice["cases"][0];
    again["outcome"] = "pass";
    twice["cases"].push_back(again);
    std::ofstream(folder / "twice.json") << twice.dump();
    const run_result named_twice =
        conformance("compare " + right + " " + shell_quoted((folder / "twice.json").string()));
    EXPECT_EQ(named_twice.status, 2) << named_twice.out;
    EXPECT_NE(named_twice.err.find(": the case " + again["name"].get<std::string>() + " twice"),
              std::string::npos)
        << named_twice.err;
    for (const std::string &arguments :
         {"compare " + right + " " + stopped, "compare " + stopped + " " + right,
          "compare " + right + " " + shell_quoted((folder / "not json.json").string()),
          "compare " + right + " " + shell_quoted((folder / "missing.json").string()), "compare " + right}) {
        const run_result refused = conformance(arguments);
        EXPECT_EQ(refused.status, 2) << arguments << "\n" << refused.out;
        EXPECT_EQ(refused.out, "") << arguments;
        EXPECT_TRUE(refused.err.starts_with("stategraph-conformance: ")) << refused.err;
    }
}

}  // namespace
