/*
 * Turns saved results files into one HTML page, or one run into a list of its failing cases.
 * report_command collects the options and refuses combinations that make no sense, then
 * make_report reads the inputs, fills a report_page and writes it as its last step.
 * add_suite_cases joins the runs to the suite by case name, and excerpt_of cuts the lines to show
 * from a document made afresh.
 */
#include "commands/report.h"

#include "command_line.h"
#include "commands/command.h"
#include "commands/shared.h"
#include "os/suite_files.h"
#include "report/bench_file.h"
#include "report/run_results.h"
#include "report/xfail_list.h"
#include "suite/conformance_cases.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

namespace {

constexpr std::uint64_t LINES_AROUND = 3;  // of the line an invalid case's refusal names, each side

// What the command line asked for. labels[i] belongs to results[i]; `labels` may be the shorter of
// the two, and holds "" for a file without a label that stands before a labelled one.
struct report_options {
    std::vector<std::string> results;
    std::vector<std::string> labels;
    std::vector<std::string> benches;
    std::string html;
    bool xfail_list = false;
};

// The lines of `document` from `line - LINES_AROUND` to `line + LINES_AROUND`.
case_excerpt excerpt_of(const std::string &document, const reference_refusal &refusal)
{
    case_excerpt excerpt{refusal.rule, refusal.what, refusal.line, 0, {}};
    excerpt.first_line = refusal.line > LINES_AROUND ? refusal.line - LINES_AROUND : 1;
    std::uint64_t number = 1;
    // Stops after the last line wanted or at the document's end, whichever comes first. A newline
    // at the very end starts no further line: "a\n" is one line.
    for (std::size_t start = 0; start < document.size() && number <= refusal.line + LINES_AROUND; ++number) {
        std::size_t end = document.find('\n', start);
        if (end == std::string::npos)
            end = document.size();
        if (number >= excerpt.first_line)
            excerpt.lines.push_back(document.substr(start, end - start));
        // For a last line without a newline, `end` is the size, so this goes past it and ends the
        // loop.
        start = end + 1;
    }
    return excerpt;
}

// A bench file as the page shows it: bench's own title, tables, verdicts and plot.
std::string bench_section_of(const std::string &path, bench_section &section)
{
    // `section` is filled only once the file has been read and parsed. The result is "" on
    // success, else the words for the user; the path is put before a parsing problem here.
    std::string text;
    if (std::string problem = read_whole_file(path, text); !problem.empty())
        return problem;
    kept_bench bench;
    if (std::string problem = read_bench(text, bench); !problem.empty())
        return path + ": " + problem;
    const bench_verdicts verdicts = verdicts_of(bench.sizes);
    section.heading = bench_title(bench.reader, bench.suite_version, bench.platform, bench.date);
    for (const bench_size &size : bench.sizes)
        section.table += bench_table(size, size.runs[READER].size()) + "\n";
    section.table += verdict_lines(verdicts);
    // Takes the heading set above, so that the plot and the section bear the same title.
    section.svg = bench_svg(section.heading, bench.sizes, verdicts);
    return "";
}

// Whether two paths name one file: the same words, or one file reached by two ways.
bool same_file(const std::string &one, const std::string &other)
{
    // The paths are UTF-8 on every platform, which a path made of char8_t keeps so on Windows too.
    const auto path_of = [](const std::string &name) {
        return std::filesystem::path(std::u8string(name.begin(), name.end()));
    };
    // With an error_code, equivalent() reports trouble by returning false instead of throwing. A
    // page that does not exist yet therefore counts as a different file, unless both names are the
    // same words.
    std::error_code error;
    return one == other || std::filesystem::equivalent(path_of(one), path_of(other), error);
}

// Reads every file before it writes anything, so that a file that cannot be read leaves no page.
int make_report(const report_options &options)
{
    // Each run has its own allocation, so the pointers in `runs` stay good while `kept` grows.
    // They only borrow: `kept` must live until the page is written.
    std::vector<std::unique_ptr<kept_run>> kept;
    std::vector<const kept_run *> runs;
    for (const std::string &path : options.results) {
        kept.push_back(std::make_unique<kept_run>());
        if (std::string problem = read_results_file(path, *kept.back()); !problem.empty())
            return fail(EXIT_TROUBLE, problem);
        runs.push_back(kept.back().get());
    }
    // runs[0] exists because report_command lets --xfail-list through with exactly one results
    // file.
    if (options.xfail_list)
        return print_on_stdout(xfail_list(*runs[0]), PROGRAM, stderr);
    report_page page;
    page.runs = runs;
    page.headings = column_headings(runs, options.labels);
    for (const std::string &path : options.benches) {
        // The section is made in place and then filled; if that fails, the whole page is dropped
        // with nothing written.
        page.benches.emplace_back();
        if (std::string problem = bench_section_of(path, page.benches.back()); !problem.empty())
            return fail(EXIT_TROUBLE, problem);
    }
    add_suite_cases(runs, page);
    // html_report makes the whole page in memory before replace_file is called.
    if (std::string problem = replace_file(options.html, html_report(page)); !problem.empty())
        return fail(EXIT_TROUBLE, problem);
    return EXIT_SUCCESS;
}

int report_command(int argc, char **argv, const char *usage)
{
    // These start above the character codes, so they cannot be confused with the 1 that
    // getopt_long returns for a plain word, nor with '?' or ':'.
    enum { HTML = 256, XFAIL_LIST, BENCH, LABEL };
    const option known[] = {
        {"html", required_argument, nullptr, HTML},
        {"xfail-list", no_argument, nullptr, XFAIL_LIST},
        {"bench", required_argument, nullptr, BENCH},
        {"label", required_argument, nullptr, LABEL},
        {nullptr, 0, nullptr, 0},
    };
    report_options chosen;
    // Zero makes getopt start its scan afresh, and opterr at zero silences its own messages, so
    // that refused_option supplies the words.
    optind = 0;
    opterr = 0;
    // "-": the files and the options in their order, so that a label follows the file it names.
    for (int got; (got = getopt_long(argc, argv, "-:", known, nullptr)) != -1;) {
        switch (got) {
        // With "-" at the head of the option string, a word that is no option arrives as code 1
        // with its text in optarg.
        case 1:
            chosen.results.push_back(optarg);
            break;
        case HTML:
            // An empty `html` can stand for "not given yet" because an empty name is refused just
            // below.
            if (!chosen.html.empty())
                return usage_error(stderr, PROGRAM, "--html is given twice", usage);
            chosen.html = optarg;
            if (chosen.html.empty())
                return usage_error(stderr, PROGRAM, "--html takes a file name", usage);
            break;
        case XFAIL_LIST:
            chosen.xfail_list = true;
            break;
        case BENCH:
            chosen.benches.push_back(optarg);
            break;
        case LABEL:
            if (chosen.results.empty())
                return usage_error(stderr, PROGRAM, "--label names the results file before it", usage);
            // Refuses a second label for one file. After one file and its label, another --label
            // finds 1 >= 1; after a second file it finds 1 >= 2, which is false, and is taken.
            if (chosen.labels.size() >= chosen.results.size() || *optarg == '\0')
                return usage_error(stderr, PROGRAM, "one --label a results file, of one letter or more",
                                   usage);
            // Pads with "" so that the label lands at its file's index. With files A, B and C and
            // a label for A only, resize(2) adds "" for B and C's label becomes labels[2]. It
            // never cuts a label off, as the check above keeps `labels` shorter than `results`.
            chosen.labels.resize(chosen.results.size() - 1);
            chosen.labels.push_back(optarg);
            break;
        default:
            return usage_error(stderr, PROGRAM, refused_option(got, argv, known), usage);
        }
    }
    if (chosen.results.empty())
        return usage_error(stderr, PROGRAM, "report takes one or more results files (run --results)", usage);
    // Settled before the check for --html, which this form must not have.
    if (chosen.xfail_list) {
        if (!chosen.html.empty() || !chosen.benches.empty() || !chosen.labels.empty())
            return usage_error(stderr, PROGRAM, "--xfail-list takes no --html, --bench or --label", usage);
        if (chosen.results.size() != 1)
            return usage_error(stderr, PROGRAM, "--xfail-list takes one results file", usage);
        return make_report(chosen);
    }
    if (chosen.html.empty())
        return usage_error(stderr, PROGRAM, "say --html FILE for the page, or --xfail-list", usage);
    // Pointers, because an initializer list of the vectors themselves would copy both.
    for (const std::vector<std::string> *read : {&chosen.results, &chosen.benches})
        for (const std::string &input : *read)
            if (same_file(input, chosen.html))
                return usage_error(
                    stderr, PROGRAM,
                    "--html names " + chosen.html + ", which the report reads: it would be replaced", usage);
    // Asked before any input is read, so that an unfit name is reported without that work.
    if (std::string unfit = unfit_for_a_file(chosen.html); !unfit.empty())
        return fail(EXIT_TROUBLE, unfit);
    return make_report(chosen);
}

}  // namespace

