// The conformance suite for readers of the state-graph format: every rule of the format broken once
// (invalid cases) and every edge that a valid document may hold (valid cases), each as small as a
// valid document allows, all made here from one description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct conformance_case {
    std::string name;  // "valid/..." or "invalid/...", saying what the case holds
    bool valid;
    std::string about;  // one line on what it holds
    std::string document;
};

// Every case, in a fixed order.
std::vector<conformance_case> conformance_cases();

// Every case in the same order without its document (left empty), which conformance_document
// makes: the largest case is 33 MB, and a run that chooses a few cases, or lists them, need not
// make the rest.
std::vector<conformance_case> conformance_case_list();
std::string conformance_document(std::size_t index);

// The first of them, valid/smallest-document, alone.
conformance_case smallest_conformance_case();

// What the reference says first of a document it refuses: the line that breaks a rule (from 1),
// the rule's name, and what is wrong; line 0 for a document it accepts. The line that a reader's
// first report must name.
struct reference_refusal {
    std::uint64_t line = 0;
    std::string rule;
    std::string what;
};
reference_refusal refusal_of(const std::string &document);

// The canonical JSON of a valid document, as stategraph-check --json writes it.
std::string canonical_json(const std::string &document);

// Both in one reading: the first refusal (line 0 for none) and, of a document it accepts, its
// canonical JSON in `json` (of one it refuses, the JSON up to the refusal, which is not to be used).
reference_refusal read_by_reference(const std::string &document, std::string &json);
