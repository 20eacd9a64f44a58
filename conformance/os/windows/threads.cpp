/*
 * Gives the program a lock with a condition to wait on, and runs one body on several threads.
 * run_on_threads passes each thread its index, runs meanwhile on the calling thread, and returns
 * only after every thread made has ended, so the body may use the caller's locals.
 */
#include "os/threads.h"

#include <windows.h>

#include <vector>

struct thread_lock::parts {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE woken = CONDITION_VARIABLE_INIT;
};

thread_lock::thread_lock() : held(std::make_unique<parts>()) {}
thread_lock::~thread_lock() = default;

void thread_lock::lock()
{
    AcquireSRWLockExclusive(&held->lock);
}

void thread_lock::unlock()
{
    ReleaseSRWLockExclusive(&held->lock);
}

void thread_lock::wait()
{
    // The caller must hold the lock, which is released during the sleep and held again on return.
    // Wakes can be spurious, so the awaited condition must be checked again.
    SleepConditionVariableSRW(&held->woken, &held->lock, INFINITE, 0);
}

void thread_lock::wake_all()
{
    WakeAllConditionVariable(&held->woken);
}

namespace {

struct thread_start {
    const std::function<void(std::size_t)> *body;
    std::size_t index;
};

DWORD WINAPI start(void *argument)
{
    const thread_start &given = *static_cast<const thread_start *>(argument);
    (*given.body)(given.index);
    return 0;
}

}  // namespace

void run_on_threads(std::size_t count, const std::function<void(std::size_t)> &body,
                    const std::function<void()> &meanwhile)
{
    // Sized once, before any thread starts, so that the pointers to its elements stay valid.
    std::vector<thread_start> starts(count);
    std::vector<HANDLE> threads;
    for (std::size_t i = 0; i < count; ++i) {
        starts[i] = {&body, i};
        // A thread that cannot be made leaves its share to the others, or, for the first, to this one.
        if (HANDLE thread = CreateThread(nullptr, 0, start, &starts[i], 0, nullptr))
            threads.push_back(thread);
        else if (i == 0)
            body(0);
    }
    meanwhile();
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
}
