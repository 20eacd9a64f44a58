#include "commands/fuzz.h"

#include "command_line.h"
#include "commands/command.h"
#include "commands/shared.h"
#include "document_check.h"
#include "judge/reader_verdict.h"
#include "os/case_files.h"
#include "os/reader_process.h"
#include "os/suite_files.h"
#include "suite/conformance_cases.h"
#include "suite/fuzz_document.h"

#include <getopt.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

using clock_type = std::chrono::steady_clock;

// What the reference reader says of a document.
struct reference_verdict {
    bool valid = false;
    std::string first_problem;  // "line N: what", for an invalid one
};

reference_verdict reference_of(const std::string &bytes)
{
    struct first : document_reader::listener {
        std::string said;
        void problem(std::uint64_t line, const std::string &what) override
        {
            if (said.empty())
                said = line == 0 ? what : "line " + std::to_string(line) + ": " + what;
        }
    } problems;
    document_reader reader(problems);
    reader.read(bytes.data(), bytes.size());
    reader.finish();
    return {reader.problems() == 0, problems.said};
}

struct judgement {
    disagreement kind = disagreement::none;
    std::string reference_said;
    std::string reader_said;
};

class judge {
  public:
    judge(const fuzz_options &o, const std::vector<std::string> &r, case_files &f)
        : options(o), reader(r), files(f)
    {
    }

    // Gives the document to both readers; "" and the judgement, or why the reader could not run.
    std::string of(const std::string &bytes, judgement &result)
    {
        result = {};
        const reference_verdict reference = reference_of(bytes);
        result.reference_said = reference.valid ? "accepts" : "refuses (" + reference.first_problem + ")";
        const std::string canonical = reference.valid && options.json ? canonical_json(bytes) : "";
        if (std::string problem = files.place("fuzzed", bytes); !problem.empty())
            return problem;
        reader_command command;
        command.words = reader;
        command.input = files.file();
        command.timeout = options.timeout;
        command.keep_output = !canonical.empty();
        command.output_limit = 8 * canonical.size() + (std::size_t{1} << 20);
        reader_outcome outcome;
        if (std::string problem = run_reader(command, outcome); !problem.empty())
            return problem;
        const reader_verdict verdict = verdict_of(reference.valid, outcome, canonical);
        result.kind = verdict.kind;
        result.reader_said = verdict.reader_said;
        return "";
    }

  private:
    const fuzz_options &options;
    const std::vector<std::string> &reader;
    case_files &files;
};

// The folder for what was found: the one named, made where it is missing, or a new one here.
std::string open_out_folder(const std::string &named, output_folder &folder)
{
    return named.empty() ? open_new_folder_here("stategraph-fuzz-", folder) : open_user_folder(named, folder);
}

}  // namespace

