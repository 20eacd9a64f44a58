/*
 * Times a reader or writer beside a reference and a floor on generated documents of growing size.
 * bench_command turns the arguments into bench_options and passes them to bench_reader, which
 * tests its preconditions and marks the result files as unfinished before it measures. For each
 * size it places the input files, runs the three programs in rotating order and prints a table;
 * the verdicts are drawn from all sizes together at the end. Once the files are marked, a bench
 * that has to stop does so through stop_bench, which records the reason in them. The sizes must be
 * ascending and not empty, because the last is taken as the largest.
 */
#include "commands/bench.h"

#include "command_line.h"
#include "commands/command.h"
#include "commands/shared.h"
#include "commands/writer_runs.h"
#include "document_check.h"
#include "document_json.h"
#include "judge/reader_verdict.h"
#include "os/case_files.h"
#include "os/platform.h"
#include "os/program_start.h"
#include "os/reader_process.h"
#include "os/suite_files.h"
#include "report/bench_report.h"
#include "size_argument.h"
#include "sized_document.h"

#include <getopt.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>

// Drains standard input through one fixed block, so its memory does not grow with the input. If
// copied names a file, that file then goes to standard output through the same block; a null
// pointer means there is nothing to copy.
int read_standard_input_to_its_end(const char *copied)
{
    make_standard_streams_binary();
    char block[1 << 16];
    while (std::fread(block, 1, sizeof block, stdin) > 0) {
    }
    if (std::ferror(stdin))
        return EXIT_TROUBLE;
    if (copied == nullptr)
        return EXIT_SUCCESS;
    std::FILE *in = std::fopen(copied, "rb");
    if (in == nullptr)
        return EXIT_TROUBLE;
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;)
        if (std::fwrite(block, 1, got, stdout) != got)
            break;
    // A short write only leaves the loop; the error it set on stdout is picked up here. The flush
    // comes before the last test so that bytes still in the buffer count too.
    const bool failed = std::ferror(in) || std::fflush(stdout) != 0 || std::ferror(stdout);
    std::fclose(in);
    return failed ? EXIT_TROUBLE : EXIT_SUCCESS;
}

namespace {

// stategraph-check, installed beside `self`, this program's own file.
std::string reference_beside(const std::string &self)
{
    // name_at is where the file name starts, so /opt/bin/stategraph-conformance gives
    // /opt/bin/stategraph-check. The .exe ending is carried over when this program has one.
    std::size_t name_at = 0;
    folder_of_file(self, name_at);
    const bool exe = self.ends_with(".exe") || self.ends_with(".EXE");
    return self.substr(0, name_at) + "stategraph-check" + (exe ? ".exe" : "");
}

// Writes the canonical JSON of `document` to `sink` as the document is made, a piece at a time, so
// that a document of gigabytes is never held whole.
bool write_canonical_json(sized_document &document, const case_files::byte_sink &sink)
{
    // The reader and writer need somewhere to report problems. Here only the JSON text is wanted,
    // so reports are dropped.
    struct ignoring : document_reader::listener {
        void problem(std::uint64_t, const char *, const std::string &) override {}
    } problems;
    std::string json;
    json_writer writer(json, problems);
    document_reader reader(writer, false);
    // Each piece of the document passes through reader and writer into json, which is handed on
    // and emptied once it holds 1 MiB. Returning false, after a failed sink or an interruption,
    // tells the generator to stop.
    const bool made = document.write([&](std::string_view piece) {
        reader.read(piece.data(), piece.size());
        if (json.size() >= (std::size_t{1} << 20)) {
            if (!sink(json))
                return false;
            json.clear();
        }
        return !runner_interrupted();
    });
    // The reader is finished before the writer is closed, and only then is the remainder sent,
    // since both calls may still add to json. After an early stop the remainder is not sent.
    reader.finish();
    writer.close();
    return made && sink(json);
}

// Runs the writer once on the smallest size's JSON, its document kept and judged: a benchmark of a
// writer that is wrong means nothing. Returns why it is wrong, or "".
std::string wrong_writer(const std::vector<std::string> &writer, const case_files &files, double timeout)
{
    // Slot 0 must already hold the JSON and slot 1 the document it was made from: the first is the
    // writer's input, the second the source of the expectation.
    reader_command command;
    command.words = writer;
    command.input = files.file(0);
    command.timeout = timeout;
    std::string document;
    if (std::string problem = read_whole_file(files.file(1).c_str(), document); !problem.empty())
        return problem;
    const writer_expectation expected = expectation_of_document(document, false);
    command.keep_output = true;
    // The output is held in memory for the comparison, so its limit is derived from the expected
    // document; a writer that runs on without end cannot fill the memory.
    command.output_limit = writer_output_limit(expected);
    reader_outcome outcome;
    // A run that could not be carried out is returned as a reason too, so the caller treats it
    // like a wrong document.
    if (const reader_problem problem = run_reader(command, outcome); !problem.empty())
        return problem.what;
    const writer_verdict verdict = writer_verdict_of(expected, outcome);
    return verdict.kind == writer_disagreement::none ? "" : verdict.why;
}

}  // namespace

