// stategraph: writes the state-graph document to standard output. Takes no input.
#include "command_line.h"
#include "document.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

int main()
{
    write_document(stdout);
    // A document cut short by a full disk or a closed pipe must not pass for a whole one.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        std::fprintf(stderr, "stategraph: cannot write the document to standard output: %s\n",
                     error != 0 ? std::strerror(error) : "a write failed");
        return EXIT_TROUBLE;
    }
    return 0;
}
