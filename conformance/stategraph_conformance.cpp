// stategraph-conformance: the conformance suite for readers of the state-graph format.
//
//   stategraph-conformance write DIR
//   stategraph-conformance run [--json] [--path] [--timeout S] [--only GLOB] -- READER [ARGS...]
//   stategraph-conformance --help | --version
//
// `write` lays the cases out as files for a harness of one's own; `run` runs a reader once per case
// (an argument vector, never a shell) and prints a line per failed case, then "N passed, M failed".
#include "command_line.h"
#include "conformance_cases.h"
#include "conformance_json.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <getopt.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this. It is handed to posix_spawnp so that the reader
// gets this process's environment.
extern char **environ;

namespace {

const char USAGE[] = "usage: stategraph-conformance write DIR\n"
                     "       stategraph-conformance run [--json] [--path] [--timeout S] [--only GLOB] -- READER [ARGS...]\n"
                     "       stategraph-conformance --help | --version\n";
const char HELP[] =
    "usage: stategraph-conformance write DIR\n"
    "       stategraph-conformance run [--json] [--path] [--timeout S] [--only GLOB] -- READER [ARGS...]\n"
    "       stategraph-conformance --help | --version\n"
    "\n"
    "The conformance suite for readers of the state-graph format: every rule broken once (invalid/),\n"
    "every edge a valid document may hold (valid/).\n"
    "\n"
    "write DIR writes DIR/valid/NAME.txt with NAME.json, the canonical JSON, and DIR/invalid/NAME.txt.\n"
    "run runs READER once per case, the document on its standard input. A valid case passes when the\n"
    "reader exits 0, an invalid one when it exits non-zero; a reader killed by a signal or past the\n"
    "time limit fails the case whatever it expects.\n"
    "\n"
    "      --json           a valid case also needs the canonical JSON on standard output (compared as\n"
    "                       JSON values)\n"
    "      --path           give the case's path as the last argument instead, standard input empty\n"
    "      --timeout S      seconds a run may take (10)\n"
    "      --only GLOB      only the cases whose names match GLOB, such as 'invalid/title-*'\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when every case passed, 1 when one failed or a file could not be written, 2 for a\n"
    "usage error.\n";

// Returns the failing exit status, so that a caller can report and leave in one statement.
int fail(const std::string &what)
{
    std::fprintf(stderr, "stategraph-conformance: %s\n", what.c_str());
    return EXIT_FAILURE;
}

bool write_file(const std::string &path, const std::string &bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose runs first, so the file is closed even after a short write. It also flushes what is
    // still buffered, so a full disk may show only in its result.
    return std::fclose(file) == 0 && written;
}

// A file that cannot be opened reads as empty; the caller is not told the difference.
std::string read_file(const std::string &path)
{
    std::string bytes;
    if (std::FILE *file = std::fopen(path.c_str(), "rb")) {
        char block[1 << 16];
        std::size_t got;
        while ((got = std::fread(block, 1, sizeof block, file)) > 0)
            bytes.append(block, got);
        std::fclose(file);
    }
    return bytes;
}

int write_suite(const std::string &dir)
{
    // The parent comes first, as mkdir makes one level only. A folder that exists already is
    // accepted, so the suite can be written again over an earlier copy.
    for (const std::string &folder : {dir, dir + "/valid", dir + "/invalid"})
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return fail("cannot make the folder " + folder + ": " + std::strerror(errno));
    std::size_t written = 0;
    for (const conformance_case &c : conformance_cases()) {
        const std::string path = dir + "/" + c.name;
        // Only a valid case has a canonical JSON, so an invalid one writes just its .txt. The
        // first failure ends the command and leaves the files written so far in place.
        if (!write_file(path + ".txt", c.document) || (c.valid && !write_file(path + ".json", canonical_json(c.document))))
            return fail("cannot write " + path + ": " + std::strerror(errno));
        // Counts cases, not files: a valid case adds 1 for its two files.
        ++written;
    }
    std::printf("%zu cases written to %s\n", written, dir.c_str());
    return print_on_stdout("", "stategraph-conformance", stderr, EXIT_FAILURE);
}

struct reader_run {
    bool timed_out = false;
    int status = 0;  // from waitpid
    std::string out;
};

// Runs the reader with stdin from `input` and stdout to `output`, both files, for at most `timeout`.
bool run_reader(const std::vector<std::string> &command, const std::string &input, const std::string &output,
                double timeout, reader_run &result, std::string &problem)
{
    std::vector<char *> argv;
    // posix_spawnp wants pointers to non-const char. They point into `command`, which outlives the
    // call.
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // These opens happen in the child before the reader starts. With files instead of pipes, a
    // reader that prints a lot cannot block on a full pipe while this process only waits for it to
    // end.
    posix_spawn_file_actions_addopen(&files, 0, input.c_str(), O_RDONLY, 0);
    // O_TRUNC drops the previous case's output, which used the same file.
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // Looks the reader up in PATH when its name has no slash. The error comes back as the return
    // value, not in errno, so the message below is made from `spawned`.
    const int spawned = posix_spawnp(&child, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (spawned != 0) {
        problem = "cannot run " + command[0] + ": " + std::strerror(spawned);
        return false;
    }
    // The steady clock is not moved by changes to the system's time, so those neither shorten nor
    // lengthen the limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    result = reader_run{};
    for (;;) {
        // With WNOHANG this returns 0 at once while the reader still runs, and the loop goes on to
        // the deadline. An interrupted call is simply tried again.
        const pid_t done = waitpid(child, &result.status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR) {
            problem = std::string("cannot wait for the reader: ") + std::strerror(errno);
            return false;
        }
        // Tested only after waitpid found the reader still running, so one that has already been
        // seen to end is not counted as late.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            // Waits for the killed child, so that it leaves no zombie and has stopped writing
            // before the next case reuses the output file.
            waitpid(child, &result.status, 0);
            result.timed_out = true;
            break;
        }
        // A short pause between polls, which keeps the wait from using a whole processor and adds
        // about a millisecond to a case.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Read only once the reader has ended, so its output is no longer growing.
    result.out = read_file(output);
    return true;
}

std::string what_happened(const reader_run &run, double timeout)
{
    // Comes first because a reader killed at the limit also has a signal in its status, and would
    // otherwise read as killed by that signal.
    if (run.timed_out) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", timeout);
        return std::string("no end within ") + seconds + " s (killed)";
    }
    if (WIFSIGNALED(run.status))
        return "killed by signal " + std::to_string(WTERMSIG(run.status)) + " (" + strsignal(WTERMSIG(run.status)) + ")";
    // Only the low 8 bits of an exit status survive, so a reader that exits with -1 reads "exit
    // 255".
    return "exit " + std::to_string(WEXITSTATUS(run.status));
}

struct run_options {
    bool json = false;
    bool path = false;
    double timeout = 10;
    std::string only;
};

int run_suite(const run_options &options, const std::vector<std::string> &reader)
{
    // mkdtemp writes the name it chose over the X's, so this has to be an array that can be
    // changed, not a pointer to a literal.
    char folder_pattern[] = "/tmp/stategraph-conformance-XXXXXX";
    if (mkdtemp(folder_pattern) == nullptr)
        return fail(std::string("cannot make a temporary folder: ") + std::strerror(errno));
    const std::string folder = folder_pattern;
    const std::string input = folder + "/document.txt";
    const std::string output = folder + "/output";
    std::size_t passed = 0, failed = 0;
    // Trouble of the suite's own, as opposed to a failed case. It ends the loop with a break
    // rather than a return, so that the temporary files are still removed.
    int status = EXIT_SUCCESS;
    for (const conformance_case &c : conformance_cases()) {
        // With no flags '*' also matches '/', so '*title-*' finds invalid/title-x as well as
        // valid/title-x.
        if (!options.only.empty() && fnmatch(options.only.c_str(), c.name.c_str(), 0) != 0)
            continue;
        // Each case goes through this one file, so with --path the name that the reader is given
        // does not tell it which case it is.
        if (!write_file(input, c.document)) {
            status = fail("cannot write " + input + ": " + std::strerror(errno));
            break;
        }
        // A copy for each case, so that the path added below does not pile up from one case to the
        // next.
        std::vector<std::string> command = reader;
        if (options.path)
            command.push_back(input);
        reader_run run;
        std::string problem;
        if (!run_reader(command, options.path ? "/dev/null" : input, output, options.timeout, run, problem)) {
            status = fail(problem);
            break;
        }
        // Both tests below need a normal exit, so a crash or a timeout fails a valid case and an
        // invalid one alike. A crash is thus never taken for a refusal.
        const bool exited = !run.timed_out && WIFEXITED(run.status);
        std::string why;
        if (c.valid && !(exited && WEXITSTATUS(run.status) == 0))
            why = "expected exit 0; got " + what_happened(run, options.timeout);
        else if (!c.valid && !(exited && WEXITSTATUS(run.status) != 0))
            why = "expected a refusal (a non-zero exit); got " + what_happened(run, options.timeout);
        else if (c.valid && options.json)
            why = json_difference(canonical_json(c.document), run.out);
        // An empty reason means that no check found anything wrong.
        if (why.empty()) {
            ++passed;
        } else {
            ++failed;
            std::printf("FAIL %s: %s\n", c.name.c_str(), why.c_str());
        }
    }
    // rmdir removes only an empty folder, so both files have to go first.
    std::remove(input.c_str());
    std::remove(output.c_str());
    rmdir(folder.c_str());
    if (status != EXIT_SUCCESS)
        return status;
    // A pattern that matches nothing is a usage error; otherwise a mistyped one would print "0
    // passed, 0 failed" and exit with success.
    if (passed + failed == 0)
        return usage_error(stderr, "stategraph-conformance", "no case matches '" + options.only + "'", USAGE);
    std::printf("%zu passed, %zu failed\n", passed, failed);
    const int written = print_on_stdout("", "stategraph-conformance", stderr, EXIT_FAILURE);
    // Output that could not be written fails the run even when every case passed, as the caller
    // may not have seen the result.
    return written != 0 || failed > 0 ? EXIT_FAILURE : EXIT_SUCCESS;
}

}  // namespace

