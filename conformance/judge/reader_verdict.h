// What a reader's run means for a document: whether it agrees with the reference (an acceptance of
// a valid document, with the same JSON where it is compared; a refusal of an invalid one), and the
// words that `run` and `fuzz` report it in. One judgement for both, so that they cannot drift.
#pragma once

#include "judge/reader_outcome.h"

#include <cstdint>
#include <optional>
#include <string>

enum class disagreement { none, accepts_invalid, refuses_valid, crashes, other_json, other_line };

struct reader_verdict {
    disagreement kind = disagreement::none;
    std::string reader_said;  // what the reader did: "accepts", "refuses (exit 1)", "crashes: ...",
                              // with the first line of its standard error
    std::string why;          // for a disagreement, what was expected and what happened, such as
                              // "expected a refusal; got exit 0", with that line too; else ""
};

// Where a refusal's first report must stand, when lines are compared: the line, and the rule broken
// there with the reference's words for it, for the report of a disagreement.
struct expected_line {
    std::uint64_t line = 0;  // 0: lines are not compared
    std::string rule;
    std::string what;
    std::string input_path;  // the file the reader was given, or "" for standard input
};

// Judges the reader's run on a document that the reference takes as `valid`; `canonical` is the
// canonical JSON that its standard output must hold, or "" when the JSON is not compared; a refusal
// must name `expected`'s line, when it has one.
reader_verdict verdict_of(bool valid, const reader_outcome &run, const std::string &canonical,
                          const expected_line &expected = {});

// The line that the reader's first report names: the first line of its standard error, then of its
// standard output, that names the input as NAME:LINE:, at its start or after one program's name
// and ": " (GNU's forms). NAME is "(standard input)", "<stdin>", "stdin", "-" or `input_path`, the
// file the reader was given ("" for none). None when no line does; a number past 2^64 - 1 is that.
std::optional<std::uint64_t> named_line(const reader_outcome &run, const std::string &input_path);

// The words for a disagreement's kind, as fuzz reports it.
const char *in_words(disagreement kind);

// The first line of what a reader wrote on standard error, in printable ASCII and bounded.
std::string first_line(const std::string &bytes);

// Why a run on the smallest valid document shows that the reader's refusals would prove nothing
// (it could not start, took an option it does not know, or is wrong); "" when it accepted it.
std::string refusal_of_the_smallest(const reader_outcome &run);
