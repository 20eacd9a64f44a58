#include "judge/reader_verdict.h"

#include "judge/conformance_json.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t ERROR_LINE_SHOWN = 160;  // characters of a reader's standard error in a report

// LINE in "NAME:LINE:" at `at` of `text`, for one of `names`; none where no name stands there so.
std::optional<std::uint64_t> line_after_a_name(std::string_view text, std::size_t at,
                                               const std::vector<std::string_view> &names)
{
    for (std::string_view name : names) {
        if (name.empty() || text.substr(at, name.size()) != name || text.substr(at + name.size(), 1) != ":")
            continue;
        std::size_t digit = at + name.size() + 1;
        std::uint64_t line = 0;
        bool fits = true;
        for (; digit < text.size() && text[digit] >= '0' && text[digit] <= '9'; ++digit) {
            fits = fits && line <= (UINT64_MAX - 9) / 10;
            line = line * 10 + static_cast<std::uint64_t>(text[digit] - '0');
        }
        if (digit > at + name.size() + 1 && digit < text.size() && text[digit] == ':')
            return fits ? line : UINT64_MAX;
    }
    return std::nullopt;
}

// The line that the first line of `text` naming the input names: "NAME:LINE:" at the start of a
// line, or after one program's name and ": " (GNU's "prog: NAME:LINE:"). NAME is the input's own:
// standard input's usual names, or the file the reader was given. Nothing else counts, so that a
// time of day, a panic's source line or a stack frame is not taken for the document's line.
std::optional<std::uint64_t> first_named_line(const std::string &all, const std::string &input_path)
{
    const std::vector<std::string_view> names = {"(standard input)", "<stdin>", "stdin", "-", input_path};
    const std::string_view text = all;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (std::optional<std::uint64_t> named = line_after_a_name(line, 0, names))
            return named;
        const std::size_t prefix_end = line.find(": ");
        if (prefix_end != std::string_view::npos && prefix_end > 0 &&
            line.substr(0, prefix_end).find_first_of(" \t:") == std::string_view::npos)
            if (std::optional<std::uint64_t> named = line_after_a_name(line, prefix_end + 2, names))
                return named;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> named_line(const reader_outcome &run, const std::string &input_path)
{
    const std::optional<std::uint64_t> on_error = first_named_line(run.error_output, input_path);
    return on_error ? on_error : first_named_line(run.output, input_path);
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
            const std::optional<std::uint64_t> named = named_line(run, expected.input_path);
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
