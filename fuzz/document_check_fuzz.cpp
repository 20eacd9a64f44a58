// Fuzzes the reference reader of the document: any bytes, alone or spliced into a valid document,
// read in pieces of any size. It must never crash, must say why it rejects, and must accept only
// a document that has every state. And it checks what the reports say: a valid document with one
// line replaced gets reports only on that line, on the lines of its record after it and the next
// label line, on the links that name a state whose title line it was, and at the document's end.
#include "document_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

struct counting : document_reader::listener {
    std::uint64_t problems = 0;
    std::uint64_t last_line = 0;
    void problem(std::uint64_t line, const char *rule, const std::string &what) override
    {
        require(!what.empty() && *rule != 0 && line > 0);
        ++problems;
        last_line = line;
    }
};

// A valid document: every state titled "A", one sentence, one link to state 0.
const std::string &valid_document()
{
    static const std::string document = [] {
        std::string out;
        for (int k = 0; k < DOCUMENT_STATE_COUNT; ++k)
            out += ":st_" + std::to_string(k) + "\n$A\n|Call me Ishmael.\n>A>st_0\n";
        return out;
    }();
    return document;
}

std::string title_of_state(int k)
{
    std::string title = "T";
    for (; k > 0; k /= 26)
        title.push_back(static_cast<char>('a' + k % 26));
    return title;
}

// A valid document whose states have titles of their own and links both ways: state k links to
// k + 1 and to 7k + 3 (modulo the state count). Lines are numbered from 1.
struct linked_document {
    std::vector<std::string> lines;
    std::vector<std::vector<std::uint64_t>> links_to;  // per state, the lines of the links naming it
};

const linked_document &linked()
{
    static const linked_document document = [] {
        linked_document out;
        out.links_to.resize(DOCUMENT_STATE_COUNT);
        for (int k = 0; k < DOCUMENT_STATE_COUNT; ++k) {
            out.lines.push_back(":st_" + std::to_string(k));
            out.lines.push_back("$" + title_of_state(k));
            out.lines.push_back("|Call me Ishmael.");
            for (int to : {(k + 1) % DOCUMENT_STATE_COUNT, (7 * k + 3) % DOCUMENT_STATE_COUNT}) {
                out.lines.push_back(">" + title_of_state(to) + ">st_" + std::to_string(to));
                out.links_to[static_cast<std::size_t>(to)].push_back(out.lines.size());
            }
        }
        return out;
    }();
    return document;
}

struct lines_seen : document_reader::listener {
    std::vector<std::uint64_t> lines;
    void problem(std::uint64_t line, const char *, const std::string &) override { lines.push_back(line); }
};

// Replaces one line of the linked document with the input (its line ends taken out) and requires
// every report to stand where the change can alter a line's meaning.
void check_one_line_changed(const std::uint8_t *data, std::size_t size)
{
    const linked_document &valid = linked();
    const std::size_t changed = (std::size_t{data[1]} << 8 | data[2]) % valid.lines.size();  // from 0
    std::string replacement;
    for (std::size_t i = 4; i < size; ++i)
        if (data[i] != '\n' && data[i] != '\r')
            replacement.push_back(static_cast<char>(data[i]));
    std::string document;
    for (std::size_t i = 0; i < valid.lines.size(); ++i)
        document += (i == changed ? replacement : valid.lines[i]) + "\n";

    lines_seen seen;
    document_reader reader(seen);
    const std::size_t piece = 1 + data[3] % 64;
    for (std::size_t at = 0; at < document.size(); at += piece)
        reader.read(document.data() + at, std::min(piece, document.size() - at));
    reader.finish();

    const std::uint64_t line = changed + 1;
    std::uint64_t next_label = line + 1;
    while (next_label <= valid.lines.size() && valid.lines[next_label - 1][0] != ':')
        ++next_label;
    const std::vector<std::uint64_t> *links_to_its_state = nullptr;
    if (valid.lines[changed][0] == '$')
        links_to_its_state = &valid.links_to[changed / 5];  // five lines a record
    for (std::uint64_t at : seen.lines) {
        const bool in_its_record = at >= line && at <= next_label;
        const bool at_the_end = at >= valid.lines.size();
        const bool names_its_state =
            links_to_its_state != nullptr &&
            std::find(links_to_its_state->begin(), links_to_its_state->end(), at) != links_to_its_state->end();
        require(in_its_record || at_the_end || names_its_state);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    if (data[0] & 2) {
        check_one_line_changed(data, size);
        return 0;
    }
    const std::string input(reinterpret_cast<const char *>(data) + 4, size - 4);
    std::string document = input;
    if (data[0] & 1) {
        // Splice the input over the valid document at a position the next two bytes choose.
        const std::string &valid = valid_document();
        const std::size_t at = (std::size_t{data[1]} << 8 | data[2]) * valid.size() / 65536;
        document = valid.substr(0, at) + input +
                   valid.substr(std::min(valid.size(), at + input.size() * (data[0] >> 7)));
    }
    const std::size_t piece = 1 + data[3] % 64;
    counting seen;
    document_reader reader(seen);
    for (std::size_t at = 0; at < document.size(); at += piece)
        reader.read(document.data() + at, std::min(piece, document.size() - at));
    reader.finish();
    require(reader.problems() == seen.problems);
    require(seen.last_line <= reader.figures().lines + 1);
    if (seen.problems == 0) {
        require(reader.figures().states == DOCUMENT_STATE_COUNT);
        require(reader.figures().text_lines >= std::uint64_t{DOCUMENT_STATE_COUNT});
        require(reader.figures().links >= std::uint64_t{DOCUMENT_STATE_COUNT});
    }
    return 0;
}
