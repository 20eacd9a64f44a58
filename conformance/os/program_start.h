// What the program does on its platform before anything else: the words it was given, as the user
// typed them and in UTF-8 like every name the suite handles, and standard streams fit to use.
#pragma once

#include <string>

// Replaces argc and argv with the words as typed where the C library's differ (on Windows, where
// they are in the ANSI code page); makes standard output binary, so that reports are the same bytes
// everywhere; and opens /dev/null on a closed standard descriptor, which the first file opened
// would otherwise take and hand to a reader as something else. Returns false when the process
// cannot go on.
bool start_program(int &argc, char **&argv);

// The path of this program's own file, for the programs installed beside it (on POSIX, the box
// each reader runs in); "" where it cannot be learned. It is the file this code was loaded from,
// also when the program was started through the dynamic loader.
std::string this_program_path();

// Standard input and output as bytes (on Windows, not in text mode).
void make_standard_streams_binary();
