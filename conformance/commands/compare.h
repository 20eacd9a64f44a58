// `stategraph-conformance compare`: two runs' results files, an earlier one and a later one, and
// what changed between them; so that a reader's CI can keep its main branch's results and fail a
// change that breaks a case.
#pragma once

#include <string>

// Prints each regression (a case that passed in `earlier` and fails in `later`, or is not run
// there; or one that fails in `later` and was not run in `earlier`), each case fixed and each case
// new, then a summary line that says what both runs checked. Returns 1 when there is a regression,
// 0 when there is none, 2 when a file cannot be read, is not the results of a run that ended or
// names a case twice, or when the runs checked different things (a usage error, with `usage`).
int compare_results(const std::string &earlier, const std::string &later, const char *usage);
