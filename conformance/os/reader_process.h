// Running a reader under test as a process of its own, so that whatever it starts ends with it,
// however the runner ends: on POSIX in stategraph-box (reader_box/), a PID namespace of its own
// where the kernel allows one; on Windows in a job object; its output read through pipes and kept
// only up to a bound; a time limit; and an interruption of the runner (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT; on Windows, Ctrl+C, Ctrl+Break or the console closing) that ends the reader's processes
// before the runner goes.
#pragma once

#include "judge/reader_outcome.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The file that reads as empty and swallows what is written: each platform's own.
extern const char NULL_DEVICE[];

struct reader_command {
    std::vector<std::string> words;   // the program and its arguments, never through a shell
    std::string input = NULL_DEVICE;  // the file on its standard input
    bool keep_output = false;         // read standard output; without it, it goes to NULL_DEVICE
    std::size_t output_limit = 0;     // with keep_output: more than this ends the reader (SIZE_MAX: none)
    std::size_t output_kept = SIZE_MAX;  // with keep_output: at most this much of it is kept
    double timeout = 10;                 // seconds
};

// How much of standard output a run keeps: past the limit, one byte shows that it was passed.
inline std::size_t output_bytes_kept(const reader_command &command)
{
    return command.output_limit == SIZE_MAX ? command.output_kept
                                            : std::min(command.output_limit + 1, command.output_kept);
}

// How a run that passed a limit is reported as a crash, the same on every platform.
std::string past_the_time_limit(const reader_command &command);
std::string past_the_output_limit(const reader_command &command);

// Why a reader could not be run to its end, and whose failure that was: the runner's own (a pipe, a
// process, a wait that failed) is trouble, which stops a run with exit 2; a program that cannot be
// started, or that ended what ran it, is the reader's.
struct reader_problem {
    std::string what;  // "" when the reader ran to its end
    bool runner_trouble = false;
    bool empty() const { return what.empty(); }
};
inline reader_problem runner_trouble(std::string what)
{
    return {std::move(what), true};
}
inline reader_problem reader_fault(std::string what)
{
    return {std::move(what), false};
}

// Runs the reader to its end, or past the time limit or the output limit, and then ends every
// process it left. Returns no problem and fills `outcome`, a crash being whatever this platform
// counts as one; or says why it could not run it. When the runner is interrupted meanwhile, it ends
// the reader's processes and returns the trouble "interrupted" (see runner_interrupted).
reader_problem run_reader(const reader_command &command, reader_outcome &outcome);

// `bench`'s floor: the command of a program that reads its standard input to its end and does
// nothing else, as small a process as this platform starts (`self` is this program's file); given
// `copied`, a file, it then copies that file to standard output (a writer's floor).
std::vector<std::string> floor_command(const std::string &self, const std::string &copied = "");
// The word that starts this program as that floor where the platform has no box.
inline constexpr char RUNNER_FLOOR_WORD[] = "--read-standard-input-to-its-end";

// What readers run in here, in words ("pid namespace", "subreaper", "job object"), learned by
// running one that does nothing; or why that could not be learned.
std::string readers_box();

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT only mark the runner as interrupted, for the run
// to end its readers and remove its files before it goes with end_as_interrupted; SIGPIPE is
// ignored, so that a write to a closed standard output fails and is reported.
void catch_interruptions();
bool runner_interrupted();
// Ends the process as the signal that interrupted it would have: the conventional status.
[[noreturn]] void end_as_interrupted();
