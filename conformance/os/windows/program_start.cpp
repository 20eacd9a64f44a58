#include "os/program_start.h"

#include "os/windows/windows_support.h"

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

void run_if_a_step_of_the_runner(int, char **) {}
