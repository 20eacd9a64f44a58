#include "program_runs.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
fs::path scratch;

bool all_letters(const std::string &s)
{
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return !s.empty() && s.size() <= 31;
}
}  // namespace

fs::path scratch_dir()
{
    if (scratch.empty()) {
        std::string pattern = (fs::temp_directory_path() / "stategraph-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        scratch = pattern;
        std::atexit([] { fs::remove_all(scratch); });
    }
    return scratch;
}

std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string shell_quoted(const std::string &word)
{
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

run_result run(const std::string &command)
{
    const fs::path err_path = scratch_dir() / "stderr";
    run_result result;
    std::FILE *pipe = popen(("{ " + command + "\n} 2>" + shell_quoted(err_path.string())).c_str(), "r");
    if (pipe == nullptr)
        return result;
    char block[1 << 16];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, pipe)) > 0)
        result.out.append(block, got);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.err = read_file(err_path);
    return result;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string document_problem(const std::string &document)
{
    if (document.empty() || document.back() != '\n')
        return "the document does not end with a line end";
    const std::vector<std::string> lines = lines_of(document);
    std::vector<std::string> titles(DOCUMENT_STATES);
    std::size_t at = 0;
    for (int k = 0; k < DOCUMENT_STATES; ++k) {
        if (at + 1 >= lines.size() || lines[at] != ":st_" + std::to_string(k))
            return "line " + std::to_string(at + 1) + " should label state " + std::to_string(k);
        if (lines[at + 1][0] != '$' || !all_letters(lines[at + 1].substr(1)))
            return "state " + std::to_string(k) + " has no title line of 1 to 31 letters";
        titles[static_cast<std::size_t>(k)] = lines[at + 1].substr(1);
        at += 2;
        const std::size_t first_text = at;
        for (; at < lines.size() && lines[at][0] == '|'; ++at) {
            const std::string text = lines[at].substr(1);
            if (text.empty() || text[0] < 'A' || text[0] > 'Z' || text.size() > 1023)
                return "line " + std::to_string(at + 1) + " is not a text line";
            if (text.find_first_of(std::string("\r\0", 2)) != std::string::npos)
                return "line " + std::to_string(at + 1) + " holds CR or NUL";
            const std::size_t mark = text.find_first_of(".!?");
            if (mark != std::string::npos && mark != text.size() - 1)
                return "line " + std::to_string(at + 1) + " goes on after an end mark";
        }
        if (at == first_text)
            return "state " + std::to_string(k) + " has no text line";
        const std::size_t first_link = at;
        for (; at < lines.size() && lines[at][0] == '>'; ++at) {
            if (lines[at].find('\r') != std::string::npos || lines[at].find('\0') != std::string::npos)
                return "line " + std::to_string(at + 1) + " holds CR or NUL";
        }
        if (at == first_link)
            return "state " + std::to_string(k) + " has no link line";
    }
    if (at != lines.size())
        return "lines follow the last record";
    // Link titles are checked once every title is known: a link may lead forwards.
    for (const std::string &line : lines) {
        if (line[0] != '>')
            continue;
        const std::size_t second = line.find(">st_", 1);
        const std::string number = second == std::string::npos ? "" : line.substr(second + 4);
        const int target = number.empty() || number.size() > 4 ? -1 : std::atoi(number.c_str());
        if (target < 0 || target >= DOCUMENT_STATES || std::to_string(target) != number)
            return "link line '" + line + "' names no state";
        if (line.substr(1, second - 1) != titles[static_cast<std::size_t>(target)])
            return "link line '" + line + "' does not give its target's title";
    }
    return "";
}

std::string not_the_default_table(const std::string &inspect_output)
{
    if (inspect_output.find("corpus SHA-256: " + std::string(DEFAULT_CORPUS_SHA256) + "\n") == std::string::npos)
        return "the table is built from another corpus than the default one";
    if (inspect_output.find("\norder: 8\n") == std::string::npos)
        return "the table is of another order than 8";
    return "";
}

std::string sha256_of(const std::string &bytes)
{
    const fs::path path = scratch_dir() / "to-hash";
    std::ofstream(path, std::ios::binary) << bytes;
    const run_result hashed = run("sha256sum < '" + path.string() + "'");
    return hashed.out.substr(0, 64);
}
