// Files the suite writes where a user says: each one made new under a name of its own and renamed
// into place, so a link planted at a case's name is replaced, never followed, and a reader of the
// folder never sees half a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// A folder the suite writes into, held open while it does, so that what is written goes to the
// folder that was checked: on POSIX by a descriptor; on Windows by a handle that lets nobody
// rename or remove the folder meanwhile.
class output_folder {
  public:
    output_folder() = default;
    output_folder(const output_folder &) = delete;
    output_folder &operator=(const output_folder &) = delete;
    ~output_folder() { close(); }
    void close();
    const std::string &name() const { return path; }

  private:
    friend struct output_folder_access;
    std::string path;  // as the user gave it, or as made
    std::intptr_t held = -1;  // what the platform holds it by (a descriptor, or a HANDLE); -1 for nothing
};

// Opens the folder at `path`, making it first where it is missing. The user names it, so a link to
// a folder serves. Returns "" or what went wrong.
std::string open_user_folder(const std::string &path, output_folder &folder);

// Opens the folder at `path`, which must be there; a link to a folder serves.
std::string open_existing_folder(const std::string &path, output_folder &folder);

// Makes a new folder here, named `prefix` and six characters of its own, and opens it.
std::string open_new_folder_here(const std::string &prefix, output_folder &folder);

// Says why nothing can be written in `folder` (a new file made there, and removed), or "".
std::string try_writing_in(const output_folder &folder);

// Closes a folder that open_new_folder_here made and removes it, if it is still empty.
void remove_folder_made_here(output_folder &folder);

// Opens the folder `name` in `parent`, making it first where it is missing; a link (on Windows, a
// reparse point) or a file there is refused, not followed. Returns "" or what went wrong.
std::string open_case_folder(const output_folder &parent, const std::string &name, output_folder &folder);

// Writes `bytes` as the file `name` in `folder`. Returns "" or what went wrong; on failure nothing
// is left of the new file and whatever stood at `name` stays.
std::string replace_file_in(const output_folder &folder, const std::string &name, const std::string &bytes);

// The same for a path, in the folder it names (the current one for a bare name). Where something
// other than a regular file stands at the path (a link such as /dev/stdout, a device, a folder),
// it is refused, not replaced.
std::string replace_file(const std::string &path, const std::string &bytes);

// Why replace_file would refuse the path before it writes anything there; "" when it would not.
std::string unfit_for_a_file(const std::string &path);

// Reads the whole file at `path` (a name in UTF-8 on every platform) into `text`. Returns "" or what
// went wrong, naming the path.
std::string read_whole_file(const std::string &path, std::string &text);
// Opens it for reading bytes, as the platform takes a UTF-8 name; nullptr with errno.
std::FILE *open_for_reading(const std::string &path);

// The folder that holds the file a path names ("." for a bare name), by the platform's separators;
// `name_at` is set to where the file's name starts in the path.
std::string folder_of_file(const std::string &path, std::size_t &name_at);
