// Numbered items worked on by several threads at once and handed on in their order: so that a run
// over many readers prints the same bytes whatever the number of jobs, and a seed's first finding
// is the same first finding.
#pragma once

#include <cstddef>
#include <functional>

struct ordered_jobs {
    std::size_t jobs = 1;   // threads at once, each with its slot, 0 to jobs - 1
    std::size_t items = 0;  // items 0 to items - 1 (SIZE_MAX: until `claim` says no more)
    // Called for each item as a thread takes it, one at a time and in the items' order, so that
    // what comes from one source in one order (a seed's documents) goes with the same item; with
    // the slot of the thread that takes it; false when there is no more to take. May be empty.
    std::function<bool(std::size_t item, std::size_t slot)> claim;
    // The work on an item, on the thread that took it; `slot` is that thread's, for what a thread
    // holds of its own (a scratch file).
    std::function<void(std::size_t item, std::size_t slot)> work;
    // Called on the calling thread for each item whose work has ended, in the items' order; false
    // to stop: no later item is taken, and those under way are waited for (their own limits end
    // them) but not handed on.
    std::function<bool(std::size_t item)> done;
    // Asked by each thread before it takes an item: true takes no more (the runner was interrupted,
    // and a reader started now would only be ended). May be empty.
    std::function<bool()> stopped;
};

// Runs the items; returns when every item taken has ended.
void run_ordered_jobs(const ordered_jobs &plan);
