// What a reader's run came to, as the platform's process code hands it up: an acceptance, a
// refusal, or a crash with the words for how it ended. What an exit status means (a signal, a
// shell's report of one, an exception code) is each platform's to say; the judge only reads this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct reader_outcome {
    enum class ending { accepted, refused, crashed } how = ending::accepted;
    int code = 0;              // the exit status of an acceptance or a refusal
    std::string crash;         // for a crash, how it ended, such as "killed by signal 11 (Segmentation
                               // fault)" or "no end within 10 s (killed)"
    std::string output;        // standard output, when kept
    std::string error_output;  // the start of standard error (a few KiB at most)
    std::uint64_t peak_memory_bytes = 0;  // the most memory it held (0 where it cannot be learned)
    double seconds = -1;                  // from its start to its end, where the platform measured it
    std::string box;                      // what it ran in, where the platform says ("pid namespace")
};

// The bytes of standard error kept for a report.
inline constexpr std::size_t ERROR_OUTPUT_KEPT = 4096;
// The bytes of standard output kept from a refusal, to find the line it names.
inline constexpr std::size_t LINES_OUTPUT_KEPT = 65536;
