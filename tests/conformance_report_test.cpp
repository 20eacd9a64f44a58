// report: results files of real runs (the reference, the example reader, readers wrong on purpose)
// and of hostile ones made by hand, as a page that a browser's parser and a real browser read; and
// a run's failures as the list that the next run takes.
#include "program_runs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

run_result conformance(const std::string &arguments)
{
    return run(shell_quoted(STATEGRAPH_CONFORMANCE) + " " + arguments);
}

void write_file(const fs::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The cases the real runs take: titles and links, valid and invalid, without the largest documents.
const std::string CHOSEN_CASES = "--only '*-t*' --skip 'valid/records-*' --skip 'valid/cr-lf-*' ";

// A reader wrong on purpose, given the case's path: it refuses every case about titles, crashes on
// label-2048's, never ends on link-wrapping-64-bits', and is the reference on the rest.
std::string failing_reader()
{
    const fs::path script = scratch_dir() / "failing reader.sh";
    write_file(script, "case \"$1\" in\n"
                       "*title*) echo 'refused: no titles here' >&2; exit 1;;\n"
                       "*label-2048*) kill -SEGV $$;;\n"
                       "*link-wrapping-64*) exec sleep 60;;\n"
                       "esac\n"
                       "exec " +
                           shell_quoted(STATEGRAPH_CHECK) + " --json \"$1\"\n");
    return "sh " + shell_quoted(script.string());
}

// Runs of the reference, the example reader and the failing reader, made once for the tests that
// read them: their results files, in that order.
const std::vector<std::string> &three_runs()
{
    static const std::vector<std::string> files = [] {
        const std::string folder = (scratch_dir() / "three runs").string();
        fs::create_directories(folder);
        const std::vector<std::pair<std::string, std::string>> runs = {
            {"reference.json", "-- " + shell_quoted(STATEGRAPH_CHECK) + " --json"},
            {"example.json", "-- " + python3() + " " + shell_quoted(EXAMPLE_READER)},
            {"failing.json", "--path --timeout 5 --xfail 'invalid/title-after-the-text' "
                             "--xfail 'invalid/link-to-state-2048' --skip 'invalid/cr-alone-*' -- " +
                                 failing_reader()},
        };
        std::vector<std::string> made;
        for (const auto &[name, reader] : runs) {
            made.push_back((fs::path(folder) / name).string());
            const run_result result = conformance("run --jobs 2 --json --lines " + CHOSEN_CASES +
                                                  "--results " + shell_quoted(made.back()) + " " + reader);
            EXPECT_EQ(result.status, name == "failing.json" ? 1 : 0) << name << result.out << result.err;
        }
        return made;
    }();
    return files;
}

nlohmann::json parsed_page(const fs::path &page)
{
    const run_result parsed =
        run(python3() + " " + shell_quoted(REPORT_PAGE_CHECK) + " " + shell_quoted(page.string()));
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    return nlohmann::json::parse(parsed.out);
}

const nlohmann::json &table_of(const nlohmann::json &page, const std::string &name)
{
    for (const nlohmann::json &table : page.at("tables"))
        if (table.at("class") == name)
            return table;
    static const nlohmann::json none = {{"rows", nlohmann::json::array()}};
    ADD_FAILURE() << "no table " << name;
    return none;
}

// What a page may hold and nothing else: no script, no element or attribute that loads anything,
// and a policy that forbids every load.
void expect_nothing_from_elsewhere(const nlohmann::json &page, const std::string &bytes)
{
    const std::set<std::string> allowed = {
        "html", "head", "meta",     "title",   "style", "body",  "h1",    "h2",    "h3",
        "p",    "span", "input",    "label",   "table", "thead", "tbody", "tfoot", "tr",
        "th",   "td",   "details",  "summary", "div",   "pre",   "mark",  "svg",   "rect",
        "text", "line", "polyline", "path",    "g",     "circle"};
    for (const nlohmann::json &tag : page.at("tags"))
        EXPECT_EQ(allowed.count(tag.get<std::string>()), 1u) << "an element <" << tag << ">";
    bool policy = false;
    for (const nlohmann::json &attribute : page.at("attributes")) {
        const std::string name = attribute.at(1), value = attribute.at(2);
        EXPECT_FALSE(name.rfind("on", 0) == 0 || name == "src" || name == "href" || name == "action" ||
                     name == "srcset" || name == "xlink:href")
            << "an attribute " << name << "=" << value;
        if (attribute.at(0) == "meta" && name == "content" &&
            value.find("default-src 'none'") != std::string::npos)
            policy = true;
    }
    EXPECT_TRUE(policy) << "no Content-Security-Policy forbidding every load";
    EXPECT_EQ(bytes.find("://"), std::string::npos) << "a URL in the page";
    EXPECT_EQ(bytes.find("url("), std::string::npos) << "a URL in the page's style";
    EXPECT_TRUE(page.at("utf8").get<bool>()) << "the page is not valid UTF-8";
}

// Every table of the grid accounted for: a cell a run and two more in every row of a case and of
// the totals, a group's heading spanning them all, each case once, its cells its outcomes.
void expect_grid(const nlohmann::json &page, const std::vector<std::map<std::string, std::string>> &outcomes)
{
    const std::size_t columns = outcomes.size() + 2;
    std::set<std::string> cases;
    for (const auto &run : outcomes)
        for (const auto &[name, outcome] : run)
            cases.insert(name);
    std::set<std::string> seen;
    std::size_t totals = 0, heads = 0;
    for (const nlohmann::json &row : table_of(page, "grid").at("rows")) {
        const nlohmann::json &cells = row.at("cells");
        if (row.at("class") == "group-head") {
            ASSERT_EQ(cells.size(), 1u);
            EXPECT_EQ(cells[0].at("colspan"), columns);
            ++heads;
            continue;
        }
        ASSERT_EQ(cells.size(), columns) << row;
        if (row.at("class") == "totals") {
            ++totals;
            continue;
        }
        if (row.at("class") != "case")
            continue;  // the heading's row
        const std::string name = cells[0].at("text");
        EXPECT_TRUE(seen.insert(name).second) << name << " twice";
        std::set<std::string> of_the_case;
        bool fails = false;
        for (std::size_t run = 0; run < outcomes.size(); ++run) {
            const auto found = outcomes[run].find(name);
            const std::string outcome = found == outcomes[run].end() ? "none" : found->second;
            EXPECT_EQ(cells[run + 1].at("class"), "cell " + outcome) << name << " in run " << run + 1;
            of_the_case.insert(outcome);
            fails = fails || outcome == "fail" || outcome == "crash" || outcome == "timeout" ||
                    outcome == "xpass";
        }
        // The view of the cases where the runs differ or one fails hides the other groups alone.
        const bool differs_or_fails = of_the_case.size() > 1 || fails;
        EXPECT_EQ(row.at("part"), differs_or_fails ? "differ" : "agree") << name;
    }
    EXPECT_EQ(seen, cases);
    EXPECT_EQ(totals, 1u);
    EXPECT_GE(heads, 1u);
    for (const nlohmann::json &row : table_of(page, "runs").at("rows"))
        EXPECT_EQ(row.at("cells").size(), outcomes.size() + 1) << row;
}

// Beside each case the reference's answer as `list` gives it: accept, or the rule and the line, with
// the document's lines from three before that line (and no earlier one), every byte that is not
// printable ASCII escaped.
void expect_reference_answers(const nlohmann::json &page)
{
    const run_result listed = conformance("list");
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::regex invalid(R"(^(invalid/\S+) .*\(line ([0-9]+), rule ([a-z0-9-]+)\)$)");
    std::map<std::string, std::string> answers;
    for (const std::string &line : lines_of(listed.out)) {
        std::smatch found;
        if (std::regex_match(line, found, invalid))
            answers[found[1]] = "refuse: " + found[3].str() + ", line " + found[2].str();
        else if (line.rfind("valid/", 0) == 0)
            answers[line.substr(0, line.find(' '))] = "accept";
    }
    std::size_t checked = 0;
    for (const nlohmann::json &row : table_of(page, "grid").at("rows")) {
        if (row.at("class") != "case")
            continue;
        const std::string name = row.at("cells").front().at("text");
        const std::string answer = row.at("cells").back().at("text");
        ASSERT_EQ(answers.count(name), 1u) << name;
        EXPECT_EQ(answer.substr(0, answers[name].size()), answers[name]) << name;
        if (answers[name] == "accept")
            continue;
        const std::uint64_t line = std::stoull(answers[name].substr(answers[name].rfind(' ') + 1));
        const std::uint64_t first = line > 3 ? line - 3 : 1;
        const auto margin = [](std::uint64_t number) {
            const std::string digits = std::to_string(number);
            return std::string(6 - digits.size(), ' ') + digits + "  ";
        };
        EXPECT_NE(answer.find(margin(first)), std::string::npos) << name << ": " << answer;
        EXPECT_NE(answer.find(margin(line)), std::string::npos) << name << ": " << answer;
        if (first > 1) {
            EXPECT_EQ(answer.find(margin(first - 1)), std::string::npos) << name << ": " << answer;
        }
        ++checked;
    }
    EXPECT_GT(checked, 20u);
    const nlohmann::json &rows = table_of(page, "grid").at("rows");
    for (const nlohmann::json &row : rows) {
        if (row.at("cells").front().at("text") == "invalid/cr-alone-once-in-the-first-line") {
            EXPECT_NE(row.at("cells").back().at("text").get<std::string>().find("     1  :st_0\\r$A"),
                      std::string::npos)
                << row;
        }
    }
}

// The outcome each case of a results file should show, as the page's class names it.
std::map<std::string, std::string> outcomes_of(const std::string &results)
{
    std::map<std::string, std::string> outcomes;
    const nlohmann::json file = nlohmann::json::parse(read_file(results));
    for (const nlohmann::json &c : file.at("cases")) {
        std::string outcome = c.at("outcome");
        if (outcome == "fail" && c.at("crash").is_string())
            outcome = c.at("crash").get<std::string>().rfind("no end within", 0) == 0 ? "timeout" : "crash";
        outcomes[c.at("name")] = outcome;
    }
    return outcomes;
}

TEST(ConformanceReport, UsageErrorsNameTheProgramAndTheProblem)
{
    const std::string results = shell_quoted(three_runs()[0]);
    const std::string not_results = (scratch_dir() / "not results.json").string();
    write_file(not_results, "{\"format\": \"something else\"}");
    const struct {
        std::string arguments;
        int status;
        const char *says;
    } cases[] = {
        {"report", 2, "report takes one or more results files"},
        {"report " + results, 2, "say --html FILE for the page, or --xfail-list"},
        {"report " + results + " " + results + " --xfail-list", 2, "--xfail-list takes one results file"},
        {"report " + results + " --xfail-list --html x.html", 2, "--xfail-list takes no --html"},
        {"report --label a " + results + " --html x.html", 2, "--label names the results file before it"},
        {"report " + results + " --label a --label b --html x.html", 2, "one --label a results file"},
        {"report " + results + " --html", 2, "--html"},
        {"report " + results + " --colour --html x.html", 2, "--colour"},
        {"report " + results + " --html " + results, 2, "which the report reads"},
        {"report " + shell_quoted(not_results) + " --html x.html", 2, "not a results file"},
        {"report " + results + " --bench " + results + " --html x.html", 2, "not a bench file"},
    };
    for (const auto &c : cases) {
        const run_result result = conformance(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments;
        EXPECT_EQ(result.err.rfind("stategraph-conformance: ", 0), 0u) << c.arguments << "\n" << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.arguments << "\n" << result.err;
        EXPECT_EQ(result.out, "") << c.arguments;
    }
    EXPECT_FALSE(fs::exists("x.html"));
    const run_result help = conformance("report --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: stategraph-conformance report", 0), 0u) << help.out;
}

TEST(ConformanceReport, AHostileResultsFileIsShownAsTextOnAPageOfValidUtf8)
{
    // A reader that prints markup and bytes that are no UTF-8 on every refusal, through a real run;
    // and a file made by hand with what a run never writes but a file can hold.
    const fs::path folder = scratch_dir() / "hostile";
    fs::create_directories(folder);
    const fs::path script = folder / "hostile reader.sh";
    write_file(script, "for a; do f=$a; done\n"
                       "case \"$f\" in *smallest*) exec " +
                           shell_quoted(STATEGRAPH_CHECK) +
                           " \"$f\";; esac\n"
                           "printf '<script>alert(1)</script> ]]> \\000 \\377\\376 <!--' >&2\nexit 1\n");
    const std::string real = (folder / "real.json").string();
    const run_result ran =
        conformance("run --path --only 'valid/*-t*' --skip 'valid/records-*' --skip 'valid/cr-lf-*' "
                    "--results " +
                    shell_quoted(real) + " -- sh " + shell_quoted(script.string()));
    EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
    const std::string made = (folder / "made.json").string();
    write_file(made, R"({"format": "stategraph-conformance results 1", "suite_version": "9",
        "reader": ["</title><script>alert(2)</script>"], "platform": "<b>", "date": "]]>",
        "options": {"json": false, "lines": false, "path": false, "writer": true}, "complete": true, "cases": [
        {"name": "impossible/<img src=x onerror=alert(3)>", "outcome": "fail",
         "message": "<script>alert(4)</script> ]]> \u0000 \u0085 \ufffe \ud83d\ude00 \"'&", "crash": null},
        {"name": "valid/title-of-31-letters", "outcome": "pass", "message": "", "crash": null}]})");
    const fs::path page = folder / "page.html";
    const run_result result = conformance("report " + shell_quoted(real) + " " + shell_quoted(made) +
                                          " --html " + shell_quoted(page.string()));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    const std::string bytes = read_file(page);
    const nlohmann::json parsed = parsed_page(page);
    expect_nothing_from_elsewhere(parsed, bytes);
    expect_grid(parsed, {outcomes_of(real), outcomes_of(made)});
    const std::string text = parsed.at("text");
    for (const std::string shown :
         {"<script>alert(1)</script> ]]> \\x00 \\xff\\xfe <!--", "</title><script>alert(2)</script>",
          "impossible/<img src=x onerror=alert(3)>",
          "<script>alert(4)</script> ]]> \\x00 \\u0085 \\uFFFE \xf0\x9f\x98\x80 \"'&"})
        EXPECT_NE(text.find(shown), std::string::npos) << "not shown as text: " << shown;
    EXPECT_EQ(bytes.find(std::string(1, '\0')), std::string::npos);
    // A case that is not the suite's (a writer's) has its name and its cells, and no answer beside them.
    bool found = false;
    for (const nlohmann::json &row : table_of(parsed, "grid").at("rows")) {
        if (row.at("cells").front().at("text") == "impossible/<img src=x onerror=alert(3)>") {
            EXPECT_EQ(row.at("cells").back().at("text"), "") << row;
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST(ConformanceReport, OneRunMakesAReadersOwnPageAndTheSameRunTwiceIsToldApart)
{
    const std::string example = three_runs()[1];
    const fs::path page = scratch_dir() / "one run.html";
    for (const std::vector<std::string> &files : {std::vector<std::string>{example}, {example, example}}) {
        std::string arguments = "report";
        for (const std::string &file : files)
            arguments += " " + shell_quoted(file);
        const run_result result = conformance(arguments + " --html " + shell_quoted(page.string()));
        ASSERT_EQ(result.status, 0) << result.err;
        const nlohmann::json parsed = parsed_page(page);
        expect_nothing_from_elsewhere(parsed, read_file(page));
        expect_grid(parsed,
                    std::vector<std::map<std::string, std::string>>(files.size(), outcomes_of(example)));
        std::set<std::string> headings;
        const nlohmann::json &head = table_of(parsed, "runs").at("rows").at(0).at("cells");
        for (std::size_t column = 1; column < head.size(); ++column)
            headings.insert(head[column].at("text").get<std::string>());
        EXPECT_EQ(headings.size(), files.size()) << head;
        EXPECT_NE(head.back().at("text").get<std::string>().find("read_stategraph.py"), std::string::npos)
            << head;
    }
}

TEST(ConformanceReport, TheXfailListOfARunMakesTheNextRunPass)
{
    const std::string list = (scratch_dir() / "known failures.txt").string();
    const run_result listed = conformance("report " + shell_quoted(three_runs()[2]) + " --xfail-list");
    ASSERT_EQ(listed.status, 0) << listed.err;
    write_file(list, listed.out);
    std::set<std::string> failing, named;
    for (const auto &[name, outcome] : outcomes_of(three_runs()[2]))
        if (outcome == "fail" || outcome == "crash" || outcome == "timeout" || outcome == "xfail")
            failing.insert(name);
    for (const std::string &line : lines_of(listed.out))
        if (!line.empty() && line[0] != '#')
            named.insert(line);
    EXPECT_EQ(named, failing);
    EXPECT_NE(listed.out.find("# expected a refusal; got a crash: no end within 5 s "
                              "(killed)\ninvalid/link-wrapping-64-bits-to-5\n"),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("standard error: refused: no titles here\ninvalid/title-after-the-text\n"),
              std::string::npos)
        << listed.out;
    const run_result again = conformance("run --jobs 2 --json --lines --path --timeout 5 " + CHOSEN_CASES +
                                         "--skip 'invalid/cr-alone-*' --xfail-from " + shell_quoted(list) +
                                         " -- " + failing_reader());
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(again.out.find(std::to_string(failing.size()) + " expected failures"), std::string::npos)
        << again.out;
}

// The page of the three runs in Debian's Chromium, headless: the browser's network log shows no
// request made for it (where a page that loads an image from elsewhere shows one), and its
// screenshot, kept in the build folder, shows the grid in the outcomes' colours.
TEST(ConformanceReport, ThePageOfThreeRunsShowsItsGridInABrowser)
{
    const std::vector<std::string> &runs = three_runs();
    const std::string bench = (scratch_dir() / "bench.json").string();
    const run_result benched = conformance("bench --sizes 64K,256K --runs 1 --json " + shell_quoted(bench) +
                                           " -- " + shell_quoted(STATEGRAPH_CHECK));
    ASSERT_EQ(benched.status, 0) << benched.out << benched.err;
    const fs::path page = REPORT_PAGE;
    const run_result result =
        conformance("report " + shell_quoted(runs[0]) + " --label reference " + shell_quoted(runs[1]) +
                    " --label 'example reader' " + shell_quoted(runs[2]) +
                    " --label 'a reader wrong on purpose' --bench " + shell_quoted(bench) + " --html " +
                    shell_quoted(page.string()));
    ASSERT_EQ(result.status, 0) << result.err;
    const nlohmann::json parsed = parsed_page(page);
    expect_nothing_from_elsewhere(parsed, read_file(page));
    expect_grid(parsed, {outcomes_of(runs[0]), outcomes_of(runs[1]), outcomes_of(runs[2])});
    expect_reference_answers(parsed);
    // The bench's table, verdicts and plot, after the grid.
    const std::string text = parsed.at("text");
    for (const char *shown : {"Speed and memory", "64 KiB", "256 KiB", "memory cannot tell", "Peak memory"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown;
    EXPECT_EQ(parsed.at("tags").get<std::set<std::string>>().count("svg"), 1u);

    const run_result browser = run("command -v chromium || command -v chromium-browser");
    if (browser.status != 0) {
        const char *ci = std::getenv("CI");
        if (ci != nullptr && *ci != '\0')
            FAIL() << "no chromium, which CI must have: tools/setup --all installs it";
        GTEST_SKIP() << "no chromium here (tools/setup --all installs it)";
    }
    const fs::path shot = REPORT_SCREENSHOT;
    fs::remove(shot);
    const int width = 1200, height = 1600;
    // The colours as they are, not as a display's profile would turn them.
    const std::string chromium = shell_quoted(browser.out.substr(0, browser.out.find('\n')));
    // A run of the browser on a page, its screenshot at `shot` and its network's log at `log`.
    const auto open_page = [&](const fs::path &opened, const fs::path &shot_at, const fs::path &log) {
        return run(chromium +
                   " --headless --no-sandbox --disable-gpu --force-color-profile=srgb --hide-scrollbars "
                   "--no-first-run "
                   "--user-data-dir=" +
                   shell_quoted((scratch_dir() / "chromium").string()) + " --log-net-log=" +
                   shell_quoted(log.string()) + " --window-size=" + std::to_string(width) + "," +
                   std::to_string(height) + " --screenshot=" + shell_quoted(shot_at.string()) + " " +
                   shell_quoted("file://" + fs::absolute(opened).string()));
    };
    const auto requests_of = [](const fs::path &log) {
        const run_result listed =
            run(python3() + " " + shell_quoted(PAGE_REQUESTS) + " " + shell_quoted(log.string()));
        EXPECT_EQ(listed.status, 0) << listed.err;
        return listed.out;
    };
    // The log must see a page's load: a page that loads an image from elsewhere shows it there.
    const fs::path probe = scratch_dir() / "probe.html";
    write_file(probe, "<!DOCTYPE html><p>probe<img src=\"http://127.0.0.1:9/probe.png\">");
    const run_result probed = open_page(probe, scratch_dir() / "probe.png", scratch_dir() / "probe-net.json");
    ASSERT_EQ(probed.status, 0) << probed.out << probed.err;
    EXPECT_EQ(requests_of(scratch_dir() / "probe-net.json"), "http://127.0.0.1:9/probe.png\n");
    const run_result shown = open_page(page, shot, scratch_dir() / "net.json");
    ASSERT_EQ(shown.status, 0) << shown.out << shown.err;
    ASSERT_TRUE(fs::exists(shot)) << shown.err;
    EXPECT_EQ(requests_of(scratch_dir() / "net.json"), "") << "the page asked for something outside its file";
    // Pass, fail, crash, timeout, expected failure, unexpected pass, skipped: each over more pixels
    // than its swatch in the legend (some 200), so in cells of the grid.
    const std::vector<std::string> colours = {"3cb44b", "e6194b", "911eb4", "f58231",
                                              "ffe119", "4363d8", "bbbbbb"};
    std::string words;
    for (const std::string &colour : colours)
        words += " " + colour;
    const run_result counted =
        run("node " + shell_quoted(PNG_COLOURS) + " " + shell_quoted(shot.string()) + words);
    ASSERT_EQ(counted.status, 0) << counted.err;
    const nlohmann::json figures = nlohmann::json::parse(counted.out);
    EXPECT_EQ(figures.at("width"), width);
    EXPECT_EQ(figures.at("height"), height);
    for (const std::string &colour : colours)
        EXPECT_GT(figures.at("counts").at(colour).get<int>(), 1000) << colour << " in " << counted.out;
}

}  // namespace
