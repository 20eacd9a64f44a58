// What the commands share: the program's name in its messages, how a command stops with one, and
// the run that every reader gets first.
#pragma once

#include "judge/reader_verdict.h"
#include "os/case_files.h"
#include "os/reader_process.h"
#include "report/run_results.h"
#include "suite/conformance_cases.h"

#include <string>
#include <utility>
#include <vector>

inline constexpr char PROGRAM[] = "stategraph-conformance";

// The readers' cases, or with `writer` the writers' (writer_case_list), each without its document.
std::vector<conformance_case> suite_case_list(bool writer);

// Why a reader's options and a writer's were given together ("" where they fit): --json and
// --lines are checks of a reader's answers, --same-bytes of a writer's.
std::string writer_options_unfit(bool writer, bool same_bytes, bool json, bool lines);

// Reads the number of seconds that `option` was given (above 0, up to a day) into `seconds`; or says
// why it cannot, as a usage error, and returns its status. Returns 0 when it could.
int read_seconds(const char *option, const char *text, double &seconds, const char *usage);

// The reader's words, after the "--" that ends the command's options at argv[optind - 1]; or, when
// there is no "--" or nothing after it, a usage error's status in `status`.
std::vector<std::string> reader_words(int argc, char **argv, const char *command, const char *usage, int &status);

// The date and time now in UTC, as a results or bench file gives it: "2026-12-14T09:30:00Z".
std::string utc_date_now();

// Says `what` on standard error, after the program's name; returns `status`.
int fail(int status, const std::string &what);

// The first clash among the files a command writes (`outputs`, each an option and its file): one
// that another output names too, or that a word of the reader names (its program, a script it
// runs), which the output would replace. "" where there is none; else the words of a usage error.
std::string output_clash(const std::vector<std::pair<std::string, std::string>> &outputs,
                         const std::vector<std::string> &reader);

// Ends the runner as the signal that interrupted it would have, its scratch files removed first.
[[noreturn]] void end_interrupted(case_files &files);

// How a command runs the reader: its words, whether it gets the document's path as its last word
// (its standard input then empty) rather than the document on its standard input, and the time it
// may take.
struct reader_setup {
    std::vector<std::string> words;
    bool path = false;
    double timeout = 10;
    bool json = false;   // an acceptance needs the canonical JSON on standard output
    bool lines = false;  // a refusal needs to name the line of the rule broken
};

// What a reader's run on a document is judged against: the reference's answer, the canonical JSON
// or the line where that is compared, and the command that keeps what the judging needs.
struct judged_run {
    bool valid = false;
    reference_refusal refusal;  // of an invalid one
    std::string canonical;      // "" when not compared
    expected_line line;         // line 0 when not compared
    reader_command command;
};
// A document that `made_valid` (a valid case of the suite, which the reference accepts, as its
// tests hold) is not read again for the reference's answer; only for its JSON, where that is
// compared.
judged_run judged_run_of(const reader_setup &reader, const std::string &document, bool made_valid = false);

// Why a run stops before its end, and the exit status it then ends with; status 0 for none.
struct run_stop {
    int status = 0;
    std::string why;
};

// Places `bytes` in the run's folder as the case `name`, in the slot of the thread that runs it,
// and runs the reader on it; `judged` brings what the caller decides (whether to keep standard
// output, and its limit), and learns the file the reader was given, if any; `time_left`, where the caller has
// a deadline, cuts the reader's time limit to it. Returns why the run cannot go on, if it cannot: trouble for
// a file that cannot be written; a failure for a reader that cannot be run or that wrote in the run's folder;
// "interrupted" when the runner is (see runner_interrupted).
run_stop run_on_case(const reader_setup &reader, case_files &files, std::size_t slot, const std::string &name,
                     const std::string &bytes, judged_run &judged, reader_outcome &outcome,
                     double time_left = -1);

// Reads --jobs's number, 1 to MOST_SLOTS, into `jobs`; or says why it cannot, as a usage error, and
// returns its status. Returns 0 when it could.
int read_jobs(const char *text, std::size_t &jobs, const char *usage);
// How many readers run at once when not told: the processors the runner may use, up to MOST_SLOTS.
std::size_t default_jobs();

// How much standard output a reader whose output is compared with `canonical` JSON may print: the
// JSON's layout is free, so room for a generous indentation of it.
std::size_t json_output_limit(const std::string &canonical);

// The reader's run on the smallest valid document, which it must accept before its refusals can
// mean anything (a reader that cannot start, or that refuses an option it does not know, refuses
// every document), with the canonical JSON where it is compared; and where lines are compared, on
// the first invalid case, whose refusal must name a line. Returns why the run stops there, if it
// does, with a hint for a reader that needs an option of its own.
run_stop check_the_smallest(const reader_setup &reader, case_files &files);

// Reads the results file at `path` (run --results) into `run`, for compare and report; "" or what
// is wrong, naming the path.
std::string read_results_file(const std::string &path, kept_run &run);
