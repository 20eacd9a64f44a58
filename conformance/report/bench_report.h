// What `bench` measured and what it makes of it: each program's runs at each size, their medians
// and spreads, the reader's paired ratios, the verdicts on its memory and its time, and these as
// the printed table, the JSON file and the SVG plot.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

enum bench_program { READER, REFERENCE, FLOOR, BENCH_PROGRAMS };
inline constexpr const char *BENCH_PROGRAM_NAMES[BENCH_PROGRAMS] = {"reader", "reference", "floor"};

struct bench_run {
    double seconds = 0;
    std::uint64_t peak_memory_bytes = 0;
};

// One size's document and the runs of each program on it; run r of each program was made in the
// same round, so they pair.
struct bench_size {
    std::uint64_t bytes = 0;
    std::vector<bench_run> runs[BENCH_PROGRAMS];
};

struct program_figures {
    double median_mb_per_s = 0;  // megabytes (10^6 bytes) a second
    double slowest_mb_per_s = 0;
    double fastest_mb_per_s = 0;
    std::uint64_t peak_memory_bytes = 0;  // the largest of its runs
};
program_figures figures_of(const bench_size &size, bench_program program);

// The median of the reader's time over `other`'s, run by run.
double median_ratio(const bench_size &size, bench_program other);

struct bench_verdicts {
    std::string memory;        // "bounded", "grows", "cannot tell" or "unknown"
    std::string memory_words;  // "bounded: 9.4 MB at 1 MiB, 9.5 MB at 256 MiB", ...
    double growth_bytes_per_byte = 0;
    std::string time;        // "linear", "falls" or "cannot tell"
    std::string time_words;  // "linear: the bytes from 1 MiB to 16 MiB at ..., from 16 MiB to ...", ...
};
// From the reader's figures at `sizes`, in increasing order. Memory: from the smallest to the
// largest, at least 32 MiB apart, bounded when the peak gains at most 1 MiB and 1/64 of a byte for
// each byte added. Time: from three sizes, a middle one at least 4 times the smallest and the
// largest at least 4 times it, falls when the bytes from the middle to the largest are read at
// less than two thirds of the speed of those from the smallest to the middle (medians of the
// runs), even with each added time moved by half its two sizes' spreads the other way; linear else.
bench_verdicts verdicts_of(const std::vector<bench_size> &sizes);

// A size in words: "1 MiB", "1.5 GiB", "1000 bytes".
std::string size_in_words(std::uint64_t bytes);

// The table a size prints, the program benched named `subject` ("reader" or "writer"), and the two
// verdicts' lines.
std::string bench_table(const bench_size &size, std::size_t runs, const char *subject = "reader");
std::string verdict_lines(const bench_verdicts &verdicts);

// The JSON file: `run` (what describes the bench: the suite's version, the reader, the reference,
// the platform, the date, the seed, the runs) with every run's figures and the verdicts.
// "complete" is true in it; a bench that has not ended, or stopped, writes bench_stopped_json
// ("complete": false, "stopped": why, no sizes) and a plot that says why alone.
nlohmann::json bench_json(nlohmann::json run, const std::vector<bench_size> &sizes,
                          const bench_verdicts &verdicts);
std::string bench_stopped_json(nlohmann::json run, const std::string &why);
std::string bench_stopped_svg(const std::string &why);

// The plot: one SVG of two panels against the document's size on a log axis, the three programs'
// MB/s (on a log axis, with the spread of their runs and the reader's time as a ratio to the
// reference's) and their peak memory, under `title` and the verdicts; no script, no link, no font
// of its own.
std::string bench_svg(const std::string &title, const std::vector<bench_size> &sizes,
                      const bench_verdicts &verdicts);

// The plot's title: the reader's words, the suite's version, the platform and the date.
std::string bench_title(const std::vector<std::string> &reader, const std::string &suite_version,
                        const std::string &platform, const std::string &date);
