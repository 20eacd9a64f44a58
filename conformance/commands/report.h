// `stategraph-conformance report`: results files (run --results) as one HTML page of cases against
// runs, with bench files' figures beside them; or one run's failures as a list for --xfail-from.
#pragma once

#include "report/html_report.h"

#include <string>
#include <vector>

// The reference's answer and the document's lines around its line for each invalid case of the
// suite that `runs` name, and whether each case of the suite they name is valid.
void add_suite_cases(const std::vector<const kept_run *> &runs, report_page &page);
