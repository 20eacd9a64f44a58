// Threads and a lock with a wakeup, as each platform has them: the C++ library's on POSIX, and
// Windows's own on Windows, where the Windows builds' MinGW, in its win32 thread model, has no
// std::thread. (Its POSIX model would bring winpthreads into every program of the build, the
// document's writer included; the suite's runner alone needs threads.)
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

class thread_lock {
  public:
    thread_lock();
    ~thread_lock();
    thread_lock(const thread_lock &) = delete;
    thread_lock &operator=(const thread_lock &) = delete;
    void lock();
    void unlock();
    // With the lock held: lets it go until wake_all is called (or for no reason, as such waits may),
    // and takes it again. A caller tests what it waits for again.
    void wait();
    void wake_all();

  private:
    struct parts;
    std::unique_ptr<parts> held;
};

// Holds a thread_lock for as long as it lives.
class lock_held {
  public:
    explicit lock_held(thread_lock &lock) : taken(lock) { taken.lock(); }
    ~lock_held() { taken.unlock(); }
    lock_held(const lock_held &) = delete;
    lock_held &operator=(const lock_held &) = delete;

  private:
    thread_lock &taken;
};

// Runs body(0) to body(count - 1), each on a thread of its own, while `meanwhile` runs on this one;
// returns once all have ended.
void run_on_threads(std::size_t count, const std::function<void(std::size_t)> &body,
                    const std::function<void()> &meanwhile);
