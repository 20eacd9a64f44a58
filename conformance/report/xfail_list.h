// The known failures of a run as a file for `run --xfail-from`: the list a reader's author keeps,
// made from the run rather than by hand.
#pragma once

#include "report/run_results.h"

#include <string>

// A line for each case that failed (a known failure that failed again too), its name as a pattern
// that matches it alone, after a '#' line with its message; a case whose name no line can hold (a
// line break, a NUL, a space or tab at its end, which the list's reading trims) is named in a
// comment only. The head says which run it comes from.
std::string xfail_list(const kept_run &run);

// `name` as a case pattern that matches it alone: '*', '?', '[' and '\' each after a backslash, and
// so is a space, tab or '#' that starts it.
std::string pattern_of_name(const std::string &name);
