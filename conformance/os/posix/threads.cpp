#include "os/threads.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct thread_lock::parts {
    std::mutex mutex;
    std::condition_variable woken;
};

thread_lock::thread_lock() : held(std::make_unique<parts>()) {}
thread_lock::~thread_lock() = default;

void thread_lock::lock()
{
    held->mutex.lock();
}

void thread_lock::unlock()
{
    held->mutex.unlock();
}

void thread_lock::wait()
{
    std::unique_lock<std::mutex> taken(held->mutex, std::adopt_lock);
    held->woken.wait(taken);
    taken.release();
}

void thread_lock::wake_all()
{
    held->woken.notify_all();
}

void run_on_threads(std::size_t count, const std::function<void(std::size_t)> &body,
                    const std::function<void()> &meanwhile)
{
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i)
        threads.emplace_back(body, i);
    meanwhile();
    for (std::thread &thread : threads)
        thread.join();
}
