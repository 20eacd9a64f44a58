// `stategraph-conformance write DIR`: the cases as files, for a harness of one's own.
#pragma once

#include <string>

// Writes DIR/valid/NAME.txt with NAME.json, the canonical JSON, and DIR/invalid/NAME.txt; returns
// the exit status (2 when a file cannot be written, after saying why).
int write_suite(const std::string &dir);
