#include "document_replay.h"

#include "chain.h"
#include "document.h"

#include <cstdio>
#include <cstdlib>

// The program's writer and readers, which this library links, call chain_next_char and rand. The
// definitions here come first in any program that links the replay, so the walk's own library and
// the C library's rand are never linked into it: chain_next_char walks the table in the making and
// notes each node it reaches first, and rand draws what the target's program draws, whatever
// machine the replay runs on.
std::int32_t chain_cursor = 0;

namespace {

const chain_table_view *replayed = nullptr;
std::vector<std::uint32_t> *first_visits = nullptr;
std::vector<bool> reached_before;
std::uint64_t steps_left = 0;
c_library_rand generator(rand_library::glibc);

struct budget_spent {};

}  // namespace

extern "C" int rand() noexcept
{
    return generator.next();
}

unsigned char chain_next_char()
{
    if (steps_left == 0)
        throw budget_spent{};
    --steps_left;
    const chain_node node = chain_node_at(replayed->lines, static_cast<std::uint32_t>(chain_cursor));
    const auto draw = static_cast<std::uint32_t>(generator.next());
    chain_cursor = replayed->lists[static_cast<std::size_t>(node.next) + draw % node.count];
    const auto reached = static_cast<std::uint32_t>(chain_cursor);
    if (!reached_before[reached]) {
        reached_before[reached] = true;
        first_visits->push_back(reached);
    }
    return chain_node_at(replayed->lines, reached).label;
}

std::vector<std::uint32_t> document_first_visits(const chain_table_view &table, rand_library library,
                                                 std::uint64_t step_budget)
{
    std::vector<std::uint32_t> visits{0};
    std::FILE *sink = std::fopen("/dev/null", "w");
    if (sink == nullptr)
        return visits;
    replayed = &table;
    first_visits = &visits;
    reached_before.assign(table.node_count, false);
    reached_before[0] = true;
    steps_left = step_budget;
    chain_cursor = 0;
    generator = c_library_rand(library);
    try {
        write_document(sink);
    } catch (const budget_spent &) {
    }
    std::fclose(sink);
    std::vector<bool>().swap(reached_before);
    return visits;
}
