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

// The text's lines, each without its LF.
std::vector<std::string> lines_of(const std::string &text);

// Checks the document with the reference reader; returns its first report, or "" when it has none.
std::string document_problem(const std::string &document);

// The SHA-256 of the default corpus, the novel as the build joins it from its pinned package.
inline constexpr char DEFAULT_CORPUS_SHA256[] =
    "95d776ba80b09137fe4256180d88cc7713ee5a462b0e8e82ff6d77d7244a25a1";

// stategraph-scale's documents of the default table, the same on every platform: its arguments and
// the SHA-256 of what it writes.
struct pinned_scale_document {
    const char *arguments;
    const char *sha256;
};
inline constexpr pinned_scale_document PINNED_SCALE_DOCUMENTS[] = {
    {"1M", "8ed11d29dc838399570d885d319620ad4bee66814ac218281664ac7b69e4c7bb"},
    {"10M", "b4017bba7f905d246f698d9d998ceb5be8bcd764858a2f8691e6a24f214b9b68"},
    {"--crlf 1M", "a15ee908a0e536255dba0f0ca6ee8d72774ac217e8ebeb0cf3b5255561ef2d78"},
    {"--seed 2 1M", "bbf399715bcd0bf2fcb6aef554022261d9c495e87ef8a0b69f8c56d1fa29a3f9"},
};

// Why a build's table is not the default one (order 8 of the default corpus), as chain-inspect's
// figures tell; "" when it is.
std::string not_the_default_table(const std::string &inspect_output);

// The SHA-256 of some bytes, in hex, as sha256sum gives it.
std::string sha256_of(const std::string &bytes);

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
