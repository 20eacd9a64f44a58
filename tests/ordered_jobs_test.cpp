// Items worked on by several threads and handed on in order: what a stop asked meanwhile leaves
// untaken.
#include "jobs/ordered_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <set>

namespace {

TEST(OrderedJobs, NoItemIsTakenOnceTheRunIsStopped)
{
    // The first jobs - 1 items wait until the last item taken at the start stops the run, so that
    // every thread is at work when the stop comes and none had a chance to take more before it.
    for (const std::size_t jobs : {std::size_t{1}, std::size_t{4}}) {
        std::mutex lock;
        std::condition_variable stop_came;
        std::atomic<bool> stopped{false};
        std::set<std::size_t> worked, handed_on;
        run_ordered_jobs({
            .jobs = jobs,
            .items = 100,
            .claim = {},
            .work =
                [&](std::size_t item, std::size_t) {
                    std::unique_lock<std::mutex> held(lock);
                    worked.insert(item);
                    if (item == jobs - 1) {
                        stopped = true;
                        stop_came.notify_all();
                    }
                    stop_came.wait(held, [&] { return stopped.load(); });
                },
            .done =
                [&](std::size_t item) {
                    handed_on.insert(item);
                    return true;
                },
            .stopped = [&] { return stopped.load(); },
        });
        std::set<std::size_t> first;
        for (std::size_t item = 0; item < jobs; ++item)
            first.insert(item);
        EXPECT_EQ(worked, first) << jobs << " jobs";
        EXPECT_EQ(handed_on, first) << jobs << " jobs";
    }
}

}  // namespace
