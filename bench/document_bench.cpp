// The cost of a run against its floor: the rand calls and the output that any implementation makes.
//
// Every iteration replays the program's own run (rand seeded as an unseeded one is, the walk back at
// node 0) into a memory sink, so each one writes the real document.
#include "chain.h"
#include "document.h"
#include "document_check.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Memory-bound times on a shared machine vary from run to run; the least shows the code's own cost.
double least(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

constexpr std::size_t SINK_SIZE = 4 << 20;  // well above the document's size
char sink_buffer[SINK_SIZE];

void start_run()
{
    std::srand(1);  // what an unseeded rand starts from
    chain_cursor = 0;
}

std::FILE *open_sink()
{
    std::FILE *sink = fmemopen(sink_buffer, SINK_SIZE, "w");
    if (sink == nullptr)
        std::abort();
    return sink;
}

// The document and the number of rand calls it takes, found by matching the draws that follow it
// against the unseeded sequence.
struct document_facts {
    std::string text;
    std::vector<std::string> lines;
    std::size_t draws = 0;
};

const document_facts &facts()
{
    static const document_facts found = [] {
        document_facts f;
        start_run();
        std::FILE *sink = open_sink();
        write_document(sink);
        // The stream's buffer reaches sink_buffer only when flushed.
        std::fflush(sink);
        f.text.assign(sink_buffer, static_cast<std::size_t>(std::ftell(sink)));
        std::fclose(sink);
        int after[4];
        for (int &draw : after)
            draw = std::rand();
        std::vector<int> sequence;
        std::srand(1);
        for (;;) {
            sequence.push_back(std::rand());
            std::size_t n = sequence.size();
            if (n >= 4 && sequence[n - 4] == after[0] && sequence[n - 3] == after[1] &&
                sequence[n - 2] == after[2] && sequence[n - 1] == after[3]) {
                f.draws = n - 4;
                break;
            }
        }
        for (std::size_t start = 0, end; (end = f.text.find('\n', start)) != std::string::npos;
             start = end + 1)
            f.lines.push_back(f.text.substr(start, end - start + 1));
        return f;
    }();
    return found;
}

void BM_ChainStep(benchmark::State &state)
{
    start_run();
    for (auto _ : state)
        benchmark::DoNotOptimize(chain_next_char());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChainStep)->ComputeStatistics("min", least);

void BM_Document(benchmark::State &state)
{
    const document_facts &f = facts();
    for (auto _ : state) {
        start_run();
        std::FILE *sink = open_sink();
        write_document(sink);
        std::fclose(sink);
    }
    state.counters["bytes"] = static_cast<double>(f.text.size());
    state.counters["draws"] = static_cast<double>(f.draws);
}
BENCHMARK(BM_Document)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);

// The floor: exactly the document's rand calls, and its bytes written line by line.
void BM_Floor(benchmark::State &state)
{
    const document_facts &f = facts();
    for (auto _ : state) {
        std::srand(1);
        std::FILE *sink = open_sink();
        int sum = 0;
        for (std::size_t i = 0; i < f.draws; ++i)
            sum += std::rand();
        benchmark::DoNotOptimize(sum);
        for (const std::string &line : f.lines)
            std::fwrite(line.data(), 1, line.size(), sink);
        std::fclose(sink);
    }
}
BENCHMARK(BM_Floor)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);

// The walk alone, as many steps as the document has draws, against rand alone.
void BM_WalkOnly(benchmark::State &state)
{
    const document_facts &f = facts();
    for (auto _ : state) {
        start_run();
        unsigned sum = 0;
        for (std::size_t i = 0; i < f.draws; ++i)
            sum += chain_next_char();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_WalkOnly)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);

void BM_RandOnly(benchmark::State &state)
{
    const document_facts &f = facts();
    for (auto _ : state) {
        std::srand(1);
        int sum = 0;
        for (std::size_t i = 0; i < f.draws; ++i)
            sum += std::rand();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_RandOnly)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);

// The reference reader over the whole document, in the 64 KiB pieces that stategraph-check reads,
// against the one part of it that no reader can skip here, the SHA-256 of the input.
struct no_problems : document_reader::listener {
    void problem(std::uint64_t line, const char *, const std::string &what) override
    {
        std::fprintf(stderr, "line %llu: %s\n", static_cast<unsigned long long>(line), what.c_str());
        std::abort();
    }
};

void BM_CheckDocument(benchmark::State &state)
{
    const std::string &text = facts().text;
    for (auto _ : state) {
        no_problems quiet;
        document_reader reader(quiet);
        for (std::size_t at = 0; at < text.size(); at += 1 << 16)
            reader.read(text.data() + at, std::min<std::size_t>(1 << 16, text.size() - at));
        reader.finish();
        benchmark::DoNotOptimize(reader.figures().links);
    }
}
BENCHMARK(BM_CheckDocument)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);

void BM_HashDocument(benchmark::State &state)
{
    const std::string &text = facts().text;
    for (auto _ : state)
        benchmark::DoNotOptimize(sha256_hex(text));
}
BENCHMARK(BM_HashDocument)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", least);

}  // namespace

BENCHMARK_MAIN();
