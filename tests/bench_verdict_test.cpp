// The time verdict from figures that a machine gave: the spread of its runs must not turn a
// streaming reader's noise into a fall, nor hide a fall that stands clear of it.
#include "report/bench_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr std::uint64_t MIB = 1024 * 1024;

// A size whose reader took each of `seconds`, one run each.
bench_size size_of(std::uint64_t bytes, std::vector<double> seconds)
{
    bench_size size;
    size.bytes = bytes;
    for (const double s : seconds) {
        size.runs[READER].push_back({s, 9 * MIB});
    }
    return size;
}

TEST(BenchVerdict, TellsAFallOnlyWhereTheSpreadOfTheRunsCannotExplainIt)
{
    struct {
        const char *runs_are;
        std::vector<bench_size> sizes;
        const char *time;
    } const cases[] = {
        // A loaded CI machine's runs of the checker at 1M,16M,256M: the 1 MiB runs' start made the
        // early bytes look 1.7 times as fast as the late ones, within the runs' spreads.
        {"a streaming reader on a loaded machine",
         {size_of(1 * MIB, {0.0311, 0.0310, 0.0261}), size_of(16 * MIB, {0.0479, 0.0424, 0.0408}),
          size_of(256 * MIB, {0.399, 0.351, 0.298})},
         "linear"},
        {"a streaming reader on a quiet machine",
         {size_of(1 * MIB, {0.0100, 0.0101, 0.0102}), size_of(16 * MIB, {0.0350, 0.0352, 0.0351}),
          size_of(256 * MIB, {0.4300, 0.4310, 0.4290})},
         "linear"},
        {"a reader whose time grows with the square, with spread runs",
         {size_of(1 * MIB, {0.31, 0.30, 0.32}), size_of(16 * MIB, {0.40, 0.38, 0.42}),
          size_of(256 * MIB, {25.0, 24.0, 26.0})},
         "falls"},
        {"a reader whose time grows with the square, one run each",
         {size_of(1 * MIB, {0.30}), size_of(4 * MIB, {0.45}), size_of(16 * MIB, {2.7})}, "falls"},
        {"added times within the spread",
         {size_of(1 * MIB, {0.30, 0.40, 0.50}), size_of(16 * MIB, {0.35, 0.45, 0.55}),
          size_of(256 * MIB, {0.9, 1.0, 1.1})},
         "cannot tell"},
    };
    for (const auto &c : cases) {
        const bench_verdicts verdicts = verdicts_of(c.sizes);
        EXPECT_EQ(verdicts.time, c.time) << c.runs_are << ": " << verdicts.time_words;
    }
}

}  // namespace
