// Asking the memory for a cache line ahead of its use.
#pragma once

// Starts loading the cache line that holds `address`; never faults, whatever the address.
//
// GCC 12 silently drops some __builtin_prefetch calls (one guarded by a test of a vector's
// emptiness, for instance), and the table tools' lookups run at the speed of their prefetches, so on
// x86 the instruction is written out.
inline void prefetch_line(const void *address)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 (%0)" : : "r"(address));
#else
    __builtin_prefetch(address);
#endif
}
