#include "os/program_start.h"

#include <fcntl.h>
#include <unistd.h>

bool start_program(int &, char **&)
{
    for (int standard = 0; standard <= 2; ++standard)
        if (fcntl(standard, F_GETFD) < 0 && open("/dev/null", O_RDWR) != standard)
            return false;
    return true;
}
