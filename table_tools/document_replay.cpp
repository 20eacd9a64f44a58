#include "document_replay.h"

#include "chain_step.h"
#include "document.h"

#include <memory>

namespace {

// The program's walk over the table in the making, drawing what the target's rand draws, that
// notes each node it reaches for the first time. Past its budget of steps it yields capitals and
// draws 0, which end every title, sentence and record at once, so the writer runs out quickly.
class replay_walk {
  public:
    replay_walk(const chain_table_view &t, rand_library library, std::uint64_t step_budget,
                std::vector<std::uint32_t> &visits)
        : table(t), generator(library), steps_left(step_budget), first_visits(visits),
          reached_before(t.node_count, false)
    {
        reached_before[0] = true;
    }

    unsigned char next_char()
    {
        if (steps_left == 0)
            return 'A';
        --steps_left;
        cursor = chain_step(table.lines, table.lists, cursor, [this] { return generator.next(); });
        const auto reached = static_cast<std::uint32_t>(cursor);
        if (!reached_before[reached]) {
            reached_before[reached] = true;
            first_visits.push_back(reached);
        }
        return chain_node_at(table.lines, reached).label;
    }

    int draw() { return steps_left == 0 ? 0 : generator.next(); }

  private:
    const chain_table_view &table;
    c_library_rand generator;
    std::uint64_t steps_left;
    std::vector<std::uint32_t> &first_visits;
    std::vector<bool> reached_before;
    std::int32_t cursor = 0;
};

// A page that keeps nothing: the replay wants the walk, not the text.
struct blank_page {
    void label_line(int) {}
    void title_line(const char *) {}
    void text_line(const char *) {}
    void link_line(const char *, int) {}
};

struct titles_of_a_replay {
    state_titles titles;
};

}  // namespace

std::vector<std::uint32_t> document_first_visits(const chain_table_view &table, rand_library library,
                                                 std::uint64_t step_budget)
{
    std::vector<std::uint32_t> visits{0};
    replay_walk walk(table, library, step_budget, visits);
    blank_page page;
    const auto titles = std::make_unique<titles_of_a_replay>();
    write_document(walk, page, titles->titles);
    return visits;
}
