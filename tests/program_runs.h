// Helpers for the tests that run the real programs: running a command, and the document check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

inline constexpr int DOCUMENT_STATES = 2048;

struct run_result {
    std::string out;
    std::string err;
    int status = -1;
};

// A folder of this test run's own, removed when the run ends.
std::filesystem::path scratch_dir();

std::string read_file(const std::filesystem::path &path);

// A string as one literal word of a shell command line, whatever it holds.
std::string shell_quoted(const std::string &word);

// Runs a shell command line; its standard error is captured too.
run_result run(const std::string &command);

// The Python interpreter that "python3" names, as a shell word: the program itself, asked once, so
// that a version manager's shim (pyenv's takes 0.4 s a start) is not run for every reader's start;
// "python3" when it cannot say.
const std::string &python3();

// Whether a process whose command line holds `marker` is still running; and the same after giving
// a guardian that is ending it a moment.
bool still_running(const std::string &marker);
bool still_running_after_a_moment(const std::string &marker);

// A shell command that waits (up to 30 s) until a process whose command line starts with `command`
// runs: a signal sent after it finds the program under test past its start, however slow the
// machine, where a fixed sleep would race it.
std::string wait_until_running(const std::string &command);

// The text's lines, each without its LF.
std::vector<std::string> lines_of(const std::string &text);

// A conformance run's plain output without its last line of times and memory ("slowest: ..."),
// which differs from run to run.
std::string without_run_figures(const std::string &out);

// Checks the document with the reference reader; returns its first report, or "" when it has none.
std::string document_problem(const std::string &document);

// The SHA-256 of the default corpus, the novel as the build joins it from its pinned package.
inline constexpr char DEFAULT_CORPUS_SHA256[] =
    "95d776ba80b09137fe4256180d88cc7713ee5a462b0e8e82ff6d77d7244a25a1";

// The document of the default table that stategraph prints where its C library is glibc: the
// Linux builds', on every processor, as glibc's rand is the same on each. A change here changes
// what every user of the document gets: say so when it is meant.
inline constexpr char GLIBC_DOCUMENT_SHA256[] =
    "fff3d48a77910dd30e3d68459be96899b90c57bdcd530ef24b72e550bcf38eda";

// stategraph-scale's documents of the default table, the same on every platform: its arguments and
// the SHA-256 of what it writes.
struct pinned_scale_document {
    const char *arguments;
    const char *sha256;
};
inline constexpr pinned_scale_document PINNED_SCALE_DOCUMENTS[] = {
    {"1M", "f50a13b292811c1dd97353df63c806fd820e147552be7dd814d3b9406d8c9155"},
    {"10M", "6020ef6355ece3b2d410c4f94f8181179cab6edd848fa6d69f0add7940e18804"},
    {"--crlf 1M", "0dfa1cc25ca181491a8a0e89ba3d16231acb571c397a81afdf1eca2343fe7f08"},
    {"--seed 2 1M", "1f0a62c85f07a6913299d736d7c896d86a8dc391e508d3b3e307bc419c8737b2"},
};

// Why a build's table is not the default one (order 8 of the default corpus), as chain-inspect's
// figures tell; "" when it is.
std::string not_the_default_table(const std::string &inspect_output);

// The SHA-256 of some bytes, in hex, as sha256sum gives it.
std::string sha256_of(const std::string &bytes);

// The files a README links to, as written (relative to its folder); web links and anchors left out.
std::vector<std::string> file_links_of(const std::string &readme);

// A chain table as chain-inspect --dump prints it: a line per node, "INDEX LABEL COUNT ENTRY...".
struct dumped_table {
    std::vector<unsigned char> labels;
    std::vector<std::vector<std::uint32_t>> lists;
};

// Reads a dump; returns the first malformed line, or "" when there is none.
std::string read_dump(const std::string &dump, dumped_table &table);

// Walks `table` from node 0 with `draw`, cutting titles as the program's first phase does, and
// compares them with the document's title lines (given without CRs). As chain-build numbers nodes in
// the order the program's walk meets them, every node reached must be one met before or the next
// index. Returns the first problem, or "" when there is none.
std::string titles_walk_problem(const dumped_table &table, const std::function<std::uint32_t()> &draw,
                                const std::string &document);
