// The box where the kernel gives no PID namespace: this program is the child subreaper of all
// below it (on Linux), so that a process the reader starts comes back to it when its parent ends,
// whatever group or session it moved to; when the reader ends or the runner says stop, it ends
// every process below it, reaping each as it ends. Where it cannot be a subreaper, it ends the
// reader's process group and its own children, and reports a box of the process group alone.
#pragma once

#include "box_report.h"

box_report run_under_subreaper(char *const argv[], int runner_pipe, int error_stream);
