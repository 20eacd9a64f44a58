// chain-build: turns a corpus text into the chain table that is compiled into the program.
#include "chain_build_command.h"
#include "output_files.h"

// Under AddressSanitizer malloc is the sanitizer's, which these settings do not steer, and reserving
// gigabytes there costs seconds of poisoning its shadow memory at every run.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define STATEGRAPH_HEAP_IN_HUGE_PAGES 1
#endif

#ifdef STATEGRAPH_HEAP_IN_HUGE_PAGES
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A large corpus goes through several arrays of hundreds of megabytes, one phase after another, and
// looks them up at random. glibc would map each afresh and unmap it when freed; on a virtual
// machine, first touches of fresh 4 KB pages were a third of a build's time. So the memory stays in
// the heap, where the memory of one phase serves the next, and the heap is asked for in huge pages:
// its address space is reserved up front (nothing is touched), marked, and handed back to malloc,
// which carves every later block from it. The model's second thread allocates from the same heap,
// not from an arena of its own in fresh small pages.
void keep_memory_in_huge_pages()
{
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0)
        return;
    // Enough for a corpus of a few hundred megabytes, within half of the machine's memory; under
    // strict overcommit the reservation is charged, so it stays modest. A refusal costs nothing.
    const auto bytes = static_cast<std::size_t>(std::min<std::uintmax_t>(
        {std::uintmax_t(pages) * std::uintmax_t(page_size) / 2, std::uintmax_t{4} << 30, SIZE_MAX / 4}));
    void *block = std::malloc(bytes);
    if (block == nullptr)
        return;
    const auto page = static_cast<std::uintptr_t>(page_size);
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) / page * page;
    if (end > start)
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);  // only a hint: failure is fine
    std::free(block);
}

}  // namespace
#endif

int main(int argc, char **argv)
{
#ifdef STATEGRAPH_HEAP_IN_HUGE_PAGES
    keep_memory_in_huge_pages();
#endif
    remove_files_on_interruption();
    return chain_build_command(argc, argv, stderr);
}
