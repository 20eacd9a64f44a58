#include "judge/reader_verdict.h"

#include "judge/conformance_json.h"

#include <cstdint>

namespace {

constexpr std::size_t ERROR_LINE_SHOWN = 160;  // characters of a reader's standard error in a report

// The line that `text`'s first line of the form NAME:LINE: names, if one does. NAME is what comes before
// the first ":DIGITS:", so a path whose own colons are followed by digits and a colon misleads it;
// readers name standard input, and `run --path` gives paths without such parts.
std::optional<std::uint64_t> first_named_line(const std::string &text)
{
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        for (std::size_t colon = text.find(':', start + 1); colon < end; colon = text.find(':', colon + 1)) {
            std::size_t digit = colon + 1;
            std::uint64_t line = 0;
            bool fits = true;
            for (; digit < end && text[digit] >= '0' && text[digit] <= '9'; ++digit) {
                fits = fits && line <= (UINT64_MAX - 9) / 10;
                line = line * 10 + static_cast<std::uint64_t>(text[digit] - '0');
            }
            if (digit > colon + 1 && digit < end && text[digit] == ':')
                return fits ? line : UINT64_MAX;
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> named_line(const reader_outcome &run)
{
    const std::optional<std::uint64_t> on_error = first_named_line(run.error_output);
    return on_error ? on_error : first_named_line(run.output);
}

reader_verdict verdict_of(bool valid, const reader_outcome &run, const std::string &canonical,
                          const expected_line &expected)
{
    reader_verdict verdict;
    switch (run.how) {
    case reader_outcome::ending::crashed:
        verdict.kind = disagreement::crashes;
        verdict.reader_said = "crashes: " + run.crash;
        verdict.why = std::string(valid ? "expected exit 0" : "expected a refusal") + "; got a crash: " + run.crash;
        break;
    case reader_outcome::ending::accepted:
        verdict.reader_said = "accepts";
        if (!valid) {
            verdict.kind = disagreement::accepts_invalid;
            verdict.why = "expected a refusal; got exit 0";
        } else if (!canonical.empty()) {
            if (std::string difference = json_difference(canonical, run.output); !difference.empty()) {
                verdict.kind = disagreement::other_json;
                verdict.reader_said = "accepts, but " + difference;
                verdict.why = difference;
            }
        }
        break;
    case reader_outcome::ending::refused:
        verdict.reader_said = "refuses (exit " + std::to_string(run.code) + ")";
        if (valid) {
            verdict.kind = disagreement::refuses_valid;
            verdict.why = "expected exit 0; got exit " + std::to_string(run.code) + ", a refusal";
        } else if (expected.line != 0) {
            const std::optional<std::uint64_t> named = named_line(run);
            if (named != expected.line) {
                verdict.kind = disagreement::other_line;
                const std::string at = !named ? "named no line" : "refused at line " + std::to_string(*named);
                verdict.reader_said = "refuses (exit " + std::to_string(run.code) + "), " + at;
                verdict.why = at + "; the rule broken is " + expected.rule + " (" + expected.what +
                              ") at line " + std::to_string(expected.line);
            }
        }
        break;
    }
    if (!run.error_output.empty()) {
        const std::string said = "; standard error: " + first_line(run.error_output);
        verdict.reader_said += said;
        if (!verdict.why.empty())
            verdict.why += said;
    }
    return verdict;
}

const char *in_words(disagreement kind)
{
    switch (kind) {
    case disagreement::accepts_invalid:
        return "the reader accepts a document that the reference refuses";
    case disagreement::refuses_valid:
        return "the reader refuses a document that the reference accepts";
    case disagreement::crashes:
        return "the reader crashes";
    case disagreement::other_json:
        return "the reader prints other JSON than the reference";
    case disagreement::other_line:
        return "the reader names another line than the reference";
    case disagreement::none:
        break;
    }
    return "no disagreement";
}

std::string first_line(const std::string &bytes)
{
    static const char HEX[] = "0123456789abcdef";
    std::string line;
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\n' && line.size() < ERROR_LINE_SHOWN; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            line.push_back(static_cast<char>(c));
        } else if (!(c == '\r' && (i + 1 == bytes.size() || bytes[i + 1] == '\n'))) {
            line += "\\x";
            line.push_back(HEX[c >> 4]);
            line.push_back(HEX[c & 15]);
        }
    }
    if (line.size() >= ERROR_LINE_SHOWN)
        line += "...";
    return line;
}

std::string refusal_of_the_smallest(const reader_outcome &run)
{
    if (run.how == reader_outcome::ending::accepted)
        return "";
    std::string what = "the reader does not accept the smallest valid document (" +
                       (run.how == reader_outcome::ending::crashed ? run.crash : "exit " + std::to_string(run.code)) +
                       "), so its refusals would prove nothing; nothing was run";
    return what + (run.error_output.empty() ? "; it wrote nothing on standard error"
                                            : "; its standard error: " + first_line(run.error_output));
}
