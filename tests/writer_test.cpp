#include "document.h"
#include "fixture_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string document_for(std::vector<int> draws)
{
    fixture_walk walk{std::move(draws)};
    std::FILE *out = std::tmpfile();
    file_page page{out};
    static state_titles titles;
    write_document(walk, page, titles);
    std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
    std::fclose(out);
    return text;
}

std::vector<int> then(std::vector<int> draws, const std::vector<int> &more)
{
    draws.insert(draws.end(), more.begin(), more.end());
    return draws;
}

// On the fixture's ring the 2048 titles take 5324 steps: "Ab", then "s", "n", "c", "D", "nAb"
// over and over, so state 3 is "c" and state 2047 is "n". The walk then stands before "c. D".
constexpr int TITLE_STEPS = 5324;

TEST(Writer, DrawsInTheOrderThatFixesTheDocument)
{
    const std::vector<int> steps_of_phase_one(TITLE_STEPS, 0);
    // clang-format off
    const std::vector<int> record_draws = {
        0, 0, 0, 0, 0,                // state 0, sentence "D": five steps
        1,                            //   odd coin: another sentence
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, //   sentence "Ab%s%n c.": ten steps
        0,                            //   even coin: on to the links
        2048 + 3, 3,                  //   target 3, odd coin: another link
        2047, 2,                      //   target 2047, even coin: done
        0, 0, 0, 0, 1, 0,             // state 1: "D" in three steps, even coin; target 1, even coin
    };
    // clang-format on
    const std::string document = document_for(then(steps_of_phase_one, record_draws));
    const std::string expected_start = ":st_0\n$Ab\n|D\n|Ab%s%n c.\n>c>st_3\n>n>st_2047\n"
                                       ":st_1\n$s\n|D\n>s>st_1\n"
                                       ":st_2\n$n\n|Ab%s%n c.\n>Ab>st_0\n"
                                       ":st_3\n$c\n";
    EXPECT_EQ(document.substr(0, expected_start.size()), expected_start);

    // Every later state gets one sentence and one link to state 0, as draws of 0 say.
    EXPECT_EQ(std::count(document.begin(), document.end(), '\n'), 6 + 4 * (STATE_COUNT - 1));
    EXPECT_TRUE(document.ends_with(">Ab>st_0\n"));
    EXPECT_NE(document.find(":st_2047\n$n\n"), std::string::npos);
}

}  // namespace
