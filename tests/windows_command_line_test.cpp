/*
 * Checks windows_command_line by a round trip: a list of words is joined into one line, split
 * again by a parser kept here, and must come back unchanged. One test feeds chosen awkward words,
 * the other a fixed pseudo-random stream of them. On a mismatch both print the joined line.
 */
#include "os/windows/windows_command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The words a Windows program finds in its command line, by the rules Microsoft documents for the
// C runtime and CommandLineToArgvW, written out from that description: the yardstick.
std::vector<std::string> split_as_windows_does(const std::string &line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    std::string program;  // the first word: up to the closing quote, or to white space; no escapes
    if (i < line.size() && line[i] == '"') {
        for (++i; i < line.size() && line[i] != '"'; ++i)
            program.push_back(line[i]);
        // Steps over the closing quote. If there was none, i ends one past the size, which the
        // later >= and < tests still take as the end.
        ++i;
    } else {
        for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i)
            program.push_back(line[i]);
    }
    words.push_back(program);
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            return words;
        std::string word;
        bool quoted = false;
        for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                // Backslashes count in pairs only before a quote: five and a quote give two
                // backslashes (5 / 2) and, 5 being odd, a literal quote; four give two and toggle
                // quoting.
                word.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1)
                    word.push_back('"');
                else
                    quoted = !quoted;
            } else {
                word.append(backslashes, '\\');
                // Leaves before line[i] is read past the end or a separating blank joins the word,
                // as after an unquoted trailing backslash.
                if (i >= line.size() || (!quoted && (line[i] == ' ' || line[i] == '\t')))
                    break;
                word.push_back(line[i]);
            }
        }
        // Reached with an empty word too: "" toggles quoting twice and adds nothing.
        words.push_back(word);
    }
}

TEST(WindowsCommandLine, EveryWordArrivesAsItWas)
{
    const std::vector<std::vector<std::string>> cases = {
        {"reader.exe"},
        {"C:\\Program Files\\Python\\python.exe", "my reader.py", "--json"},
        {"r.exe", ""},
        {"r.exe", "\"q\"", "x\"y\\\"z"},
        {"r.exe", "trailing\\", "two\\\\", "c:\\dir with space\\"},
        {"r.exe", "tab\there", "a\\\\\"b", "\\\"", "\\"},
    };
    for (const auto &words : cases) {
        const std::string line = windows_command_line(words);
        EXPECT_EQ(split_as_windows_does(line), words) << line;
    }
}

TEST(WindowsCommandLine, RandomWordsOfSpacesQuotesAndBackslashesArriveAsTheyWere)
{
    const std::string alphabet = "a \t\"\\";
    std::uint64_t state = 42;
    auto next = [&state](std::size_t below) {
        // Unsigned overflow wraps modulo 2^64, and the fixed seed repeats the same words in every
        // run. The shift drops the low bits, which have short periods in such a generator.
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::size_t>((state >> 33) % below);
    };
    for (int round = 0; round < 100000; ++round) {
        // The first word stays fixed because it has no escapes, so it could not carry a quote.
        std::vector<std::string> words = {"reader.exe"};
        // Zero to three words of zero to six characters, so empty words occur as well.
        for (std::size_t n = next(4); n > 0; --n) {
            std::string word;
            for (std::size_t length = next(7); length > 0; --length)
                word.push_back(alphabet[next(alphabet.size())]);
            words.push_back(word);
        }
        const std::string line = windows_command_line(words);
        ASSERT_EQ(split_as_windows_does(line), words) << line;
    }
}

}  // namespace
