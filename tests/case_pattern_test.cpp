/*
 * Checks matches_case_pattern in two ways: against a table of patterns with known answers, and
 * against the C library's fnmatch on random short inputs. The random inputs come from a fixed
 * seed, so every run tries the same ones and a failure can be repeated.
 */
#include "suite/case_pattern.h"

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <cstdint>
#include <string>

namespace {

TEST(CasePattern, MatchesAsTheShellDoes)
{
    // A "]" first in a set and a "-" last in it stand for themselves, a set left open is a plain
    // "[", and a pattern ending in a lone backslash does not match that backslash.
    struct {
        const char *pattern;
        const char *name;
        bool matches;
    } const cases[] = {
        {"invalid/*", "invalid/label-of-1000-digits", true},
        {"*", "valid/smallest-document", true},
        {"valid/*", "invalid/x", false},
        {"*utf8*", "valid/utf8-overlong-forms", true},
        {"valid/records-of-?\?-to-*", "valid/records-of-63-to-65537-text-lines", true},
        {"[iv]*/title-*", "invalid/title-with-a-nul", true},
        {"[!v]*", "valid/x", false},
        {"[^v]*", "invalid/x", true},
        {"*[0-9]", "valid/x9", true},
        {"[]]", "]", true},
        {"[a-]", "-", true},
        {"[", "[", true},
        {"a[b", "a[b", true},
        {"\\*", "*", true},
        {"\\*", "x", false},
        {"a\\", "a\\", false},
        {"", "", true},
        {"", "x", false},
        {"**", "", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(matches_case_pattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

// The C library's fnmatch is the yardstick: many short patterns and names over the characters that
// matter, from a fixed generator, well-formed sets or none.
TEST(CasePattern, AgreesWithFnmatch)
{
    const std::string alphabet = "ab/-*?[]!^\\";
    std::uint64_t state = 20261214;
    // The state wraps at 64 bits. The draw uses the high bits, since the low bits of such a
    // generator repeat after few steps.
    auto next = [&state](std::size_t below) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::size_t>((state >> 33) % below);
    };
    for (int round = 0; round < 1000000; ++round) {
        std::string pattern, name;
        for (std::size_t i = next(7); i > 0; --i)
            pattern.push_back(alphabet[next(alphabet.size())]);
        for (std::size_t i = next(6); i > 0; --i)
            name.push_back(alphabet[next(alphabet.size())]);
        // An unterminated set is a plain '[' here; glibc refuses some of them outright ("[a-").
        if (pattern.rfind('[') != std::string::npos && pattern.find(']', pattern.rfind('[')) == std::string::npos)
            continue;
        // With flags 0, fnmatch lets "*" run across "/" and takes a backslash as an escape, as the
        // table above expects.
        ASSERT_EQ(matches_case_pattern(pattern, name), fnmatch(pattern.c_str(), name.c_str(), 0) == 0)
            << "pattern '" << pattern << "', name '" << name << "'";
    }
}

}  // namespace
