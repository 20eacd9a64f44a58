// Placing chain-build's outputs so that nobody can clobber them and they clobber nobody: new files
// under unique names, a lock on the output folder while a pair is put in place, and a way to learn
// which data file an earlier source named. POSIX only: chain-build runs on the build machine.
#pragma once

#include <signal.h>

#include <cstdio>
#include <string>
#include <string_view>

// A file in the making beside its target: created new (O_CREAT|O_EXCL, as mkstemp does) under a
// unique name, TARGET.XXXXXX.tmp, so it follows no link planted in the folder and no other run
// writes into it. Removed when it goes out of scope unless it was given its final name, and when
// the process is interrupted (see remove_files_on_interruption). It is locked (flock) for its
// whole life, which tells a later run that a file of its naming that nobody holds was left behind.
class new_file {
  public:
    explicit new_file(const std::string &target);
    ~new_file();
    new_file(const new_file &) = delete;
    new_file &operator=(const new_file &) = delete;

    // Writes, or remembers the first failure (creating the file's included) for close to report.
    void write(std::string_view bytes);
    // Writes what is buffered and closes the file. Each of these returns false, with the reason in
    // `problem`, on any failure since the file was made.
    bool close(std::string &problem);
    // Renames the closed file to `target`, replacing whatever stands there (a link itself, never
    // the file it points to).
    bool rename_to(const std::string &target, std::string &problem);
    // Gives the closed file the name `target` only where that name is free; `name_taken` tells that
    // it was not.
    bool link_as(const std::string &target, bool &name_taken, std::string &problem);

    const std::string &path() const { return temporary; }

  private:
    std::string failure;
    std::string temporary;
    std::FILE *file = nullptr;
    int lock_descriptor = -1;
    bool renamed = false;
};

// Removes the temporaries of new_file's naming beside `target` that no live run holds: those of a
// run that was killed. Call it holding the folder's lock.
void remove_stale_temporaries(const std::string &target);

// From now on SIGINT, SIGTERM and SIGHUP remove the files in the making, and any file marked with
// remove_on_interruption, before the process ends as the signal would.
void remove_files_on_interruption();
// Marks a file to remove if the process is interrupted (up to a few at once), or takes the mark back.
void remove_on_interruption(const std::string &path);
void keep_on_interruption(const std::string &path);

// Holds SIGINT, SIGTERM and SIGHUP back for the object's life, so that a step which makes, names or
// renames a file and tells the handler of it cannot be cut in two: a file on disk that the handler
// does not know of is left behind, and one it still knows after its step is done (data that a
// source now names) would be removed. A signal that comes meanwhile is delivered at the end.
class interruptions_held {
  public:
    interruptions_held();
    ~interruptions_held();
    interruptions_held(const interruptions_held &) = delete;
    interruptions_held &operator=(const interruptions_held &) = delete;

  private:
    sigset_t before;
};

// An exclusive lock on a folder, held for the object's life, so that runs writing into one folder
// put their pairs in place one at a time. Other programs are not held back; the files' own checks
// cover those.
class folder_lock {
  public:
    folder_lock() = default;
    ~folder_lock();
    folder_lock(const folder_lock &) = delete;
    folder_lock &operator=(const folder_lock &) = delete;
    // Waits for the lock on `folder`; false, with the reason in `problem`, when it cannot be had.
    bool take(const std::string &folder, std::string &problem);

  private:
    int descriptor = -1;
};

// The kind of thing that stands at a path, without following a link there.
enum class path_kind { none, regular, other };
path_kind kind_at(const std::string &path);

// The SHA-256 (hex) of the regular file at `path`, read without following a link; "" when it is
// not a readable regular file.
std::string regular_file_sha256(const std::string &path);

// The data file that the source at `source_path` names, when that source is one that chain-build
// wrote and the file it names is one of its data files for that source: `data_prefix` (the
// source's absolute path without ".S", and a dot), 16 hex digits, ".bin". "" otherwise. Decodes
// the escapes that chain-build writes.
std::string data_file_named_by(const std::string &source_path, const std::string &data_prefix);
