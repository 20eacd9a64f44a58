// Running a reader on Windows: started with CreateProcessW from a command line quoted so that each
// word arrives as it is, put in a job object before it runs (so that a timeout, an output past its
// bound or the end of the case ends it and everything it started, and so does the runner's own
// end), and its output drained by a thread a pipe, since Windows cannot wait on a pipe and a
// process together.
#include "os/reader_process.h"
#include "os/windows/windows_command_line.h"
#include "os/windows/windows_support.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

const char NULL_DEVICE[] = "NUL";

namespace {

// An exit status that is an NTSTATUS of error or warning severity (its top two bits: 0xC0000000 and
// up, 0x80000000 and up), the status of a program that Windows, a runtime or a debugger break ended
// for a fault, in words; "" for any other, an acceptance or a refusal. A program's own exit(-1) to
// exit(-255) (0xFFFFFFFF to 0xFFFFFF01: C's and .NET's usual error exits) is a refusal, as the
// same program's 255 to 1 are on POSIX.
std::string exception_of(DWORD status)
{
    if ((status & 0x80000000u) == 0 || status >= 0xFFFFFF01u)
        return "";
    struct named {
        DWORD status;
        const char *name;
    };
    static const named NAMES[] = {
        {0x80000003u, "a breakpoint"},
        {0xC0000005u, "access violation"},
        {0xC000001Du, "illegal instruction"},
        {0xC0000094u, "integer division by zero"},
        {0xC00000FDu, "stack overflow"},
        {0xC0000135u, "a DLL was not found"},
        {0xC0000142u, "a DLL failed to start"},
        {0xC000013Au, "ended by Ctrl+C"},
        {0xC0000409u, "a fail-fast exit or a stack buffer overrun"},
        {0xC06D007Eu, "a delay-loaded DLL was not found"},
        {0xE0434352u, "a .NET exception that nothing caught"},
        {0xE06D7363u, "a C++ exception that nothing caught"},
    };
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status));
    std::string text = std::string("exception ") + hex;
    for (const named &n : NAMES)
        if (n.status == status)
            text += std::string(" (") + n.name + ")";
    return text;
}

volatile LONG interruption = 0;
HANDLE interruption_event = nullptr;  // set when the console asks the runner to stop

BOOL WINAPI note_interruption(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    InterlockedExchange(&interruption, 1);
    SetEvent(interruption_event);
    return TRUE;
}

