#include "util/heap_growth.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace wren::util {

void grow_heap_in_large_steps() noexcept {
#if defined(__GLIBC__)
  // Also fixes the size from which blocks are mapped on their own at its
  // default (128 KiB), rather than raising it as blocks are freed.
  (void)::mallopt(M_TOP_PAD, 4 << 20);
#endif
}

}  // namespace wren::util
