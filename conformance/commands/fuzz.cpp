#include "commands/fuzz.h"

#include "command_line.h"
#include "commands/command.h"
#include "commands/shared.h"
#include "commands/writer_runs.h"
#include "document_check.h"
#include "jobs/ordered_jobs.h"
#include "judge/reader_verdict.h"
#include "os/case_files.h"
#include "os/reader_process.h"
#include "os/suite_files.h"
#include "os/threads.h"
#include "suite/conformance_cases.h"
#include "suite/fuzz_document.h"
#include "suite/writer_inputs.h"

#include <getopt.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>

namespace {

using clock_type = std::chrono::steady_clock;

struct judgement {
    int kind = 0;  // the disagreement's (a writer's: writer_disagreement's); 0 for none
    std::string in_words;  // what it is, as a report says it
    std::string reference_said;
    std::string reader_said;
    std::uint64_t reference_line = 0;          // of a refusal
    std::optional<std::uint64_t> reader_line;  // that a refusal named
    bool out_of_time = false;  // the run was cut at the end of the time given, not judged
    bool unjudged = false;     // a writer's input that the search does not count (see of)
};

class judge {
  public:
    judge(const fuzz_options &o, const reader_setup &r, case_files &f) : options(o), reader(r), files(f) {}

    // Gives the document to both readers (or its JSON to the writer), the program for at most
    // `time_left` seconds and with the scratch file of `slot`; fills the judgement, or says why the
    // fuzzing cannot go on.
    run_stop of(std::size_t slot, const fuzz_document &document, double time_left, judgement &result)
    {
        result = {};
        if (options.writer)
            return of_writer(slot, document, time_left, result);
        const std::string bytes = document.bytes();
        judged_run judged = judged_run_of(reader, bytes);
        const reference_refusal &refusal = judged.refusal;
        result.reference_said = judged.valid ? "accepts"
                                             : "refuses (line " + std::to_string(refusal.line) + ", " +
                                                   refusal.rule + ": " + refusal.what + ")";
        result.reference_line = refusal.line;
        reader_outcome outcome;
        if (run_stop stopped = run_on_case(reader, files, slot, "fuzzed-" + std::to_string(slot + 1), bytes,
                                           judged, outcome, std::max(time_left, 0.0));
            stopped.status != 0)
            return stopped;
        // A run that the end of the time cut short says nothing of the reader.
        if (judged.command.timeout < options.timeout &&
            outcome.crash == past_the_time_limit(judged.command)) {
            result.out_of_time = true;
            return {};
        }
        const reader_verdict verdict = verdict_of(judged.valid, outcome, judged.canonical, judged.line);
        result.kind = static_cast<int>(verdict.kind);
        result.in_words = in_words(verdict.kind);
        result.reader_said = verdict.reader_said;
        if (outcome.how == reader_outcome::ending::refused)
            result.reader_line = named_line(outcome, judged.line.input_path);
        return {};
    }

    run_stop of_writer(std::size_t slot, const fuzz_document &document, double time_left, judgement &result)
    {
        writer_expectation expected;
        if (document.breach == fuzz_document::NO_BREACH) {
            const std::string bytes = document.bytes();
            // Valid edits make a valid document; one that is not (a shrinking step may make one) is
            // not what a writer is asked to write.
            if (refusal_of(bytes).line != 0) {
                result.unjudged = true;
                return {};
            }
            expected = expectation_of_document(bytes, false);
            result.reference_said = "a document's JSON";
        } else {
            const json_breach_form &form = json_breach_forms().at(document.breach);
            expected = {false, form.rule, form.about, "", ""};
            result.reference_said = std::string("no document's JSON: it breaks ") + form.rule + " (" + form.about + ")";
        }
        reader_outcome outcome;
        writer_verdict verdict;
        reader_command cut;  // (its time limit, as run_on_case sets it)
        cut.timeout = std::min(options.timeout, std::max(time_left, 0.0));
        if (run_stop stopped = run_writer_on(reader, files, slot, "fuzzed-" + std::to_string(slot + 1),
                                             document.writer_input(), expected, outcome, verdict,
                                             std::max(time_left, 0.0));
            stopped.status != 0)
            return stopped;
        if (cut.timeout < options.timeout && outcome.crash == past_the_time_limit(cut)) {
            result.out_of_time = true;
            return {};
        }
        result.kind = static_cast<int>(verdict.kind);
        result.in_words = in_words(verdict.kind);
        result.reader_said = verdict.writer_said;
        return {};
    }

