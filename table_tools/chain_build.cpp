// chain-build: turns a corpus text into the chain table that is compiled into the program.
#include "chain_build_command.h"

int main(int argc, char **argv)
{
    return chain_build_command(argc, argv, stderr);
}
