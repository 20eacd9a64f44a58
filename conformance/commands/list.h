// `stategraph-conformance list`: the cases' names, a line each with what it holds.
#pragma once

#include <string>

// Lists the cases (with `writer`, the writers') that match `only` (all when it is ""); returns the
// exit status, 2 after a usage message when none matches.
int list_cases(const std::string &only, bool writer, const char *usage);
