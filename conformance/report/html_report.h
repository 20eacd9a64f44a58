// The report as one HTML page that needs nothing else: no script, and no style sheet, font or
// image from elsewhere (a Content-Security-Policy forbids every load), so that it reads the same
// offline, mailed, or printed.
#pragma once

#include "report/run_results.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What the reference says of an invalid case of the suite, and the document's lines around the line
// it names, for the cell beside the case's row.
struct case_excerpt {
    std::string rule;
    std::string what;
    std::uint64_t line = 0;          // from 1
    std::uint64_t first_line = 0;    // the number of lines[0]
    std::vector<std::string> lines;  // without their LF
};

// A bench's figures for the page: its heading, its table and its plot (SVG, as bench --plot writes it).
struct bench_section {
    std::string heading;
    std::string table;
    std::string svg;
};

struct report_page {
    std::vector<std::string> headings;  // a column each, told apart (column_headings)
    std::vector<const kept_run *> runs;
    std::map<std::string, case_excerpt> excerpts;  // of the invalid cases of the suite, by name
    std::map<std::string, bool> valid;             // what the suite says of each case it holds
    std::vector<bench_section> benches;
};

// The column's headings: the label given for a run ("" for none), else its reader's words; where two are the
// same, each with its run's date, then with its number among the files.
std::vector<std::string> column_headings(const std::vector<const kept_run *> &runs,
                                         const std::vector<std::string> &labels);

std::string html_report(const report_page &page);
