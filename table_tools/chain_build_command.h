// The chain-build command, callable in-process so that its file handling can be fuzzed.
#pragma once

#include <cstdio>

// Runs chain-build with the given arguments (argv[0] is the program); messages go to `messages`.
// Returns the exit status.
int chain_build_command(int argc, char **argv, std::FILE *messages);
