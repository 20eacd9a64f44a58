/* Lets 32-bit Wine start under user-mode emulation (qemu-i386), on kernels that run no 32-bit code.
 *
 * Wine needs the low 1.6 GiB of the address space and the area around 0x7ffe0000 (the shared user
 * data) free for the Windows program. Debian's Wine ships no preloader, the small program that
 * normally reserves them before anything else is mapped; Wine then reserves them itself, too late
 * under qemu-i386, where the emulated ld.so, libc and stack already sit in that range and where a
 * fixed, no-replace mapping is taken as a hint only. Loaded with LD_PRELOAD, this library does the
 * preloader's part before Wine's main: it reserves whatever of those ranges is free, piece by
 * piece, and hands Wine the list through the variable that Wine reads for it.
 *
 * Built for the tests only, and used only for their Wine runs. The same source built for x86-64 is
 * empty: LD_PRELOAD names both through $LIB, so that 64-bit processes (wineserver, the shell) find
 * a library of their own width and leave it be. */
#if defined(__i386__)
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>

struct reserved_range {
    void *address;
    size_t size;
};

enum { MAX_RANGES = 512, SMALLEST_PIECE = 0x10000 };

static struct reserved_range reserved[MAX_RANGES + 1]; /* ended by a zero entry, as Wine expects */
static int reserved_count;

/* Reserves [start, end) or, where part of it is taken, the free pieces of it down to 64 KiB. */
static void reserve(uintptr_t start, uintptr_t end)
{
    const size_t size = end - start;
    void *got = mmap((void *)start, size, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == (void *)start) {
        if (reserved_count < MAX_RANGES) {
            reserved[reserved_count].address = got;
            reserved[reserved_count].size = size;
            ++reserved_count;
        }
        return;
    }
    /* qemu may map elsewhere instead of failing: that mapping is of no use. */
    if (got != MAP_FAILED)
        munmap(got, size);
    if (size <= SMALLEST_PIECE)
        return;
    const uintptr_t middle = start + (size / 2 & ~(uintptr_t)(SMALLEST_PIECE - 1));
    reserve(start, middle);
    reserve(middle, end);
}

__attribute__((constructor)) static void reserve_for_wine(void)
{
    struct reserved_range **wine_main_preload_info = dlsym(RTLD_DEFAULT, "wine_main_preload_info");
    if (wine_main_preload_info == NULL)
        return; /* not Wine's loader: leave the process alone */
    reserve(0x00010000, 0x68000000);
    reserve(0x7f000000, 0x82000000);
    *wine_main_preload_info = reserved;
}
#endif
