#include "jobs/ordered_jobs.h"

#include "os/threads.h"

#include <set>

void run_ordered_jobs(const ordered_jobs &plan)
{
    // One job needs no thread.
    if (plan.jobs <= 1) {
        for (std::size_t item = 0; item < plan.items; ++item) {
            if ((plan.stopped && plan.stopped()) || (plan.claim && !plan.claim(item, 0)))
                return;
            plan.work(item, 0);
            if (!plan.done(item))
                return;
        }
        return;
    }
    thread_lock lock;
    std::size_t next = 0;  // the next item to take
    bool no_more = false;  // nothing more is taken
    std::set<std::size_t> finished;

    const auto take_and_work = [&](std::size_t slot) {
        for (;;) {
            std::size_t item = 0;
            {
                const lock_held held(lock);
                if (no_more || next >= plan.items || (plan.stopped && plan.stopped()) ||
                    (plan.claim && !plan.claim(next, slot))) {
                    no_more = true;
                    lock.wake_all();
                    return;
                }
                item = next++;
            }
            plan.work(item, slot);
            const lock_held held(lock);
            finished.insert(item);
            lock.wake_all();
        }
    };
    const auto hand_on_in_order = [&] {
        for (std::size_t item = 0; item < plan.items; ++item) {
            {
                const lock_held held(lock);
                while (finished.count(item) == 0 && !(no_more && item >= next))
                    lock.wait();
                if (finished.erase(item) == 0)
                    return;
            }
            if (!plan.done(item)) {
                const lock_held held(lock);
                no_more = true;
                return;
            }
        }
    };
    run_on_threads(plan.jobs, take_and_work, hand_on_in_order);
}
