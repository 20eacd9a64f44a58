#include "report/xfail_list.h"

namespace {

// Words of a results file on a comment's one line: every control byte a space.
std::string one_line(const std::string &words)
{
    std::string line = words;
    for (char &c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return line;
}

}  // namespace

std::string pattern_of_name(const std::string &name)
{
    std::string pattern;
    for (const char c : name) {
        // A list's line is trimmed, and one that starts with '#' is a comment: a backslash keeps
        // such a first character the name's.
        const bool first = pattern.empty();
        if (c == '*' || c == '?' || c == '[' || c == '\\' || (first && (c == ' ' || c == '\t' || c == '#')))
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

std::string xfail_list(const kept_run &run)
{
    std::string words;
    for (const std::string &word : run.reader)
        words += (words.empty() ? "" : " ") + word;
    std::string text = "# Known failures of " + one_line(words) + " (suite " + one_line(run.suite_version) +
                       ", run " + one_line(run.date) + "), for run --xfail-from\n";
    for (const kept_result &c : run.cases) {
        if (c.outcome != "fail" && c.outcome != "xfail")
            continue;
        text += "# " + one_line(c.message.empty() ? c.crash : c.message) + "\n";
        if (c.name.find_first_of(std::string("\n\r\0", 3)) != std::string::npos || c.name.empty() ||
            c.name.back() == ' ' || c.name.back() == '\t')
            text += "# (left out: no line can name " + one_line(c.name) + ")\n";
        else
            text += pattern_of_name(c.name) + "\n";
    }
    return text;
}
