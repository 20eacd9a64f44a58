// The guardian of a reader's run: a fork of the runner that stands between it and the reader. It
// starts the reader in a process group of its own and is the child subreaper of everything below
// it (on Linux), so that a process the reader starts comes back to the guardian when its parent
// ends, whatever group or session it moved to. When the reader ends, when the runner asks, or when
// the runner itself ends however it ends (the guardian's end of a pipe from it reads as closed),
// the guardian ends every process below it, and only then reports: so a case ends with its reader,
// and nothing the reader started outlives it or holds its output open.
#pragma once

#include <sys/types.h>

// What the guardian writes on its report pipe: `started` with the reader's process number, then one
// of the others.
struct guardian_report {
    enum kind_type : int { started, could_not_start, ended, stopped, lost } kind;
    int value;  // started: the reader's pid; could_not_start: errno; ended: its wait status; lost:
                // the errno of a wait that failed
    long long peak_memory_bytes;  // ended, stopped: the largest resident size of the reader or of any process
                                  // below it that was waited for
};

// The descriptors the reader gets as its standard streams, and the guardian's two pipe ends.
struct guardian_descriptors {
    int input;
    int output;
    int error;
    int runner_pipe;  // read end: a byte or its close means stop
    int report_pipe;  // write end
};

// Starts the guardian, which starts `argv` and never returns; returns its pid to the runner, or -1
// with errno. The runner closes its copies of the descriptors in `given` afterwards.
//
// On Linux the guardian is this program started anew (/proc/self/exe) with GUARDIAN_WORD, the
// reader's words after it and the descriptors at 3 to 7, rather than a fork of the runner: a
// process's peak memory counts that of the program it was started from, and a fork of the runner
// holds all the runner holds (a 33 MB case, say), where a fresh start holds a few MB. Elsewhere it
// is a fork.
pid_t start_guardian(char *const argv[], const guardian_descriptors &given);

inline constexpr char GUARDIAN_WORD[] = "--guardian-of-a-reader";

// Run as the guardian that start_guardian started (argv[1] is GUARDIAN_WORD): guards argv[2...].
[[noreturn]] void run_as_guardian(char **argv);
