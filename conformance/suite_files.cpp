/*
 * Writes a whole file under a temporary name and renames it over the final one, and opens folders
 * without following a link at the name given. A path goes through replace_file, which checks what
 * stands there, opens the folder and hands the bare name to replace_file_in. Failures come back as
 * text for the user, built from errno before another call can change it.
 */
#include "suite_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string replace_file_in(int folder, const std::string &name, const std::string &bytes)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    const std::string base = name.substr(name.rfind('/') + 1);
    std::string temporary;
    int out = -1;
    for (unsigned attempt = 0; out < 0; ++attempt) {
        temporary = "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
        // O_EXCL makes the call fail with EEXIST where the name is taken, and the next attempt
        // number is tried; any other error ends the loop at once.
        out = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out < 0 && (errno != EEXIST || attempt > 1000))
            return "cannot write " + name + ": " + std::strerror(errno);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(out, bytes.data() + done, bytes.size() - done);
        // A signal that came before any byte was written is no failure, so the same bytes are
        // tried again.
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        done += static_cast<std::size_t>(wrote);
    }
    const int write_error = done == bytes.size() ? 0 : errno != 0 ? errno : EIO;
    const bool closed = close(out) == 0;
    // The rename comes last, after a full write and a successful close, so the old file stands
    // until the new one is complete.
    if (write_error != 0 || !closed || renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        // Saved before unlinkat, which may set errno itself.
        const int error = write_error != 0 ? write_error : errno;
        unlinkat(folder, temporary.c_str(), 0);
        return "cannot write " + name + ": " + std::strerror(error);
    }
    return "";
}

std::string unfit_for_a_file(const std::string &path)
{
    struct stat status {};
    // lstat looks at a link itself, not its target. A path it cannot examine passes here, and a
    // real obstacle shows when the file is written.
    if (lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return "";
    return path +
           " is not a regular file (a link, a device or a folder): refused, to write nothing through it";
}

std::string replace_file(const std::string &path, const std::string &bytes)
{
    if (std::string unfit = unfit_for_a_file(path); !unfit.empty())
        return unfit;
    const std::size_t slash = path.rfind('/');
    // "out/a.xml" gives "out", "/a.xml" gives "/" and "a.xml" gives ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int opened = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        return "cannot write " + path + ": " + std::strerror(errno);
    std::string problem = replace_file_in(opened, path.substr(slash + 1), bytes);
    close(opened);
    // Swaps the bare name in the message for the full path, keeping the text from the colon on.
    if (!problem.empty())
        problem = "cannot write " + path + problem.substr(problem.find(':'));
    return problem;
}

int open_case_folder(int parent, const std::string &name, std::string &problem)
{
    const int at = parent < 0 ? AT_FDCWD : parent;
    // EEXIST is accepted whatever stands there; the open below tells a folder from a link or a
    // file.
    if (mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST) {
        problem = "cannot make the folder " + name + ": " + std::strerror(errno);
        return -1;
    }
    const int opened = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0)
        problem = errno == ELOOP || errno == ENOTDIR
                      ? name + " is not a folder but a link or a file: refused"
                      : "cannot open the folder " + name + ": " + std::strerror(errno);
    return opened;
}
