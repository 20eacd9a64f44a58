// The floor of a whole run, as a process: the same number of rand calls as the document takes and
// the same bytes written to standard output, line by line, with nothing else.
//
//   floor_process DRAWS DOCUMENT
//
// The document is read into memory first; that read is the only work here that a run does not do.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: floor_process DRAWS DOCUMENT\n", stderr);
        return 2;
    }
    const long draws = std::atol(argv[1]);
    std::FILE *in = std::fopen(argv[2], "rb");
    if (in == nullptr) {
        std::perror(argv[2]);
        return 2;
    }
    std::string document;
    char block[1 << 16];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;)
        document.append(block, got);
    std::fclose(in);

    unsigned sum = 0;
    for (long i = 0; i < draws; ++i)
        sum += static_cast<unsigned>(std::rand());
    for (std::size_t start = 0, end; (end = document.find('\n', start)) != std::string::npos; start = end + 1)
        std::fwrite(document.data() + start, 1, end - start + 1, stdout);
    return sum == 1 ? 3 : 0;  // keeps the draws from being optimised away
}
