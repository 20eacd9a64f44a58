// The report's grid: a row a case, a column a run, a cell the case's outcome in that run; and the
// rows grouped where every column gives them the same outcomes, as a survey of readers reads best.
#pragma once

#include "report/run_results.h"

#include <cstddef>
#include <string>
#include <vector>

// What a cell shows. A failure is told apart by how the reader ended: a crash, or its time limit.
enum class cell_outcome { pass, fail, crash, timeout, xfail, xpass, skip, not_run, OUTCOMES };
inline constexpr std::size_t CELL_OUTCOMES = static_cast<std::size_t>(cell_outcome::OUTCOMES);

// The outcome's one word (its class on the page) and its words in the legend.
const char *outcome_word(cell_outcome outcome);
const char *outcome_words(cell_outcome outcome);

// The cell's outcome of a case as a results file holds it.
cell_outcome cell_outcome_of(const kept_result &result);

// Whether the outcome is a failure of the run: one that a reader's author has to look at.
bool failing(cell_outcome outcome);

struct grid_row {
    std::string name;
    std::vector<const kept_result *> cells;  // a column each; nullptr where that run has no such case
    std::vector<cell_outcome> outcomes;
};

struct grid_group {
    std::vector<cell_outcome> outcomes;  // the same in every row of the group
    std::vector<grid_row> rows;
    bool differs_or_fails = false;  // the columns differ, or one of them fails
};

// The groups of the cases of `runs`: every case of every run once, the cases in the order the runs
// name them (the first run's, then those that only later runs hold); the groups in the order of
// their first case, those where the readers differ or fail first.
std::vector<grid_group> grid_groups(const std::vector<const kept_run *> &runs);
