// The run's folder on POSIX: made new with mkdtemp in $TMPDIR (or /tmp), its files created new
// (O_EXCL, following no link), and all of it removed at the end.
#include "os/case_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string case_files::make_folder()
{
    const char *tmpdir = std::getenv("TMPDIR");
    std::string pattern = tmpdir != nullptr && *tmpdir != '\0' ? std::string(tmpdir) : "/tmp";
    pattern += "/stategraph-conformance-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return "cannot make a temporary folder in " + pattern.substr(0, pattern.rfind('/')) + ": " +
               std::strerror(errno);
    folder = pattern;
    return "";
}

std::string case_files::place(const std::string &name, const std::string &bytes)
{
    if (!current.empty())
        unlink(current.c_str());
    current = folder + "/" + name.substr(name.rfind('/') + 1) + ".txt";
    const int out = open(current.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const std::string problem = "cannot write " + current + ": " + std::strerror(errno);
        current.clear();
        return problem;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(out, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0 && errno != EINTR)
            break;
        done += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
    const bool closed = close(out) == 0;
    return done == bytes.size() && closed ? "" : "cannot write " + current + ": " + std::strerror(errno);
}

void case_files::clear()
{
    if (!current.empty())
        unlink(current.c_str());
    current.clear();
    if (!folder.empty() && rmdir(folder.c_str()) != 0 && errno == ENOTEMPTY)
        std::fprintf(stderr,
                     "stategraph-conformance: left %s behind: the reader wrote files of its own there\n",
                     folder.c_str());
    folder.clear();
}
