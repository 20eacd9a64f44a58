// The real programs, run as a user runs them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int STATES = 2048;

struct run_result {
    std::string out;
    std::string err;
    int status = -1;
};

fs::path scratch;

// A folder of this test run's own, removed when the run ends.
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

// Runs a shell command line; its standard error is captured too.
run_result run(const std::string &command)
{
    const fs::path err_path = scratch_dir() / "stderr";
    run_result result;
    std::FILE *pipe = popen((command + " 2>'" + err_path.string() + "'").c_str(), "r");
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

bool all_letters(const std::string &s)
{
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return !s.empty() && s.size() <= 31;
}

// Checks the document's structure; returns the first problem, or "" when there is none.
std::string document_problem(const std::string &document)
{
    if (document.empty() || document.back() != '\n')
        return "the document does not end with a line end";
    const std::vector<std::string> lines = lines_of(document);
    std::vector<std::string> titles(STATES);
    std::size_t at = 0;
    for (int k = 0; k < STATES; ++k) {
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
        if (target < 0 || target >= STATES || std::to_string(target) != number)
            return "link line '" + line + "' names no state";
        if (line.substr(1, second - 1) != titles[static_cast<std::size_t>(target)])
            return "link line '" + line + "' does not give its target's title";
    }
    return "";
}

const run_result &document_run()
{
    static const run_result result = run("'" STATEGRAPH "'");
    return result;
}

TEST(Stategraph, WritesAWellFormedDocumentAndExitsZero)
{
    const run_result &document = document_run();
    EXPECT_EQ(document.status, 0);
    EXPECT_EQ(document.err, "");
    EXPECT_EQ(document_problem(document.out), "");
}

TEST(Stategraph, EveryRunPrintsTheSameBytesWhateverTheArguments)
{
    const std::string document = document_run().out;
    EXPECT_EQ(run("'" STATEGRAPH "'").out, document);
    EXPECT_EQ(run("'" STATEGRAPH "' --help -o x.txt 7 '%s%n'").out, document);
}

TEST(Stategraph, FailedOutputIsReportedWithStatusOne)
{
    struct {
        const char *redirect;
        const char *reason;
    } const cases[] = {
        {"> /dev/full", "No space left on device"},
        {">&-", "Bad file descriptor"},
    };
    for (const auto &c : cases) {
        const run_result result = run("'" STATEGRAPH "' " + std::string(c.redirect));
        EXPECT_EQ(result.status, 1) << c.redirect;
        EXPECT_EQ(result.err, std::string("stategraph: cannot write the document to standard output: ") + c.reason + "\n");
    }
}

TEST(ChainInspect, DumpIsTheTableTheProgramWalks)
{
    const run_result dump = run("'" CHAIN_INSPECT "' --dump");
    ASSERT_EQ(dump.status, 0) << dump.err;
    std::vector<unsigned char> labels;
    std::vector<std::vector<std::uint32_t>> lists;
    std::istringstream in(dump.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::uint32_t index = 0, label = 0, count = 0;
        fields >> index >> label >> count;
        ASSERT_EQ(index, labels.size());
        labels.push_back(static_cast<unsigned char>(label));
        lists.emplace_back(count);
        for (std::uint32_t &entry : lists.back())
            fields >> entry;
        ASSERT_TRUE(fields && fields.peek() == EOF) << line;
    }
    const run_result figures = run("'" CHAIN_INSPECT "'");
    EXPECT_NE(figures.out.find("nodes: " + std::to_string(labels.size()) + "\n"), std::string::npos);
    EXPECT_NE(figures.out.find("(one strongly connected set)"), std::string::npos);

    // The titles are the first thing the program cuts from its walk, so walking the dump with the
    // same draws (an unseeded rand is seeded with 1) must give the document's title lines.
    std::srand(1);
    std::uint32_t cursor = 0;
    auto next_char = [&] {
        const auto &list = lists.at(cursor);
        cursor = list.at(static_cast<std::uint32_t>(std::rand()) % list.size());
        return labels.at(cursor);
    };
    auto is_letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const std::vector<std::string> document = lines_of(document_run().out);
    std::size_t title_line = 1;
    for (int k = 0; k < STATES; ++k) {
        unsigned char c;
        while (!is_letter(c = next_char())) {
        }
        std::string title(1, static_cast<char>(c));
        while (is_letter(c = next_char()) && title.size() < 31)
            title.push_back(static_cast<char>(c));
        while (title_line < document.size() && document[title_line][0] != '$')
            ++title_line;
        ASSERT_LT(title_line, document.size());
        ASSERT_EQ(document[title_line++], "$" + title) << "state " << k;
    }
}

TEST(ChainBuild, RefusesBadCorporaWithTheFileAndTheProblemAndWritesNothing)
{
    struct {
        const char *name;
        std::string content;  // written to the corpus file unless missing
        bool missing;
        const char *problem;
    } const cases[] = {
        {"missing.txt", "", true, "cannot read the corpus: No such file or directory"},
        {"empty.txt", "", false, "the corpus is empty"},
        {"short.txt", "Ahoy!", false, "the corpus is 5 bytes long; an order-8 chain needs at least 9"},
        {"nul.txt", std::string("Call me Ishmael.\0", 17), false, "the corpus holds a NUL byte at offset 16"},
        {"lower.txt", "call me ishmael. some years ago.", false, "the corpus holds no capital letter A-Z, so no sentence could ever start"},
    };
    for (const auto &c : cases) {
        const fs::path dir = scratch_dir() / (std::string("bad-") + c.name);
        fs::create_directories(dir);
        const fs::path corpus = dir / c.name;
        if (!c.missing)
            std::ofstream(corpus, std::ios::binary) << c.content;
        const run_result result = run("'" CHAIN_BUILD "' '" + corpus.string() + "' '" + (dir / "table.S").string() + "'");
        EXPECT_NE(result.status, 0) << c.name;
        EXPECT_EQ(result.err, "chain-build: " + corpus.string() + ": " + c.problem + "\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), c.missing ? 0 : 1)
            << c.name << ": something was written";
    }
}

TEST(ChainBuild, WritesTheTableAndItsFigures)
{
    const fs::path dir = scratch_dir() / "good";
    fs::create_directories(dir);
    const fs::path corpus = dir / "corpus.txt";
    std::ofstream(corpus, std::ios::binary) << "\xEF\xBB\xBFHo, there!\r\nAll hands, ahoy.\r\n";
    const run_result result = run("'" CHAIN_BUILD "' --order 3 '" + corpus.string() + "' '" + (dir / "t.S").string() + "'");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("order 3; byte-order mark dropped; 2 CR LF line ends turned into LF"), std::string::npos);
    EXPECT_NE(result.err.find("(one strongly connected set)"), std::string::npos);
    const std::string source = read_file(dir / "t.S");
    EXPECT_TRUE(source.starts_with("/* generated by chain-build; do not edit.")) << source;
    const std::string bytes_line = "bytes of static data: " + std::to_string(fs::file_size(dir / "t.bin")) + "\n";
    EXPECT_NE(result.err.find(bytes_line), std::string::npos) << result.err;
}

TEST(ChainBuild, RefusesBadArguments)
{
    const char *const cases[] = {"", "only-one-argument", "--order 0 a b.S", "--order 65 a b.S", "--order x a b.S", "a b.txt"};
    for (const char *arguments : cases) {
        const run_result result = run("'" CHAIN_BUILD "' " + std::string(arguments));
        EXPECT_NE(result.status, 0) << arguments;
        EXPECT_NE(result.err.find("usage: chain-build"), std::string::npos) << arguments;
    }
}

} // namespace
