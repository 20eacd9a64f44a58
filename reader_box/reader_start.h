// Starting the reader inside the box, and what every box does around it.
#pragma once

#include "box_report.h"

#include <sys/resource.h>
#include <sys/types.h>

// Starts `argv` (found on PATH as a shell would) in a process group of its own, with every signal
// as a fresh process has it and the descriptors 0 to 2 alone, its standard error being
// `error_stream` (the box keeps its own away from the reader's). It is a fork, not a vfork: the
// kernel carries the peak memory of what a process was before its exec over to what it becomes,
// and a fork's copy of this small program holds only its own few pages. Returns the reader's pid,
// or -1 with `start_error` set to the errno of a start or exec that failed.
pid_t start_reader(char *const argv[], int error_stream, int &start_error);

// Lets go of the reader's streams once the reader has them: standard input and output onto
// /dev/null and `error_stream` closed, so that the reader's pipes end when the reader's processes do.
void let_go_of_reader_streams(int error_stream);

// The largest resident size in a process's resource use, in bytes.
long long peak_memory_of(const rusage &used);

// Microseconds on a clock that no change of the date moves.
long long monotonic_microseconds();

// Writes the report whole, whatever signals come.
void send_report(int pipe, const box_report &report);
