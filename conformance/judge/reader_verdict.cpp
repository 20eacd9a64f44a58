#include "judge/reader_verdict.h"

#include "judge/conformance_json.h"

namespace {

constexpr std::size_t ERROR_LINE_SHOWN = 160;  // characters of a reader's standard error in a report

}  // namespace

reader_verdict verdict_of(bool valid, const reader_outcome &run, const std::string &canonical)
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
