// Running a reader under test as a process of its own: in a process group (on Windows, a job object)
// of its own, so that whatever it starts ends with it; its output read through pipes and kept only
// up to a bound; a time limit; and an interruption of the runner (SIGINT, SIGTERM, SIGHUP; on
// Windows, Ctrl+C, Ctrl+Break or the console closing) that ends the reader's group before the
// runner goes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The file that reads as empty and swallows what is written.
#ifdef _WIN32
inline constexpr char NULL_DEVICE[] = "NUL";
#else
inline constexpr char NULL_DEVICE[] = "/dev/null";
#endif

struct reader_command {
    std::vector<std::string> words;   // the program and its arguments, never through a shell
    std::string input = NULL_DEVICE;  // the file on its standard input
    bool keep_output = false;         // read standard output; without it, it goes to NULL_DEVICE
    std::size_t output_limit = 0;     // with keep_output: more than this ends the reader
    double timeout = 10;              // seconds
};

struct reader_outcome {
    enum class ending { exited, signalled, timed_out, printed_too_much } how = ending::exited;
    int code = 0;              // the exit status (on Windows, an exception code such as 0xC0000005
                               // too), or the signal's number
    std::string output;        // standard output, when kept
    std::string error_output;  // the start of standard error (a few KiB at most)
};

// The bytes of standard error kept for a report.
inline constexpr std::size_t ERROR_OUTPUT_KEPT = 4096;

// Runs the reader to its end, or past the time limit or the output limit, and then ends every
// process left in its group. Returns "" and fills `outcome`, or says why it could not run it (the
// program cannot be found or started). When the runner is interrupted meanwhile, it ends the
// reader's group and returns "interrupted" (see runner_interrupted).
std::string run_reader(const reader_command &command, reader_outcome &outcome);

// From now on SIGINT, SIGTERM and SIGHUP only mark the runner as interrupted, for the run to end
// its readers and remove its files before it goes with end_as_interrupted.
void catch_interruptions();
bool runner_interrupted();
// Ends the process as the signal that interrupted it would have: the conventional status.
[[noreturn]] void end_as_interrupted();
