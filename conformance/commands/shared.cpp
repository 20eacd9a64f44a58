/*
 * Turns command-line words into checked settings and carries a reader through a single document.
 * judged_run_of first fixes what the document should bring and how much output to keep;
 * run_on_case then puts the document in a slot of the shared case_files, completes that same
 * command with its input and time limit, and runs it. What the reader answered comes back in the
 * outcome, still to be judged by the caller. check_the_smallest chains these steps as a trial.
 * Problems travel as a non-empty string, a nonzero status or a run_stop, so callers test these
 * before using a result.
 */
#include "commands/shared.h"

#include "command_line.h"
#include "judge/reader_verdict.h"
#include "os/processors.h"
#include "os/reader_process.h"
#include "os/suite_files.h"
#include "suite/conformance_cases.h"
#include "suite/writer_cases.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

std::vector<conformance_case> suite_case_list(bool writer)
{
    if (!writer)
        return conformance_case_list();
    std::vector<conformance_case> cases;
    // An input that is possible to write takes the place of a valid document. The order is kept,
    // so an index into this list also fits writer_case_input and writer_case_document.
    for (const writer_case &c : writer_case_list())
        cases.push_back({c.name, c.possible, c.about, ""});
    return cases;
}

std::string writer_options_unfit(bool writer, bool same_bytes, bool json, bool lines)
{
    if (same_bytes && !writer)
        return "--same-bytes checks a writer's document: give --writer too";
    // With both options given, only --json is named.
    if (writer && (json || lines))
        return std::string(json ? "--json" : "--lines") +
               " checks a reader's answers; a writer's document is read back by the reference";
    return "";
}

int read_seconds(const char *option, const char *text, double &seconds, const char *usage)
{
    double read = 0;
    // Written as !(read > 0) so that a NaN is refused too: it would slip past read <= 0. 86400
    // itself is accepted, and on a refusal `seconds` keeps its old value.
    if (!parse_decimal(text, read) || !(read > 0) || read > 86400)
        return usage_error(stderr, PROGRAM, std::string(option) + " takes a number of seconds above 0, up to a day",
                           usage);
    seconds = read;
    return 0;
}

int read_jobs(const char *text, std::size_t &jobs, const char *usage)
{
    std::uint64_t read = 0;
    // The range is checked on the 64-bit number, before the cast, so a huge value cannot wrap into
    // an acceptable one where size_t is narrower.
    if (!parse_whole_number(text, read) || read < 1 || read > MOST_SLOTS)
        return usage_error(stderr, PROGRAM,
                           "--jobs takes a whole number from 1 to " + std::to_string(MOST_SLOTS), usage);
    jobs = static_cast<std::size_t>(read);
    return 0;
}

std::size_t default_jobs()
{
    return std::min<std::size_t>(processors_for_this_process(), MOST_SLOTS);
}

std::vector<std::string> reader_words(int argc, char **argv, const char *command, const char *usage, int &status)
{
    status = 0;
    // Needs getopt to have run, since optind says where the options ended. For "run --json -- ./r
    // -x", optind is 3, argv[2] is "--" and the words are "./r" and "-x". The test for optind < 2
    // comes first, so that argv[0] is never taken for the "--".
    if (optind < 2 || std::strcmp(argv[optind - 1], "--") != 0 || optind >= argc) {
        status = usage_error(stderr, PROGRAM, std::string(command) + " needs -- and then the reader's command", usage);
        return {};
    }
    return {argv + optind, argv + argc};
}

std::string utc_date_now()
{
    char date[32] = "";
    const std::time_t now = std::time(nullptr);
    // gmtime gives null for a time it cannot convert; the date is then "".
    if (const std::tm *utc = std::gmtime(&now))
        std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", utc);
    return date;
}

int fail(int status, const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n", PROGRAM, what.c_str());
    return status;
}

namespace {

// A path from a name in UTF-8, as every name the suite handles is, on every platform.
std::filesystem::path path_of(const std::string &name)
{
    // A path built from char8_t is read as UTF-8, while one built from plain char is read in the
    // platform's own encoding, which on Windows need not be UTF-8.
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// Whether two names name one file: the same file where both exist, else the same path once made
// absolute and plain.
bool names_one_file(const std::string &first, const std::string &second)
{
    std::error_code error;
    // This sees through symbolic and hard links, but it fails when a file is missing, as a report
    // not yet written is; the comparison of paths below then decides.
    if (std::filesystem::equivalent(path_of(first), path_of(second), error))
        return true;
    // The weak form accepts a path whose last parts do not exist, so "out.json" and "./out.json"
    // match before either is written.
    const std::filesystem::path a =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path_of(first)), error);
    if (error)
        return false;
    const std::filesystem::path b =
        std::filesystem::weakly_canonical(std::filesystem::absolute(path_of(second)), error);
    return !error && a == b;
}

}  // namespace

std::string output_clash(const std::vector<std::pair<std::string, std::string>> &outputs,
                         const std::vector<std::string> &reader)
{
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const auto &[option, file] = outputs[i];
        if (file.empty())
            continue;
        // Starting at i + 1 compares each pair once and keeps a file from clashing with itself.
        for (std::size_t j = i + 1; j < outputs.size(); ++j)
            if (!outputs[j].second.empty() && names_one_file(file, outputs[j].second))
                return option + " and " + outputs[j].first + " name one file, " + file +
                       ": each report needs a file of its own";
        for (const std::string &word : reader) {
            std::error_code error;
            // Only a word naming something that exists counts, as an option such as "-x" or a file
            // not yet made has nothing to be replaced.
            if (std::filesystem::exists(path_of(word), error) && names_one_file(file, word))
                return option + " names " + file +
                       ", which the reader's command names too: it would be "
                       "replaced by the report";
        }
    }
    return "";
}

