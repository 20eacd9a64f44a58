#include "os/program_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

bool start_program(int &, char **&)
{
    for (int standard = 0; standard <= 2; ++standard)
        if (fcntl(standard, F_GETFD) < 0 && open("/dev/null", O_RDWR) != standard)
            return false;
    return true;
}

std::string this_program_path()
{
    // The mapping that holds this function's code names the program's file, where /proc/self/exe
    // names the loader when the program was started through it.
    const auto here = reinterpret_cast<std::uintptr_t>(&this_program_path);
    if (FILE *maps = std::fopen("/proc/self/maps", "re")) {
        char line[4096 + 128];
        while (std::fgets(line, sizeof line, maps) != nullptr) {
            unsigned long long start = 0, end = 0;
            int path_at = 0;
            if (std::sscanf(line, "%llx-%llx %*s %*s %*s %*s %n", &start, &end, &path_at) < 2 ||
                here < start || here >= end || line[path_at] != '/')
                continue;
            std::fclose(maps);
            std::string path(line + path_at);
            if (!path.empty() && path.back() == '\n')
                path.pop_back();
            // A program replaced while it runs: its folder still holds the programs beside it.
            if (path.ends_with(" (deleted)"))
                path.resize(path.size() - 10);
            return path;
        }
        std::fclose(maps);
    }
    char path[4096];
    const ssize_t got = readlink("/proc/self/exe", path, sizeof path);
    return got > 0 && static_cast<std::size_t>(got) < sizeof path
               ? std::string(path, static_cast<std::size_t>(got))
               : "";
}

void make_standard_streams_binary() {}
