#include "mcp/heap_growth.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace wren::mcp {

void grow_heap_in_large_steps() noexcept {
#if defined(__GLIBC__)
  (void)::mallopt(M_TOP_PAD, 4 << 20);
  // Blocks below 32 MiB (the most glibc allows) come from the heaps too, not
  // mapped on their own: a block freed there is reused, where a mapped one
  // goes back to the system and the next is fresh memory again, faulted in
  // a small page at a time (the class lists, and the merge's arrays of an
  // entry per object, are such blocks). glibc would raise this size itself
  // as mapped blocks are freed, but the setting above fixes it.
  (void)::mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

}  // namespace wren::mcp
