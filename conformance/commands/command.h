// A command of stategraph-conformance: its lines of the program's usage and help, beside the code
// that reads its own options from the words after its name.
#pragma once

struct conformance_command {
    const char *name;
    const char *usage;    // its lines of the program's usage, without the "usage: " before the first
    const char *about;    // its paragraph of the program's help
    const char *options;  // the help's lines for the options it brings ("" for none)
    // argv[0] is the command's name; `usage` is the whole program's, which a usage error shows.
    int (*run)(int argc, char **argv, const char *usage);
};

// In the order the help gives them.
extern const conformance_command WRITE_COMMAND;
extern const conformance_command LIST_COMMAND;
extern const conformance_command RUN_COMMAND;
extern const conformance_command FUZZ_COMMAND;
extern const conformance_command COMPARE_COMMAND;
extern const conformance_command BENCH_COMMAND;
extern const conformance_command REPORT_COMMAND;
