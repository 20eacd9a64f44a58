#include "os/reader_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

extern char **environ;

const char NULL_DEVICE[] = "/dev/null";

namespace {

volatile std::sig_atomic_t interruption = 0;

void note_interruption(int signal)
{
    interruption = signal;
}

using clock_type = std::chrono::steady_clock;

std::string signal_name(int number)
{
    const char *name = strsignal(number);
    return "signal " + std::to_string(number) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

// An exit status that is a shell's report of a crash, in words; "" for an acceptance or a refusal
// (0 to 125, 128, 193 to 255). 126 and 127 are a shell's "could not run", and 129 to 192 its report
// of a signal (128 + its number).
std::string crash_of_exit_status(int code)
{
    if (code == 126)
        return "exit 126, a shell's report that the command could not be run";
    if (code == 127)
        return "exit 127, a shell's report that the command was not found";
    if (code > 128 && code <= 128 + 64)
        return "exit " + std::to_string(code) + ", a shell's report of " + signal_name(code - 128);
    return "";
}

// A descriptor closed when it goes out of scope.
struct descriptor {
    int number = -1;
    descriptor() = default;
    explicit descriptor(int n) : number(n) {}
    descriptor(const descriptor &) = delete;
    descriptor &operator=(const descriptor &) = delete;
    ~descriptor() { close(); }
    void close()
    {
        if (number >= 0)
            ::close(number);
        number = -1;
    }
};

bool make_pipe(descriptor &read_end, descriptor &write_end)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    read_end.number = ends[0];
    write_end.number = ends[1];
    return true;
}

// A descriptor that becomes readable when the process ends, where the kernel has them; otherwise
// the wait below looks every millisecond.
int process_descriptor(pid_t process)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, process, 0));
#else
    (void)process;
    return -1;
#endif
}

// Whether the process has ended, leaving it a zombie, so that its number (and so its group's)
// cannot be taken by another process before the group is killed.
bool has_ended(pid_t process)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == process;
}

// Reads what a pipe holds now. Returns false at its end.
bool read_some(int from, std::string &into, std::size_t keep_up_to)
{
    char block[1 << 16];
    const ssize_t got = read(from, block, sizeof block);
    if (got < 0)
        return errno == EINTR || errno == EAGAIN;
    if (got == 0)
        return false;
    if (into.size() < keep_up_to)
        into.append(block, std::min(static_cast<std::size_t>(got), keep_up_to - into.size()));
    return true;
}

}  // namespace

std::string run_reader(const reader_command &command, reader_outcome &outcome)
{
    outcome = reader_outcome{};
    enum class limit { none, time, output } passed = limit::none;
    descriptor input(open(command.input.c_str(), O_RDONLY | O_CLOEXEC));
    descriptor nothing(open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (input.number < 0 || nothing.number < 0)
        return "cannot open " + (input.number < 0 ? command.input : std::string("/dev/null")) + ": " +
               std::strerror(errno);
    descriptor output_read, output_write, error_read, error_write;
    if ((command.keep_output && !make_pipe(output_read, output_write)) || !make_pipe(error_read, error_write))
        return std::string("cannot make a pipe: ") + std::strerror(errno);

    std::vector<char *> argv;
    for (const std::string &word : command.words)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, input.number, 0);
    posix_spawn_file_actions_adddup2(&files, command.keep_output ? output_write.number : nothing.number, 1);
    posix_spawn_file_actions_adddup2(&files, error_write.number, 2);
    // The reader's own group, so that a timeout ends all it started and its `kill 0` ends only it;
    // every signal as a fresh process has it, whatever the runner does with them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    pid_t reader = 0;
    const int spawned = posix_spawnp(&reader, argv[0], &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return "cannot run " + command.words[0] + ": " + std::strerror(spawned);
    output_write.close();
    error_write.close();
    descriptor reader_ended(process_descriptor(reader));

    const auto deadline = clock_type::now() + std::chrono::duration<double>(command.timeout);
    bool ended = false, group_killed = false;
    const auto kill_group = [&] {
        if (!group_killed)
            kill(-reader, SIGKILL);
        group_killed = true;
    };
    for (;;) {
        if (interruption != 0) {
            kill_group();
            break;
        }
        if (!ended && has_ended(reader)) {
            ended = true;
            kill_group();  // what it left behind; its output so far stays in the pipes
        }
        if (ended && output_read.number < 0 && error_read.number < 0)
            break;
        const auto now = clock_type::now();
        if (now >= deadline) {
            if (!ended)
                passed = limit::time;
            kill_group();
            break;
        }
        pollfd watched[3];
        nfds_t count = 0;
        for (const descriptor *d : {&output_read, &error_read, &reader_ended})
            if (d->number >= 0 && !(d == &reader_ended && ended))
                watched[count++] = {d->number, POLLIN, 0};
        const bool exact_end = reader_ended.number >= 0 || ended;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        const int wait_ms = static_cast<int>(exact_end ? std::min<long long>(left, 1000) : 1);
        if (poll(watched, count, wait_ms) < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; i < count; ++i) {
            if (watched[i].revents == 0 || watched[i].fd == reader_ended.number)
                continue;
            if (watched[i].fd == output_read.number) {
                if (!read_some(output_read.number, outcome.output, command.output_limit + 1))
                    output_read.close();
                if (outcome.output.size() > command.output_limit) {
                    passed = limit::output;
                    kill_group();
                    output_read.close();
                }
            } else if (!read_some(error_read.number, outcome.error_output, ERROR_OUTPUT_KEPT)) {
                error_read.close();
            }
        }
        if (passed == limit::output)
            break;
    }
    int status = 0;
    while (waitpid(reader, &status, 0) < 0 && errno == EINTR) {
    }
    if (interruption != 0)
        return "interrupted";
    if (passed == limit::time)
        outcome.crash = past_the_time_limit(command);
    else if (passed == limit::output)
        outcome.crash = past_the_output_limit(command);
    else if (WIFSIGNALED(status))
        outcome.crash = "killed by " + signal_name(WTERMSIG(status));
    else
        outcome.crash = crash_of_exit_status(outcome.code = WEXITSTATUS(status));
    outcome.how = !outcome.crash.empty() ? reader_outcome::ending::crashed
                  : outcome.code == 0    ? reader_outcome::ending::accepted
                                         : reader_outcome::ending::refused;
    return "";
}

void catch_interruptions()
{
    struct sigaction action {};
    action.sa_handler = note_interruption;  // no SA_RESTART: a wait is cut short
    sigemptyset(&action.sa_mask);
    // A signal ignored from the start (SIGINT in a shell's background job) stays ignored.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
}

bool runner_interrupted()
{
    return interruption != 0;
}

void end_as_interrupted()
{
    const int signal = interruption != 0 ? static_cast<int>(interruption) : SIGTERM;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    _exit(128 + signal);
}
