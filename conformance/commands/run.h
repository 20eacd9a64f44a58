// `stategraph-conformance run`: the reader run once per case, each run judged, the results reported.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct run_options {
    bool json = false;              // a valid case also needs the canonical JSON on standard output
    bool lines = false;             // a refusal also needs to name the line of the rule broken
    bool path = false;              // the case's path as the last argument, standard input empty
    bool tap = false;               // TAP version 13 on standard output instead of the plain lines
    double timeout = 10;            // seconds a run may take
    std::string only;               // a glob: only the cases it matches
    std::vector<std::string> skip;  // globs: the cases left out
    std::vector<std::string> xfail;  // globs: known failures, which must fail
    std::string junit;              // a file for JUnit XML, or ""
    std::string results;            // a file for the results as JSON, or ""
    std::size_t jobs = 1;           // readers at once
    bool writer = false;            // the program is a writer, run on the writers' cases
    bool same_bytes = false;        // a writer's document must be the case's own bytes
};

// Runs the reader, first on the smallest valid document (a reader that refuses it cannot show
// anything by its refusals) and then on every case chosen; prints the results. Returns the exit
// status: 0 when every case run passed, 1 when one failed or the reader could not go on, 2 for a
// usage error (a pattern that matches no case, or nothing left to run) or a file or stream that
// cannot be written. Interrupted by SIGINT, SIGTERM, SIGHUP or SIGQUIT, it ends the reader's
// processes, removes its files and ends as that signal would; a stopped run says why in its reports.
int run_suite(const run_options &options, const std::vector<std::string> &reader, const char *usage);
