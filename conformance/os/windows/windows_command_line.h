// A program's argument vector as one Windows command line, which the started program splits again
// (CommandLineToArgvW and the C runtimes split it alike). Built on every platform, to be tested.
#pragma once

#include <string>
#include <vector>

// The words quoted by the documented rules, so that each arrives as it was: a word with a space, a
// tab or a quote, or an empty one, goes in quotes; a quote inside is escaped with a backslash; and
// the backslashes before a quote, or before the closing quote, are doubled. The first word, the
// program, is split by other rules (no escapes at all), so it may hold no quote.
std::string windows_command_line(const std::vector<std::string> &words);
