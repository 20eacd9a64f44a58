/*
 * Replaces the program's arguments with UTF-8 ones, finds the program's own path and turns the
 * standard streams binary, so newlines pass untranslated. start_program changes stdout alone;
 * stdin's mode is left to make_standard_streams_binary.
 */
#include "os/program_start.h"

#include "os/windows/windows_support.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

bool start_program(int &argc, char **&argv)
{
    // The words live as long as the program; argv points into them.
    static std::vector<std::string> words = utf8_arguments();
    static std::vector<char *> word_pointers;
    for (std::string &word : words)
        word_pointers.push_back(word.data());
    word_pointers.push_back(nullptr);
    argc = static_cast<int>(words.size());
    argv = word_pointers.data();
    _setmode(_fileno(stdout), _O_BINARY);
    return true;
}

std::string this_program_path()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path too long for the buffer comes back cut, with length equal to path.size(), so it gives
    // "" as a failure does.
    return length > 0 && length < path.size() ? utf8_of(path.substr(0, length)) : "";
}

void make_standard_streams_binary()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}
