#include "reader_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

pid_t start_reader(char *const argv[], int error_stream, int &start_error)
{
    // The child's errno comes back on a pipe that its exec closes: nothing read means it ran.
    int told[2];
    if (pipe2(told, O_CLOEXEC) != 0) {
        start_error = errno;
        return -1;
    }
    const pid_t reader = fork();
    if (reader < 0) {
        start_error = errno;
        close(told[0]);
        close(told[1]);
        return -1;
    }
    if (reader == 0) {
        if (dup2(error_stream, 2) < 0) {
            const int failed = errno;
            while (write(told[1], &failed, sizeof failed) < 0 && errno == EINTR) {
            }
            _exit(127);
        }
        // A session of its own, and so (where the kernel groups tasks by session, as Linux does
        // by default) a share of the processor of its own: a reader that starts thousands of
        // processes shares one session's time among them, and cannot keep the runner from its
        // time limit nor the box from ending them. The session is a process group too.
        setsid();
        struct sigaction fresh {};
        fresh.sa_handler = SIG_DFL;
        sigemptyset(&fresh.sa_mask);
        for (int number = 1; number < NSIG; ++number)
            sigaction(number, &fresh, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execvp(argv[0], argv);
        const int failed = errno;
        while (write(told[1], &failed, sizeof failed) < 0 && errno == EINTR) {
        }
        _exit(127);
    }
    close(told[1]);
    int failed = 0;
    ssize_t got;
    while ((got = read(told[0], &failed, sizeof failed)) < 0 && errno == EINTR) {
    }
    close(told[0]);
    if (got == static_cast<ssize_t>(sizeof failed)) {
        while (waitpid(reader, nullptr, 0) < 0 && errno == EINTR) {
        }
        start_error = failed;
        return -1;
    }
    return reader;
}

void let_go_of_reader_streams(int error_stream)
{
    const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nowhere >= 0) {
        dup2(nowhere, 0);
        dup2(nowhere, 1);
        close(nowhere);
    }
    close(error_stream);
}

long long peak_memory_of(const rusage &used)
{
#ifdef __APPLE__
    return static_cast<long long>(used.ru_maxrss);
#else
    return static_cast<long long>(used.ru_maxrss) * 1024;  // Linux and the BSDs count in KiB
#endif
}

long long monotonic_microseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void send_report(int pipe, const box_report &report)
{
    const char *bytes = reinterpret_cast<const char *>(&report);
    for (std::size_t done = 0; done < sizeof report;) {
        const ssize_t wrote = write(pipe, bytes + done, sizeof report - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        done += static_cast<std::size_t>(wrote);
    }
}
