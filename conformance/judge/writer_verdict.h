// What a writer's run means for an input: a document that the reference reads back as the input's
// JSON, for an input that some document's JSON is; a refusal, for one that no document's JSON is.
// One judgement for `run --writer` and `fuzz --writer`.
#pragma once

#include "judge/reader_outcome.h"

#include <cstdint>
#include <string>

enum class writer_disagreement {
    none,
    writes_impossible,   // a document (exit 0) for an input that no document can hold
    refuses_possible,    // a refusal of an input that a document can hold
    crashes,             // whatever the input
    writes_invalid,      // a document that the reference refuses
    writes_other,        // a document that the reference reads as other JSON than the input
    writes_other_bytes,  // other bytes than the case's, where those are asked for
};

// What the writer is judged against.
struct writer_expectation {
    bool possible = true;
    std::string rule;       // of an impossible input: the rule it breaks, and what it holds
    std::string about;
    std::string canonical;  // of a possible one: the canonical JSON its document must read as
    std::string document;   // and, where the same bytes are asked for, those bytes ("" otherwise)
    std::size_t document_size = 0;  // the size of that document with LF line ends
};

struct writer_verdict {
    writer_disagreement kind = writer_disagreement::none;
    std::string writer_said;  // "writes a document", "refuses (exit 1)", "crashes: ...", with the first
                              // line of its standard error
    std::string why;          // for a disagreement, what was expected and what happened; else ""
    std::uint64_t document_line = 0;  // of a document the reference refuses: the line it names
};

// Judges the writer's run; its standard output is the document it wrote (kept for a possible input).
writer_verdict writer_verdict_of(const writer_expectation &expected, const reader_outcome &run);

// The words for a disagreement's kind, as fuzz reports it.
const char *in_words(writer_disagreement kind);
