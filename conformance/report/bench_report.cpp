#include "report/bench_report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.empty()           ? 0
           : values.size() % 2 == 1 ? values[middle]
                                    : (values[middle - 1] + values[middle]) / 2;
}

std::string decimal(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

std::string megabytes(std::uint64_t bytes)
{
    return decimal(static_cast<double>(bytes) / 1e6, 1) + " MB";
}

std::string mb_per_s(double value)
{
    return decimal(value, value < 10 ? 2 : 1) + " MB/s";
}

const bench_size &smallest_of(const std::vector<bench_size> &sizes)
{
    return *std::min_element(sizes.begin(), sizes.end(),
                             [](const bench_size &a, const bench_size &b) { return a.bytes < b.bytes; });
}

const bench_size &largest_of(const std::vector<bench_size> &sizes)
{
    return *std::max_element(sizes.begin(), sizes.end(),
                             [](const bench_size &a, const bench_size &b) { return a.bytes < b.bytes; });
}

}  // namespace

program_figures figures_of(const bench_size &size, bench_program program)
{
    std::vector<double> speeds;
    program_figures figures;
    for (const bench_run &run : size.runs[program]) {
        speeds.push_back(static_cast<double>(size.bytes) / 1e6 / std::max(run.seconds, 1e-9));
        figures.peak_memory_bytes = std::max(figures.peak_memory_bytes, run.peak_memory_bytes);
    }
    if (!speeds.empty()) {
        figures.median_mb_per_s = median(speeds);
        figures.slowest_mb_per_s = *std::min_element(speeds.begin(), speeds.end());
        figures.fastest_mb_per_s = *std::max_element(speeds.begin(), speeds.end());
    }
    return figures;
}

double median_ratio(const bench_size &size, bench_program other)
{
    std::vector<double> ratios;
    for (std::size_t r = 0; r < size.runs[READER].size() && r < size.runs[other].size(); ++r)
        ratios.push_back(size.runs[READER][r].seconds / std::max(size.runs[other][r].seconds, 1e-9));
    return median(ratios);
}

std::string size_in_words(std::uint64_t bytes)
{
    static const char *const UNITS[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    double value = static_cast<double>(bytes);
    int unit = -1;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    const bool whole = value == static_cast<double>(static_cast<std::uint64_t>(value));
    return decimal(value, whole ? 0 : 1) + " " + UNITS[unit];
}

bench_verdicts verdicts_of(const std::vector<bench_size> &sizes)
{
    const bench_size &small = smallest_of(sizes), &large = largest_of(sizes);
    const program_figures at_small = figures_of(small, READER), at_large = figures_of(large, READER);
    bench_verdicts verdicts;
    const double small_peak = static_cast<double>(at_small.peak_memory_bytes);
    const double large_peak = static_cast<double>(at_large.peak_memory_bytes);
    verdicts.memory_bounded = large_peak <= small_peak + std::max(8.0 * 1024 * 1024, small_peak / 4);
    verdicts.growth_bytes_per_byte =
        large.bytes > small.bytes
            ? std::max(0.0, large_peak - small_peak) / static_cast<double>(large.bytes - small.bytes)
            : 0;
    const std::string memory_figures =
        megabytes(at_small.peak_memory_bytes) + " at " + size_in_words(small.bytes) + ", " +
        megabytes(at_large.peak_memory_bytes) + " at " + size_in_words(large.bytes);
    verdicts.memory_words = verdicts.memory_bounded ? "bounded: " + memory_figures
                                                    : "grows: " + memory_figures + ", " +
                                                          decimal(verdicts.growth_bytes_per_byte, 2) +
                                                          " bytes more for each byte read";
    verdicts.time_linear = at_large.median_mb_per_s >= at_small.median_mb_per_s * 2 / 3;
    const std::string time_figures = mb_per_s(at_small.median_mb_per_s) + " at " +
                                     size_in_words(small.bytes) + ", " + mb_per_s(at_large.median_mb_per_s) +
                                     " at " + size_in_words(large.bytes);
    verdicts.time_words =
        verdicts.time_linear
            ? "linear: " + time_figures
            : "falls: " + time_figures + " (" +
                  decimal(at_large.median_mb_per_s / std::max(at_small.median_mb_per_s, 1e-9), 2) + " of it)";
    return verdicts;
}

std::string bench_table(const bench_size &size, std::size_t runs)
{
    std::string text = size_in_words(size.bytes) + " (" + std::to_string(size.bytes) + " bytes), " +
                       std::to_string(runs) + (runs == 1 ? " run" : " runs") + " of each:\n";
    char line[256];
    std::snprintf(line, sizeof line, "  %-10s %12s %23s %13s  %s\n", "program", "MB/s", "spread (MB/s)",
                  "peak memory", "the reader's time");
    text += line;
    for (int p = 0; p < BENCH_PROGRAMS; ++p) {
        const auto program = static_cast<bench_program>(p);
        const program_figures f = figures_of(size, program);
        const std::string spread = decimal(f.slowest_mb_per_s, 1) + " - " + decimal(f.fastest_mb_per_s, 1);
        const std::string ratio = program == READER ? ""
                                                    : decimal(median_ratio(size, program), 2) + "x " +
                                                          BENCH_PROGRAM_NAMES[p] + "'s";
        std::snprintf(line, sizeof line, "  %-10s %12s %23s %13s  %s\n", BENCH_PROGRAM_NAMES[p],
                      decimal(f.median_mb_per_s, 1).c_str(), spread.c_str(),
                      megabytes(f.peak_memory_bytes).c_str(), ratio.c_str());
        text += line;
    }
    return text;
}

std::string verdict_lines(const bench_verdicts &verdicts)
{
    return "memory: " + verdicts.memory_words + "\ntime: " + verdicts.time_words + "\n";
}

nlohmann::json bench_json(nlohmann::json run, const std::vector<bench_size> &sizes,
                          const bench_verdicts &verdicts)
{
    nlohmann::json &measured = run["sizes"] = nlohmann::json::array();
    for (const bench_size &size : sizes) {
        nlohmann::json programs = nlohmann::json::object();
        for (int p = 0; p < BENCH_PROGRAMS; ++p) {
            const program_figures f = figures_of(size, static_cast<bench_program>(p));
            nlohmann::json runs = nlohmann::json::array();
            for (const bench_run &r : size.runs[p])
                runs.push_back({{"seconds", r.seconds}, {"peak_memory_bytes", r.peak_memory_bytes}});
            programs[BENCH_PROGRAM_NAMES[p]] = {
                {"runs", runs},
                {"median_mb_per_s", f.median_mb_per_s},
                {"slowest_mb_per_s", f.slowest_mb_per_s},
                {"fastest_mb_per_s", f.fastest_mb_per_s},
                {"peak_memory_bytes", f.peak_memory_bytes},
            };
        }
        measured.push_back({
            {"bytes", size.bytes},
            {"programs", programs},
            {"reader_to_reference", median_ratio(size, REFERENCE)},
            {"reader_to_floor", median_ratio(size, FLOOR)},
        });
    }
    run["memory"] = {{"verdict", verdicts.memory_bounded ? "bounded" : "grows"},
                     {"words", verdicts.memory_words},
                     {"growth_bytes_per_byte", verdicts.growth_bytes_per_byte}};
    run["time"] = {{"verdict", verdicts.time_linear ? "linear" : "falls"}, {"words", verdicts.time_words}};
    return run;
}