void add_suite_cases(const std::vector<const kept_run *> &runs, report_page &page)
{
    // Serves as a set: only the keys are looked up, and a case that several runs name is held
    // once.
    std::map<std::string, bool> named;
    for (const kept_run *run : runs)
        for (const kept_result &c : run->cases)
            named.emplace(c.name, true);
    // Walks the suite and not the runs, so a name that the suite does not hold gets no entry in
    // `page.valid` or `page.excerpts`.
    const std::vector<conformance_case> cases = conformance_case_list();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (named.count(cases[i].name) == 0)
            continue;
        page.valid[cases[i].name] = cases[i].valid;
        if (cases[i].valid)
            continue;
        // `i` counts in the whole list, as conformance_document expects. The document is made
        // again here because the excerpt and the refusal both need its text.
        const std::string document = conformance_document(i);
        page.excerpts[cases[i].name] = excerpt_of(document, refusal_of(document));
    }
}

const conformance_command REPORT_COMMAND = {
    "report",
    "stategraph-conformance report RESULTS.json [--label NAME] [RESULTS.json [--label NAME]]...\n"
    "                                     [--bench BENCH.json]... --html FILE\n"
    "       stategraph-conformance report RESULTS.json --xfail-list\n",
    "report reads results files (run --results) and writes one HTML page that needs nothing else: a\n"
    "column a run, a row a case, each cell coloured by its outcome and opening to its message, the\n"
    "reference's answer and the document's lines beside each invalid case, the cases with the same\n"
    "outcomes in every run grouped, and each run's totals; with --bench, the bench files' figures and\n"
    "plots. With --xfail-list it prints the run's failing cases instead, as a file for --xfail-from.\n",
    "      --html FILE      report: write the page to FILE\n"
    "      --label NAME     report: the heading of the column of the results file before it (else its\n"
    "                       reader's words, with its date where two are the same)\n"
    "      --bench FILE     report: add a bench file's figures and plot (bench --json)\n"
    "      --xfail-list     report: print the failing cases of one results file, each after its\n"
    "                       message\n",
    report_command,
};
