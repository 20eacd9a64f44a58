// `stategraph-conformance bench`: a reader's speed and memory on documents of growing sizes, beside
// the reference's and a floor's (a program that reads its input to its end and does nothing else),
// run in rotating order; a table a size, verdicts on how its memory and its time grow, and the
// figures as JSON and as an SVG plot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct bench_options {
    std::vector<std::uint64_t> sizes;  // bytes, at least two
    std::size_t runs = 5;
    std::uint64_t seed = 1;  // the sized documents'
    double timeout = 600;    // seconds a run may take
    std::string json;        // a file, or ""
    std::string plot;        // a file, or ""
    bool writer = false;     // the program is a writer, given each document's canonical JSON
};

// The runner as the bench's floor where there is no box (see floor_command): reads standard input
// to its end, then copies the file `copied` to standard output where it is given.
int read_standard_input_to_its_end(const char *copied = nullptr);

// Returns 0 when the bench ran, 1 when the reader refused a document or crashed (a benchmark of a
// wrong reader means nothing) or could not be run, 2 for trouble (the reference not beside this
// program, a file that cannot be written).
int bench_reader(const bench_options &options, const std::vector<std::string> &reader);