// Reads the command line in two passes: the options before the command, then those of `run` up to
// the "--". What follows the "--" is the reader's and is not parsed.
int main(int argc, char **argv)
{
    const char *program = "stategraph-conformance";
    // Starts above any char value, so these cannot be confused with 'h' or with the '?' and ':'
    // that getopt_long returns for errors.
    enum { JSON = 256, PATH, TIMEOUT, ONLY, VERSION };
    const option top_options[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    // Keeps getopt_long from printing messages of its own; the refusals below go through
    // usage_error instead.
    opterr = 0;
    // "+": the options end at the first word that is not one: the command.
    for (int got; (got = getopt_long(argc, argv, "+:h", top_options, nullptr)) != -1;) {
        if (got == 'h')
            return print_on_stdout(HELP, program, stderr, EXIT_FAILURE);
        if (got == VERSION)
            return print_on_stdout("stategraph-conformance " STATEGRAPH_VERSION "\n", program, stderr, EXIT_FAILURE);
        return usage_error(stderr, program, refused_option(got, argv, top_options), USAGE);
    }
    const std::string command = optind < argc ? argv[optind] : "";
    if (command == "write") {
        // The count includes the command itself, so "write DIR" makes 2.
        if (argc - optind != 2)
            return usage_error(stderr, program, "write takes one folder", USAGE);
        return write_suite(argv[optind + 1]);
    }
    if (command != "run")
        return usage_error(stderr, program, command.empty() ? "say write or run" : "unknown command '" + command + "'",
                           USAGE);

    // The run's options, up to the "--" before the reader, whose own options stay its own.
    const option run_options_known[] = {
        {"json", no_argument, nullptr, JSON},         {"path", no_argument, nullptr, PATH},
        {"timeout", required_argument, nullptr, TIMEOUT}, {"only", required_argument, nullptr, ONLY},
        {nullptr, 0, nullptr, 0},
    };
    // The second pass starts at the word "run", which takes the place of the program's name that
    // getopt_long skips.
    char **run_argv = argv + optind;
    const int run_argc = argc - optind;
    // 0 rather than 1 makes GNU getopt start afresh, dropping its state from the first pass and
    // reading the leading '+' of the new option string.
    optind = 0;
    run_options chosen;
    for (int got; (got = getopt_long(run_argc, run_argv, "+:", run_options_known, nullptr)) != -1;) {
        if (got == JSON) {
            chosen.json = true;
        } else if (got == PATH) {
            chosen.path = true;
        } else if (got == ONLY) {
            chosen.only = optarg;
        } else if (got == TIMEOUT) {
            char *end = nullptr;
            chosen.timeout = std::strtod(optarg, &end);
            // An empty word or trailing characters, as in "5s", are refused. The test is written
            // as !(x > 0) so that NaN fails it too, and the upper bound of a day also shuts out
            // infinity.
            if (*optarg == '\0' || *end != '\0' || !(chosen.timeout > 0) || chosen.timeout > 86400)
                return usage_error(stderr, program, "--timeout takes a number of seconds above 0", USAGE);
        } else {
            return usage_error(stderr, program, refused_option(got, run_argv, run_options_known), USAGE);
        }
    }
    // getopt_long steps over the "--", so it must be the word just before optind. "run -- cat"
    // leaves optind at 2 with "--" at 1, while "run cat" leaves it at 1 and is refused. The last
    // test refuses a "--" with no command after it.
    if (optind < 2 || std::strcmp(run_argv[optind - 1], "--") != 0 || optind >= run_argc)
        return usage_error(stderr, program, "run needs -- and then the reader's command", USAGE);
    const std::vector<std::string> reader(run_argv + optind, run_argv + run_argc);
    return run_suite(chosen, reader);
}
