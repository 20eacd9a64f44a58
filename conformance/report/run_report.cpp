/*
 * Turns case results into the text of a run's reports: plain lines, TAP entries and JUnit XML. The
 * plain and TAP reporters print through print_now as cases end and keep the first write error in
 * standard_output_error, which standard_output_problem puts into words for the caller. The JUnit
 * reporter prints nothing: it builds a whole document at the start, and again at the end or the
 * stop, and hands it to its save function. Names, messages and box descriptions pass through
 * xml_escaped before they enter that document.
 */
#include "report/run_report.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::size_t count(const std::vector<case_result> &results, case_verdict verdict)
{
    return static_cast<std::size_t>(std::count_if(
        results.begin(), results.end(), [&](const case_result &r) { return r.verdict == verdict; }));
}

// Three decimals, so 0.4116 reads "0.412". A figure too long for the buffer is cut short by
// snprintf and does not overrun it.
std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence at `at` that XML 1.0 allows as a character, or 0:
// no overlong form, surrogate, U+FFFE or U+FFFF, nor anything past U+10FFFF.
std::size_t xml_character_length(const std::string &text, std::size_t at)
{
    // Past the end this reads as 0, which is no continuation byte, so a sequence cut off by the
    // end of the text fails the loop below without a bounds check of its own.
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned first = byte(at);
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could start only overlong forms, and
    // 0xF5 upwards only points past U+10FFFF, so all of these get length 0.
    const std::size_t length = first < 0x80                     ? 1
                               : first >= 0xC2 && first <= 0xDF ? 2
                               : first >= 0xE0 && first <= 0xEF ? 3
                               : first >= 0xF0 && first <= 0xF4 ? 4
                                                                : 0;
    if (length == 0)
        return 0;
    // The mask keeps the payload bits of the lead byte: for length 2 it is 0xFF >> 3 = 0x1F, so
    // 0xC3 gives 3.
    unsigned long point = length == 1 ? first : first & (0xFFu >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
        point = point << 6 | (byte(at + i) & 0x3F);
    }
    // The smallest point that needs each length, indexed by the length. E0 80 80 decodes to 0,
    // which is below 0x800, and so is refused as overlong.
    const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < least[length] || (point >= 0xD800 && point <= 0xDFFF) || point == 0xFFFE || point == 0xFFFF ||
        point > 0x10FFFF)
        return 0;
    // XML 1.0 allows no other control character below 0x20, not even as a numeric reference, so
    // these cannot be escaped and must be replaced.
    return point < 0x20 && point != '\t' && point != '\n' && point != '\r' ? 0 : length;
}

}  // namespace

