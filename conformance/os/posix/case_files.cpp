// The run's folder on POSIX: made new with mkdtemp in $TMPDIR (or /tmp), locked (flock) while the
// run lives, its files created new (O_EXCL, following no link), and all of it removed at the end.
#include "os/case_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char FOLDER_PREFIX[] = "stategraph-conformance-";

bool of_our_naming(const std::string &name)
{
    const std::size_t prefix = sizeof FOLDER_PREFIX - 1;
    if (name.size() != prefix + 6 || !name.starts_with(FOLDER_PREFIX))
        return false;
    for (std::size_t i = prefix; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// Removes a stale folder and the case files in it, if that is all it holds: a run has a case file
// (a regular file named *.txt) in each of its slots at a time. A folder that holds anything else
// holds the reader's files too (a run that ended tells of those), and stays.
void remove_stale_folder(int parent, const std::string &name, int folder)
{
    const int listing_descriptor = dup(folder);
    DIR *listing = listing_descriptor >= 0 ? fdopendir(listing_descriptor) : nullptr;
    if (listing == nullptr) {
        if (listing_descriptor >= 0)
            close(listing_descriptor);
        return;
    }
    std::vector<std::string> case_files;
    bool only_case_files = true;
    while (const dirent *entry = readdir(listing)) {
        const std::string file = entry->d_name;
        if (file == "." || file == "..")
            continue;
        struct stat status {};
        if (file.size() > 4 && file.ends_with(".txt") &&
            fstatat(folder, file.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            case_files.push_back(file);
        else
            only_case_files = false;
    }
    closedir(listing);
    if (!only_case_files || case_files.size() > MOST_SLOTS)
        return;
    for (const std::string &file : case_files)
        unlinkat(folder, file.c_str(), 0);
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// The folders of our naming in `base` that are this user's and that no live run holds locked: those
// of runs that were killed.
void remove_stale_folders(const std::string &base)
{
    const int parent = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    const int listing_descriptor = dup(parent);
    DIR *listing = listing_descriptor >= 0 ? fdopendir(listing_descriptor) : nullptr;
    while (listing != nullptr) {
        const dirent *entry = readdir(listing);
        if (entry == nullptr)
            break;
        const std::string name = entry->d_name;
        if (!of_our_naming(name))
            continue;
        const int folder = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            continue;
        struct stat status {};
        if (fstat(folder, &status) == 0 && status.st_uid == geteuid() &&
            flock(folder, LOCK_EX | LOCK_NB) == 0)
            remove_stale_folder(parent, name, folder);
        close(folder);
    }
    if (listing != nullptr)
        closedir(listing);
    else if (listing_descriptor >= 0)
        close(listing_descriptor);
    close(parent);
}

// Whether the folder held open is still the one at `path`: another run's sweep may have locked,
// emptied and removed it between its making and this run's lock, and a lock on a removed folder
// holds nothing that a case file could go into.
bool still_named(int held, const std::string &path)
{
    struct stat opened {};
    struct stat named {};
    return fstat(held, &opened) == 0 && opened.st_nlink > 0 && lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

std::string case_files::make_folder(std::size_t slots)
{
    const char *tmpdir = std::getenv("TMPDIR");
    const std::string base = tmpdir != nullptr && *tmpdir != '\0' ? std::string(tmpdir) : "/tmp";
    remove_stale_folders(base);
    // Another run's cleaning may take a folder between its making and its locking; then another.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string pattern = base + "/" + FOLDER_PREFIX + "XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            return "cannot make a temporary folder in " + base + ": " + std::strerror(errno);
        const int lock = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0 && still_named(lock, pattern)) {
            folder = pattern;
            folder_held = lock;
            current.assign(slots, "");
            return "";
        }
        if (lock >= 0)
            close(lock);
        rmdir(pattern.c_str());
    }
    return "cannot make a temporary folder in " + base + " that stays: another run keeps removing them";
}

std::string case_files::place_from(std::size_t slot, const std::string &name,
                                   const std::function<bool(const byte_sink &)> &write, bool &readers_doing)
{
    std::string &file_name = current.at(slot);
    readers_doing = false;
    if (!file_name.empty())
        unlink(file_name.c_str());
    file_name = folder + "/" + name.substr(name.rfind('/') + 1) + ".txt";
    const int out = open(file_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        // The run holds its folder open and locked: a folder gone from its name was removed by a reader.
        const bool folder_gone = error == ENOENT && !still_named(static_cast<int>(folder_held), folder);
        readers_doing = error == EEXIST || folder_gone;
        const std::string problem = folder_gone ? "the reader removed the run's folder " + folder +
                                                      ": a reader must not write in the run's folder"
                                    : readers_doing
                                        ? "the reader made " + file_name +
                                              ", where the next case was to go: a reader must not write "
                                              "in the run's folder"
                                        : "cannot write " + file_name + ": " + std::strerror(error);
        file_name.clear();
        return problem;
    }
    int write_error = 0;
    const bool made = write([&](std::string_view bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t wrote = ::write(out, bytes.data() + done, bytes.size() - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                write_error = wrote < 0 ? errno : EIO;
                return false;
            }
            done += static_cast<std::size_t>(wrote);
        }
        return true;
    });
    if (close(out) != 0 && write_error == 0)
        write_error = errno;
    if (write_error != 0)
        return "cannot write " + file_name + ": " + std::strerror(write_error);
    return made ? "" : "cannot make " + file_name;
}

void case_files::remove(std::size_t slot)
{
    std::string &file_name = current.at(slot);
    if (!file_name.empty())
        unlink(file_name.c_str());
    file_name.clear();
}

void case_files::clear()
{
    for (const std::string &file_name : current)
        if (!file_name.empty())
            unlink(file_name.c_str());
    current.clear();
    if (!folder.empty() && rmdir(folder.c_str()) != 0 && errno == ENOTEMPTY)
        std::fprintf(stderr,
                     "stategraph-conformance: left %s behind: the reader wrote files of its own there\n",
                     folder.c_str());
    folder.clear();
    if (folder_held >= 0)
        close(static_cast<int>(folder_held));
    folder_held = -1;
}

std::uint64_t case_files::free_bytes() const
{
    struct statvfs about {};
    if (folder.empty() || statvfs(folder.c_str(), &about) != 0)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(about.f_bavail) * about.f_frsize;
}
