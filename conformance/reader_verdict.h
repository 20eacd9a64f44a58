// What a reader's run means for a case: an acceptance, a refusal, or a crash; and the words the
// runner reports it in.
#pragma once

#include "reader_process.h"

#include <string>

// How a run that counts as neither an acceptance nor a refusal ended, such as "killed by signal 11
// (Segmentation fault)"; "" for exit 0 to 125, 128, and 193 to 255. 126 and 127 are a shell's
// "could not run" and 129 to 192 its report of a signal (128 + its number), so they are crashes.
// On Windows a fault ends a program with an exception code as its status, 0xC0000000 to
// 0xC000FFFF (0xC0000005 for an access violation): those are crashes, every other status a refusal.
std::string crash_of(const reader_outcome &run, const reader_command &command);

// The first line of what a reader wrote on standard error, in printable ASCII and bounded.
std::string first_line(const std::string &bytes);

// Why a run on the smallest valid document shows that the reader's refusals would prove nothing
// (it could not start, took an option it does not know, or is wrong); "" when it accepted it.
std::string refusal_of_the_smallest(const reader_outcome &run, const reader_command &command);
