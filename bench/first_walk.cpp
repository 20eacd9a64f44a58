// The cold cost of a run: the first document in a fresh process, whose walk meets the table for the
// first time (page faults, TLB and cache misses), against a second one in the same process, with
// rand and the walk reset to where a run starts. Prints both, in milliseconds.
#include "chain.h"
#include "document.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t SINK_SIZE = 4 << 20;  // well above the document's size
char sink_buffer[SINK_SIZE];

double document_ms()
{
    std::srand(1);  // what an unseeded rand starts from
    chain_cursor = 0;
    std::FILE *sink = fmemopen(sink_buffer, SINK_SIZE, "w");
    if (sink == nullptr)
        std::abort();
    const auto start = std::chrono::steady_clock::now();
    write_document(sink);
    std::fflush(sink);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::fclose(sink);
    return took.count();
}

}  // namespace

int main()
{
    const double first = document_ms();
    const double second = document_ms();
    std::printf("%.3f %.3f\n", first, second);
    return 0;
}
