// The run's folder on Windows: made new in the user's temporary folder (%TMP%), its files created
// new (CREATE_NEW), and all of it removed at the end.
#include "os/case_files.h"
#include "os/windows/windows_support.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <random>

std::string case_files::make_folder()
{
    wchar_t temporary[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
    if (length == 0 || length > MAX_PATH)
        return "cannot find the temporary folder: " + last_error_text();
    const std::string base = utf8_of(std::wstring(temporary, length));
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = base + "stategraph-conformance-";
        for (int i = 0; i < 6; ++i)
            name.push_back(LETTERS[random() % (sizeof LETTERS - 1)]);
        if (CreateDirectoryW(wide_of(name).c_str(), nullptr)) {
            folder = name;
            return "";
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    return "cannot make a temporary folder in " + base + ": " + last_error_text();
}

std::string case_files::place(const std::string &name, const std::string &bytes, bool &readers_doing)
{
    readers_doing = false;
    if (!current.empty())
        DeleteFileW(wide_of(current).c_str());
    current = folder + "\\" + name.substr(name.rfind('/') + 1) + ".txt";
    const HANDLE out = CreateFileW(wide_of(current).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        readers_doing = GetLastError() == ERROR_FILE_EXISTS;
        const std::string problem =
            readers_doing ? "the reader made " + current + ", where the next case was to go: a reader must not write "
                                                           "in the run's folder"
                          : "cannot write " + current + ": " + last_error_text();
        current.clear();
        return problem;
    }
    const std::string problem = write_whole(out, bytes) ? "" : "cannot write " + current + ": " + last_error_text();
    CloseHandle(out);
    return problem;
}

void case_files::clear()
{
    if (!current.empty())
        DeleteFileW(wide_of(current).c_str());
    current.clear();
    if (!folder.empty() && !RemoveDirectoryW(wide_of(folder).c_str()) && GetLastError() == ERROR_DIR_NOT_EMPTY)
        std::fprintf(stderr,
                     "stategraph-conformance: left %s behind: the reader wrote files of its own there\n",
                     folder.c_str());
    folder.clear();
}
