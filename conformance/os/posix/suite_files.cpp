#include "os/suite_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct output_folder_access {
    static std::intptr_t &descriptor(output_folder &folder) { return folder.held; }
    static int descriptor(const output_folder &folder) { return static_cast<int>(folder.held); }
    static std::string &path(output_folder &folder) { return folder.path; }
};

namespace {

std::string opened(output_folder &folder, const std::string &path, int descriptor)
{
    if (descriptor < 0)
        return "cannot open the folder " + path + ": " + std::strerror(errno);
    output_folder_access::descriptor(folder) = descriptor;
    output_folder_access::path(folder) = path;
    return "";
}

}  // namespace

void output_folder::close()
{
    if (held >= 0)
        ::close(static_cast<int>(held));
    held = -1;
}

std::string folder_of_file(const std::string &path, std::size_t &name_at)
{
    const std::size_t separator = path.rfind('/');
    name_at = separator == std::string::npos ? 0 : separator + 1;
    return separator == std::string::npos ? "." : separator == 0 ? "/" : path.substr(0, separator);
}

std::string open_user_folder(const std::string &path, output_folder &folder)
{
    folder.close();
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        return "cannot make the folder " + path + ": " + std::strerror(errno);
    return opened(folder, path, open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::string open_new_folder_here(const std::string &prefix, output_folder &folder)
{
    folder.close();
    std::string pattern = prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return std::string("cannot make a folder here: ") + std::strerror(errno);
    return opened(folder, pattern, open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::string try_writing_in(const output_folder &folder)
{
    const int at = output_folder_access::descriptor(folder);
    for (unsigned attempt = 0; attempt <= 1000; ++attempt) {
        const std::string name = ".stategraph-write-test." + std::to_string(getpid()) + "-" + std::to_string(attempt);
        const int probe = openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (probe >= 0) {
            ::close(probe);
            unlinkat(at, name.c_str(), 0);
            return "";
        }
        if (errno != EEXIST)
            break;
    }
    return "cannot write in the folder " + folder.name() + ": " + std::strerror(errno);
}

void remove_folder_made_here(output_folder &folder)
{
    folder.close();
    if (!folder.name().empty())
        rmdir(folder.name().c_str());
}

std::string open_case_folder(const output_folder &parent, const std::string &name, output_folder &folder)
{
    folder.close();
    const int at = output_folder_access::descriptor(parent);
    if (mkdirat(at, name.c_str(), 0777) != 0 && errno != EEXIST)
        return "cannot make the folder " + name + ": " + std::strerror(errno);
    const int descriptor = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0 && (errno == ELOOP || errno == ENOTDIR))
        return name + " is not a folder but a link or a file: refused";
    return opened(folder, name, descriptor);
}

std::string replace_file_in(const output_folder &target, const std::string &name, const std::string &bytes)
{
    const int folder = output_folder_access::descriptor(target);
    const std::string base = name.substr(name.rfind('/') + 1);
    std::string temporary;
    int out = -1;
    for (unsigned attempt = 0; out < 0; ++attempt) {
        temporary = "." + base + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
        out = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (out < 0 && (errno != EEXIST || attempt > 1000))
            return "cannot write " + name + ": " + std::strerror(errno);
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(out, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        done += static_cast<std::size_t>(wrote);
    }
    const int write_error = done == bytes.size() ? 0 : errno != 0 ? errno : EIO;
    const bool closed = ::close(out) == 0;
    if (write_error != 0 || !closed || renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        const int error = write_error != 0 ? write_error : errno;
        unlinkat(folder, temporary.c_str(), 0);
        return "cannot write " + name + ": " + std::strerror(error);
    }
    return "";
}

std::string unfit_for_a_file(const std::string &path)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode))
        return "";
    return path +
           " is not a regular file (a link, a device or a folder): refused, to write nothing through it";
}

std::string open_existing_folder(const std::string &path, output_folder &folder)
{
    folder.close();
    return opened(folder, path, open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::FILE *open_for_reading(const std::string &path)
{
    return std::fopen(path.c_str(), "rb");
}
