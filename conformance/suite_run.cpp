#include "suite_run.h"

#include "command_line.h"
#include "conformance_cases.h"
#include "conformance_json.h"
#include "reader_process.h"
#include "run_report.h"
#include "suite_files.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char PROGRAM[] = "stategraph-conformance";
constexpr std::size_t ERROR_LINE_SHOWN = 160;  // characters of a reader's standard error in a report

// The first line of what a reader wrote on standard error, in printable ASCII and bounded.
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

std::string signal_name(int number)
{
    const char *name = strsignal(number);
    return "signal " + std::to_string(number) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

// How a run that counts as neither an acceptance nor a refusal ended; "" for exit 0 to 125, 128,
// and 193 to 255. 126 and 127 are a shell's "could not run" and 129 to 192 its report of a signal
// (128 + its number), so they are crashes too.
std::string crash(const reader_outcome &run, const reader_command &command)
{
    switch (run.how) {
    case reader_outcome::ending::signalled:
        return "killed by " + signal_name(run.code);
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
    if (run.code == 126)
        return "exit 126, a shell's report that the command could not be run";
    if (run.code == 127)
        return "exit 127, a shell's report that the command was not found";
    if (run.code > 128 && run.code <= 128 + 64)
        return "exit " + std::to_string(run.code) + ", a shell's report of " + signal_name(run.code - 128);
    return "";
}

// Why the case failed, or "".
std::string judged(const conformance_case &c, const reader_outcome &run, const reader_command &command,
                   const std::string &canonical)
{
    std::string why;
    const std::string crashed = crash(run, command);
    if (c.valid && !crashed.empty())
        why = "expected exit 0; got a crash: " + crashed;
    else if (c.valid && run.code != 0)
        why = "expected exit 0; got exit " + std::to_string(run.code) + ", a refusal";
    else if (!c.valid && !crashed.empty())
        why = "expected a refusal; got a crash: " + crashed;
    else if (!c.valid && run.code == 0)
        why = "expected a refusal; got exit 0";
    else if (c.valid && command.keep_output)
        why = json_difference(canonical, run.output);
    if (!why.empty() && !run.error_output.empty())
        why += "; standard error: " + first_line(run.error_output);
    return why;
}

// The run's temporary folder and the case files in it, removed on every way out.
struct scratch {
    std::string folder;
    std::string file;  // the case file there now, or ""

    ~scratch() { clear(); }
    void clear()
    {
        if (!file.empty())
            unlink(file.c_str());
        file.clear();
        if (!folder.empty() && rmdir(folder.c_str()) != 0 && errno == ENOTEMPTY)
            std::fprintf(stderr, "%s: left %s behind: the reader wrote files of its own there\n", PROGRAM,
                         folder.c_str());
        folder.clear();
    }
    // Writes the case as a new file of its own; "" or what went wrong.
    std::string place(const std::string &name, const std::string &bytes)
    {
        if (!file.empty())
            unlink(file.c_str());
        file = folder + "/" + name.substr(name.rfind('/') + 1) + ".txt";
        const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) {
            const std::string problem = "cannot write " + file + ": " + std::strerror(errno);
            file.clear();
            return problem;
        }
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = write(out, bytes.data() + done, bytes.size() - done);
            if (wrote <= 0 && errno != EINTR)
                break;
            done += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
        }
        const bool closed = close(out) == 0;
        return done == bytes.size() && closed ? "" : "cannot write " + file + ": " + std::strerror(errno);
    }
};

[[noreturn]] void end_interrupted(scratch &files)
{
    files.clear();
    end_as_interrupted();
}

int fail(const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", PROGRAM, what.c_str());
    return EXIT_FAILURE;
}

bool matches(const std::string &glob, const std::string &name)
{
    return fnmatch(glob.c_str(), name.c_str(), 0) == 0;
}

}  // namespace

