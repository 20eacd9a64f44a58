// What a run of the suite says of each case: a line for each failure, TAP version 14, or JUnit XML
// for CI systems, and the summary "N passed, M failed".
#pragma once

#include <string>
#include <vector>

enum class case_verdict { passed, failed, skipped };

struct case_result {
    std::string name;
    case_verdict verdict = case_verdict::passed;
    std::string why;  // for a failure: one line of printable ASCII
    double seconds = 0;
};

// "N passed, M failed", with ", K skipped" where cases were skipped.
std::string summary(const std::vector<case_result> &results);

// TAP version 14: the header and plan for `cases` cases, then one entry a case, numbered from 1.
std::string tap_header(std::size_t cases);
std::string tap_entry(std::size_t number, const case_result &result);

// JUnit XML: a testsuite of one testcase a case, failures with their message, skips marked.
std::string junit_report(const std::vector<case_result> &results, double seconds);
