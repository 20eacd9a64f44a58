#include "program_runs.h"

#include "document_check.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
fs::path scratch;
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
    struct first_problem : document_reader::listener {
        std::string text;
        void problem(std::uint64_t line, const std::string &what) override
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
