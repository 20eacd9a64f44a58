#include "suite/writer_cases.h"

#include "suite/conformance_cases.h"
#include "suite/writer_inputs.h"

namespace {

// Where the impossible inputs break a state's rules: one in the middle, so that a writer that
// checks only the first or the last state is caught.
constexpr int BROKEN_STATE = 5;

// The readers' cases, once; each writer case names one of them (its `reader_index`) or a way to
// break the smallest one.
struct listed {
    writer_case c;
    std::size_t reader_index;  // the readers' valid case it is made from
    unsigned layout = 0;       // of the JSON, for a possible one
    std::size_t breach = 0;    // for an impossible one
};

const std::vector<listed> &listed_cases()
{
    static const std::vector<listed> all = [] {
        std::vector<listed> out;
        const std::vector<conformance_case> readers = conformance_case_list();
        for (std::size_t i = 0; i < readers.size(); ++i)
            if (readers[i].valid)
                out.push_back({{readers[i].name, true, readers[i].about, ""}, i});
        // (The smallest document is the readers' first case.)
        out.push_back({{"valid/json-laid-out-otherwise", true,
                        "the smallest document's JSON with its members in the reverse order and white space "
                        "between every token",
                        ""},
                       0,
                       1});
        // Escapes of characters past ASCII, and of bytes, need a document that holds both.
        std::size_t rich = 0;
        while (readers[rich].name != "valid/sentence-with-bytes-from-0x80-up")
            ++rich;
        out.push_back({{"valid/json-written-with-escapes", true,
                        "the JSON of valid/sentence-with-bytes-from-0x80-up with every title's letters, "
                        "sentence's capital and character past ASCII, and the names \"states\" and "
                        "\"links\", as \\u escapes, and CR LF between the states",
                        ""},
                       rich,
                       2});
        const std::vector<json_breach_form> &forms = json_breach_forms();
        for (std::size_t b = 0; b < forms.size(); ++b)
            out.push_back({{std::string("impossible/") + forms[b].name, false, forms[b].about, forms[b].rule},
                           0,
                           0,
                           b});
        return out;
    }();
    return all;
}

}  // namespace

std::vector<writer_case> writer_case_list()
{
    std::vector<writer_case> cases;
    for (const listed &l : listed_cases())
        cases.push_back(l.c);
    return cases;
}

std::string writer_case_input(std::size_t index)
{
    const listed &l = listed_cases().at(index);
    const std::string canonical = canonical_json(conformance_document(l.reader_index));
    return l.c.possible ? relaid_json(canonical, l.layout) : breached_json(canonical, l.breach, BROKEN_STATE);
}

std::string writer_case_document(std::size_t index)
{
    const listed &l = listed_cases().at(index);
    return l.c.possible ? conformance_document(l.reader_index) : "";
}
