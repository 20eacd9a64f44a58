#include "readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum class reader { title, sentence };

struct read_call {
    reader kind;
    std::string expected;
};

struct reader_case {
    const char *name;
    std::string stream;
    std::vector<read_call> calls;
    std::size_t pulled;  // bytes taken from the stream by all calls together
};

// A scripted stream in place of the chain's walk.
struct scripted_walk {
    std::string stream;
    std::size_t pulled = 0;
    unsigned char next_char()
    {
        if (pulled >= stream.size()) {
            ADD_FAILURE() << "a reader pulled past the end of its scripted stream";
            return '.';
        }
        return static_cast<unsigned char>(stream[pulled++]);
    }
};

std::string read(scripted_walk &walk, reader kind)
{
    if (kind == reader::title) {
        char title[TITLE_SIZE];
        read_title(walk, title);
        return title;
    }
    char sentence[SENTENCE_SIZE];
    read_sentence(walk, sentence);
    return sentence;
}

const std::string LETTERS_40 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
const std::string FILL_1021(1021, 'x');
const std::string FILL_1022(1022, 'x');

TEST(Readers, CutTheStreamAsTheRulesSay)
{
    const reader_case cases[] = {
        {"title skips non-letters and stops at the first non-letter",
         "12 \xE2\x80\x94"
         "Wal\xC3\xA9s",
         {{reader::title, "Wal"}},
         10},
        {"40 letters give 31, the 32nd is lost, the next title is the last 8",
         " " + LETTERS_40 + " ",
         {{reader::title, LETTERS_40.substr(0, 31)}, {reader::title, LETTERS_40.substr(32)}},
         42},
        {"a capital inside a word starts a sentence",
         "ab, worLd is. Next",
         {{reader::sentence, "Ld is."}},
         13},
        {"LF ends a sentence unstored; the next call starts after it",
         "Abc\nDe.",
         {{reader::sentence, "Abc"}, {reader::sentence, "De."}},
         7},
        {"CR ends a sentence unstored",
         "x Abc\r.Def!",
         {{reader::sentence, "Abc"}, {reader::sentence, "Def!"}},
         11},
        {"a capital then a line end is a one-byte sentence",
         "A\nB?",
         {{reader::sentence, "A"}, {reader::sentence, "B?"}},
         4},
        {"an end mark ends a sentence wherever it stands",
         "Mr. Smith paid 3.5 dollars",
         {{reader::sentence, "Mr."}, {reader::sentence, "Smith paid 3."}},
         17},
        {"bytes from 0x80 up, digits and markup characters are stored inside a sentence",
         "\xC3\xA9"
         "Caf\xC3\xA9 :$|>%s 42\xE2\x80\x9D!",
         {{reader::sentence, "Caf\xC3\xA9 :$|>%s 42\xE2\x80\x9D!"}},
         21},
        {"bytes from 0x80 up never start a sentence or a title",
         "\xC3\x89t\xC3\xA9 Ok.",
         {{reader::title, "t"}, {reader::sentence, "Ok."}},
         9},
        {"a sentence stops at 1023 bytes and drops the next byte, even an end mark",
         "Q" + FILL_1022 + ".Z.",
         {{reader::sentence, "Q" + FILL_1022}, {reader::sentence, "Z."}},
         1026},
        {"an end mark as the 1023rd byte ends the sentence as usual",
         "Q" + FILL_1021 + ".Z.",
         {{reader::sentence, "Q" + FILL_1021 + "."}, {reader::sentence, "Z."}},
         1025},
        {"readers share one stream",
         "The Cat sat.",
         {{reader::title, "The"}, {reader::sentence, "Cat sat."}},
         12},
    };
    for (const reader_case &c : cases) {
        SCOPED_TRACE(c.name);
        scripted_walk walk{c.stream};
        for (const read_call &call : c.calls)
            EXPECT_EQ(read(walk, call.kind), call.expected);
        EXPECT_EQ(walk.pulled, c.pulled);
    }
}

}  // namespace
