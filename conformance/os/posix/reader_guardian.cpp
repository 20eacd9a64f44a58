#include "os/posix/reader_guardian.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

extern char **environ;

namespace {

void send(int pipe, guardian_report::kind_type kind, int value, long long peak_memory_bytes = 0)
{
    const guardian_report report{kind, value, peak_memory_bytes};
    while (write(pipe, &report, sizeof report) < 0 && errno == EINTR) {
    }
}

void close_from_to(int first, int last)
{
    if (first > last)
        return;
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0)
        return;
#endif
    const long open_max = sysconf(_SC_OPEN_MAX);
    const int end = static_cast<int>(std::min<long>(last, open_max > 0 ? std::min<long>(open_max, 1 << 16) : 1024));
    for (int descriptor = first; descriptor <= end; ++descriptor)
        close(descriptor);
}

// The guardian holds only what its reader needs and its two pipes: a pipe of another reader's held
// here would keep that reader's case from ending.
void close_all_but(std::vector<int> kept)
{
    std::sort(kept.begin(), kept.end());
    int first = 3;
    for (int descriptor : kept) {
        if (descriptor < first)
            continue;
        close_from_to(first, descriptor - 1);
        first = descriptor + 1;
    }
    close_from_to(first, 0x7fffffff);
}

// The processes whose parent is this one: the kernel's list of a task's children, or, where it keeps
// none, every process's status. Empty where neither can be read.
std::vector<pid_t> children_of_this_process()
{
    std::vector<pid_t> children;
    const std::string own = std::to_string(getpid());
    if (FILE *list = std::fopen(("/proc/" + own + "/task/" + own + "/children").c_str(), "r")) {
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
        FILE *status = std::fopen(("/proc/" + name + "/stat").c_str(), "r");
        if (status == nullptr)
            continue;
        char line[1024];
        const std::size_t got = std::fread(line, 1, sizeof line - 1, status);
        std::fclose(status);
        line[got] = '\0';
        // The command's name, in parentheses, may hold anything: the fields after it are certain.
        const char *after_name = std::strrchr(line, ')');
        long parent = 0;
        if (after_name != nullptr && std::sscanf(after_name + 1, " %*c %ld", &parent) == 1 && parent == getpid())
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    closedir(processes);
    return children;
}

// The largest resident size in a process's resource use, in bytes (Linux and the BSDs count in KiB,
// macOS in bytes).
long long peak_memory_of(const rusage &used)
{
#ifdef __APPLE__
    return static_cast<long long>(used.ru_maxrss);
#else
    return static_cast<long long>(used.ru_maxrss) * 1024;
#endif
}

// Ends every process below the guardian. Each that ends hands its own children to the guardian (the
// subreaper), which ends them in the next round, until it has no child left; the largest of their
// peak memory goes into `peak_memory_bytes`.
void end_everything_below(long long &peak_memory_bytes)
{
    for (;;) {
        const std::vector<pid_t> children = children_of_this_process();
        for (pid_t child : children)
            kill(child, SIGKILL);
        int status = 0;
        rusage used{};
        const pid_t ended = wait4(-1, &status, children.empty() ? WNOHANG : 0, &used);
        if (ended > 0)
            peak_memory_bytes = std::max(peak_memory_bytes, peak_memory_of(used));
        // None seen but one left: a system that shows the guardian none of its children, where the
        // reader's group is all that could be ended.
        if ((ended < 0 && errno == ECHILD) || (ended == 0 && children.empty()))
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

[[noreturn]] void guard(char *const argv[], const guardian_descriptors &given)
{
    // A group of its own: a signal to the runner's group (a terminal's Ctrl-\, `timeout`'s SIGKILL)
    // must leave the guardian to end the reader's processes after the runner is gone.
    setpgid(0, 0);
    // The runner decides when its readers end; signals meant for it are not the guardian's.
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        std::signal(number, SIG_IGN);
    std::signal(SIGCHLD, SIG_DFL);
#ifdef PR_SET_CHILD_SUBREAPER
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
#endif
    close_all_but({given.input, given.output, given.error, given.runner_pipe, given.report_pipe});

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, given.input, 0);
    posix_spawn_file_actions_adddup2(&files, given.output, 1);
    posix_spawn_file_actions_adddup2(&files, given.error, 2);
    // The reader's own group, so that its `kill 0` ends only it; every signal as a fresh process
    // has it, whatever the runner does with them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    pid_t reader = 0;
    const int spawned = posix_spawnp(&reader, argv[0], &files, &attributes, argv, environ);
    if (spawned != 0) {
        send(given.report_pipe, guardian_report::could_not_start, spawned);
        _exit(0);
    }
    send(given.report_pipe, guardian_report::started, reader);
    for (int descriptor : {given.input, given.output, given.error})
        close(descriptor);

#ifdef SYS_pidfd_open
    const int reader_ended = static_cast<int>(syscall(SYS_pidfd_open, reader, 0));
#else
    const int reader_ended = -1;
#endif
    for (;;) {
        pollfd watched[2] = {{given.runner_pipe, POLLIN, 0}, {reader_ended, POLLIN, 0}};
        poll(watched, reader_ended >= 0 ? 2 : 1, reader_ended >= 0 ? -1 : 1);
        const bool stop = watched[0].revents != 0;
        if (!stop && !has_ended(reader))
            continue;
        kill(-reader, SIGKILL);  // all that is left in its group; its output so far stays in the pipes
        int status = 0;
        rusage used{};
        pid_t waited;
        while ((waited = wait4(reader, &status, 0, &used)) < 0 && errno == EINTR) {
        }
        const int lost = errno;
        // The reader's own peak counts those of its children that it waited for.
        long long peak_memory_bytes = waited == reader ? peak_memory_of(used) : 0;
        end_everything_below(peak_memory_bytes);
        if (stop)
            send(given.report_pipe, guardian_report::stopped, 0, peak_memory_bytes);
        else if (waited == reader)
            send(given.report_pipe, guardian_report::ended, status, peak_memory_bytes);
        else
            send(given.report_pipe, guardian_report::lost, lost);
        _exit(0);
    }
}

}  // namespace

// Where the guardian started anew finds what start_guardian gave it.
constexpr guardian_descriptors PLACED = {3, 4, 5, 6, 7};

void run_as_guardian(char **argv)
{
    guard(argv + 2, PLACED);
}

pid_t start_guardian(char *const argv[], const guardian_descriptors &given)
{
#ifdef __linux__
    if (access("/proc/self/exe", X_OK) == 0) {
        std::vector<char *> words = {const_cast<char *>("stategraph-conformance"),
                                     const_cast<char *>(GUARDIAN_WORD)};
        for (char *const *word = argv; *word != nullptr; ++word)
            words.push_back(*word);
        words.push_back(nullptr);
        // Each descriptor is first moved above any that it could land on, then to its place.
        const int from[] = {given.input, given.output, given.error, given.runner_pipe, given.report_pipe};
        const int to[] = {PLACED.input, PLACED.output, PLACED.error, PLACED.runner_pipe, PLACED.report_pipe};
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        for (int i = 0; i < 5; ++i)
            posix_spawn_file_actions_adddup2(&files, from[i], 1000 + i);
        for (int i = 0; i < 5; ++i)
            posix_spawn_file_actions_adddup2(&files, 1000 + i, to[i]);
        // A group of its own from the start, as guard() makes it.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        pid_t guardian = -1;
        const int spawned =
            posix_spawn(&guardian, "/proc/self/exe", &files, &attributes, words.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0) {
            errno = spawned;
            return -1;
        }
        return guardian;
    }
#endif
    const pid_t guardian = fork();
    if (guardian == 0)
        guard(argv, given);
    if (guardian > 0)
        setpgid(guardian, guardian);  // as the guardian does, whichever comes first
    return guardian;
}
