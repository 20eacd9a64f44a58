#include "judge/writer_verdict.h"

#include "judge/conformance_json.h"
#include "judge/reader_verdict.h"
#include "suite/conformance_cases.h"

#include <algorithm>

namespace {

// Where two documents first differ: the line (from 1) and each one's bytes of it, shown.
std::string first_other_line(const std::string &want, const std::string &got)
{
    const std::size_t differs =
        static_cast<std::size_t>(std::mismatch(want.begin(), want.end(), got.begin(), got.end()).first - want.begin());
    const std::size_t start = want.rfind('\n', differs == 0 ? std::string::npos : differs - 1);
    const std::size_t line_start = start == std::string::npos || differs == 0 ? 0 : start + 1;
    const auto line = 1 + static_cast<std::size_t>(std::count(want.begin(), want.begin() + line_start, '\n'));
    // The line with its line end shown, so that LF and CR LF differ in the message too.
    const auto shown = [&](const std::string &bytes) {
        if (line_start >= bytes.size())
            return std::string("the end of the document");
        std::size_t end = bytes.find('\n', line_start);
        std::string ending = end == std::string::npos ? "" : "\\n";
        end = std::min(end, bytes.size());
        if (end > line_start && bytes[end - 1] == '\r' && !ending.empty()) {
            ending = "\\r\\n";
            --end;
        }
        // (Built a piece at a time: GCC 12 misreads a one-byte literal added to a string as an overlap.)
        std::string quoted(1, '"');
        quoted += first_line(bytes.substr(line_start, end - line_start)) + ending;
        quoted.push_back('"');
        return quoted;
    };
    return "line " + std::to_string(line) + " differs from the case's: expected " + shown(want) + ", got " +
           shown(got);
}

}  // namespace

writer_verdict writer_verdict_of(const writer_expectation &expected, const reader_outcome &run)
{
    writer_verdict verdict;
    switch (run.how) {
    case reader_outcome::ending::crashed:
        verdict.kind = writer_disagreement::crashes;
        verdict.writer_said = "crashes: " + run.crash;
        verdict.why = std::string(expected.possible ? "expected a document" : "expected a refusal") +
                      "; got a crash: " + run.crash;
        break;
    case reader_outcome::ending::refused:
        verdict.writer_said = "refuses (exit " + std::to_string(run.code) + ")";
        if (expected.possible) {
            verdict.kind = writer_disagreement::refuses_possible;
            verdict.why = "expected a document; got exit " + std::to_string(run.code) + ", a refusal";
        }
        break;
    case reader_outcome::ending::accepted:
        verdict.writer_said = "writes a document";
        if (!expected.possible) {
            verdict.kind = writer_disagreement::writes_impossible;
            verdict.why = "expected a refusal: the input breaks " + expected.rule + " (" + expected.about +
                          "); got exit 0";
            break;
        }
        std::string json;
        const reference_refusal refusal = read_by_reference(run.output, json);
        if (refusal.line != 0) {
            verdict.kind = writer_disagreement::writes_invalid;
            verdict.document_line = refusal.line;
            verdict.why = "the document written breaks " + refusal.rule + " at line " +
                          std::to_string(refusal.line) + ": " + refusal.what;
        } else if (json != expected.canonical) {
            verdict.kind = writer_disagreement::writes_other;
            // Both sides are canonical JSON, so what differs is a member (said after this prefix).
            std::string difference = json_difference(expected.canonical, json);
            if (const std::string said = "printed other JSON: "; difference.starts_with(said))
                difference.erase(0, said.size());
            verdict.why = "the document written reads otherwise: " + difference;
        } else if (!expected.document.empty() && run.output != expected.document) {
            verdict.kind = writer_disagreement::writes_other_bytes;
            verdict.why = first_other_line(expected.document, run.output);
        }
        if (verdict.kind != writer_disagreement::none)
            verdict.writer_said += ", but " + verdict.why;
        break;
    }
    if (!run.error_output.empty()) {
        const std::string said = "; standard error: " + first_line(run.error_output);
        verdict.writer_said += said;
        if (!verdict.why.empty())
            verdict.why += said;
    }
    return verdict;
}

const char *in_words(writer_disagreement kind)
{
    switch (kind) {
    case writer_disagreement::writes_impossible:
        return "the writer writes a document for an input that no document can hold";
    case writer_disagreement::refuses_possible:
        return "the writer refuses an input that a document can hold";
    case writer_disagreement::crashes:
        return "the writer crashes";
    case writer_disagreement::writes_invalid:
        return "the writer writes a document that the reference refuses";
    case writer_disagreement::writes_other:
        return "the writer writes a document that the reference reads otherwise";
    case writer_disagreement::writes_other_bytes:
        return "the writer writes other bytes than the case's";
    case writer_disagreement::none:
        break;
    }
    return "no disagreement";
}
