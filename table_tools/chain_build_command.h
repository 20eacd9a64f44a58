// The chain-build command, callable in-process so that its file handling can be fuzzed.
#pragma once

#include "document_replay.h"

#include <cstdint>
#include <cstdio>

// Runs chain-build with the given arguments (argv[0] is the program); messages go to `messages`.
// Returns the exit status. A fuzz target may shorten the replay, which only numbers the nodes.
int chain_build_command(int argc, char **argv, std::FILE *messages,
                        std::uint64_t replay_step_budget = REPLAY_STEP_BUDGET);
