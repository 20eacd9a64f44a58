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
    bool memory_bounded = false;
    std::string memory_words;  // "bounded: 9.4 MB at 1 MiB, 9.5 MB at 128 MiB", or "grows: ..."
    double growth_bytes_per_byte = 0;
    bool time_linear = false;
    std::string time_words;  // "linear: ...", or "falls: ..."
};
// From the smallest and the largest size: the memory is bounded when the reader's peak at the
// largest is within max(8 MiB, a quarter) of its peak at the smallest; the time is linear when its
// median MB/s at the largest is at least two thirds of that at the smallest. Needs two sizes.
bench_verdicts verdicts_of(const std::vector<bench_size> &sizes);

// A size in words: "1 MiB", "1.5 GiB", "1000 bytes".
std::string size_in_words(std::uint64_t bytes);

// The table a size prints, and the two verdicts' lines.
std::string bench_table(const bench_size &size, std::size_t runs);
std::string verdict_lines(const bench_verdicts &verdicts);

// The JSON file: `run` (what describes the bench: the suite's version, the reader, the reference,
// the platform, the date, the seed, the runs) with every run's figures and the verdicts.
nlohmann::json bench_json(nlohmann::json run, const std::vector<bench_size> &sizes,
                          const bench_verdicts &verdicts);

// The plot: one SVG of two panels against the document's size on a log axis, the three programs'
// MB/s and their peak memory, the verdicts in the title; no script, no link, no font of its own.
std::string bench_svg(const std::vector<bench_size> &sizes, const bench_verdicts &verdicts);
