// stategraph-scale as a reader's author meets it: the size promised, the same bytes for the same
// arguments, the command-line conventions, and a failed write said.
#include "document_check.h"
#include "program_runs.h"
#include "size_argument.h"
#include "sized_document.h"

#include <gtest/gtest.h>

#include <string>

namespace {

run_result scale(const std::string &arguments)
{
    return run(shell_quoted(STATEGRAPH_SCALE) + " " + arguments);
}

TEST(SizeArgument, ReadsSizesAsPeopleWriteThem)
{
    struct {
        const char *text;
        bool read;
        std::uint64_t size;
    } const cases[] = {
        {"589375", true, 589375},
        {"200M", true, 200ull << 20},
        {"4G", true, 4ull << 30},
        {"1.5G", true, 3ull << 29},
        {"1.5g", true, 3ull << 29},
        {"64KiB", true, 64ull << 10},
        {"64kb", true, 64ull << 10},
        {"0.1K", true, 102},
        {"2.125M", true, 2228224},
        {"1.0001G", false, 0},
        {"1T", true, 1ull << 40},
        {"1024T", true, 1ull << 50},
        {"1025T", false, 0},
        {"1P", true, 1ull << 50},
        {"1PiB", true, 1ull << 50},
        {"0.5p", true, 1ull << 49},
        {"1.001P", false, 0},
        {"2P", false, 0},
        {"99999999999999999999999", false, 0},
        {"", false, 0},
        {"M", false, 0},
        {"-5", false, 0},
        {"1.", false, 0},
        {".5M", false, 0},
        {"5X", false, 0},
        {"5MM", false, 0},
        {"5 M", false, 0},
        {"5iB", false, 0},
    };
    for (const auto &c : cases) {
        std::uint64_t size = 0;
        EXPECT_EQ(parse_size(c.text, size), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(size, c.size) << c.text;
        }
    }
}

// Checks a document with the reference reader; returns its first problem, or "".
std::string problem_of(const std::string &document, document_figures &figures)
{
    struct first : document_reader::listener {
        std::string said;
        void problem(std::uint64_t line, const char *, const std::string &what) override
        {
            if (said.empty())
                said = std::to_string(line) + ": " + what;
        }
    } problems;
    document_reader reader(problems);
    reader.read(document.data(), document.size());
    reader.finish();
    figures = reader.figures();
    return problems.said;
}

TEST(StategraphScale, WritesAValidDocumentOfAtLeastTheSizeAndLessThanOneTextLineMore)
{
    for (const std::string options : {"", "--crlf ", "--seed 18446744073709551615 "}) {
        // The smallest it can make depends on the line ends and the seed, and it says which it is.
        const run_result smallest_said = scale(options + "1");
        ASSERT_EQ(smallest_said.status, 2);
        const std::size_t at = smallest_said.err.find("the smallest document it can make, ");
        ASSERT_NE(at, std::string::npos) << smallest_said.err;
        const std::uint64_t smallest = std::stoull(smallest_said.err.substr(at + 35));
        EXPECT_EQ(scale(options + std::to_string(smallest - 1)).status, 2);
        for (const std::string &size :
             {std::to_string(smallest), std::to_string(smallest + 1), std::string("70000"),
              std::string("100K"), std::string("589375"), std::string("1M"), std::string("1048577"),
              std::string("16M"), std::string("33M")}) {
            SCOPED_TRACE(options + size);
            const run_result result = scale(options + size);
            ASSERT_EQ(result.status, 0) << result.err;
            std::uint64_t wanted = 0;
            ASSERT_TRUE(parse_size(size, wanted));
            EXPECT_GE(result.out.size(), wanted);
            EXPECT_LT(result.out.size(), wanted + 1026);
            document_figures figures;
            EXPECT_EQ(problem_of(result.out, figures), "");
            EXPECT_EQ(figures.states, 2048u);
            EXPECT_EQ(figures.crlf, options == "--crlf ");
        }
    }
    // Records grow with the size: a large document holds records of thousands of lines.
    const std::string large = scale("64M").out;
    std::size_t longest = 0, lines = 0;
    for (std::size_t i = 0; i < large.size(); i = large.find('\n', i) + 1) {
        if (large[i] == ':') {
            longest = std::max(longest, lines);
            lines = 0;
        }
        ++lines;
    }
    EXPECT_GT(longest, 2000u);
}

TEST(StategraphScale, TheSameArgumentsGiveTheSameBytes)
{
    EXPECT_TRUE(scale("2M").out == scale("2M").out);
    EXPECT_NE(sha256_of(scale("2M").out), sha256_of(scale("--seed 2 2M").out));
    if (const std::string why = not_the_default_table(run(shell_quoted(CHAIN_INSPECT)).out); !why.empty())
        GTEST_SKIP() << why;
    for (const pinned_scale_document &pinned : PINNED_SCALE_DOCUMENTS)
        EXPECT_EQ(sha256_of(scale(pinned.arguments).out), pinned.sha256) << pinned.arguments;
}

// The bytes a document's settings give.
std::string written(const sized_document_settings &settings)
{
    std::string bytes;
    sized_document(settings).write([&](std::string_view block) {
        bytes.append(block);
        return true;
    });
    return bytes;
}

TEST(StategraphScale, JumpingTheRandomSourcePastARecordsLinksGivesTheSameBytes)
{
    // Every record that may jump does (records of hundreds to tens of thousands of links) against
    // none, with and without CR LF: the texts drawn from the source jumped past the links' draws are
    // those drawn after them one by one.
    for (const auto &[size, crlf] : {std::pair{std::uint64_t{10} << 20, false},
                                     {std::uint64_t{64} << 20, true},
                                     {std::uint64_t{128} << 20, false}}) {
        sized_document_settings jumping{size, 3, crlf, 1}, walking{size, 3, crlf, UINT64_MAX};
        EXPECT_TRUE(written(jumping) == written(walking)) << size;
    }
}

TEST(StategraphScale, FollowsTheCommandLineConventionsAndSaysWhatItCannotDo)
{
    struct {
        std::string arguments;
        int status;
        const char *start;  // of standard output when the status is 0, of standard error otherwise
    } const cases[] = {
        {"--help", 0, "usage: stategraph-scale [--seed N] [--crlf] [--] SIZE\n"},
        {"-h", 0, "usage: stategraph-scale"},
        {"--version", 0, "stategraph-scale 1."},
        {"", 2, "stategraph-scale: a SIZE is needed\nusage: "},
        {"1M 2M", 2, "stategraph-scale: one SIZE, not more\n"},
        {"lots", 2, "stategraph-scale: 'lots' is not a size of at most 1 PiB, such as 200M"},
        {"2P", 2, "stategraph-scale: '2P' is not a size"},
        {"-- -5", 2, "stategraph-scale: '-5' is not a size"},
        {"1000", 2, "stategraph-scale: '1000' is below the smallest document it can make, "},
        {"--seed -1 1M", 2, "stategraph-scale: --seed takes a whole number from 0 to 2^64 - 1\n"},
        {"--seed 18446744073709551616 1M", 2, "stategraph-scale: --seed takes a whole number"},
        {"--frobnicate 1M", 2, "stategraph-scale: unknown option '--frobnicate'\n"},
        {"--seed", 2, "stategraph-scale: the option '--seed' takes a value\n"},
    };
    for (const auto &c : cases) {
        const run_result result = scale(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments;
        EXPECT_TRUE((c.status == 0 ? result.out : result.err).starts_with(c.start))
            << c.arguments << "\n"
            << result.out << result.err;
        if (c.status != 0) {
            EXPECT_EQ(result.out, "") << c.arguments;
        }
    }
}

TEST(StategraphScale, HoldsAFewMegabytesAndWritesFromTheStartWhateverTheSize)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit this test sets";
#endif
    // Under 128 MiB of address space, the start of documents whose records are tens of gigabytes to
    // terabytes each (the first megabyte of 1P comes at once: its first record's links are not
    // drawn before its first text).
    for (const char *size : {"1P", "100T", "--crlf 10T"}) {
        const run_result start = run("bash -c " + shell_quoted("ulimit -v 131072; " + shell_quoted(STATEGRAPH_SCALE) +
                                                               " " + size + " | head -c 32M | wc -c"));
        EXPECT_EQ(start.out, "33554432\n") << size << "\n" << start.err;
    }
}

TEST(StategraphScale, AFailedWriteIsSaidAndAClosedPipeEndsItAsAnyFilter)
{
    const run_result full = scale("10M > /dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "stategraph-scale: cannot write to standard output: No space left on device\n");
    const run_result closed = run("{ " + shell_quoted(STATEGRAPH_SCALE) +
                                  " 100M; echo \"status $?\" >&2; } | head -c 100 >/dev/null");
    EXPECT_EQ(closed.err, "status 141\n");
}

}  // namespace
