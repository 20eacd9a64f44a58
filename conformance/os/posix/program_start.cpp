#include "os/program_start.h"
#include "os/posix/reader_guardian.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

bool start_program(int &, char **&)
{
    for (int standard = 0; standard <= 2; ++standard)
        if (fcntl(standard, F_GETFD) < 0 && open("/dev/null", O_RDWR) != standard)
            return false;
    return true;
}

void run_if_a_step_of_the_runner(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], GUARDIAN_WORD) == 0)
        run_as_guardian(argv);
}

std::string this_program_path()
{
    char path[4096];
    const ssize_t got = readlink("/proc/self/exe", path, sizeof path);
    return got > 0 && static_cast<std::size_t>(got) < sizeof path
               ? std::string(path, static_cast<std::size_t>(got))
               : "";
}

void make_standard_input_binary() {}