void end_interrupted(case_files &files)
{
    // Must come first, because the next call does not return.
    files.clear();
    end_as_interrupted();
}

run_stop run_on_case(const reader_setup &reader, case_files &files, std::size_t slot, const std::string &name,
                     const std::string &bytes, judged_run &judged, reader_outcome &outcome, double time_left)
{
    reader_command &command = judged.command;
    bool readers_doing = false;
    // `readers_doing` tells the two causes of a failed placing apart: the reader's own doing ends
    // as a refusal, anything else as trouble.
    if (std::string problem = files.place(slot, name, bytes, readers_doing); !problem.empty())
        return {readers_doing ? EXIT_REFUSED : EXIT_TROUBLE, problem};
    // Assigned afresh on each call, so a path appended for an earlier run with the same `judged`
    // does not pile up.
    command.words = reader.words;
    command.input = NULL_DEVICE;
    judged.line.input_path.clear();
    if (reader.path) {
        command.words.push_back(files.file(slot));
        judged.line.input_path = files.file(slot);
    } else {
        command.input = files.file(slot);
    }
    // A negative time_left means no deadline. With a timeout of 10, a time_left of 3.5 gives 3.5
    // and -1 gives 10.
    command.timeout = time_left >= 0 ? std::min(reader.timeout, time_left) : reader.timeout;
    const reader_problem problem = run_reader(command, outcome);
    // Status 0 says only that the run took place, not that the reader answered rightly.
    return {problem.empty() ? 0 : problem.runner_trouble ? EXIT_TROUBLE : EXIT_REFUSED, problem.what};
}

// The two bounds meet at 9 MiB of canonical JSON, where both give 73 MiB. Below that the first
// holds: 1000 bytes allow 1056576. Above it the second does: 20 MiB allow 84 MiB, not 161.
std::size_t json_output_limit(const std::string &canonical)
{
    // Room for any layout and escaping of a small document; for a large one, room for one laid out
    // and escaped as JSON libraries do (about one and a half times the canonical JSON), within a
    // bound that the runner can hold for each job.
    return std::min(8 * canonical.size() + (std::size_t{1} << 20),
                    canonical.size() + (std::size_t{64} << 20));
}

judged_run judged_run_of(const reader_setup &reader, const std::string &document, bool made_valid)
{
    judged_run judged;
    if (!made_valid)
        judged.refusal = refusal_of(document);
    const reference_refusal &refusal = judged.refusal;
    judged.valid = refusal.line == 0;
    if (judged.valid && reader.json) {
        judged.canonical = canonical_json(document);
        judged.command.keep_output = true;
        judged.command.output_limit = json_output_limit(judged.canonical);
    }
    if (!judged.valid && reader.lines) {
        judged.line = {refusal.line, refusal.rule, refusal.what, ""};
        // Many checkers report on standard output; what follows the first report is not needed.
        judged.command.keep_output = true;
        judged.command.output_limit = SIZE_MAX;
        judged.command.output_kept = LINES_OUTPUT_KEPT;
    }
    return judged;
}

run_stop check_the_smallest(const reader_setup &reader, case_files &files)
{
    const conformance_case smallest = smallest_conformance_case();
    judged_run judged = judged_run_of(reader, smallest.document);
    reader_outcome outcome;
    if (run_stop stopped = run_on_case(reader, files, 0, smallest.name, smallest.document, judged, outcome);
        stopped.status != 0)
        return stopped;
    // Comes before the JSON is judged, so that the message below can blame the output rather than
    // a refusal.
    if (std::string refused = refusal_of_the_smallest(outcome); !refused.empty())
        return {EXIT_REFUSED, refused};
    const std::string option_hint = "; does it need an option of its own after --?";
    if (const reader_verdict verdict = verdict_of(true, outcome, judged.canonical); !verdict.why.empty())
        return {EXIT_REFUSED,
                "the reader does not print the canonical JSON of the smallest valid document (" +
                    verdict.why + "), so --json would fail every valid case; nothing was run" + option_hint};
    files.remove(0);
    if (!reader.lines)
        return {};
    // The first invalid case: a reader that names no line there names none anywhere.
    const std::vector<conformance_case> cases = conformance_case_list();
    const auto first_invalid =
        std::find_if(cases.begin(), cases.end(), [](const conformance_case &c) { return !c.valid; });
    // conformance_document goes by position in the case list: if the first two cases are valid and
    // the third is not, the index is 2.
    const std::size_t index = static_cast<std::size_t>(first_invalid - cases.begin());
    const std::string document = conformance_document(index);
    // Replaced whole, so the canonical JSON and output limit of the first run do not carry over.
    judged = judged_run_of(reader, document);
    if (run_stop stopped = run_on_case(reader, files, 0, first_invalid->name, document, judged, outcome);
        stopped.status != 0)
        return stopped;
    files.remove(0);
    // Only a refusal without a line stops here; a reader that accepts this invalid case gets
    // through, since that says nothing about how it names lines.
    if (outcome.how == reader_outcome::ending::refused && !named_line(outcome, judged.line.input_path))
        return {EXIT_REFUSED, "the reader refuses " + first_invalid->name +
                                  " but names no line as NAME:LINE: (NAME being (standard input), <stdin>, "
                                  "stdin, - or, with --path, the file it was given) at the start of a line "
                                  "of standard error or standard output, or after its program's name and "
                                  "\": \", so --lines would fail every invalid case; nothing was run" +
                                  option_hint};
    return {};
}

std::string read_results_file(const std::string &path, kept_run &run)
{
    std::string text;
    if (std::string problem = read_whole_file(path, text); !problem.empty())
        return problem;
    if (std::string problem = read_results(text, run); !problem.empty())
        return path + ": " + problem;
    return "";
}
