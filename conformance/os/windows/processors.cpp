/*
 * Counts the processors this process may run on from the bits of its affinity mask, or else takes
 * the system's count, at least 1.
 */
#include "os/processors.h"

#include <windows.h>

#include <bitset>

std::size_t processors_for_this_process()
{
    DWORD_PTR allowed = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &allowed, &system) && allowed != 0)
        return std::bitset<sizeof allowed * 8>(allowed).count();
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}
