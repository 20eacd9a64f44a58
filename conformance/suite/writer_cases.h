// The cases for writers of the format: each valid case of the readers' suite as its canonical JSON
// (and the same JSON laid out otherwise), which a writer must turn into a document that reads back
// as that JSON; and inputs that no document can hold, which it must refuse, a case a rule at least.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct writer_case {
    std::string name;  // "valid/..." or "impossible/..."
    bool possible;
    std::string about;
    std::string rule;  // of an impossible one: the rule its input breaks (see json_breach_form)
};

// Every case in a fixed order.
std::vector<writer_case> writer_case_list();

// What the writer is given for case `index`, and for a possible one the document whose canonical
// JSON that input is (the readers' case's own bytes), as a writer that keeps the same bytes writes.
std::string writer_case_input(std::size_t index);
std::string writer_case_document(std::size_t index);