int bench_reader(const bench_options &options, const std::vector<std::string> &reader)
{
    // Tested before anything is run, so that a long bench does not end with figures it cannot
    // store.
    for (const std::string &file : {options.json, options.plot})
        if (!file.empty())
            if (std::string unfit = unfit_for_a_file(file); !unfit.empty())
                return fail(EXIT_TROUBLE, unfit);
    const std::string self = this_program_path();
    if (self.empty())
        return fail(EXIT_TROUBLE, "cannot find this program's own file, beside which stategraph-check is");
    const std::string reference = reference_beside(self);
    if (std::FILE *found = std::fopen(reference.c_str(), "rb"))
        std::fclose(found);
    else
        return fail(EXIT_TROUBLE, "cannot find the reference, " + reference + ", beside this program");
    // A writer's: the reference reads the document back to its JSON (the other way, for scale), and
    // the floor reads the JSON and copies the document.
    case_files files;
    // READER, REFERENCE and FLOOR index this array, so the initialisers must keep that order. In
    // writer mode the floor's entry is replaced at each size, once there is a document to copy.
    std::vector<std::string> programs[BENCH_PROGRAMS] = {reader, {reference}, floor_command(self)};
    if (options.writer)
        programs[REFERENCE].emplace_back("--json");

    // Built once and used for both the unfinished marks and the final report, so the date in them
    // is the start of the bench.
    const nlohmann::json run = {
        {"format", "stategraph-conformance bench 1"},
        {"suite_version", STATEGRAPH_VERSION},
        {"reader", reader},
        {"writer", options.writer},
        {"reference", programs[REFERENCE]},
        {"platform", platform_name()},
        {"date", utc_date_now()},
        {"seed", options.seed},
        {"runs", options.runs},
    };
    // From the start the files say that they are this bench's, and that it has not ended; a bench
    // that stops says why in them. An earlier bench's figures must not pass for this one's.
    const auto mark_files = [&](const std::string &why) {
        std::string problem;
        if (!options.json.empty())
            problem = replace_file(options.json, bench_stopped_json(run, why));
        if (problem.empty() && !options.plot.empty())
            problem = replace_file(options.plot, bench_stopped_svg(why));
        return problem;
    };
    // Interruptions are caught before the files are first marked, so that one arriving from then
    // on can still be recorded in them.
    catch_interruptions();
    // The text allows for a kill because a killed process gets no chance to write another.
    if (std::string problem = mark_files("the bench has not ended: it is running, or it was killed");
        !problem.empty())
        return fail(EXIT_TROUBLE, problem);
    const auto stop_bench = [&](int status, const std::string &why) {
        // An interruption takes precedence over why: the failure that led here may be no more than
        // its consequence, such as a document whose writing was cut short.
        const std::string said = runner_interrupted() ? "interrupted" : why;
        if (std::string problem = mark_files("the bench stopped before its end: " + said); !problem.empty())
            fail(EXIT_TROUBLE, problem);
        if (runner_interrupted())
            end_interrupted(files);
        files.clear();
        return fail(status, why);
    };
    // A writer's JSON goes in slot 0, the document (its floor's and the reference's) in slot 1.
    const std::size_t document_slot = options.writer ? 1 : 0;
    // One slot for a reader, two for a writer.
    if (std::string problem = files.make_folder(document_slot + 1); !problem.empty())
        return stop_bench(EXIT_TROUBLE, problem);
    // The largest document must fit beside what is on the disk, before any reader runs: one that
    // does not would fill the disk, then stop.
    const std::uint64_t largest = options.sizes.back(), free = files.free_bytes();
    // (A writer's JSON is a little larger than its document: room for both, and then some.)
    const std::uint64_t needed = options.writer ? 3 * largest : largest;
    // The inner min keeps the subtraction from wrapping: with 50 MiB free it leaves 0, so any
    // document is refused, and with 1 GiB free it leaves 960 MiB. UINT64_MAX skips the test. Since
    // bench_command admits sizes up to 1 PiB, three times the largest cannot overflow.
    if (free != UINT64_MAX && needed > free - std::min(free, std::uint64_t{64} << 20))
        return stop_bench(EXIT_TROUBLE, "the document of " + size_in_words(largest) +
                                            " does not fit in the temporary folder's file system (" +
                                            size_in_words(free) + " free, with 64 MiB to spare)");

    std::vector<bench_size> sizes;
    for (const std::uint64_t bytes : options.sizes) {
        // The document that stategraph-scale SIZE writes, made once, so that making it costs no
        // program anything.
        sized_document document({bytes, options.seed, false});
        // Chooses the exit status if placing the file fails: refused when the reader is to blame,
        // trouble otherwise.
        bool readers_doing = false;
        if (std::string problem = files.place_from(
                document_slot, "bench-" + std::to_string(bytes),
                [&](const case_files::byte_sink &sink) {
                    // A document of gigabytes takes its time: an interruption stops its writing.
                    return document.write(
                        [&](std::string_view piece) { return !runner_interrupted() && sink(piece); });
                },
                readers_doing);
            !problem.empty())
            return stop_bench(readers_doing ? EXIT_REFUSED : EXIT_TROUBLE, problem);
        if (options.writer) {
            if (std::string problem = files.place_from(
                    0, "bench-" + std::to_string(bytes) + "-json",
                    [&](const case_files::byte_sink &sink) {
                        // The same size and seed as for slot 1, because the JSON has to describe
                        // that very document.
                        sized_document again({bytes, options.seed, false});
                        return write_canonical_json(again, sink);
                    },
                    readers_doing);
                !problem.empty())
                return stop_bench(readers_doing ? EXIT_REFUSED : EXIT_TROUBLE, problem);
            // Set after slot 1 has been filled, so that the floor copies the document of the
            // current size.
            programs[FLOOR] = floor_command(self, files.file(1));
            // sizes is empty only until the first size has been measured, which limits this check
            // to the smallest document.
            if (sizes.empty())
                if (std::string wrong = wrong_writer(reader, files, options.timeout); !wrong.empty())
                    return stop_bench(runner_interrupted() ? EXIT_TROUBLE : EXIT_REFUSED,
                                      "the writer is wrong on the document of " + size_in_words(bytes) +
                                          ": " + wrong +
                                          "; a benchmark of a writer that is wrong means nothing");
        }
        bench_size measured;
        measured.bytes = bytes;
        // Each round runs the three once, each round starting with the next, so that none is always
        // the one that finds the file in the cache first or the machine warmest.
        for (std::size_t round = 0; round < options.runs; ++round) {
            for (int turn = 0; turn < BENCH_PROGRAMS; ++turn) {
                // With three programs, round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs
                // 2, 0, 1.
                const int program =
                    static_cast<int>((round + static_cast<std::size_t>(turn)) % BENCH_PROGRAMS);
                reader_command command;
                command.words = programs[program];
                // In writer mode the reference reads the document in slot 1, while the writer and
                // the floor read the JSON in slot 0. For a reader both expressions give slot 0.
                command.input = files.file(program == REFERENCE ? document_slot : 0);
                command.timeout = options.timeout;
                reader_outcome outcome;
                const auto started = std::chrono::steady_clock::now();
                const reader_problem problem = run_reader(command, outcome);
                // A negative outcome.seconds means that the run brought no time of its own. The
                // clock around run_reader then stands in, and includes the cost of starting and
                // collecting the program.
                const double seconds =
                    outcome.seconds >= 0
                        ? outcome.seconds
                        : std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                // Tested before outcome.how, which has a meaning only if the run itself took
                // place.
                if (!problem.empty())
                    return stop_bench(problem.runner_trouble ? EXIT_TROUBLE : EXIT_REFUSED, problem.what);
                if (outcome.how != reader_outcome::ending::accepted) {
                    const std::string said = outcome.how == reader_outcome::ending::crashed
                                                 ? "crashes: " + outcome.crash
                                                 : "refuses it (exit " + std::to_string(outcome.code) + ")";
                    const std::string error = first_line(outcome.error_output);
                    const std::string name =
                        program == READER && options.writer ? "writer" : BENCH_PROGRAM_NAMES[program];
                    // A failure of the program under test is an answer about it, status 1. A
                    // failure of the reference or the floor leaves the question open, status 2.
                    return stop_bench(program == READER ? EXIT_REFUSED : EXIT_TROUBLE,
                                      "the " + name + " " + said + " on the valid document of " +
                                          size_in_words(bytes) + (options.writer ? "'s JSON" : "") +
                                          (error.empty() ? "" : ": " + error) + "; a benchmark of a " + name +
                                          " that is wrong means nothing");
                }
                measured.runs[program].push_back({seconds, outcome.peak_memory_bytes});
            }
        }
        // Printed and flushed as soon as a size is done, so the figures so far are visible during
        // the longer runs and survive a later stop. The table is made before measured is moved
        // from.
        std::fputs((bench_table(measured, options.runs, options.writer ? "writer" : "reader") + "\n").c_str(),
                   stdout);
        std::fflush(stdout);
        sizes.push_back(std::move(measured));
    }
    files.clear();

    // Needs every size at once, because growth shows only between sizes.
    const bench_verdicts verdicts = verdicts_of(sizes);
    std::fputs(verdict_lines(verdicts).c_str(), stdout);
    int status = EXIT_SUCCESS;
    if (!options.json.empty()) {
        // The reader's words come from the command line and need not be valid UTF-8. The replace
        // handler substitutes such bytes, where the default would throw and lose the report.
        const std::string text =
            bench_json(run, sizes, verdicts).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) +
            "\n";
        // A failure here sets the status without returning, so the plot is still attempted.
        if (std::string problem = replace_file(options.json, text); !problem.empty())
            status = fail(EXIT_TROUBLE, problem);
    }
    if (!options.plot.empty())
        if (std::string problem =
                replace_file(options.plot, bench_svg(bench_title(reader, STATEGRAPH_VERSION, platform_name(),
                                                                 run["date"].get<std::string>()),
                                                     sizes, verdicts));
            !problem.empty())
            status = fail(EXIT_TROUBLE, problem);
    // Empty text adds nothing to the output; the call flushes stdout and reports an error left by
    // the tables or verdicts printed above.
    if (print_on_stdout("", PROGRAM, stderr) != 0)
        status = EXIT_TROUBLE;
    return status;
}