std::string xml_escaped(const std::string &text)
{
    // Whatever the bytes (a reader's name or message need not be UTF-8, nor printable), the result is
    // well-formed XML: a byte that is no character XML allows becomes U+FFFD.
    std::string out;
    // No step in the loop head: each branch moves `at` by what it consumed.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = xml_character_length(text, at);
        if (length == 0) {
            // The UTF-8 bytes of U+FFFD. Only one byte is passed over, not the length its lead
            // byte promised, so the bytes after it are tried afresh: E2 41 becomes U+FFFD and then
            // "A".
            out += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        // Longer characters are copied whole, so the switch below sees only ASCII.
        if (length > 1) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        switch (const char c = text[at++]) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // A literal tab or line break in an attribute is turned into a space by an XML parser,
        // while a numeric reference keeps the character.
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string summary(const std::vector<case_result> &results)
{
    // These two counts are there even when 0, as in "12 passed, 0 failed"; the others appear only
    // when they count something.
    std::string line = std::to_string(count(results, case_verdict::passed)) + " passed, " +
                       std::to_string(count(results, case_verdict::failed)) + " failed";
    if (const std::size_t skipped = count(results, case_verdict::skipped); skipped > 0)
        line += ", " + std::to_string(skipped) + " skipped";
    if (const std::size_t expected = count(results, case_verdict::expected_failure); expected > 0)
        line +=
            ", " + std::to_string(expected) + (expected == 1 ? " expected failure" : " expected failures");
    return line;
}

std::string slowest_and_largest(const std::vector<case_result> &results)
{
    // Pointers into `results`, so that sorting leaves the caller's case order alone.
    std::vector<const case_result *> ran;
    for (const case_result &r : results)
        if (r.ran)
            ran.push_back(&r);
    if (ran.empty())
        return "";
    // Ties go to the earlier case, so that equal figures read the same in every run.
    std::stable_sort(ran.begin(), ran.end(),
                     [](const case_result *a, const case_result *b) { return a->seconds > b->seconds; });
    std::string line = "slowest:";
    for (std::size_t i = 0; i < ran.size() && i < 3; ++i)
        line += std::string(i == 0 ? " " : ", ") + ran[i]->name + " " + seconds_text(ran[i]->seconds) + " s";
    // `ran` is sorted by time by now and max_element gives the first of equal elements, so a tie
    // in memory goes to the slower case.
    const case_result *largest =
        *std::max_element(ran.begin(), ran.end(), [](const case_result *a, const case_result *b) {
            return a->peak_memory_bytes < b->peak_memory_bytes;
        });
    if (largest->peak_memory_bytes > 0) {
        char megabytes[32];
        // Megabytes of a million bytes: 38200000 reads "38.2".
        std::snprintf(megabytes, sizeof megabytes, "%.1f",
                      static_cast<double>(largest->peak_memory_bytes) / 1e6);
        line += "; most memory: " + largest->name + " " + megabytes + " MB";
    }
    return line;
}

namespace {

// The errno of the first print that failed, 0 while there is none. The plain and TAP reporters
// share it and nothing resets it, so it holds for the whole process.
int standard_output_error = 0;

// Each line goes out at once, so that a run that stops midway has said what it found.
void print_now(const std::string &text)
{
    // After one failure nothing more is printed, so the output has no gap with later lines
    // following it.
    if (standard_output_error != 0)
        return;
    // Cleared first, so that an errno left by an earlier call is not taken for this failure's; EIO
    // stands in where the failure sets none.
    errno = 0;
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0)
        standard_output_error = errno != 0 ? errno : EIO;
}

std::string tap_entry(std::size_t number, const case_result &result)
{
    const std::string point = std::to_string(number) + " - " + result.name;
    switch (result.verdict) {
    case case_verdict::passed:
        return "ok " + point + "\n";
    case case_verdict::skipped:
        // A skipped case counts as "ok" in TAP; only the directive tells it from a pass.
        return "ok " + point + " # SKIP\n";
    default:
        break;
    }
    // The message as a YAML double-quoted string: it is printable ASCII, so only '\' and '"' need
    // escapes. A known failure is a TODO, which TAP does not count as failed; its reason, after the
    // directive, holds no '#'.
    std::string message;
    // A message such as: got "a\b" is written as: got \"a\\b\".
    for (char c : result.why) {
        if (c == '\\' || c == '"')
            message.push_back('\\');
        message.push_back(c);
    }
    std::string todo;
    if (result.verdict == case_verdict::expected_failure) {
        todo = " # TODO expected failure: " + result.why;
        // Starts at index 2 to spare the directive's own '#', which is at index 1.
        std::replace(todo.begin() + 2, todo.end(), '#', ' ');
    }
    return "not ok " + point + todo + "\n  ---\n  message: \"" + message + "\"\n  ...\n";
}

// The report of a run that did not reach its end: one testcase, the run, in error.
std::string junit_stopped_xml(const std::string &why)
{
    // The same counts go on both outer elements, since the document holds a single suite.
    const std::string counts = "tests=\"1\" failures=\"0\" errors=\"1\" skipped=\"0\" time=\"0.000\"";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"stategraph-conformance\" " + counts +
           ">\n<testsuite name=\"stategraph-conformance\" " + counts +
           ">\n  <testcase classname=\"stategraph-conformance\" name=\"the run\" time=\"0.000\"><error message=\"" +
           xml_escaped(why) + "\"/></testcase>\n</testsuite>\n</testsuites>\n";
}

std::string junit_xml(const std::vector<case_result> &results, double seconds)
{
    // Expected failures are written as skipped elements below, so they are counted there too: 1
    // skipped and 2 expected failures give skipped="3". A case that failed is a failure, never an
    // error, which is kept for a run that stopped.
    const std::string counts = "tests=\"" + std::to_string(results.size()) + "\" failures=\"" +
                               std::to_string(count(results, case_verdict::failed)) +
                               "\" errors=\"0\" skipped=\"" +
                               std::to_string(count(results, case_verdict::skipped) +
                                              count(results, case_verdict::expected_failure)) +
                               "\" time=\"" + seconds_text(seconds) + "\"";
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"stategraph-conformance\" " + counts +
        ">\n<testsuite name=\"stategraph-conformance\" " + counts + ">\n";
    // What the readers ran in: the platform's box, the same for every case of a run.
    const auto boxed =
        std::find_if(results.begin(), results.end(), [](const case_result &r) { return !r.box.empty(); });
    if (boxed != results.end())
        xml += "  <properties>\n    <property name=\"box\" value=\"" + xml_escaped(boxed->box) +
               "\"/>\n  </properties>\n";
    for (const case_result &r : results) {
        xml += "  <testcase classname=\"stategraph-conformance\" name=\"" + xml_escaped(r.name) +
               "\" time=\"" + seconds_text(r.seconds) + "\"";
        if (r.verdict == case_verdict::passed)
            xml += "/>\n";
        else if (r.verdict == case_verdict::skipped)
            xml += "><skipped/></testcase>\n";
        else if (r.verdict == case_verdict::expected_failure)
            xml += "><skipped message=\"expected failure: " + xml_escaped(r.why) + "\"/></testcase>\n";
        else
            xml += "><failure message=\"" + xml_escaped(r.why) + "\"/></testcase>\n";
    }
    return xml + "</testsuite>\n</testsuites>\n";
}

}  // namespace

// Only failures, expected or not, get a line as they happen; passed and skipped cases show up in
// the summary's counts.
void plain_reporter::case_ends(std::size_t, const case_result &result)
{
    if (result.verdict == case_verdict::failed)
        print_now("FAIL " + result.name + ": " + result.why + "\n");
    else if (result.verdict == case_verdict::expected_failure)
        print_now("XFAIL " + result.name + ": " + result.why + "\n");
}

std::string plain_reporter::run_ends(const std::vector<case_result> &results, double)
{
    print_now(summary(results) + "\n");
    if (const std::string figures = slowest_and_largest(results); !figures.empty())
        print_now(figures + "\n");
    // Empty even if printing failed: that error is reported by standard_output_problem.
    return "";
}

std::string standard_output_problem()
{
    return standard_output_error != 0
               ? std::string("cannot write to standard output: ") + std::strerror(standard_output_error)
               : "";
}

std::string tap_reporter::run_starts(std::size_t cases)
{
    // The plan goes out before the first entry, so a consumer can tell from missing entries that
    // the run was cut short.
    print_now("TAP version 13\n1.." + std::to_string(cases) + "\n");
    return "";
}

std::string tap_reporter::run_stops(const std::string &why)
{
    // The bail-out has to stay on one line, or the rest of the reason would be read as separate
    // TAP lines.
    std::string line = why;
    std::replace(line.begin(), line.end(), '\n', ' ');
    print_now("Bail out! " + line + "\n");
    return "";
}

void tap_reporter::case_ends(std::size_t number, const case_result &result)
{
    print_now(tap_entry(number, result));
}

std::string tap_reporter::run_ends(const std::vector<case_result> &results, double)
{
    print_now("# " + summary(results) + "\n");
    return "";
}

std::string junit_reporter::run_starts(std::size_t)
{
    return save(junit_stopped_xml("the run has not ended: it is running, or it was killed"));
}

std::string junit_reporter::run_stops(const std::string &why)
{
    return save(junit_stopped_xml("the run stopped before its end: " + why));
}

std::string junit_reporter::run_ends(const std::vector<case_result> &results, double seconds)
{
    return save(junit_xml(results, seconds));
}
