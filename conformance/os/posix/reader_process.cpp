#include "os/reader_process.h"

#include "box_report.h"
#include "os/program_start.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

extern char **environ;

const char NULL_DEVICE[] = "/dev/null";

namespace {

// Set by a signal handler and read by every worker thread: an atomic, which a lock-free type makes
// as safe in the handler as sig_atomic_t, and which is also right across threads.
std::atomic<int> interruption{0};
static_assert(std::atomic<int>::is_always_lock_free);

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

// Reads what a pipe holds now. Returns false at its end.
bool read_some(int from, std::string &into, std::size_t keep_up_to, std::size_t *counted = nullptr)
{
    char block[1 << 16];
    const ssize_t got = read(from, block, sizeof block);
    if (got < 0)
        return errno == EINTR || errno == EAGAIN;
    if (got == 0)
        return false;
    if (counted != nullptr)
        *counted += static_cast<std::size_t>(got);
    if (into.size() < keep_up_to)
        into.append(block, std::min(static_cast<std::size_t>(got), keep_up_to - into.size()));
    return true;
}

// Reads what has come of the box's report; false at the pipe's end.
bool read_report(int from, std::string &pending)
{
    char block[256];
    const ssize_t got = read(from, block, sizeof block);
    if (got < 0)
        return errno == EINTR || errno == EAGAIN;
    if (got == 0)
        return false;
    pending.append(block, static_cast<std::size_t>(got));
    return true;
}

// The box each reader runs in, beside this program (os/program_start.h finds it however this
// program was started); "" where this program's own path cannot be learned.
const std::string &box_program()
{
    static const std::string path = [] {
        const std::string self = this_program_path();
        const std::size_t slash = self.rfind('/');
        return slash == std::string::npos ? std::string() : self.substr(0, slash + 1) + "stategraph-box";
    }();
    return path;
}

// Starts the box with the reader's streams at 0 to 2 and its two pipes at 3 and 4, in a process
// group of its own. Each descriptor is first copied above 4 (close-on-exec), so that none is
// overwritten before it is moved. Returns the box's pid, or -1 with errno.
pid_t start_box(const std::vector<std::string> &words, const int (&given)[5])
{
    const std::string &box = box_program();
    std::vector<char *> argv = {const_cast<char *>(box.c_str()), const_cast<char *>("--")};
    for (const std::string &word : words)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    descriptor staged[5];
    for (int i = 0; i < 5; ++i)
        if ((staged[i].number = fcntl(given[i], F_DUPFD_CLOEXEC, 5)) < 0)
            return -1;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    for (int i = 0; i < 5; ++i)
        posix_spawn_file_actions_adddup2(&files, staged[i].number, i);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    pid_t started = -1;
    const int failed = posix_spawn(&started, box.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        errno = failed;
        return -1;
    }
    return started;
}


// Readers' boxes running now, in all of the runner's threads.
std::atomic<int> boxes_running{0};

// A failure that another box's end may mend: no room for a process, a descriptor or memory.
bool for_lack_of_room(int error)
{
    return error == EAGAIN || error == EMFILE || error == ENFILE || error == ENOMEM;
}

// One try of run_reader; `lack_of_room` says that it failed for lack of room.
reader_problem run_reader_once(const reader_command &command, reader_outcome &outcome, bool &lack_of_room)
{
    outcome = reader_outcome{};
    lack_of_room = false;
    const auto trouble_of_room = [&](std::string what) {
        lack_of_room = for_lack_of_room(errno);
        return runner_trouble(std::move(what));
    };
    if (interruption != 0)
        return runner_trouble("interrupted");
    descriptor input(open(command.input.c_str(), O_RDONLY | O_CLOEXEC));
    descriptor nothing(open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (input.number < 0 || nothing.number < 0)
        return trouble_of_room("cannot open " + (input.number < 0 ? command.input : std::string("/dev/null")) +
                              ": " + std::strerror(errno));
    descriptor output_read, output_write, error_read, error_write, stop_read, stop_write, report_read, report_write;
    if ((command.keep_output && !make_pipe(output_read, output_write)) || !make_pipe(error_read, error_write) ||
        !make_pipe(stop_read, stop_write) || !make_pipe(report_read, report_write))
        return trouble_of_room(std::string("cannot make a pipe: ") + std::strerror(errno));

    if (box_program().empty())
        return runner_trouble("cannot find stategraph-box, which runs each reader: this program's own path "
                              "cannot be learned");
    const int given[5] = {input.number, command.keep_output ? output_write.number : nothing.number,
                          error_write.number, stop_read.number, report_write.number};
    const pid_t box = start_box(command.words, given);
    if (box < 0)
        return trouble_of_room("cannot start " + box_program() + ": " + std::strerror(errno));
    ++boxes_running;
    for (descriptor *unused : {&input, &nothing, &output_write, &error_write, &stop_read, &report_write})
        unused->close();

    // The box reports once, when nothing of the reader is left; closing the pipe to the box stops
    // the reader.
    enum class limit { none, time, output } passed = limit::none;
    std::string trouble;
    std::string pending;
    std::size_t output_bytes = 0;
    const auto finished = [&] { return pending.size() >= sizeof(box_report); };
    const auto read_from = [&](const pollfd &watched) {
        if (watched.revents == 0)
            return;
        if (watched.fd == output_read.number) {
            if (!read_some(output_read.number, outcome.output, output_bytes_kept(command), &output_bytes))
                output_read.close();
            if (output_bytes > command.output_limit && passed == limit::none) {
                passed = limit::output;
                stop_write.close();
            }
        } else if (watched.fd == error_read.number) {
            if (!read_some(error_read.number, outcome.error_output, ERROR_OUTPUT_KEPT))
                error_read.close();
        } else if (!read_report(report_read.number, pending)) {
            report_read.close();
        }
    };
    const auto deadline = clock_type::now() + std::chrono::duration<double>(command.timeout);
    bool stopped_box = false;
    while (!finished() && report_read.number >= 0) {
        if (interruption != 0)
            stop_write.close();
        // A box that the reader stopped (where it can reach the box at all) would never report.
        siginfo_t state{};
        if (waitid(P_PID, static_cast<id_t>(box), &state, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
            state.si_pid == box) {
            stopped_box = true;
            break;
        }
        const auto now = clock_type::now();
        if (now >= deadline && passed == limit::none && stop_write.number >= 0) {
            passed = limit::time;
            stop_write.close();
        }
        pollfd watched[3];
        nfds_t count = 0;
        for (const descriptor *d : {&output_read, &error_read, &report_read})
            if (d->number >= 0)
                watched[count++] = {d->number, POLLIN, 0};
        // A signal may come to another thread than this one's, whose wait it does not cut short; a
        // tenth of a second between looks at the mark it leaves.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        const int wait_ms =
            stop_write.number < 0 ? 100 : static_cast<int>(std::clamp<long long>(left, 0, 100));
        if (poll(watched, count, wait_ms) < 0) {
            if (errno == EINTR)
                continue;
            // A poll that fails would fail again: the box is ended, and waited for below.
            trouble = std::string("cannot wait for the reader: ") + std::strerror(errno);
            stop_write.close();
            break;
        }
        for (nfds_t i = 0; i < count; ++i)
            read_from(watched[i]);
    }
    box_report end{};
    if (finished())
        std::memcpy(&end, pending.data(), sizeof end);
    // The reader and all it started have ended, so what they wrote is in the pipes up to their ends;
    // a short grace for a descriptor that went where the box cannot see (to another process).
    const auto grace = clock_type::now() + std::chrono::seconds(1);
    while (finished() && end.kind == box_report::ended && passed == limit::none &&
           (output_read.number >= 0 || error_read.number >= 0) && clock_type::now() < grace) {
        pollfd watched[2];
        nfds_t count = 0;
        for (const descriptor *d : {&output_read, &error_read})
            if (d->number >= 0)
                watched[count++] = {d->number, POLLIN, 0};
        if (poll(watched, count, 100) < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; i < count; ++i)
            read_from(watched[i]);
    }
    if (stopped_box)
        kill(box, SIGKILL);
    int box_status = 0;
    pid_t waited;
    while ((waited = waitpid(box, &box_status, 0)) < 0 && errno == EINTR) {
    }
    const int wait_error = errno;
    --boxes_running;
    if (!trouble.empty())
        return runner_trouble(trouble);
    if (stopped_box)
        return reader_fault("the reader stopped the box it ran in (" + box_program() + "), which was ended");
    if (!finished()) {
        // The box was ended from outside: by the reader, where the box is no PID namespace.
        return reader_fault("the box the reader ran in (" + box_program() + ") ended before the reader did" +
                            (waited == box && WIFSIGNALED(box_status)
                                 ? " (it was killed by " + signal_name(WTERMSIG(box_status)) + ")"
                                 : std::string()));
    }
    if (end.magic != BOX_REPORT_MAGIC)
        return runner_trouble(box_program() + " is not of this release of stategraph-conformance");
    outcome.box = box_kind_name(end.box);
    if (end.kind == box_report::could_not_start) {
        // No room for the reader's process is the machine's state, not the reader's fault.
        lack_of_room = for_lack_of_room(end.value);
        const std::string what = "cannot run " + command.words[0] + ": " + std::strerror(end.value);
        return lack_of_room ? runner_trouble(what) : reader_fault(what);
    }
    if (interruption != 0)
        return runner_trouble("interrupted");
    if (end.kind == box_report::lost)
        return runner_trouble(std::string("cannot learn how the reader ended: ") + std::strerror(end.value));
    if (waited != box)
        return runner_trouble(std::string("cannot learn how the reader's box ended: ") +
                              std::strerror(wait_error));
    if (end.kind == box_report::ended)
        outcome.seconds = static_cast<double>(end.microseconds) / 1e6;
    const int status = end.value;
    outcome.peak_memory_bytes = static_cast<std::uint64_t>(end.peak_memory_bytes);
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
    return {};
}

}  // namespace

std::vector<std::string> floor_command(const std::string &, const std::string &copied)
{
    if (!copied.empty())
        return {box_program(), BOX_FLOOR_WORD, copied};
    return {box_program(), BOX_FLOOR_WORD};
}

reader_problem run_reader(const reader_command &command, reader_outcome &outcome)
{
    // A start that fails for lack of room while other readers run waits for one of them to end
    // (a fork bomb in one box must not lose the run's other cases); alone, it is trouble.
    for (;;) {
        bool lack_of_room = false;
        reader_problem problem = run_reader_once(command, outcome, lack_of_room);
        if (!lack_of_room || boxes_running.load() == 0 || interruption != 0)
            return problem;
        usleep(20000);
    }
}

std::string readers_box()
{
    reader_command command;
    command.words = {"true"};
    reader_outcome outcome;
    const reader_problem problem = run_reader(command, outcome);
    return !outcome.box.empty() ? outcome.box : "unknown (" + problem.what + ")";
}

void catch_interruptions()
{
    struct sigaction action {};
    action.sa_handler = note_interruption;  // no SA_RESTART: a wait is cut short
    sigemptyset(&action.sa_mask);
    // A signal ignored from the start (SIGINT in a shell's background job) stays ignored.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
    // A closed standard output is an error that the run handles, its files removed, not its death.
    std::signal(SIGPIPE, SIG_IGN);
    // Started with SIGCHLD ignored, the runner's children would leave no status to wait for.
    std::signal(SIGCHLD, SIG_DFL);
}

bool runner_interrupted()
{
    return interruption != 0;
}

void end_as_interrupted()
{
    const int signal = interruption != 0 ? interruption.load() : SIGTERM;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    _exit(128 + signal);
}
