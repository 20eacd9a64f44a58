// The chain-build command, callable in-process so that its file handling can be fuzzed.
#pragma once

#include "chain_table_check.h"
#include "document_replay.h"

#include <cstdint>
#include <cstdio>

// How far chain-build's two walks go: the replay that numbers the nodes, and the walk that counts
// capitals for the figures. Neither changes what the table holds, so a fuzz target may shorten
// both to keep its runs many.
struct chain_build_walks {
    std::uint64_t replay_steps = REPLAY_STEP_BUDGET;
    std::uint32_t capital_walk_steps = CAPITAL_WALK_STEPS;
};

// Runs chain-build with the given arguments (argv[0] is the program); messages go to `messages`.
// Returns the exit status.
int chain_build_command(int argc, char **argv, std::FILE *messages, const chain_build_walks &walks = {});
