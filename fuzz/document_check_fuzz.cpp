// Fuzzes the reference reader of the document: any bytes, alone or spliced into a valid document,
// read in pieces of any size. It must never crash, must say why it rejects, and must accept only
// a document that has every state.
#include "document_check.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

struct counting : document_reader::listener {
    std::uint64_t problems = 0;
    std::uint64_t last_line = 0;
    void problem(std::uint64_t line, const std::string &what) override
    {
        require(!what.empty());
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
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
