// The words for a reader's run that passed a limit, the same on every platform.
#include "os/reader_process.h"

#include <cstdio>

std::string past_the_time_limit(const reader_command &command)
{
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", command.timeout);
    return std::string("no end within ") + seconds + " s (killed)";
}

std::string past_the_output_limit(const reader_command &command)
{
    return "printed more than " + std::to_string(command.output_limit) + " bytes on standard output (killed)";
}
