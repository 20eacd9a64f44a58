#include "jobs/ordered_jobs.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

void run_ordered_jobs(const ordered_jobs &plan)
{
    std::mutex lock;
    std::condition_variable ended;
    std::size_t next = 0;  // the next item to take
    bool no_more = false;  // nothing more is taken
    std::set<std::size_t> finished;

    const auto take_and_work = [&](std::size_t slot) {
        for (;;) {
            std::size_t item = 0;
            {
                const std::lock_guard<std::mutex> held(lock);
                if (no_more || next >= plan.items || (plan.claim && !plan.claim(next, slot))) {
                    no_more = true;
                    ended.notify_all();
                    return;
                }
                item = next++;
            }
            plan.work(item, slot);
            {
                const std::lock_guard<std::mutex> held(lock);
                finished.insert(item);
            }
            ended.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t slot = 0; slot < plan.jobs; ++slot)
        threads.emplace_back(take_and_work, slot);

    for (std::size_t item = 0; item < plan.items; ++item) {
        std::unique_lock<std::mutex> held(lock);
        ended.wait(held, [&] { return finished.count(item) != 0 || (no_more && item >= next); });
        if (finished.erase(item) == 0)
            break;
        held.unlock();
        if (!plan.done(item)) {
            const std::lock_guard<std::mutex> again(lock);
            no_more = true;
            break;
        }
    }
    for (std::thread &thread : threads)
        thread.join();
}
