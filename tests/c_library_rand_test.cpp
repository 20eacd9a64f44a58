#include "c_library_rand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

TEST(CLibraryRand, DrawsWhatEachLibrarysUnseededRandDraws)
{
    // The first draws of each library's unseeded rand, as its programs print them.
    struct {
        rand_library library;
        std::vector<int> first;
    } const cases[] = {
        {rand_library::glibc, {1804289383, 846930886, 1681692777, 1714636915, 1957747793}},
        {rand_library::msvcrt, {41, 18467, 6334, 26500, 19169}},
    };
    for (const auto &c : cases) {
        c_library_rand generator(c.library);
        for (int expected : c.first)
            EXPECT_EQ(generator.next(), expected) << rand_library_name(c.library);
    }
}

#ifdef __GLIBC__
TEST(CLibraryRand, GlibcsIsThisMachinesOwnRand)
{
    // chain-build carries glibc's rand as code of its own, to number Linux tables on any machine.
    c_library_rand generator(rand_library::glibc);
    std::srand(1);
    for (int i = 0; i < 1000000; ++i)
        ASSERT_EQ(generator.next(), std::rand()) << "draw " << i;
}
#endif

}  // namespace
