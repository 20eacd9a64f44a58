// Fuzzes the readers: the input, with a capital and a full stop appended and then repeated from
// its start, is the byte stream that read_title and read_sentence take turns to cut.
#include "readers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The input as an endless stream: the readers' walk.
struct looped_input {
    std::string stream;
    std::size_t position = 0;
    unsigned char next_char()
    {
        const unsigned char c = static_cast<unsigned char>(stream[position]);
        position = (position + 1) % stream.size();
        return c;
    }
};

void require(bool holds)
{
    if (!holds)
        std::abort();
}

bool is_ascii_letter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    looped_input walk;
    walk.stream.assign(reinterpret_cast<const char *>(data), size);
    walk.stream += "A.";
    for (int turn = 0; turn < 8; ++turn) {
        // Exactly the sizes the readers promise to keep within; ASan sees a byte past them.
        auto *title = static_cast<char(*)[TITLE_SIZE]>(std::malloc(TITLE_SIZE));
        read_title(walk, *title);
        const std::size_t title_length = strnlen(*title, TITLE_SIZE);
        require(title_length >= 1 && title_length <= TITLE_SIZE - 1);
        for (std::size_t i = 0; i < title_length; ++i)
            require(is_ascii_letter(static_cast<unsigned char>((*title)[i])));
        std::free(title);

        auto *sentence = static_cast<char(*)[SENTENCE_SIZE]>(std::malloc(SENTENCE_SIZE));
        read_sentence(walk, *sentence);
        const std::size_t length = strnlen(*sentence, SENTENCE_SIZE);
        require(length >= 1 && length <= SENTENCE_SIZE - 1);
        require((*sentence)[0] >= 'A' && (*sentence)[0] <= 'Z');
        for (std::size_t i = 0; i < length; ++i) {
            const char c = (*sentence)[i];
            require(c != '\n' && c != '\r');
            require(i + 1 == length || (c != '.' && c != '!' && c != '?'));
        }
        std::free(sentence);
    }
    return 0;
}
