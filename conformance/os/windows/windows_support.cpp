/*
 * Converts between the UTF-8 strings used by the rest of the program and the UTF-16 that Windows
 * takes, and builds on that to read the arguments and put errors into words. Both conversions call
 * the system twice, first for the size and then for the text.
 */
#include "os/windows/windows_support.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

std::wstring wide_of(const std::string &utf8)
{
    if (utf8.empty())
        return {};
    // The length is given, so no terminating null is counted or written.
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

std::string utf8_of(const std::wstring &wide)
{
    if (wide.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}

std::vector<std::string> utf8_arguments()
{
    int count = 0;
    wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; words != nullptr && i < count; ++i)
        arguments.push_back(utf8_of(words[i]));
    // The array and its words are one block, freed by this single call.
    LocalFree(words);
    return arguments;
}

std::string last_error_text()
{
    // Read before anything else, since later calls may overwrite it.
    const DWORD error = GetLastError();
    wchar_t *text = nullptr;
    const DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::string words = size > 0 ? utf8_of(std::wstring(text, size)) : "error " + std::to_string(error);
    LocalFree(text);
    // System messages end in a line break, which would split the caller's sentence.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
        words.pop_back();
    return words;
}

bool write_whole(void *handle, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        // At most 16,777,216 bytes a call, which fits a DWORD: 40,000,000 bytes take three writes,
        // the last of 6,445,568.
        const auto block = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 24));
        if (!WriteFile(handle, bytes.data() + done, block, &wrote, nullptr) || wrote == 0)
            return false;
        done += wrote;
    }
    return true;
}
