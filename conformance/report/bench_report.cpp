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

namespace {

double median_seconds(const bench_size &size, bench_program program)
{
    std::vector<double> seconds;
    for (const bench_run &run : size.runs[program])
        seconds.push_back(run.seconds);
    return median(seconds);
}

// How far apart the reader's runs at a size lie: what a difference between sizes must exceed.
double spread_seconds(const bench_size &size)
{
    double least = 0, most = 0;
    for (std::size_t r = 0; r < size.runs[READER].size(); ++r) {
        const double seconds = size.runs[READER][r].seconds;
        least = r == 0 ? seconds : std::min(least, seconds);
        most = r == 0 ? seconds : std::max(most, seconds);
    }
    return most - least;
}

// Memory is judged per added byte, between the smallest and the largest size: a reader that holds
// its input gains about a byte for each, one that streams nothing but noise, which 1 MiB and a
// slope of 1/64 leave room for. Sizes less than 32 MiB apart cannot tell a reader that holds a
// sixteenth of its input from one that holds nothing.
constexpr double MEMORY_SPAN = 32.0 * 1024 * 1024;
constexpr double MEMORY_NOISE = 1024.0 * 1024;
constexpr double MEMORY_SLOPE = 1.0 / 64;

void judge_memory(const bench_size &small, const bench_size &large, bench_verdicts &verdicts)
{
    const program_figures at_small = figures_of(small, READER), at_large = figures_of(large, READER);
    const std::string figures = megabytes(at_small.peak_memory_bytes) + " at " + size_in_words(small.bytes) +
                                ", " + megabytes(at_large.peak_memory_bytes) + " at " +
                                size_in_words(large.bytes);
    const double added_bytes = static_cast<double>(large.bytes - small.bytes);
    const double added_peak =
        static_cast<double>(at_large.peak_memory_bytes) - static_cast<double>(at_small.peak_memory_bytes);
    verdicts.growth_bytes_per_byte = std::max(0.0, added_peak) / std::max(added_bytes, 1.0);
    if (at_small.peak_memory_bytes == 0 || at_large.peak_memory_bytes == 0) {
        verdicts.memory = "unknown";
        verdicts.memory_words = "unknown: the reader's peak memory could not be measured here";
    } else if (added_bytes < MEMORY_SPAN) {
        verdicts.memory = "cannot tell";
        verdicts.memory_words = "cannot tell: " + figures + "; sizes at least 32 MiB apart tell";
    } else if (added_peak <= MEMORY_NOISE + added_bytes * MEMORY_SLOPE) {
        verdicts.memory = "bounded";
        verdicts.memory_words = "bounded: " + figures;
    } else {
        verdicts.memory = "grows";
        verdicts.memory_words = "grows: " + figures + ", " + decimal(verdicts.growth_bytes_per_byte, 2) +
                                " bytes more for each byte read";
    }
}

// Time is judged by what added bytes cost, so that a fixed start cancels out: the speed at which
// the bytes from the smallest size to a middle one are read against that of the bytes from the
// middle to the largest. Each span must be at least 4 times, lest a start's noise decide.
void judge_time(const std::vector<bench_size> &sizes, bench_verdicts &verdicts)
{
    const bench_size &small = sizes.front(), &large = sizes.back();
    const bench_size *middle = nullptr;
    double best_split = 0;
    for (std::size_t i = 1; i + 1 < sizes.size(); ++i) {
        const double split = std::min(static_cast<double>(sizes[i].bytes) / static_cast<double>(small.bytes),
                                      static_cast<double>(large.bytes) / static_cast<double>(sizes[i].bytes));
        if (split > best_split) {
            best_split = split;
            middle = &sizes[i];
        }
    }
    if (middle == nullptr || best_split < 4) {
        verdicts.time = "cannot tell";
        verdicts.time_words = "cannot tell: three sizes or more tell, each of the smallest, a middle one "
                              "and the largest at least 4 times the one before (such as 1M,16M,256M)";
        return;
    }
    const double t_small = median_seconds(small, READER), t_middle = median_seconds(*middle, READER),
                 t_large = median_seconds(large, READER);
    const auto span = [](const bench_size &from, const bench_size &to) {
        return size_in_words(from.bytes) + " to " + size_in_words(to.bytes);
    };
    // An added time within the runs' own spread (half the two sizes' spreads: the medians lie
    // within them) is noise, a start's or the machine's, not the bytes'.
    const double early_noise = (spread_seconds(small) + spread_seconds(*middle)) / 2;
    const double late_noise = (spread_seconds(*middle) + spread_seconds(large)) / 2;
    if (t_middle - t_small <= std::max(1e-9, early_noise) ||
        t_large - t_middle <= std::max(1e-9, late_noise)) {
        verdicts.time = "cannot tell";
        verdicts.time_words = "cannot tell: the time added by more bytes (" + decimal(t_small, 3) + " s, " +
                              decimal(t_middle, 3) + " s, " + decimal(t_large, 3) +
                              " s) is within the spread of the runs; larger sizes tell";
        return;
    }
    const auto speed = [](const bench_size &from, const bench_size &to, double seconds) {
        return static_cast<double>(to.bytes - from.bytes) / 1e6 / seconds;
    };
    const double early = speed(small, *middle, t_middle - t_small);
    const double late = speed(*middle, large, t_large - t_middle);
    const std::string figures = "the bytes from " + span(small, *middle) + " at " + mb_per_s(early) +
                                ", from " + span(*middle, large) + " at " + mb_per_s(late);
    // A fall is told only when the spreads cannot explain it: the late bytes at their fastest
    // still slower than the early ones at their slowest. A loaded machine's 1 MiB runs, whose
    // start is most of their time, once made a streaming reader's early bytes look twice as fast.
    const double early_slowest = speed(small, *middle, t_middle - t_small + early_noise);
    const double late_fastest = speed(*middle, large, t_large - t_middle - late_noise);
    if (late_fastest >= early_slowest * 2 / 3) {
        verdicts.time = "linear";
        verdicts.time_words = "linear: " + figures;
    } else {
        verdicts.time = "falls";
        verdicts.time_words = "falls: " + figures + " (" + decimal(late / early, 2) + " of it)";
    }
}

}  // namespace

