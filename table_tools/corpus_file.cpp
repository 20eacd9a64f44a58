/*
 * Loads a corpus through a POSIX descriptor, testing the size up front where the system knows it
 * and then each block before it is kept. The limits themselves come from the corpus text checks;
 * this code turns their verdicts and system errors into a result and a message.
 */
#include "corpus_file.h"
#include "chain_builder.h"
#include "corpus_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

corpus_reading cannot_read(std::string &problem)
{
    // Reads errno, so it must run before any other call can change it; the descriptor is closed
    // only after the message is made.
    problem = std::string("cannot read the corpus: ") + std::strerror(errno);
    return corpus_reading::unreadable;
}

corpus_reading refused(std::string &problem)
{
    problem.insert(0, "the corpus ");
    return corpus_reading::refused;
}

}  // namespace

corpus_reading read_corpus(const char *path, std::string &bytes, std::string &problem)
{
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return cannot_read(problem);
    struct file_closer {
        int descriptor;
        ~file_closer() { close(descriptor); }
    } const closer{descriptor};
    struct stat status {};
    // A pipe or device has no size to test in advance, so there the block checks alone set the
    // limit.
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        if (!corpus_size_fits(static_cast<std::uint64_t>(status.st_size), problem))
            return refused(problem);
        bytes.reserve(static_cast<std::size_t>(status.st_size) + MAX_ORDER + 8);
    }
    char block[1 << 16];
    for (ssize_t got; (got = read(descriptor, block, sizeof block)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return cannot_read(problem);
        const std::string_view read_now(block, static_cast<std::size_t>(got));
        // The bytes already held give the block's offset: after 65536 bytes, a NUL at index 5 is
        // reported at 65541.
        if (!corpus_block_fits(read_now, bytes.size(), problem))
            return refused(problem);
        bytes.append(read_now);
    }
    return corpus_reading::read;
}
