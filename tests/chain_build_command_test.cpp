/*
 * Runs chain_build_command inside the test process on a corpus that hardly ever yields a capital
 * letter, and checks its status and warnings. The corpus lies in a temporary folder, the output
 * path points beside it, and the messages are caught in memory.
 */
#include "chain_build_command.h"
#include "document_replay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// chain-build run in this process, with its messages.
struct command_run {
    int status = -1;
    std::string messages;
};

command_run chain_build_here(std::vector<std::string> words, const chain_build_walks &walks)
{
    // The program name goes in before the pointers are taken; a later insert could move the
    // strings and leave argv dangling.
    words.insert(words.begin(), "chain-build");
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *messages = open_memstream(&text, &size);
    command_run result;
    result.status = chain_build_command(static_cast<int>(argv.size()), argv.data(), messages, walks);
    // Closing the stream brings text and size up to date, so it comes before they are read.
    std::fclose(messages);
    result.messages.assign(text, size);
    std::free(text);
    return result;
}

}  // namespace

TEST(ChainBuildCommand, SaysWhatAWalkThatMetNoCapitalMeans)
{
    char folder[] = "/tmp/chain-build-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string corpus = std::string(folder) + "/rare.txt";
    std::FILE *file = std::fopen(corpus.c_str(), "wb");
    const std::string text = "Zaaa. " + std::string(30000, 'a');
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);

    // The warning's 67 is 4096 / 61, rounded down: the capitals that the default table would have
    // met in as many steps.
    const command_run run = chain_build_here({corpus, std::string(folder) + "/t.S"}, {REPLAY_STEP_BUDGET, 4096});
    EXPECT_EQ(run.status, 0) << run.messages;
    EXPECT_NE(run.messages.find("chain-build: steps per capital letter in a walk of 4096 steps: none met\n"),
              std::string::npos)
        << run.messages;
    EXPECT_NE(run.messages.find("chain-build: warning: capitals are rare in this table: a walk of 4096 steps met "
                                "none, against one every 61 steps in the default table, so the document will "
                                "take more than 67 times as long to write\n"),
              std::string::npos)
        << run.messages;
    std::filesystem::remove_all(folder);
}
