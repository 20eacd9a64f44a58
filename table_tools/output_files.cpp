#include "output_files.h"

#include "sha256.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// The files to remove when the process is interrupted, kept where a signal handler may read them:
// fixed buffers, each published by its flag after its path is in place.
constexpr int PENDING_FILES = 4;
char pending_path[PENDING_FILES][PATH_MAX];
volatile std::sig_atomic_t pending_used[PENDING_FILES];

void remove_pending_and_end(int signal)
{
    for (int i = 0; i < PENDING_FILES; ++i)
        if (pending_used[i] != 0)
            unlink(pending_path[i]);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::string reason(const char *what, const std::string &path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// The permissions a new file would get from open(): mkstemp gives 0600, which would make the
// generated files private to whoever ran the build.
mode_t default_file_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string read_regular_file(const std::string &path, std::size_t limit)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    struct stat status {};
    std::string bytes;
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        char block[1 << 16];
        ssize_t got;
        while (bytes.size() < limit && (got = read(descriptor, block, sizeof block)) > 0)
            bytes.append(block, static_cast<std::size_t>(got));
    }
    close(descriptor);
    return bytes;
}

}  // namespace

interruptions_held::interruptions_held()
{
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before);
}

interruptions_held::~interruptions_held()
{
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

new_file::new_file(const std::string &target)
{
    std::string pattern = target + ".XXXXXX.tmp";
    // From the file's making to its registration a signal would leave it behind.
    const interruptions_held held;
    const int descriptor = mkstemps(pattern.data(), 4);
    if (descriptor < 0) {
        failure = reason("cannot create a temporary file beside", target);
        return;
    }
    temporary = pattern;
    remove_on_interruption(temporary);
    // Held until the object goes, past the stream's close, while the file may still be found by name.
    lock_descriptor = dup(descriptor);
    if (lock_descriptor >= 0)
        flock(lock_descriptor, LOCK_EX | LOCK_NB);
    fchmod(descriptor, default_file_mode());
    file = fdopen(descriptor, "wb");
    if (file == nullptr) {
        failure = reason("cannot write", temporary);
        ::close(descriptor);
    }
}

new_file::~new_file()
{
    if (file != nullptr)
        std::fclose(file);
    if (!temporary.empty() && !renamed)
        unlink(temporary.c_str());
    if (!temporary.empty())
        keep_on_interruption(temporary);
    if (lock_descriptor >= 0)
        ::close(lock_descriptor);
}

void new_file::write(std::string_view bytes)
{
    if (failure.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        failure = reason("cannot write", temporary);
}

bool new_file::close(std::string &problem)
{
    if (file != nullptr && std::fclose(file) != 0 && failure.empty())
        failure = reason("cannot write", temporary);
    file = nullptr;
    problem = failure;
    return failure.empty();
}

bool new_file::rename_to(const std::string &target, std::string &problem)
{
    if (!close(problem))
        return false;
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        problem = reason("cannot write", target);
        return false;
    }
    renamed = true;
    keep_on_interruption(temporary);
    return true;
}

bool new_file::link_as(const std::string &target, bool &name_taken, std::string &problem)
{
    name_taken = false;
    if (!close(problem))
        return false;
    if (link(temporary.c_str(), target.c_str()) != 0) {
        name_taken = errno == EEXIST;
        problem = reason("cannot write", target);
        return false;
    }
    return true;  // the temporary name goes with the object
}

bool folder_lock::take(const std::string &folder, std::string &problem)
{
    descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        problem = reason("cannot open the output folder", folder);
        return false;
    }
    int locked;
    while ((locked = flock(descriptor, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        problem = reason("cannot lock the output folder", folder);
        return false;
    }
    return true;
}

folder_lock::~folder_lock()
{
    if (descriptor >= 0)
        close(descriptor);
}

path_kind kind_at(const std::string &path)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return errno == ENOENT ? path_kind::none : path_kind::other;
    return S_ISREG(status.st_mode) ? path_kind::regular : path_kind::other;
}

std::string regular_file_sha256(const std::string &path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    struct stat status {};
    sha256 digest;
    bool whole = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    char block[1 << 16];
    ssize_t got = 0;
    while (whole && (got = read(descriptor, block, sizeof block)) > 0)
        digest.add(block, static_cast<std::size_t>(got));
    close(descriptor);
    return whole && got == 0 ? digest.hex_digest() : std::string();
}

std::string data_file_named_by(const std::string &source_path, const std::string &data_prefix)
{
    // The generated header is a few lines; the first .incbin follows it closely.
    const std::string source = read_regular_file(source_path, 1 << 16);
    if (!source.starts_with("/* generated by chain-build; do not edit."))
        return {};
    const std::size_t start = source.find(".incbin \"");
    if (start == std::string::npos)
        return {};
    std::string path;
    for (std::size_t i = start + 9; i < source.size() && source[i] != '"'; ++i) {
        if (source[i] != '\\') {
            path.push_back(source[i]);
            continue;
        }
        if (i + 3 >= source.size())
            return {};
        int byte = 0;
        for (std::size_t digit = i + 1; digit <= i + 3; ++digit) {
            if (source[digit] < '0' || source[digit] > '7')
                return {};
            byte = byte * 8 + (source[digit] - '0');
        }
        path.push_back(static_cast<char>(byte));
        i += 3;
    }
    const std::string &prefix = data_prefix;
    if (!path.starts_with(prefix) || path.size() != prefix.size() + 16 + 4 || !path.ends_with(".bin"))
        return {};
    if (path.substr(prefix.size(), 16).find_first_not_of("0123456789abcdef") != std::string::npos)
        return {};
    return path;
}

void remove_stale_temporaries(const std::string &target)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string stem = target.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
    DIR *listing = opendir(folder.c_str());
    if (listing == nullptr)
        return;
    const auto of_our_naming = [&](const std::string &name) {
        if (name.size() != stem.size() + 6 + 4 || !name.starts_with(stem) || !name.ends_with(".tmp"))
            return false;
        for (std::size_t i = stem.size(); i < stem.size() + 6; ++i)
            if (!std::isalnum(static_cast<unsigned char>(name[i])))
                return false;
        return true;
    };
    while (const dirent *entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (!of_our_naming(name))
            continue;
        const std::string path = folder + name;
        const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        struct stat status {};
        // A run that is alive holds its temporaries locked; one that nobody holds was left behind.
        if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
            flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            unlink(path.c_str());
        close(descriptor);
    }
    closedir(listing);
}

void remove_files_on_interruption()
{
    struct sigaction action {};
    action.sa_handler = remove_pending_and_end;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    // A signal ignored from the start (SIGINT in a shell's background job) stays ignored.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            sigaction(signal, &action, nullptr);
    }
}

void remove_on_interruption(const std::string &path)
{
    if (path.size() >= PATH_MAX)
        return;
    const interruptions_held held;  // the handler never sees a slot half written
    for (int i = 0; i < PENDING_FILES; ++i) {
        if (pending_used[i] == 0) {
            std::memcpy(pending_path[i], path.c_str(), path.size() + 1);
            pending_used[i] = 1;
            return;
        }
    }
}

void keep_on_interruption(const std::string &path)
{
    const interruptions_held held;
    for (int i = 0; i < PENDING_FILES; ++i)
        if (pending_used[i] != 0 && path == pending_path[i])
            pending_used[i] = 0;
}
