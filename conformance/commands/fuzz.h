// `stategraph-conformance fuzz`: documents made and mutated as records and lines, each given to the
// reader and to the reference reader (this program's own, in process), until the two disagree or
// the time is up; a disagreement is shrunk to a small document and written out with what each
// side said.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct fuzz_options {
    double seconds = 60;     // how long to search
    std::uint64_t seed = 0;  // the documents' seed
    bool json = false;       // compare the JSON of the documents both accept
    bool lines = false;      // compare the line named first of the documents both refuse
    double timeout = 10;     // seconds a run of the reader may take
    std::string out;         // the folder for what is found; "" for a new one in the current folder
    std::size_t jobs = 1;    // readers at once
    bool writer = false;     // the program is a writer, given the documents' JSON
};

// Returns 0 when no disagreement was found, 1 when one was (or the reader answers the document it
// ended on differently from run to run, or does not accept the smallest valid document, or cannot
// be run), 2 for trouble: a file that cannot be written (a disagreement is then printed in full).
// Interrupted by SIGINT, SIGTERM, SIGHUP or SIGQUIT, it ends the reader's processes, removes its
// files and ends as that signal would.
int fuzz_reader(const fuzz_options &options, const std::vector<std::string> &reader_words);
