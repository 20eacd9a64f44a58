#include "reader_verdict.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t ERROR_LINE_SHOWN = 160;  // characters of a reader's standard error in a report

#ifdef _WIN32
// An exit status that is an exception code (NTSTATUS, severity "error", facility 0), the status of
// a program that Windows ended for a fault; "" for any other.
std::string exception_of(int code)
{
    const auto status = static_cast<std::uint32_t>(code);
    if ((status & 0xFFFF0000u) != 0xC0000000u)
        return "";
    struct named {
        std::uint32_t status;
        const char *name;
    };
    static const named NAMES[] = {
        {0xC0000005u, "access violation"},
        {0xC000001Du, "illegal instruction"},
        {0xC0000094u, "integer division by zero"},
        {0xC00000FDu, "stack overflow"},
        {0xC0000135u, "a DLL was not found"},
        {0xC0000142u, "a DLL failed to start"},
        {0xC000013Au, "ended by Ctrl+C"},
        {0xC0000409u, "a fail-fast exit or a stack buffer overrun"},
    };
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", status);
    std::string text = std::string("exception ") + hex;
    for (const named &n : NAMES)
        if (n.status == status)
            text += std::string(" (") + n.name + ")";
    return text;
}
#else
std::string signal_name(int number)
{
    const char *name = strsignal(number);
    return "signal " + std::to_string(number) + (name != nullptr ? std::string(" (") + name + ")" : "");
}
#endif

}  // namespace

std::string crash_of(const reader_outcome &run, const reader_command &command)
{
    switch (run.how) {
    case reader_outcome::ending::signalled:
#ifdef _WIN32
        break;  // Windows has no signals: a fault is an exit status, below
#else
        return "killed by " + signal_name(run.code);
#endif
    case reader_outcome::ending::timed_out: {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", command.timeout);
        return std::string("no end within ") + seconds + " s (killed)";
    }
    case reader_outcome::ending::printed_too_much:
        return "printed more than " + std::to_string(command.output_limit) +
               " bytes on standard output (killed)";
    case reader_outcome::ending::exited:
        break;
    }
#ifdef _WIN32
    return exception_of(run.code);
#else
    if (run.code == 126)
        return "exit 126, a shell's report that the command could not be run";
    if (run.code == 127)
        return "exit 127, a shell's report that the command was not found";
    if (run.code > 128 && run.code <= 128 + 64)
        return "exit " + std::to_string(run.code) + ", a shell's report of " + signal_name(run.code - 128);
    return "";
#endif
}

std::string first_line(const std::string &bytes)
{
    static const char HEX[] = "0123456789abcdef";
    std::string line;
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\n' && line.size() < ERROR_LINE_SHOWN; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            line.push_back(static_cast<char>(c));
        } else if (!(c == '\r' && (i + 1 == bytes.size() || bytes[i + 1] == '\n'))) {
            line += "\\x";
            line.push_back(HEX[c >> 4]);
            line.push_back(HEX[c & 15]);
        }
    }
    if (line.size() >= ERROR_LINE_SHOWN)
        line += "...";
    return line;
}

std::string refusal_of_the_smallest(const reader_outcome &run, const reader_command &command)
{
    if (run.how == reader_outcome::ending::exited && run.code == 0)
        return "";
    const std::string crashed = crash_of(run, command);
    std::string what = "the reader does not accept the smallest valid document (" +
                       (crashed.empty() ? "exit " + std::to_string(run.code) : crashed) +
                       "), so its refusals would prove nothing; nothing was run";
    return what + (run.error_output.empty() ? "; it wrote nothing on standard error"
                                            : "; its standard error: " + first_line(run.error_output));
}
