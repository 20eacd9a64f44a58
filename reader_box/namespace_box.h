// The box on Linux where the kernel allows it: a PID namespace of the reader's own (and a mount
// namespace, for a /proc that shows it), whose first process (this program, forked) starts the
// reader and reaps whatever ends inside. When that first
// process ends, the kernel ends everything in the namespace; nothing inside can see, signal or
// stop the box outside it, nor join its process group.
#pragma once

#include "box_report.h"

// Enters a new PID namespace for the children to come: as root directly, otherwise through a user
// namespace of this user's own (mapped to the same user and group). False where both are refused.
bool enter_pid_namespace();

// Runs the reader in the namespace entered, until it ends or the runner's pipe says stop; returns
// the report, sent once nothing of the box is left.
box_report run_in_pid_namespace(char *const argv[], int runner_pipe, int error_stream);
