#include "os/windows/windows_command_line.h"

namespace {

void append_quoted(std::string &line, const std::string &word)
{
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += word;
        return;
    }
    line.push_back('"');
    std::size_t backslashes = 0;
    for (const char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are plain unless a quote follows them; before a quote each is doubled.
        line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        line.push_back(c);
    }
    line.append(2 * backslashes, '\\');
    line.push_back('"');
}

}  // namespace

std::string windows_command_line(const std::vector<std::string> &words)
{
    std::string line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i == 0) {
            line.push_back('"');  // the program: inside quotes, read as it stands
            line += words[0];
            line.push_back('"');
        } else {
            line.push_back(' ');
            append_quoted(line, words[i]);
        }
    }
    return line;
}
