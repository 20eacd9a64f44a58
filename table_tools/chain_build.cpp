// chain-build: turns a corpus text into the chain table that is compiled into the program.
#include "chain_build_command.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char **argv)
{
#ifdef __GLIBC__
    // A large corpus goes through several arrays of hundreds of megabytes, one phase after another.
    // glibc would map each afresh and unmap it when freed, and first touches of fresh pages were a
    // third of a build's time on a virtual machine; kept in the heap, the memory of one phase
    // serves the next.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
#endif
    return chain_build_command(argc, argv, stderr);
}
