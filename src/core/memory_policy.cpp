#include "memory_policy.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace hotkeys {

void release_large_blocks_when_freed() {
#if defined(__GLIBC__)
    // Setting the threshold, even to its default, turns its growth off: blocks from 128 KiB up
    // are mapped for themselves and unmapped when freed, and the heaps are trimmed from then on.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

} // namespace hotkeys
