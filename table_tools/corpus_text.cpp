/*
 * Decides whether a corpus can yield a table and brings its text into the form the chain is built
 * from. The size and block checks look at raw bytes and keep no state, so a reader can call them
 * as data arrives; prepare_corpus repeats the block check over the whole, normalises, and only
 * then judges what is left. Reasons for failure are phrases without a subject, which the caller
 * supplies.
 */
#include "corpus_text.h"
#include "chain_builder.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Replaces each CR LF with LF in place; a lone CR stays, as any other byte does.
std::size_t fold_crlf(std::string &text)
{
    std::size_t kept = 0;
    std::size_t folded = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // One pass only: CR CR LF keeps its first CR and becomes CR LF, counted as one fold.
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

// The 3 is the byte-order mark. A limit of 400 table bytes would allow 100 entries, hence 200
// bytes of CR LF pairs and 203 in all.
const std::uint64_t MAX_CORPUS_FILE_SIZE = 2 * (chain_table_limits{}.table_bytes / sizeof(std::int32_t)) + 3;

namespace {

std::string too_large(const std::string &size)
{
    return "is " + size + " bytes long; each byte of the text becomes a 4-byte list entry, so no table within the " +
           std::to_string(chain_table_limits{}.table_bytes >> 20) + " MiB limit can come from more than " +
           std::to_string(MAX_CORPUS_FILE_SIZE) + " bytes";
}

}  // namespace

bool corpus_size_fits(std::uint64_t size, std::string &problem)
{
    if (size <= MAX_CORPUS_FILE_SIZE)
        return true;
    problem = too_large(std::to_string(size));
    return false;
}

bool corpus_block_fits(std::string_view block, std::uint64_t offset, std::string &problem)
{
    if (const auto nul = block.find('\0'); nul != std::string_view::npos) {
        problem = "holds a NUL byte at offset " + std::to_string(offset + nul);
        return false;
    }
    if (offset + block.size() > MAX_CORPUS_FILE_SIZE) {
        problem = too_large("more than " + std::to_string(MAX_CORPUS_FILE_SIZE));
        return false;
    }
    return true;
}

bool prepare_corpus(std::string raw, int order, corpus_text &out, std::string &problem)
{
    // Clears what an earlier call left, so that the flag and count describe this text alone.
    out = corpus_text{};
    // Checked before any normalisation so that the offset is the file's own.
    if (!corpus_block_fits(raw, 0, problem))
        return false;
    if (raw.starts_with(UTF8_BOM)) {
        raw.erase(0, UTF8_BOM.size());
        out.dropped_bom = true;
    }
    out.crlf_count = fold_crlf(raw);

    // Tested after the normalisation, so a file holding nothing but a byte-order mark counts as
    // empty too.
    if (raw.empty()) {
        problem = "is empty";
        return false;
    }
    if (std::none_of(raw.begin(), raw.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        problem = "holds no capital letter A-Z, so no sentence could ever start";
        return false;
    }
    // For order 3, three bytes are refused and four are enough: one full context and a byte to
    // follow it.
    if (raw.size() < static_cast<std::size_t>(order) + 1) {
        problem = "is " + std::to_string(raw.size()) + " bytes long; an order-" + std::to_string(order) +
                  " chain needs at least " + std::to_string(order + 1);
        return false;
    }
    out.bytes = std::move(raw);
    return true;
}