int fuzz_reader(const fuzz_options &options, const std::vector<std::string> &reader)
{
    // A folder named for the findings is made (or found) first, so that a name that cannot serve
    // is said before the search rather than after it.
    output_folder out;
    if (!options.out.empty())
        if (std::string problem = open_out_folder(options.out, out); !problem.empty())
            return fail(EXIT_TROUBLE, problem);
    std::printf("seed %llu\n", static_cast<unsigned long long>(options.seed));
    std::fflush(stdout);
    catch_interruptions();
    case_files files;
    if (std::string problem = files.make_folder(); !problem.empty())
        return fail(EXIT_TROUBLE, problem);
    const auto interrupted = [&files] {
        if (runner_interrupted())
            end_interrupted(files);
    };

    if (int stopped = check_the_smallest(reader, false, options.timeout, files); stopped != 0)
        return stopped;

    judge judged(options, reader, files);
    fuzz_generator generator(options.seed);
    const auto started = clock_type::now();
    const auto deadline = started + std::chrono::duration<double>(options.seconds);
    std::size_t tried = 0;
    fuzz_document found;
    judgement first;
    while (clock_type::now() < deadline) {
        fuzz_document document = generator.next();
        ++tried;
        const std::string problem = judged.of(document.bytes(), first);
        interrupted();
        if (!problem.empty())
            return fail(EXIT_REFUSED, problem);
        if (first.kind != disagreement::none) {
            found = std::move(document);
            break;
        }
    }
    const double searched = std::chrono::duration<double>(clock_type::now() - started).count();
    if (first.kind == disagreement::none) {
        files.clear();
        out.close();
        std::printf("no disagreement in %zu documents, %.0f s\n", tried, searched);
        return print_on_stdout("", PROGRAM, stderr);
    }

    // The same kind of disagreement on a smaller document, for at most half the time given again.
    const auto shrink_deadline = clock_type::now() + std::chrono::duration<double>(options.seconds / 2);
    std::string run_problem;
    judgement last = first;
    const fuzz_document shrunk = shrink(
        found,
        [&](const fuzz_document &smaller) {
            if (!run_problem.empty() || clock_type::now() >= shrink_deadline)
                return false;
            judgement now;
            run_problem = judged.of(smaller.bytes(), now);
            interrupted();
            if (now.kind != first.kind)
                return false;
            last = now;
            return true;
        },
        400);
    files.clear();
    if (!run_problem.empty())
        return fail(EXIT_REFUSED, run_problem);

    if (out.name().empty())
        if (std::string problem = open_out_folder(options.out, out); !problem.empty())
            return fail(EXIT_TROUBLE, problem);
    const std::string &folder = out.name();
    const std::string bytes = shrunk.bytes();
    const std::string about = std::string(in_words(first.kind)) + "\nreference: " + last.reference_said +
                              "\nreader: " + last.reader_said + "\nseed " + std::to_string(options.seed) +
                              ", document " + std::to_string(tried) + ", shrunk from " +
                              std::to_string(found.edits.size()) + " to " +
                              std::to_string(shrunk.edits.size()) +
                              " edits of the smallest valid document:\n" + shrunk.description();
    std::string problem = replace_file_in(out, "disagreement.txt", bytes);
    if (problem.empty())
        problem = replace_file_in(out, "disagreement.about", about);
    if (!problem.empty())
        return fail(EXIT_TROUBLE, folder + "/: " + problem);
    std::printf(
        "DISAGREE %s/disagreement.txt: %s (reference: %s; reader: %s); %zu bytes, %zu edits; document %zu, "
        "%.0f s\n",
        folder.c_str(), in_words(first.kind), last.reference_said.c_str(), last.reader_said.c_str(),
        bytes.size(), shrunk.edits.size(), tried, searched);
    return print_on_stdout("", PROGRAM, stderr) == 0 ? EXIT_REFUSED : EXIT_TROUBLE;
}

namespace {

int fuzz_command(int argc, char **argv, const char *usage)
{
    enum { SECONDS = 256, SEED, JSON, TIMEOUT, OUT };
    const option known[] = {
        {"seconds", required_argument, nullptr, SECONDS},
        {"seed", required_argument, nullptr, SEED},
        {"json", no_argument, nullptr, JSON},
        {"timeout", required_argument, nullptr, TIMEOUT},
        {"out", required_argument, nullptr, OUT},
        {nullptr, 0, nullptr, 0},
    };
    fuzz_options chosen;
    chosen.seed = std::random_device{}() * std::uint64_t{0x100000000} + std::random_device{}();
    optind = 0;
    opterr = 0;
    for (int got; (got = getopt_long(argc, argv, "+:", known, nullptr)) != -1;) {
        if (got == JSON) {
            chosen.json = true;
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
    int status = 0;
    const std::vector<std::string> reader = reader_words(argc, argv, "fuzz", usage, status);
    return status != 0 ? status : fuzz_reader(chosen, reader);
}

}  // namespace

const conformance_command FUZZ_COMMAND = {
    "fuzz",
    "stategraph-conformance fuzz [--seconds N] [--seed S] [--json] [--timeout S] [--out DIR]\n"
    "                                   -- READER [ARGS...]\n",
    "fuzz makes documents, valid and invalid, as records and lines, and gives each to READER and to\n"
    "the reference reader until they disagree or the time is up; a disagreement is shrunk to a small\n"
    "document and written to DIR with what each side said. The same seed makes the same documents.\n",
    "      --seconds N      fuzz: how long to search (60)\n"
    "      --seed S         fuzz: the documents' seed, 0 to 2^64 - 1 (a new one each run)\n"
    "      --out DIR        fuzz: where a disagreement goes (a new folder stategraph-fuzz-* here)\n",
    fuzz_command,
};
