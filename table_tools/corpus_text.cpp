#include "corpus_text.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr std::size_t MAX_CORPUS_SIZE = 0x7FFF'FFFF;  // nodes and list entries are int32 indices

// Replaces each CR LF with LF in place; a lone CR stays, as any other byte does.
std::size_t fold_crlf(std::string &text)
{
    std::size_t kept = 0;
    std::size_t folded = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++folded;
            continue;
        }
        text[kept++] = text[i];
    }
    text.resize(kept);
    return folded;
}

}  // namespace

bool prepare_corpus(std::string raw, int order, corpus_text &out, std::string &problem)
{
    out = corpus_text{};
    // Checked before any normalisation so that the offset is the file's own.
    if (auto nul = raw.find('\0'); nul != std::string::npos) {
        problem = "holds a NUL byte at offset " + std::to_string(nul);
        return false;
    }
    if (raw.size() > MAX_CORPUS_SIZE) {
        problem = "is larger than the 2 GiB that 32-bit node numbers can cover";
        return false;
    }
    if (raw.starts_with(UTF8_BOM)) {
        raw.erase(0, UTF8_BOM.size());
        out.dropped_bom = true;
    }
    out.crlf_count = fold_crlf(raw);

    if (raw.empty()) {
        problem = "is empty";
        return false;
    }
    if (std::none_of(raw.begin(), raw.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        problem = "holds no capital letter A-Z, so no sentence could ever start";
        return false;
    }
    if (raw.size() < static_cast<std::size_t>(order) + 1) {
        problem = "is " + std::to_string(raw.size()) + " bytes long; an order-" + std::to_string(order) +
                  " chain needs at least " + std::to_string(order + 1);
        return false;
    }
    out.bytes = std::move(raw);
    return true;
}