namespace {

int bench_command(int argc, char **argv, const char *usage)
{
    // Starting at 256 keeps these values clear of every character, including the '?' and ':' that
    // getopt_long returns for a refused option.
    enum { SIZES = 256, RUNS, SEED, TIMEOUT, JSON, PLOT, WRITER };
    const option known[] = {
        {"sizes", required_argument, nullptr, SIZES}, {"runs", required_argument, nullptr, RUNS},
        {"seed", required_argument, nullptr, SEED},   {"timeout", required_argument, nullptr, TIMEOUT},
        {"json", required_argument, nullptr, JSON},   {"plot", required_argument, nullptr, PLOT},
        {"writer", no_argument, nullptr, WRITER},     {nullptr, 0, nullptr, 0},
    };
    bench_options chosen;
    // Kept as text until all options are read, since the smallest possible document is asked for
    // with the seed, and --seed may follow --sizes.
    std::string sizes = "1M,16M,256M";
    // Zero makes getopt_long start afresh, whatever was scanned before. opterr silences its own
    // messages, as usage_error reports the problem instead.
    optind = 0;
    opterr = 0;
    // The plus stops the scan at the first word that is not an option, which leaves the reader's
    // own options alone. The colon makes a missing value come back as ':' and not as '?', which
    // refused_option tells apart.
    for (int got; (got = getopt_long(argc, argv, "+:", known, nullptr)) != -1;) {
        if (got == SIZES) {
            sizes = optarg;
        } else if (got == WRITER) {
            chosen.writer = true;
        } else if (got == RUNS) {
            std::uint64_t runs = 0;
            if (!parse_whole_number(optarg, runs) || runs < 1 || runs > 1000)
                return usage_error(stderr, PROGRAM, "--runs takes a whole number from 1 to 1000", usage);
            chosen.runs = static_cast<std::size_t>(runs);
        } else if (got == SEED) {
            if (!parse_whole_number(optarg, chosen.seed))
                return usage_error(stderr, PROGRAM, "--seed takes a whole number from 0 to 2^64 - 1", usage);
        } else if (got == TIMEOUT) {
            if (int status = read_seconds("--timeout", optarg, chosen.timeout, usage); status != 0)
                return status;
        } else if (got == JSON || got == PLOT) {
            (got == JSON ? chosen.json : chosen.plot) = optarg;
            // An empty name has to be refused here, because bench_reader takes an empty string to
            // mean that no file was asked for.
            if (*optarg == '\0')
                return usage_error(stderr, PROGRAM,
                                   std::string(got == JSON ? "--json" : "--plot") + " takes a file name",
                                   usage);
        } else {
            return usage_error(stderr, PROGRAM, refused_option(got, argv, known), usage);
        }
    }
    // For "1M,16M" the pieces are 0 to 2 and 3 to 6; start then becomes 7, past the length of 6,
    // and the loop ends. The <= lets the empty piece after a trailing comma reach parse_size as
    // well.
    for (std::size_t start = 0; start <= sizes.size();) {
        const std::size_t end = std::min(sizes.find(',', start), sizes.size());
        const std::string size = sizes.substr(start, end - start);
        std::uint64_t bytes = 0;
        if (!parse_size(size, bytes))
            return usage_error(stderr, PROGRAM,
                               "--sizes: '" + size +
                                   "' is not a size of at most 1 PiB, such as 200M, 4G, 1.5G or 600000",
                               usage);
        if (const std::uint64_t smallest = sized_document({bytes, chosen.seed, false}).smallest();
            bytes < smallest)
            return usage_error(stderr, PROGRAM,
                               "--sizes: '" + size + "' is below the smallest document, " +
                                   std::to_string(smallest) + " bytes",
                               usage);
        // bench_reader takes the last size as the largest for its disk check, and the first as the
        // smallest for checking a writer. Strict order also rules out duplicates.
        if (!chosen.sizes.empty() && bytes <= chosen.sizes.back())
            return usage_error(stderr, PROGRAM,
                               "--sizes: '" + size +
                                   "' is not larger than the size before it: give the sizes "
                                   "once each, from the smallest up",
                               usage);
        chosen.sizes.push_back(bytes);
        start = end + 1;
    }
    if (chosen.sizes.size() < 2)
        return usage_error(stderr, PROGRAM, "--sizes needs two sizes or more, to tell how the reader grows",
                           usage);
    // reader_words reports a bad reader command through status, and the bench starts only if that
    // stays 0.
    int status = 0;
    const std::vector<std::string> reader = reader_words(argc, argv, "bench", usage, status);
    return status != 0 ? status : bench_reader(chosen, reader);
}

}  // namespace

// The "(those)" in the help for --sizes stands for the default list in bench_command, so the two
// must be changed together.
const conformance_command BENCH_COMMAND = {
    "bench",
    "stategraph-conformance bench [--sizes LIST] [--runs N] [--seed S] [--timeout S]\n"
    "                                    [--json FILE] [--plot FILE.svg] [--writer] -- READER [ARGS...]\n",
    "bench times READER on the valid documents that stategraph-scale makes at each size, beside the\n"
    "reference and a floor that only reads its input, in rotating order, each run's time and peak\n"
    "memory kept; it prints a table a size and says whether the reader's memory is bounded and its\n"
    "time linear. A reader that refuses a document stops it. With --writer, WRITER gets each\n"
    "document's canonical JSON (its document is checked once, at the smallest size), beside the\n"
    "reference reading the document back to JSON and a floor that reads the JSON and copies the\n"
    "document; MB/s are the document's bytes written.\n",
    "      --sizes LIST     bench: the documents' sizes, such as 1M,16M,256M (those)\n"
    "      --runs N         bench: runs of each program at each size (5)\n"
    "      --plot FILE      bench: also draw the figures as SVG; --json FILE also writes them\n",
    bench_command,
};
