#include "namespace_box.h"

#include "reader_start.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool write_file(const char *path, const char *text)
{
    const int file = open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    const std::size_t length = std::strlen(text);
    const bool whole = write(file, text, length) == static_cast<ssize_t>(length);
    return close(file) == 0 && whole;
}

// The most process numbers a box's namespace hands out: room for a reader that starts two thousand
// processes or threads, and a bound on one that starts them without end, which would otherwise take
// every number the machine has (32768 on many) from everything else on it. Four boxes at once take
// under a third of those.
constexpr const char *BOX_PID_MAX = "2560";

// Linux gives each PID namespace a pid_max of its own from 6.14 on; before that the file inside is
// the machine's, which the box must never touch.
bool pid_max_is_the_namespaces_own()
{
    utsname system{};
    unsigned major = 0, minor = 0;
    if (uname(&system) != 0 || std::sscanf(system.release, "%u.%u", &major, &minor) != 2)
        return false;
    return major > 6 || (major == 6 && minor >= 14);
}

// The first process of the namespace: starts the reader, reaps every process that ends (each as
// it ends, so the cost is linear in their number), and reports the reader's end to the box on
// `to_box`. Its own end then ends the rest.
[[noreturn]] void first_process(char *const argv[], int error_stream, int to_box)
{
    // The box's end, however it comes, is this process's end, and so the namespace's.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The reader's /proc shows the namespace's processes, so that /proc/$$ is the reader itself;
    // the mounts are first made private, so that nothing of this reaches the world outside. Where
    // that is refused the reader sees the /proc it was given.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
    // (The file names the pid_max of the writer's own namespace, whichever /proc it is under.)
    if (pid_max_is_the_namespaces_own())
        write_file("/proc/sys/kernel/pid_max", BOX_PID_MAX);
    box_report report{BOX_REPORT_MAGIC, box_report::lost, box_kind::pid_namespace, 0, 0, 0};
    int start_error = 0;
    const long long started = monotonic_microseconds();
    const pid_t reader = start_reader(argv, error_stream, start_error);
    let_go_of_reader_streams(error_stream);
    if (reader < 0) {
        report.kind = box_report::could_not_start;
        report.value = start_error;
        send_report(to_box, report);
        _exit(0);
    }
    for (;;) {
        int status = 0;
        rusage used{};
        const pid_t ended = wait4(-1, &status, 0, &used);
        if (ended == reader) {
            report.kind = box_report::ended;
            report.value = status;
            report.peak_memory_bytes = peak_memory_of(used);
            report.microseconds = monotonic_microseconds() - started;
            break;
        }
        if (ended < 0 && errno != EINTR) {
            report.value = errno;
            break;
        }
    }
    send_report(to_box, report);
    _exit(0);
}

}  // namespace

bool enter_pid_namespace()
{
    // A mount namespace too, for a /proc of the new PID namespace's own (see first_process).
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) == 0)
        return true;
    const uid_t user = geteuid();
    const gid_t group = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) != 0)
        return false;
    // The same user and group inside, so that the reader reads and writes what it could outside.
    char map[64];
    write_file("/proc/self/setgroups", "deny");
    std::snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(user), static_cast<unsigned>(user));
    write_file("/proc/self/uid_map", map);
    std::snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(group), static_cast<unsigned>(group));
    write_file("/proc/self/gid_map", map);
    return true;
}

box_report run_in_pid_namespace(char *const argv[], int runner_pipe, int error_stream)
{
    box_report report{BOX_REPORT_MAGIC, box_report::lost, box_kind::pid_namespace, 0, 0, 0};
    int from_first[2];
    if (pipe2(from_first, O_CLOEXEC) != 0) {
        report.kind = box_report::could_not_start;
        report.value = errno;
        return report;
    }
    const pid_t first = fork();
    if (first < 0) {
        report.kind = box_report::could_not_start;
        report.value = errno;
        return report;
    }
    if (first == 0) {
        close(from_first[0]);
        close(runner_pipe);
        close(BOX_REPORT_PIPE);
        first_process(argv, error_stream, from_first[1]);
    }
    close(from_first[1]);
    let_go_of_reader_streams(error_stream);
    pollfd watched[2] = {{runner_pipe, POLLIN, 0}, {from_first[0], POLLIN, 0}};
    while (poll(watched, 2, -1) < 0 && errno == EINTR) {
    }
    bool told = false;
    if (watched[1].revents != 0) {
        ssize_t got;
        while ((got = read(from_first[0], &report, sizeof report)) < 0 && errno == EINTR) {
        }
        told = got == static_cast<ssize_t>(sizeof report);
    }
    // The first process's end (its own, or this kill's) ends everything in the namespace, and its
    // wait returns only when all of it has ended.
    kill(first, SIGKILL);
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    if (!told) {
        report = {BOX_REPORT_MAGIC, box_report::stopped, box_kind::pid_namespace, 0, 0, 0};
        if (watched[0].revents == 0)
            report.kind = box_report::lost;
    }
    return report;
}
