#include "subreaper_box.h"

#include "reader_start.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The processes whose parent is this one: the kernel's list of a task's children, or, where it keeps
// none, every process's status. Empty where neither can be read.
std::vector<pid_t> children_of_this_process()
{
    std::vector<pid_t> children;
    const std::string own = std::to_string(getpid());
    if (FILE *list = std::fopen(("/proc/" + own + "/task/" + own + "/children").c_str(), "re")) {
        for (long pid; std::fscanf(list, "%ld", &pid) == 1;)
            children.push_back(static_cast<pid_t>(pid));
        std::fclose(list);
        return children;
    }
    DIR *processes = opendir("/proc");
    if (processes == nullptr)
        return children;
    while (const dirent *entry = readdir(processes)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        FILE *status = std::fopen(("/proc/" + name + "/stat").c_str(), "re");
        if (status == nullptr)
            continue;
        char line[1024];
        const std::size_t got = std::fread(line, 1, sizeof line - 1, status);
        std::fclose(status);
        line[got] = '\0';
        // The command's name, in parentheses, may hold anything: the fields after it are certain.
        const char *after_name = std::strrchr(line, ')');
        long parent = 0;
        if (after_name != nullptr && std::sscanf(after_name + 1, " %*c %ld", &parent) == 1 &&
            parent == getpid())
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    closedir(processes);
    return children;
}

// Reaps every child that has ended by now; false when there is no child left at all.
bool reap_ended(long long &peak_memory_bytes)
{
    for (;;) {
        int status = 0;
        rusage used{};
        const pid_t ended = wait4(-1, &status, WNOHANG, &used);
        if (ended > 0) {
            peak_memory_bytes = std::max(peak_memory_bytes, peak_memory_of(used));
            continue;
        }
        if (ended < 0 && errno == EINTR)
            continue;
        return !(ended < 0 && errno == ECHILD);
    }
}

// Ends every process below the box. Each round kills the children there are and reaps all that
// have ended, so that a reader's thousands of children cost a round, not a round each; those they
// leave come back to the box (the subreaper) and go in the next round.
void end_everything_below(long long &peak_memory_bytes)
{
    while (reap_ended(peak_memory_bytes)) {
        const std::vector<pid_t> children = children_of_this_process();
        for (pid_t child : children)
            kill(child, SIGKILL);
        int status = 0;
        rusage used{};
        // One end waited for (none seen but one left: a system that shows the box none of its
        // children, where the reader's group was all that could be ended).
        const pid_t ended = wait4(-1, &status, children.empty() ? WNOHANG : 0, &used);
        if (ended > 0)
            peak_memory_bytes = std::max(peak_memory_bytes, peak_memory_of(used));
        if (ended == 0 && children.empty())
            return;
    }
}

// Whether the reader has ended, leaving it a zombie, so that its number (and so its group's) cannot
// be taken by another process before the group is ended.
bool has_ended(pid_t reader)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(reader), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == reader;
}

}  // namespace

box_report run_under_subreaper(char *const argv[], int runner_pipe, int error_stream)
{
    box_report report{BOX_REPORT_MAGIC, box_report::lost, box_kind::subreaper, 0, 0, 0};
    // Refused, the box sees only its own children: a process whose parent ends goes to another
    // reaper, and the reader's group is all that can be ended. The report says so.
#ifdef PR_SET_CHILD_SUBREAPER
    if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
        report.box = box_kind::process_group;
#else
    report.box = box_kind::process_group;
#endif
    int start_error = 0;
    const long long started = monotonic_microseconds();
    const pid_t reader = start_reader(argv, error_stream, start_error);
    let_go_of_reader_streams(error_stream);
    if (reader < 0) {
        report.kind = box_report::could_not_start;
        report.value = start_error;
        return report;
    }
#ifdef SYS_pidfd_open
    const int reader_ended = static_cast<int>(syscall(SYS_pidfd_open, reader, 0));
#else
    const int reader_ended = -1;
#endif
    for (;;) {
        pollfd watched[2] = {{runner_pipe, POLLIN, 0}, {reader_ended, POLLIN, 0}};
        poll(watched, reader_ended >= 0 ? 2 : 1, reader_ended >= 0 ? -1 : 1);
        const bool stop = watched[0].revents != 0;
        if (!stop && !has_ended(reader))
            continue;
        const long long ended_at = monotonic_microseconds();
        // All that is left in its group, and the reader itself, which may have left that group; its
        // output so far stays in the pipes.
        kill(-reader, SIGKILL);
        kill(reader, SIGKILL);
        int status = 0;
        rusage used{};
        pid_t waited;
        while ((waited = wait4(reader, &status, 0, &used)) < 0 && errno == EINTR) {
        }
        const int lost = errno;
        // The reader's own peak counts those of its children that it waited for.
        long long peak_memory_bytes = waited == reader ? peak_memory_of(used) : 0;
        end_everything_below(peak_memory_bytes);
        if (stop) {
            report.kind = box_report::stopped;
        } else if (waited == reader) {
            report.kind = box_report::ended;
            report.value = status;
            report.peak_memory_bytes = peak_memory_bytes;
            report.microseconds = ended_at - started;
        } else {
            report.value = lost;
        }
        return report;
    }
}
