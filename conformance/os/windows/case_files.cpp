// The run's folder on Windows: made new in the user's temporary folder (%TMP%), held open without
// leave to delete it while the run lives, its files created new (CREATE_NEW), and all of it removed
// at the end.
#include "os/case_files.h"
#include "os/windows/windows_support.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

const char FOLDER_PREFIX[] = "stategraph-conformance-";

bool of_our_naming(const std::wstring &name)
{
    const std::size_t prefix = sizeof FOLDER_PREFIX - 1;
    if (name.size() != prefix + 6 || utf8_of(name.substr(0, prefix)) != FOLDER_PREFIX)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix), name.end(),
                       [](wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'); });
}

// The folders of our naming in `base` that no live run holds: those of runs that were killed. A
// live run holds its folder without leave to delete it, so asking to delete it fails. A stale folder
// goes with its case files, if that is all it holds (a run has one, a regular file named *.txt, in
// each of its slots at a time); one that holds anything else holds the reader's files too, and
// stays.
void remove_stale_folders(const std::string &base)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(wide_of(base + FOLDER_PREFIX + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !of_our_naming(found.cFileName))
            continue;
        const std::wstring folder = wide_of(base) + found.cFileName;
        const HANDLE held =
            CreateFileW(folder.c_str(), DELETE | FILE_LIST_DIRECTORY,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (held == INVALID_HANDLE_VALUE)
            continue;  // a live run's
        CloseHandle(held);  // (Wine lists nothing in a folder open for deleting)
        WIN32_FIND_DATAW inside{};
        std::vector<std::wstring> case_files;
        bool only_case_files = true;
        const HANDLE listing = FindFirstFileW((folder + L"\\*").c_str(), &inside);
        if (listing != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = inside.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                if ((inside.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
                        0 &&
                    name.size() > 4 && name.substr(name.size() - 4) == L".txt")
                    case_files.push_back(name);
                else
                    only_case_files = false;
            } while (FindNextFileW(listing, &inside));
            FindClose(listing);
        }
        if (!only_case_files || case_files.size() > MOST_SLOTS)
            continue;
        for (const std::wstring &file : case_files)
            DeleteFileW((folder + L"\\" + file).c_str());
        RemoveDirectoryW(folder.c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

std::string case_files::make_folder(std::size_t slots)
{
    wchar_t temporary[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
    if (length == 0 || length > MAX_PATH)
        return "cannot find the temporary folder: " + last_error_text();
    const std::string base = utf8_of(std::wstring(temporary, length));
    remove_stale_folders(base);
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = base + "stategraph-conformance-";
        for (int i = 0; i < 6; ++i)
            name.push_back(LETTERS[random() % (sizeof LETTERS - 1)]);
        if (CreateDirectoryW(wide_of(name).c_str(), nullptr)) {
            // Held without leave to delete it, which tells the next run that it is not stale.
            const HANDLE held =
                CreateFileW(wide_of(name).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            // Another run's sweep of stale folders may have taken the new, empty folder before this
            // handle held it: then another name.
            if (held == INVALID_HANDLE_VALUE &&
                (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND))
                continue;
            if (held == INVALID_HANDLE_VALUE) {
                const std::string problem =
                    "cannot open the temporary folder " + name + ": " + last_error_text();
                RemoveDirectoryW(wide_of(name).c_str());
                return problem;
            }
            folder = name;
            folder_held = reinterpret_cast<std::intptr_t>(held);
            current.assign(slots, "");
            return "";
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    return "cannot make a temporary folder in " + base + ": " + last_error_text();
}

std::string case_files::place_from(std::size_t slot, const std::string &name,
                                   const std::function<bool(const byte_sink &)> &write, bool &readers_doing)
{
    std::string &file_name = current.at(slot);
    readers_doing = false;
    if (!file_name.empty())
        DeleteFileW(wide_of(file_name).c_str());
    file_name = folder + "\\" + name.substr(name.rfind('/') + 1) + ".txt";
    const HANDLE out = CreateFileW(wide_of(file_name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        readers_doing = GetLastError() == ERROR_FILE_EXISTS;
        const std::string problem = readers_doing
                                        ? "the reader made " + file_name +
                                              ", where the next case was to go: a reader must not write "
                                              "in the run's folder"
                                        : "cannot write " + file_name + ": " + last_error_text();
        file_name.clear();
        return problem;
    }
    std::string problem;
    const bool made = write([&](std::string_view bytes) {
        if (write_whole(out, bytes))
            return true;
        problem = "cannot write " + file_name + ": " + last_error_text();
        return false;
    });
    CloseHandle(out);
    if (problem.empty() && !made)
        problem = "cannot make " + file_name;
    return problem;
}

void case_files::remove(std::size_t slot)
{
    std::string &file_name = current.at(slot);
    if (!file_name.empty())
        DeleteFileW(wide_of(file_name).c_str());
    file_name.clear();
}

void case_files::clear()
{
    if (folder_held != -1)
        CloseHandle(reinterpret_cast<HANDLE>(folder_held));
    folder_held = -1;
    for (const std::string &file_name : current)
        if (!file_name.empty())
            DeleteFileW(wide_of(file_name).c_str());
    current.clear();
    if (!folder.empty() && !RemoveDirectoryW(wide_of(folder).c_str()) &&
        GetLastError() == ERROR_DIR_NOT_EMPTY)
        std::fprintf(stderr,
                     "stategraph-conformance: left %s behind: the reader wrote files of its own there\n",
                     folder.c_str());
    folder.clear();
}

std::uint64_t case_files::free_bytes() const
{
    ULARGE_INTEGER available{};
    if (folder.empty() || !GetDiskFreeSpaceExW(wide_of(folder).c_str(), &available, nullptr, nullptr))
        return UINT64_MAX;
    return available.QuadPart;
}