  private:
    const fuzz_options &options;
    const reader_setup &reader;
    case_files &files;
};

template <typename time_point>
double seconds_until(time_point deadline)
{
    return std::chrono::duration<double>(deadline - clock_type::now()).count();
}

// The document's lines from two before `line` to two after it, numbered, as a report shows them.
std::string lines_around(const std::string &bytes, std::uint64_t line)
{
    std::string shown;
    std::uint64_t number = 1;
    for (std::size_t start = 0; start < bytes.size() && number <= line + 2; ++number) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        if (number + 2 >= line)
            shown += "  " + std::to_string(number) + (number == line ? " > " : " | ") +
                     first_line(bytes.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    return shown;
}

// Prints the disagreement in full on standard output, for when its files cannot be written.
void print_in_full(const std::string &about, const std::string &bytes)
{
    std::printf("%s\nthe document, %zu bytes, between the lines:\n-----\n", about.c_str(), bytes.size());
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::printf("\n-----\n");
}

}  // namespace

int fuzz_reader(const fuzz_options &options, const std::vector<std::string> &reader_words)
{
    // The folder for what is found is made (or found) and tried for writing first, so that a place
    // that cannot take it is said before the search rather than after it. A folder made here is
    // removed again if nothing is found.
    output_folder out;
    const bool made_here = options.out.empty();
    if (std::string problem = made_here ? open_new_folder_here("stategraph-fuzz-", out)
                                        : open_user_folder(options.out, out);
        !problem.empty())
        return fail(EXIT_TROUBLE, problem);
    const auto give_up_folder = [&] {
        if (made_here)
            remove_folder_made_here(out);
        out.close();
    };
    if (std::string problem = try_writing_in(out); !problem.empty()) {
        give_up_folder();
        return fail(EXIT_TROUBLE, problem);
    }
    std::printf("seed %llu\n", static_cast<unsigned long long>(options.seed));
    std::fflush(stdout);
    catch_interruptions();
    case_files files;
    const auto stop_fuzzing = [&](const run_stop &stop) {
        if (runner_interrupted()) {
            give_up_folder();
            end_interrupted(files);
        }
        files.clear();
        give_up_folder();
        return fail(stop.status, stop.why);
    };
    if (std::string problem = files.make_folder(options.jobs); !problem.empty())
        return stop_fuzzing({EXIT_TROUBLE, problem});

    const reader_setup reader{reader_words, false, options.timeout, options.json, options.lines};
    if (run_stop stopped =
            options.writer ? check_the_smallest_writer(reader, files) : check_the_smallest(reader, files);
        stopped.status != 0)
        return stop_fuzzing(stopped);

    // Up to `jobs` documents at once, made in the seed's order and judged in it: the first
    // disagreement is the same whatever the number.
    judge judged(options, reader, files);
    fuzz_generator generator(options.seed);
    const auto started = clock_type::now();
    const auto deadline = started + std::chrono::duration<double>(options.seconds);
    struct judged_document {
        fuzz_document document;
        judgement said;
        run_stop stopped;
    };
    std::vector<fuzz_document> taken(options.jobs);  // each slot's document
    thread_lock finished_lock;
    std::map<std::size_t, judged_document> finished;
    std::size_t tried = 0;
    fuzz_document found;
    judgement first;
    run_stop stopped;
    run_ordered_jobs({
        .jobs = options.jobs,
        .items = SIZE_MAX,
        .claim =
            [&](std::size_t, std::size_t slot) {
                if (clock_type::now() >= deadline)
                    return false;
                taken[slot] = options.writer ? generator.next_for_writer() : generator.next();
                return true;
            },
        .work =
            [&](std::size_t item, std::size_t slot) {
                judged_document done{std::move(taken[slot]), {}, {}};
                done.stopped = judged.of(slot, done.document, seconds_until(deadline), done.said);
                const lock_held held(finished_lock);
                finished[item] = std::move(done);
            },
        .done =
            [&](std::size_t item) {
                judged_document done;
                {
                    const lock_held held(finished_lock);
                    done = std::move(finished.at(item));
                    finished.erase(item);
                }
                if (done.stopped.status != 0) {
                    stopped = done.stopped;
                    return false;
                }
                if (done.said.out_of_time)
                    return false;
                if (done.said.unjudged)
                    return true;
                ++tried;
                if (done.said.kind == 0)
                    return true;
                found = std::move(done.document);
                first = done.said;
                return false;
            },
        .stopped = runner_interrupted,
    });
    if (stopped.status != 0 || runner_interrupted())
        return stop_fuzzing(stopped);
    const double searched = std::chrono::duration<double>(clock_type::now() - started).count();
    if (first.kind == 0) {
        files.clear();
        give_up_folder();
        std::printf("no disagreement in %zu documents, %.0f s\n", tried, searched);
        return print_on_stdout("", PROGRAM, stderr);
    }

    // The same kind of disagreement on a smaller document, for at most half the time given again:
    // three quarters of that to shrink, the rest to run the reader again on what is left, so that a
    // reader whose answer changes from run to run is not reported as a disagreement it then denies.
    // The candidates of each step are judged `jobs` at a time, the first in their order taken.
    const auto shrink_started = clock_type::now();
    const auto shrink_deadline = shrink_started + std::chrono::duration<double>(options.seconds * 3 / 8);
    const auto confirm_deadline = shrink_started + std::chrono::duration<double>(options.seconds / 2);
    judgement last = first;
    const auto first_showing = [&](const std::vector<fuzz_document> &candidates) {
        std::size_t shown = SIZE_MAX;
        if (stopped.status != 0)
            return shown;
        std::vector<judgement> said(candidates.size());
        std::vector<run_stop> stops(candidates.size());
        run_ordered_jobs({
            .jobs = options.jobs,
            .items = candidates.size(),
            .claim = [&](std::size_t, std::size_t) { return clock_type::now() < shrink_deadline; },
            .work =
                [&](std::size_t i, std::size_t slot) {
                    stops[i] = judged.of(slot, candidates[i], seconds_until(shrink_deadline), said[i]);
                },
            .done =
                [&](std::size_t i) {
                    if (stops[i].status != 0)
                        stopped = stops[i];
                    else if (!said[i].out_of_time && said[i].kind == first.kind)
                        shown = i;
                    else
                        return !said[i].out_of_time;
                    return false;
                },
            .stopped = runner_interrupted,
        });
        if (shown != SIZE_MAX)
            last = said[shown];
        return shown;
    };
    const fuzz_document shrunk = shrink(found, first_showing, 400);
    if (stopped.status != 0)
        return stop_fuzzing(stopped);
    // What the program was given: the document, or the writer's JSON.
    const std::string bytes = options.writer ? shrunk.writer_input() : shrunk.bytes();
    std::vector<std::string> answers = {last.reader_said};
    bool flaky = false;
    for (int again = 0; again < 3 && clock_type::now() < confirm_deadline; ++again) {
        judgement now;
        if (run_stop stopped_again = judged.of(0, shrunk, seconds_until(confirm_deadline), now);
            stopped_again.status != 0)
            return stop_fuzzing(stopped_again);
        if (now.out_of_time)
            break;
        answers.push_back(now.reader_said);
        flaky = flaky || now.kind != last.kind;
    }
    files.clear();

    const char *program = options.writer ? "writer" : "reader";
    std::string about = (flaky ? std::string("the ") + program + " answers this " +
                                     (options.writer ? "input" : "document") + " differently from run to run"
                               : first.in_words) +
                        "\nreference: " + last.reference_said + "\n" + program + ": " + last.reader_said;
    if (flaky) {
        about += "\nthe reader's answers, run after run:";
        for (const std::string &answer : answers)
            about += "\n  " + answer;
    }
    if (!options.writer && last.kind == static_cast<int>(disagreement::other_line)) {
        about += "\nthe reference names line " + std::to_string(last.reference_line) + ":\n" +
                 lines_around(bytes, last.reference_line);
        about += !last.reader_line ? "the reader names no line\n"
                                   : "the reader names line " + std::to_string(*last.reader_line) + ":\n" +
                                         lines_around(bytes, *last.reader_line);
    }
    about += "\nseed " + std::to_string(options.seed) + ", document " + std::to_string(tried) + ", shrunk from " +
             std::to_string(found.edits.size()) + " to " + std::to_string(shrunk.edits.size()) +
             " edits of the smallest valid document:\n" + shrunk.description();
    const std::string &folder = out.name();
    const std::string file_name = options.writer ? "disagreement.json" : "disagreement.txt";
    std::string problem = replace_file_in(out, file_name, bytes);
    // For a writer, the document its input stands for, where there is one.
    if (problem.empty() && options.writer && shrunk.breach == fuzz_document::NO_BREACH)
        problem = replace_file_in(out, "expected.txt", shrunk.bytes());
    if (problem.empty())
        problem = replace_file_in(out, "disagreement.about", about);
    std::string answers_line;
    for (const std::string &answer : answers)
        answers_line += (answers_line.empty() ? "" : ", ") + answer;
    const std::string where = problem.empty() ? folder + "/" + file_name : "(not written: " + problem + ")";
    if (flaky)
        std::printf("FLAKY %s: the %s answers this %s differently from run to run (%s; reference: %s); "
                    "%zu bytes, %zu edits; document %zu, %.0f s\n",
                    where.c_str(), program, options.writer ? "input" : "document", answers_line.c_str(), last.reference_said.c_str(), bytes.size(),
                    shrunk.edits.size(), tried, searched);
    else
        std::printf("DISAGREE %s: %s (reference: %s; %s: %s); %zu bytes, %zu edits; document %zu, %.0f s\n",
                    where.c_str(), first.in_words.c_str(), last.reference_said.c_str(), program,
                    last.reader_said.c_str(),
                    bytes.size(), shrunk.edits.size(), tried, searched);
    if (!problem.empty()) {
        // What was found is not lost with its files.
        print_in_full(about, bytes);
        print_on_stdout("", PROGRAM, stderr);
        return fail(EXIT_TROUBLE, folder + "/: " + problem);
    }
    return print_on_stdout("", PROGRAM, stderr) == 0 ? EXIT_REFUSED : EXIT_TROUBLE;
}

namespace {

int fuzz_command(int argc, char **argv, const char *usage)
{
    enum { SECONDS = 256, SEED, JSON, LINES, TIMEOUT, OUT, WRITER };
    const option known[] = {
        {"seconds", required_argument, nullptr, SECONDS},
        {"seed", required_argument, nullptr, SEED},
        {"json", no_argument, nullptr, JSON},
        {"lines", no_argument, nullptr, LINES},
        {"timeout", required_argument, nullptr, TIMEOUT},
        {"out", required_argument, nullptr, OUT},
        {"writer", no_argument, nullptr, WRITER},
        {"jobs", required_argument, nullptr, 'j'},
        {nullptr, 0, nullptr, 0},
    };
    fuzz_options chosen;
    chosen.jobs = default_jobs();
    chosen.seed = std::random_device{}() * std::uint64_t{0x100000000} + std::random_device{}();
    optind = 0;
    opterr = 0;
    for (int got; (got = getopt_long(argc, argv, "+:j:", known, nullptr)) != -1;) {
        if (got == 'j') {
            if (int status = read_jobs(optarg, chosen.jobs, usage); status != 0)
                return status;
        } else if (got == JSON) {
            chosen.json = true;
        } else if (got == WRITER) {
            chosen.writer = true;
        } else if (got == LINES) {
            chosen.lines = true;
        } else if (got == SECONDS || got == TIMEOUT) {
            double &seconds = got == SECONDS ? chosen.seconds : chosen.timeout;
            if (int status = read_seconds(got == SECONDS ? "--seconds" : "--timeout", optarg, seconds, usage);
                status != 0)
                return status;
        } else if (got == SEED) {
            if (!parse_whole_number(optarg, chosen.seed))
                return usage_error(stderr, PROGRAM, "--seed takes a whole number from 0 to 2^64 - 1", usage);
        } else if (got == OUT) {
            chosen.out = optarg;
            if (chosen.out.empty())
                return usage_error(stderr, PROGRAM, "--out takes a folder", usage);
        } else {
            return usage_error(stderr, PROGRAM, refused_option(got, argv, known), usage);
        }
    }
    if (std::string unfit = writer_options_unfit(chosen.writer, false, chosen.json, chosen.lines); !unfit.empty())
        return usage_error(stderr, PROGRAM, unfit, usage);
    int status = 0;
    const std::vector<std::string> reader = reader_words(argc, argv, "fuzz", usage, status);
    return status != 0 ? status : fuzz_reader(chosen, reader);
}

}  // namespace

const conformance_command FUZZ_COMMAND = {
    "fuzz",
    "stategraph-conformance fuzz [--seconds N] [--seed S] [--json] [--lines] [--timeout S]\n"
    "                                   [--jobs N] [--out DIR] [--writer] -- READER [ARGS...]\n",
    "fuzz makes documents, valid and invalid, as records and lines, and gives each to READER and to\n"
    "the reference reader until they disagree or the time is up; a disagreement is shrunk to a small\n"
    "document and written to DIR with what each side said. The same seed makes the same documents.\n"
    "With --writer, WRITER gets the JSON of valid documents, and JSON near them that no document can\n"
    "hold; a disagreement (a document the reference refuses or reads otherwise, a refusal of a valid\n"
    "input, a document for an impossible one) is shrunk to a small input, written as disagreement.json\n"
    "with expected.txt, the document it stands for, where there is one.\n",
    "      --seconds N      fuzz: how long to search (60)\n"
    "      --seed S         fuzz: the documents' seed, 0 to 2^64 - 1 (a new one each run)\n"
    "      --out DIR        fuzz: where a disagreement goes (a new folder stategraph-fuzz-* here)\n",
    fuzz_command,
};
