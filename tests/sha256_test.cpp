// SHA-256 against the known answers of FIPS 180-4's examples, whole and in pieces of any size.
#include "sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Sha256, GivesTheKnownAnswers)
{
    struct {
        std::string message;
        const char *digest;
    } const cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sha256_hex(c.message), c.digest) << c.message.size() << " bytes";
        for (std::size_t piece : {1, 63, 64, 65, 4096}) {
            sha256 hash;
            for (std::size_t at = 0; at < c.message.size(); at += piece)
                hash.add(c.message.substr(at, piece));
            EXPECT_EQ(hash.hex_digest(), c.digest) << c.message.size() << " bytes in pieces of " << piece;
        }
    }
}

}  // namespace