bench_verdicts verdicts_of(const std::vector<bench_size> &sizes)
{
    bench_verdicts verdicts;
    judge_memory(sizes.front(), sizes.back(), verdicts);
    judge_time(sizes, verdicts);
    return verdicts;
}

std::string bench_table(const bench_size &size, std::size_t runs, const char *subject)
{
    std::string text = size_in_words(size.bytes) + " (" + std::to_string(size.bytes) + " bytes), " +
                       std::to_string(runs) + (runs == 1 ? " run" : " runs") + " of each:\n";
    char line[256];
    std::snprintf(line, sizeof line, "  %-10s %12s %23s %13s  %s\n", "program", "MB/s", "spread (MB/s)",
                  "peak memory", (std::string("the ") + subject + "'s time").c_str());
    text += line;
    for (int p = 0; p < BENCH_PROGRAMS; ++p) {
        const auto program = static_cast<bench_program>(p);
        const program_figures f = figures_of(size, program);
        const std::string spread = decimal(f.slowest_mb_per_s, 1) + " - " + decimal(f.fastest_mb_per_s, 1);
        const std::string ratio = program == READER ? ""
                                                    : decimal(median_ratio(size, program), 2) + "x " +
                                                          BENCH_PROGRAM_NAMES[p] + "'s";
        std::snprintf(line, sizeof line, "  %-10s %12s %23s %13s  %s\n",
                      program == READER ? subject : BENCH_PROGRAM_NAMES[p],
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
    run["complete"] = true;
    run["stopped"] = nullptr;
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
    run["memory"] = {{"verdict", verdicts.memory},
                     {"words", verdicts.memory_words},
                     {"growth_bytes_per_byte", verdicts.growth_bytes_per_byte}};
    run["time"] = {{"verdict", verdicts.time}, {"words", verdicts.time_words}};
    return run;
}

std::string bench_stopped_json(nlohmann::json run, const std::string &why)
{
    run["complete"] = false;
    run["stopped"] = why;
    run["sizes"] = nlohmann::json::array();
    return run.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}
