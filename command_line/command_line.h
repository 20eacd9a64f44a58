// What the tools' command lines share: usage errors that name the program and the problem, and
// --help and --version that say so when standard output cannot take them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The tools' exit statuses, one table for all of them and their man pages, after grep's: 1 is an
// answer ("no"), 2 is trouble that kept the tool from giving one.
//   0  success: the input was taken, the check or every case passed
//   1  the input was refused, or a check or a case failed
//   2  a usage error, or a file or a stream that could not be read or written
inline constexpr int EXIT_REFUSED = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_TROUBLE = 2;
// The table as --help gives it.
#define EXIT_STATUS_HELP                                                                                        \
    "Exit status: 0 on success; 1 when the input was refused or a check failed; 2 for a usage error, or\n"     \
    "a file or stream that could not be read or written.\n"

struct option;

// The option that getopt_long just refused (it returned '?', or ':' for a missing value) from the
// `options` it was given, in words that name it.
std::string refused_option(int returned, char *const argv[], const option *options);

// Reads a whole number from 0 to 2^64 - 1 written in decimal digits alone (no sign, no space), as
// a seed is given; false for anything else.
bool parse_whole_number(const char *text, std::uint64_t &value);

// Reads a number written in decimal digits, with a fraction after a point or without one (no sign,
// no space, no exponent, no hexadecimal), as seconds are given; false for anything else. Read in
// the C locale's way, whatever the user's locale.
bool parse_decimal(const char *text, double &value);

// Reports a usage error as "PROGRAM: what", then the usage, on `to`; returns EXIT_USAGE.
int usage_error(std::FILE *to, const char *program, const std::string &what, const char *usage);

// Prints `text` to standard output, as --help and --version do. Returns 0, or EXIT_TROUBLE after a
// message on `errors` when standard output could not take it (a full disk, a closed pipe).
int print_on_stdout(const std::string &text, const char *program, std::FILE *errors);
