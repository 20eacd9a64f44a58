// The suite's files on Windows: each created new (CREATE_NEW, which fails on whatever stands at the
// name, a link included) and moved into place with MoveFileExW, which replaces a link there rather
// than writing through it; the folders held open, without leave to rename or remove them, while
// the suite writes into them.
#include "os/suite_files.h"
#include "os/windows/windows_support.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

// Lets the functions local to this file set a folder's handle and path, which open_folder fills in
// together once its checks have passed.
struct output_folder_access {
    static std::intptr_t &handle(output_folder &folder) { return folder.held; }
    static std::string &path(output_folder &folder) { return folder.path; }
};

namespace {

// Opens the folder at `path`. With `refuse_reparse_point`, a reparse point there (a symbolic link, a
// junction) is refused rather than followed.
std::string open_folder(const std::string &path, const std::string &shown_as, bool refuse_reparse_point,
                        output_folder &folder)
{
    // Any folder held before is let go first, so a failure below leaves the object with no handle.
    folder.close();
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. Without
    // FILE_FLAG_OPEN_REPARSE_POINT it follows a link, and the checks below then see the link's
    // target.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (refuse_reparse_point ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    // Leaving out FILE_SHARE_DELETE is what stops the folder from being renamed or removed while
    // this handle is open.
    const HANDLE handle = CreateFileW(wide_of(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return "cannot open the folder " + shown_as + ": " + last_error_text();
    // Only a reparse point that names another place (a symbolic link, a junction) is a link; cloud
    // folders (OneDrive's) carry reparse tags of other kinds and are folders like any other.
    FILE_ATTRIBUTE_TAG_INFO information{};
    const bool known = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &information, sizeof information) != 0;
    // Attributes that cannot be read count as a refusal too, so a folder is held only once it is
    // known to be one.
    if (!known || (information.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        ((information.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(information.ReparseTag))) {
        CloseHandle(handle);
        return shown_as + (refuse_reparse_point ? " is not a folder but a link or a file: refused"
                                                : " is not a folder");
    }
    output_folder_access::handle(folder) = reinterpret_cast<std::intptr_t>(handle);
    output_folder_access::path(folder) = path;
    return "";
}

// Joins with a backslash only where one is needed: "out" and "a.txt" give "out\a.txt", "out/"
// gives "out/a.txt", and an empty folder name gives "a.txt" alone.
std::string inside(const output_folder &folder, const std::string &name)
{
    std::string path = folder.name();
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path.push_back('\\');
    return path + name;
}

// True also when a file or a link already stands at the path, since the error is the same; callers
// rely on open_folder afterwards to tell whether it is a folder.
bool make_folder(const std::string &path)
{
    return CreateDirectoryW(wide_of(path).c_str(), nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

}  // namespace

// A held value of -1 means no handle, so a second call does nothing. The path is not cleared.
void output_folder::close()
{
    if (held != -1)
        CloseHandle(reinterpret_cast<HANDLE>(held));
    held = -1;
}

// For "out\a.txt" the separator is at 3, so name_at is 4 and the folder is "out\"; for "a.txt"
// they are 0 and ".". The separator is kept because "C:" without it would mean the drive's current
// folder, not its root.
std::string folder_of_file(const std::string &path, std::size_t &name_at)
{
    const std::size_t separator = path.find_last_of("/\\");
    name_at = separator == std::string::npos ? 0 : separator + 1;
    return separator == std::string::npos ? "." : path.substr(0, separator + 1);
}

// Makes the last folder of the path only, so a missing parent is an error. A link the user names
// is followed.
std::string open_user_folder(const std::string &path, output_folder &folder)
{
    if (!make_folder(path))
        return "cannot make the folder " + path + ": " + last_error_text();
    return open_folder(path, path, false, folder);
}

std::string open_new_folder_here(const std::string &prefix, output_folder &folder)
{
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        // Six draws from 36 characters; the -1 leaves out the terminating null.
        for (int i = 0; i < 6; ++i)
            name.push_back(LETTERS[random() % (sizeof LETTERS - 1)]);
        // Not make_folder, which accepts a folder that is already there: this one must be new, so
        // a taken name leads to another draw, and any other error ends the loop.
        if (CreateDirectoryW(wide_of(name).c_str(), nullptr))
            return open_folder(name, name, true, folder);
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    return "cannot make a folder here: " + last_error_text();
}

// Proves that files can be made in the folder by making one. A name already taken moves on to the
// next number, up to 1001 names; any other error is the answer.
std::string try_writing_in(const output_folder &folder)
{
    for (unsigned attempt = 0; attempt <= 1000; ++attempt) {
        const std::wstring name = wide_of(inside(folder, ".stategraph-write-test." +
                                                             std::to_string(GetCurrentProcessId()) + "-" +
                                                             std::to_string(attempt)));
        // FILE_FLAG_DELETE_ON_CLOSE makes the CloseHandle below remove the probe as well.
        const HANDLE probe = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
            return "";
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    return "cannot write in the folder " + folder.name() + ": " + last_error_text();
}

void remove_folder_made_here(output_folder &folder)
{
    // The handle has to go first: it does not share deletion, so the removal would fail while it
    // is open. RemoveDirectoryW removes only an empty folder, and its failure is not reported.
    folder.close();
    if (!folder.name().empty())
        RemoveDirectoryW(wide_of(folder.name()).c_str());
}

// Accepts a case folder that already exists, but not a link standing at its name, unlike
// open_user_folder.
std::string open_case_folder(const output_folder &parent, const std::string &name, output_folder &folder)
{
    const std::string path = inside(parent, name);
    if (!make_folder(path))
        return "cannot make the folder " + name + ": " + last_error_text();
    return open_folder(path, name, true, folder);
}

// Writes the bytes to a temporary file in the folder and moves it over the target once it is
// whole, so a failed write leaves the old file as it was. Returns "" on success, else the problem
// in words.
std::string replace_file_in(const output_folder &folder, const std::string &name, const std::string &bytes)
{
    // With no separator, npos + 1 wraps to 0 and the whole name is kept. For "sub/a.txt" and
    // process 1234 the first temporary name is ".a.txt.1234-0.tmp".
    const std::string base = name.substr(name.find_last_of("/\\") + 1);
    const std::wstring target = wide_of(inside(folder, name));
    std::wstring temporary;
    HANDLE out = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; out == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = wide_of(inside(folder, "." + base + "." + std::to_string(GetCurrentProcessId()) + "-" +
                                               std::to_string(attempt) + ".tmp"));
        out = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE &&
            ((GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) || attempt > 1000))
            return "cannot write " + name + ": " + last_error_text();
    }
    std::string problem = write_whole(out, bytes) ? "" : "cannot write " + name + ": " + last_error_text();
    // Closed whether or not the write succeeded, and before the move, which would fail on a file
    // held open with no sharing.
    if (!CloseHandle(out) && problem.empty())
        problem = "cannot write " + name + ": " + last_error_text();
    if (problem.empty() && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
        problem = "cannot write " + name + ": " + last_error_text();
    // Reached after a failed write, close or move alike, so that no temporary file is left behind.
    if (!problem.empty())
        DeleteFileW(temporary.c_str());
    return problem;
}

std::string unfit_for_a_file(const std::string &path)
{
    // Opens a link itself rather than its target, and can open a folder, so both reach the check
    // below instead of being followed or failing to open and passing as nothing there.
    const HANDLE handle = CreateFileW(wide_of(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return "";  // nothing there yet, or nothing the write could go through
    BY_HANDLE_FILE_INFORMATION information{};
    const bool regular = GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information) &&
                         (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    CloseHandle(handle);
    if (regular)
        return "";
    return path +
           " is not a regular file (a link, a device or a folder): refused, to write nothing through it";
}

// Unlike open_user_folder, makes nothing: a missing folder is an error.
std::string open_existing_folder(const std::string &path, output_folder &folder)
{
    return open_folder(path, path, false, folder);
}

std::FILE *open_for_reading(const std::string &path)
{
    // The wide call takes names outside the ANSI code page, and "b" keeps line ends and Ctrl+Z
    // bytes as they are.
    return _wfopen(wide_of(path).c_str(), L"rb");
}
