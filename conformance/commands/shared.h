// What the commands share: the program's name in its messages, how a command stops with one, and
// the run that every reader gets first.
#pragma once

#include "os/case_files.h"

#include <string>
#include <vector>

inline constexpr char PROGRAM[] = "stategraph-conformance";

// Reads the number of seconds that `option` was given (above 0, up to a day) into `seconds`; or says
// why it cannot, as a usage error, and returns its status. Returns 0 when it could.
int read_seconds(const char *option, const char *text, double &seconds, const char *usage);

// The reader's words, after the "--" that ends the command's options at argv[optind - 1]; or, when
// there is no "--" or nothing after it, a usage error's status in `status`.
std::vector<std::string> reader_words(int argc, char **argv, const char *command, const char *usage, int &status);

// Says `what` on standard error, after the program's name; returns `status`.
int fail(int status, const std::string &what);

// Ends the runner as the signal that interrupted it would have, its scratch files removed first.
[[noreturn]] void end_interrupted(case_files &files);

// The reader's run on the smallest valid document, which it must accept before its refusals can
// mean anything (a reader that cannot start, or that refuses an option it does not know, refuses
// every document). Returns 0 when it accepts it; otherwise says why and returns the exit status.
// With `path`, the document's path is the reader's last argument and its standard input empty.
int check_the_smallest(const std::vector<std::string> &reader, bool path, double timeout, case_files &files);
