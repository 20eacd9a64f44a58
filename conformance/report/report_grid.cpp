/*
 * Sorts each kept result into an outcome and gathers the cases of several runs into groups whose
 * outcomes agree column by column. grid_groups makes a row for each case name, has cell_outcome_of
 * judge its cells, and uses the row's list of outcomes as the key of its group. The cells point
 * into the runs' own results, so the runs must outlive the groups and keep their cases in place.
 */
#include "report/report_grid.h"

#include <map>
#include <string_view>

namespace {

struct outcome_name {
    const char *word;
    const char *words;
};
// Looked up by the outcome's number, so the entries must stay in cell_outcome's order.
constexpr outcome_name OUTCOME_NAMES[CELL_OUTCOMES] = {
    {"pass", "pass"},
    {"fail", "fail"},
    {"crash", "crash"},
    {"timeout", "timeout"},
    {"xfail", "expected failure"},
    {"xpass", "unexpected pass"},
    {"skip", "skipped"},
    {"none", "not in this run"},
};

// The runner's words for a reader killed at its time limit (os/reader_limits.cpp), which a results
// file keeps as the case's "crash".
constexpr std::string_view TIME_LIMIT_WORDS = "no end within ";

}  // namespace

const char *outcome_word(cell_outcome outcome)
{
    return OUTCOME_NAMES[static_cast<std::size_t>(outcome)].word;
}

const char *outcome_words(cell_outcome outcome)
{
    return OUTCOME_NAMES[static_cast<std::size_t>(outcome)].words;
}

cell_outcome cell_outcome_of(const kept_result &result)
{
    if (result.outcome == "pass")
        return cell_outcome::pass;
    if (result.outcome == "skip")
        return cell_outcome::skip;
    if (result.outcome == "xfail")
        return cell_outcome::xfail;
    if (result.outcome == "xpass")
        return cell_outcome::xpass;
    // An outcome word not matched above lands here too, and counts as a failure. The crash text
    // matters only from here on: an "xfail" that crashed stays xfail, while a "fail" whose crash
    // starts with "no end within " is a timeout.
    if (result.crash.empty())
        return cell_outcome::fail;
    return std::string_view(result.crash).substr(0, TIME_LIMIT_WORDS.size()) == TIME_LIMIT_WORDS
               ? cell_outcome::timeout
               : cell_outcome::crash;
}

// An unexpected pass counts as failing; an expected failure or a skip does not.
bool failing(cell_outcome outcome)
{
    return outcome == cell_outcome::fail || outcome == cell_outcome::crash ||
           outcome == cell_outcome::timeout || outcome == cell_outcome::xpass;
}

std::vector<grid_group> grid_groups(const std::vector<const kept_run *> &runs)
{
    std::vector<grid_row> rows;
    std::map<std::string, std::size_t> row_of;
    for (std::size_t column = 0; column < runs.size(); ++column)
        for (const kept_result &c : runs[column]->cases) {
            // rows.size() is taken before the push, so it is the index the new row gets. Indexes
            // stay good when the vector grows, where pointers would not.
            auto [found, added] = row_of.try_emplace(c.name, rows.size());
            if (added)
                rows.push_back({c.name, std::vector<const kept_result *>(runs.size()), {}});
            // If a run holds a name twice, the later result replaces the earlier.
            rows[found->second].cells[column] = &c;
        }
    std::vector<grid_group> groups;
    std::map<std::vector<cell_outcome>, std::size_t> group_of;
    for (grid_row &row : rows) {
        for (const kept_result *cell : row.cells)
            row.outcomes.push_back(cell != nullptr ? cell_outcome_of(*cell) : cell_outcome::not_run);
        auto [found, added] = group_of.try_emplace(row.outcomes, groups.size());
        if (added) {
            grid_group group;
            group.outcomes = row.outcomes;
            // {pass, pass} gives false; {fail, fail} gives true by failing, and {pass, not_run} by
            // differing from the first column.
            for (const cell_outcome outcome : row.outcomes)
                group.differs_or_fails =
                    group.differs_or_fails || failing(outcome) || outcome != row.outcomes[0];
            groups.push_back(std::move(group));
        }
        groups[found->second].rows.push_back(std::move(row));
    }
    std::vector<grid_group> ordered;
    // Two passes put the differing or failing groups first and keep the order of first appearance
    // within each half.
    for (const bool differing : {true, false})
        for (grid_group &group : groups)
            if (group.differs_or_fails == differing)
                ordered.push_back(std::move(group));
    return ordered;
}
