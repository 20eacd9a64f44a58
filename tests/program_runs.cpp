/*
 * Runs shell commands for the tests, capturing what they print, and checks the programs' output.
 * Nearly all the running goes through run(), which keeps standard error in a file of fixed name in
 * the scratch folder, so two runs at once would mix their errors. The checks return a text that is
 * empty when they find nothing wrong. For the table, read_dump fills a dumped_table that
 * titles_walk_problem then walks beside the document.
 */
#include "program_runs.h"

#include "document_check.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
// Empty until the first call of scratch_dir(), which makes the folder.
fs::path scratch;
}  // namespace

fs::path scratch_dir()
{
    if (scratch.empty()) {
        std::string pattern = (fs::temp_directory_path() / "stategraph-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        scratch = pattern;
        std::atexit([] { fs::remove_all(scratch); });
    }
    return scratch;
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Inside single quotes only the quote itself is special, so it is written as close, escaped quote,
// reopen: it's becomes 'it'\''s'. An empty string becomes '', still one word.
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

// The path comes back already quoted, so callers put it into a command line as it is.
const std::string &python3()
{
    static const std::string interpreter = [] {
        const run_result asked = run("python3 -c 'import sys; print(sys.executable)' 2>/dev/null");
        const std::string path = asked.out.substr(0, asked.out.find('\n'));
        return asked.status == 0 && !path.empty() ? shell_quoted(path) : std::string("python3");
    }();
    return interpreter;
}

run_result run(const std::string &command)
{
    const fs::path err_path = scratch_dir() / "stderr";
    run_result result;
    // The braces send the errors of the whole command to the file, not just those of its last
    // part. The newline before the closing brace ends a command that has no semicolon or that ends
    // in a comment.
    std::FILE *pipe = popen(("{ " + command + "\n} 2>" + shell_quoted(err_path.string())).c_str(), "r");
    if (pipe == nullptr)
        return result;
    char block[1 << 16];
    std::size_t got;
    // Reads to the end before pclose. The end comes only when no process holds the pipe, so a
    // background process that keeps standard output open keeps run() waiting.
    while ((got = std::fread(block, 1, sizeof block, pipe)) > 0)
        result.out.append(block, got);
    const int status = pclose(pipe);
    // A signal is reported as shells do it: 9 gives 137, whether it ended the shell itself or a
    // command whose status the shell passes on.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.err = read_file(err_path);
    return result;
}

// Text after the last LF is dropped: "a\n\nb" gives "a" and "".
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// pgrep reads the marker as a regular expression. It must not be empty, as substr(1) would throw.
bool still_running(const std::string &marker)
{
    // "[s]leep" matches what "sleep" does, but not the shell's own command line, which holds it.
    return run("pgrep -f " + shell_quoted("[" + marker.substr(0, 1) + "]" + marker.substr(1))).status == 0;
}

// Up to 50 looks with 0.1 s between them, so about 5 s plus the time pgrep takes.
bool still_running_after_a_moment(const std::string &marker)
{
    for (int tries = 0; tries < 50; ++tries) {
        if (!still_running(marker))
            return false;
        run("sleep 0.1");
    }
    return true;
}

// The ^ keeps the waiting shell from matching itself, since its own command line holds the text
// but does not start with it. 600 tries of 0.05 s make the 30 s.
std::string wait_until_running(const std::string &command)
{
    return "tries=0; until pgrep -f " + shell_quoted("^" + command) +
           " >/dev/null || [ $tries -ge 600 ]; do sleep 0.05; tries=$((tries + 1)); done";
}

std::string without_run_figures(const std::string &out)
{
    const std::size_t last = out.rfind("\nslowest: ");
    // The line is cut only if it is the last and ends in LF: "a\nslowest: 1 s\n" becomes "a\n". At
    // the very start of the output it has no LF before it, hence the separate test.
    if (last == std::string::npos || out.find('\n', last + 1) != out.size() - 1)
        return out.starts_with("slowest: ") ? "" : out;
    return out.substr(0, last + 1);
}

std::string document_problem(const std::string &document)
{
    struct first_problem : document_reader::listener {
        std::string text;
        void problem(std::uint64_t line, const char *, const std::string &what) override
        {
            if (text.empty())
                text = "line " + std::to_string(line) + ": " + what;
        }
    } seen;
    document_reader reader(seen);
    reader.read(document.data(), document.size());
    reader.finish();
    return seen.text;
}

std::string not_the_default_table(const std::string &inspect_output)
{
    if (inspect_output.find("corpus SHA-256: " + std::string(DEFAULT_CORPUS_SHA256) + "\n") ==
        std::string::npos)
        return "the table is built from another corpus than the default one";
    // The LF on both sides makes this a whole line, so "order: 80" does not pass.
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

// The line "0 65 2 1 3" makes node 0 with label A and the list 1, 3. Indexes must run from 0
// without a gap, so `table` has to come in empty; after an error it keeps the nodes read so far.
std::string read_dump(const std::string &dump, dumped_table &table)
{
    std::istringstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::uint32_t index = 0, label = 0, count = 0;
        fields >> index >> label >> count;
        if (!fields || index != table.labels.size() || label > 255)
            return "malformed node line: " + line;
        table.labels.push_back(static_cast<unsigned char>(label));
        table.lists.emplace_back(count);
        for (std::uint32_t &entry : table.lists.back())
            fields >> entry;
        if (!fields || fields.peek() != EOF)
            return "malformed list: " + line;
    }
    return table.labels.empty() ? "no nodes" : "";
}

std::string titles_walk_problem(const dumped_table &table, const std::function<std::uint32_t()> &draw,
                                const std::string &document)
{
    std::uint32_t cursor = 0;
    // Both the number of nodes met, node 0 included, and the next new index allowed. With 3 met, a
    // step to 2 changes nothing, a step to 3 makes it 4, and a step to 5 is out of order.
    std::uint32_t met = 1;
    std::string out_of_order;
    // Uses one draw a step and returns the label of the node arrived at, so node 0's label is not
    // read at the start. A list it draws from must not be empty.
    auto next_char = [&] {
        const auto &list = table.lists.at(cursor);
        cursor = list.at(draw() % list.size());
        if (cursor > met && out_of_order.empty())
            out_of_order =
                "node " + std::to_string(cursor) + " was reached before node " + std::to_string(met);
        met += cursor == met;
        return table.labels.at(cursor);
    };
    auto is_letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const std::vector<std::string> lines = lines_of(document);
    std::size_t title_line = 1;
    for (int k = 0; k < DOCUMENT_STATES; ++k) {
        unsigned char c;
        while (!is_letter(c = next_char())) {
        }
        std::string title(1, static_cast<char>(c));
        // The character is drawn before the length is tested, so the one after a title is used up
        // even when 31 letters end it. Swapping the tests would leave the walk a draw behind.
        while (is_letter(c = next_char()) && title.size() < 31)
            title.push_back(static_cast<char>(c));
        while (title_line < lines.size() && lines[title_line][0] != '$')
            ++title_line;
        if (title_line == lines.size())
            return "the document has fewer than " + std::to_string(k + 1) + " title lines";
        if (lines[title_line++] != "$" + title)
            return "state " + std::to_string(k) + ": the walk cuts the title " + title +
                   ", the document has " + lines[title_line - 1];
    }
    return out_of_order;
}

std::vector<std::string> file_links_of(const std::string &readme)
{
    std::vector<std::string> links;
    for (std::size_t at = 0; (at = readme.find("](", at)) != std::string::npos; ++at) {
        // In "[a](b.md)" the match is at 2 and the bracket closes at 8, so 8 - 2 - 2 = 4
        // characters are taken: b.md.
        const std::string target = readme.substr(at + 2, readme.find(')', at) - at - 2);
        if (!target.starts_with("http") && !target.starts_with("#"))
            links.push_back(target);
    }
    return links;
}