// A handle closed when it goes out of scope.
struct owned_handle {
    HANDLE value = nullptr;
    owned_handle() = default;
    explicit owned_handle(HANDLE h) : value(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    owned_handle(const owned_handle &) = delete;
    owned_handle &operator=(const owned_handle &) = delete;
    ~owned_handle() { close(); }
    void close()
    {
        if (value != nullptr)
            CloseHandle(value);
        value = nullptr;
    }
};

// A pipe's read end, read to its end on a thread of its own; the first `keep` bytes are kept, and
// `over_limit` is set once more than `limit` bytes came.
struct pipe_drain {
    HANDLE from = nullptr;
    std::string *into = nullptr;
    std::size_t keep = 0;
    std::size_t limit = SIZE_MAX;
    HANDLE over_limit = nullptr;
};

DWORD WINAPI drain(void *argument)
{
    const pipe_drain &pipe = *static_cast<const pipe_drain *>(argument);
    char block[1 << 16];
    std::size_t total = 0;
    DWORD got = 0;
    while (ReadFile(pipe.from, block, sizeof block, &got, nullptr) && got > 0) {
        total += got;
        if (pipe.into->size() < pipe.keep)
            pipe.into->append(block, std::min<std::size_t>(got, pipe.keep - pipe.into->size()));
        if (pipe.over_limit != nullptr && total > pipe.limit)
            SetEvent(pipe.over_limit);
    }
    return 0;
}

// Room for a reader to write ahead of the thread that drains it: with none, each of its writes waits
// for a read (under Wine, for a round trip through its server).
constexpr DWORD PIPE_BUFFER = 1 << 20;

// Handles are made uninheritable, and a reader's three are made inheritable only while it is being
// started, one reader at a time: another reader started meanwhile on another thread would inherit
// them, and hold this one's pipes open past its end.
SRWLOCK starting_a_reader = SRWLOCK_INIT;

bool make_pipe(owned_handle &read_end, owned_handle &write_end)
{
    HANDLE ends[2];
    if (!CreatePipe(&ends[0], &ends[1], nullptr, PIPE_BUFFER))
        return false;
    read_end.value = ends[0];
    write_end.value = ends[1];
    return true;
}

owned_handle open_shared(const std::string &path, DWORD access)
{
    return owned_handle(CreateFileW(wide_of(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Starts the reader's command line suspended, with `startup`'s standard handles its only inherited
// ones; false with the error left for GetLastError.
bool start_suspended(std::wstring &line, STARTUPINFOW &startup, PROCESS_INFORMATION &started)
{
    const HANDLE given[] = {startup.hStdInput, startup.hStdOutput, startup.hStdError};
    AcquireSRWLockExclusive(&starting_a_reader);
    bool ready = true;
    for (HANDLE handle : given)
        ready = ready && SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    const bool started_it = ready && CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                                    CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, nullptr,
                                                    nullptr, &startup, &started);
    const DWORD error = GetLastError();
    for (HANDLE handle : given)
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    ReleaseSRWLockExclusive(&starting_a_reader);
    SetLastError(error);
    return started_it;
}

// The most memory the reader held: the larger of its own peak working set and its job's peak
// committed memory (which counts what it started); 0 where neither can be learned.
std::uint64_t peak_memory_of(HANDLE reader, HANDLE job)
{
    std::uint64_t peak = 0;
    PROCESS_MEMORY_COUNTERS counters{};
    if (GetProcessMemoryInfo(reader, &counters, sizeof counters))
        peak = counters.PeakWorkingSetSize;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job_limits{};
    if (QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &job_limits, sizeof job_limits,
                                  nullptr))
        peak = std::max<std::uint64_t>(peak, job_limits.PeakJobMemoryUsed);
    return peak;
}

bool ends_with_any_case(const std::string &text, const char *suffix)
{
    const std::string end(suffix);
    if (text.size() < end.size())
        return false;
    return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

reader_problem run_reader(const reader_command &command, reader_outcome &outcome)
{
    outcome = reader_outcome{};
    const std::string &program = command.words.at(0);
    // CreateProcessW runs a batch file through cmd.exe, which splits and expands the command line by
    // rules of its own: the words would not arrive as they are, and could run commands. Windows
    // strips the dots and spaces that end a name, so "reader.bat." is a batch file too.
    const std::string named = program.substr(0, program.find_last_not_of(". ") + 1);
    if (ends_with_any_case(named, ".bat") || ends_with_any_case(named, ".cmd"))
        return reader_fault("cannot run " + program +
                            ": a batch file runs through cmd.exe, which does not take its arguments as they "
                            "are; name a program instead");
    if (program.find('"') != std::string::npos)
        return reader_fault("cannot run " + program + ": a program's name holds no quote on Windows");

    owned_handle input = open_shared(command.input, GENERIC_READ);
    owned_handle nothing = open_shared(NULL_DEVICE, GENERIC_WRITE);
    if (input.value == nullptr || nothing.value == nullptr)
        return runner_trouble("cannot open " +
                              (input.value == nullptr ? command.input : std::string(NULL_DEVICE)) + ": " +
                              last_error_text());
    owned_handle output_read, output_write, error_read, error_write;
    if ((command.keep_output && !make_pipe(output_read, output_write)) || !make_pipe(error_read, error_write))
        return runner_trouble("cannot make a pipe: " + last_error_text());

    owned_handle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job.value == nullptr ||
        !SetInformationJobObject(job.value, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return runner_trouble("cannot make a job object for the reader: " + last_error_text());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.value;
    startup.hStdOutput = command.keep_output ? output_write.value : nothing.value;
    startup.hStdError = error_write.value;
    std::wstring line = wide_of(windows_command_line(command.words));
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so that nothing it starts can be outside it.
    if (!start_suspended(line, startup, started))
        return reader_fault("cannot run " + program + ": " + last_error_text());
    owned_handle reader(started.hProcess), reader_thread(started.hThread);
    if (!AssignProcessToJobObject(job.value, reader.value)) {
        const std::string why = last_error_text();
        TerminateProcess(reader.value, 1);
        return runner_trouble("cannot put " + program + " in a job object: " + why);
    }
    ResumeThread(reader_thread.value);
    output_write.close();
    error_write.close();
    input.close();
    nothing.close();

    owned_handle over_limit(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    pipe_drain drains[2] = {
        {output_read.value, &outcome.output, output_bytes_kept(command), command.output_limit,
         over_limit.value},
        {error_read.value, &outcome.error_output, ERROR_OUTPUT_KEPT, SIZE_MAX, nullptr},
    };
    HANDLE threads[2];
    DWORD thread_count = 0;
    for (pipe_drain &pipe : drains)
        if (pipe.from != nullptr)
            threads[thread_count++] = CreateThread(nullptr, 0, drain, &pipe, 0, nullptr);

    HANDLE waited[3] = {reader.value, over_limit.value, interruption_event};
    const DWORD waited_count = interruption_event != nullptr ? 3 : 2;
    // The memory is read as it runs too: Wine keeps no counters of a process that has ended, so a
    // reading at the end alone may find nothing there.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::ceil(command.timeout * 1000));
    std::uint64_t peak = peak_memory_of(reader.value, job.value);
    DWORD woke = WAIT_TIMEOUT;
    for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
        woke = WaitForMultipleObjects(waited_count, waited, FALSE,
                                      static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 50)));
        if (woke != WAIT_TIMEOUT)
            break;
        peak = std::max(peak, peak_memory_of(reader.value, job.value));
    }
    const std::string wait_failure = woke == WAIT_FAILED ? last_error_text() : "";
    outcome.peak_memory_bytes = std::max(peak, peak_memory_of(reader.value, job.value));
    // Whatever it left running goes with it; what it printed so far stays in the pipes, whose
    // threads end as the last process that could write to them does.
    TerminateJobObject(job.value, 1);
    WaitForSingleObject(reader.value, INFINITE);
    WaitForMultipleObjects(thread_count, threads, TRUE, INFINITE);
    for (DWORD i = 0; i < thread_count; ++i)
        CloseHandle(threads[i]);
    if (interruption != 0)
        return runner_trouble("interrupted");
    // A status that cannot be had must not pass for an exit 0.
    if (woke == WAIT_FAILED)
        return runner_trouble("cannot wait for " + program + ": " + wait_failure);
    if (woke == WAIT_TIMEOUT) {
        outcome.crash = past_the_time_limit(command);
    } else if (command.keep_output && WaitForSingleObject(over_limit.value, 0) == WAIT_OBJECT_0) {
        outcome.crash = past_the_output_limit(command);
    } else if (woke == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (!GetExitCodeProcess(reader.value, &code))
            return runner_trouble("cannot read the exit status of " + program + ": " + last_error_text());
        outcome.code = static_cast<int>(code);
        outcome.crash = exception_of(code);
    }
    outcome.box = "job object";
    outcome.how = !outcome.crash.empty() ? reader_outcome::ending::crashed
                  : outcome.code == 0    ? reader_outcome::ending::accepted
                                         : reader_outcome::ending::refused;
    return {};
}

std::vector<std::string> floor_command(const std::string &self, const std::string &copied)
{
    // No box here: the runner's own program, which reads its input when started with the word.
    if (!copied.empty())
        return {self, RUNNER_FLOOR_WORD, copied};
    return {self, RUNNER_FLOOR_WORD};
}

std::string readers_box()
{
    return "job object";
}

void catch_interruptions()
{
    if (interruption_event == nullptr)
        interruption_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(note_interruption, TRUE);
}

bool runner_interrupted()
{
    return interruption != 0;
}

void end_as_interrupted()
{
    // What a console program that Ctrl+C ends reports (STATUS_CONTROL_C_EXIT).
    ExitProcess(0xC000013A);
}
