// The floor of stategraph-check on a file: reads it in the same 1 MiB blocks and hashes it with the
// same SHA-256, and does nothing else. Prints the digest.
#include "sha256.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    std::FILE *in = std::fopen(argv[1], "rb");
    if (in == nullptr)
        return 1;
    static char block[1 << 20];
    sha256 hash;
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, in)) > 0)
        hash.add(block, got);
    std::printf("%s\n", hash.hex_digest().c_str());
    return 0;
}