int run_suite(const run_options &options, const std::vector<std::string> &reader, const char *usage)
{
    std::vector<conformance_case> cases;
    std::vector<case_result> results;
    for (conformance_case &c : conformance_cases()) {
        if (!options.only.empty() && !matches(options.only, c.name))
            continue;
        case_result result;
        result.name = c.name;
        for (const std::string &glob : options.skip)
            if (matches(glob, c.name))
                result.verdict = case_verdict::skipped;
        results.push_back(result);
        cases.push_back(std::move(c));
    }
    if (cases.empty())
        return usage_error(stderr, PROGRAM, "no case matches '" + options.only + "'", usage);

    catch_interruptions();
    scratch files;
    const char *tmpdir = std::getenv("TMPDIR");
    std::string pattern = (tmpdir != nullptr && *tmpdir != '\0' ? std::string(tmpdir) : "/tmp");
    pattern += "/stategraph-conformance-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return fail("cannot make a temporary folder in " + pattern.substr(0, pattern.rfind('/')) + ": " +
                    std::strerror(errno));
    files.folder = pattern;

    const auto run_case = [&](const conformance_case &c, reader_command &command, reader_outcome &outcome) {
        if (std::string problem = files.place(c.name, c.document); !problem.empty())
            return problem;
        command.words = reader;
        command.input = "/dev/null";
        if (options.path)
            command.words.push_back(files.file);
        else
            command.input = files.file;
        command.timeout = options.timeout;
        return run_reader(command, outcome);
    };

    // A reader that refuses a valid document refuses for a reason of its own (it could not start,
    // it took an option it does not know), and its refusals of the invalid cases would pass.
    {
        reader_command command;
        reader_outcome outcome;
        const std::string problem = run_case(smallest_conformance_case(), command, outcome);
        if (runner_interrupted())
            end_interrupted(files);
        if (!problem.empty())
            return fail(problem);
        if (outcome.how != reader_outcome::ending::exited || outcome.code != 0) {
            const std::string crashed = crash(outcome, command);
            std::string what = "the reader does not accept the smallest valid document (" +
                               (crashed.empty() ? "exit " + std::to_string(outcome.code) : crashed) +
                               "), so its refusals would prove nothing; nothing was run";
            what += outcome.error_output.empty()
                        ? "; it wrote nothing on standard error"
                        : "; its standard error: " + first_line(outcome.error_output);
            return fail(what);
        }
    }

    if (options.tap)
        std::fputs(tap_header(cases.size()).c_str(), stdout);
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const conformance_case &c = cases[i];
        case_result &result = results[i];
        if (result.verdict != case_verdict::skipped) {
            const std::string canonical = c.valid && options.json ? canonical_json(c.document) : "";
            reader_command command;
            command.keep_output = !canonical.empty();
            // The canonical JSON's layout is free, so room for a generous indentation of it.
            command.output_limit = 8 * canonical.size() + (std::size_t{1} << 20);
            reader_outcome outcome;
            const auto case_started = std::chrono::steady_clock::now();
            const std::string problem = run_case(c, command, outcome);
            if (runner_interrupted())
                end_interrupted(files);
            if (!problem.empty())
                return fail(problem);
            result.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - case_started).count();
            result.why = judged(c, outcome, command, canonical);
            result.verdict = result.why.empty() ? case_verdict::passed : case_verdict::failed;
        }
        if (options.tap)
            std::fputs(tap_entry(i + 1, result).c_str(), stdout);
        else if (result.verdict == case_verdict::failed)
            std::printf("FAIL %s: %s\n", c.name.c_str(), result.why.c_str());
        std::fflush(stdout);
    }
    files.clear();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    int status = EXIT_SUCCESS;
    if (!options.junit.empty())
        if (std::string problem = replace_file(options.junit, junit_report(results, seconds));
            !problem.empty())
            status = fail(problem);
    std::printf(options.tap ? "# %s\n" : "%s\n", summary(results).c_str());
    if (print_on_stdout("", PROGRAM, stderr, EXIT_FAILURE) != 0)
        status = EXIT_FAILURE;
    for (const case_result &r : results)
        if (r.verdict == case_verdict::failed)
            status = EXIT_FAILURE;
    return status;
}
