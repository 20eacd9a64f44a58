// Starting the reader inside the box, and what every box does around it.
#pragma once

#include "box_report.h"

#include <sys/resource.h>
#include <sys/types.h>

// Starts `argv` (found on PATH as a shell would) in a process group of its own, with every signal
// as a fresh process has it and the descriptors 0 to 2 alone. It is a fork, not a vfork: the
// kernel carries the peak memory of what a process was before its exec over to what it becomes,
// and a fork's copy of this small program holds only its own few pages. Returns the reader's pid,
// or -1 with `start_error` set to the errno of a start or exec that failed.
pid_t start_reader(char *const argv[], int &start_error);

// The largest resident size in a process's resource use, in bytes.
long long peak_memory_of(const rusage &used);

// Microseconds on a clock that no change of the date moves.
long long monotonic_microseconds();

// Writes the report whole, whatever signals come.
void send_report(int pipe, const box_report &report);
