#pragma once
// How the C heap grows while many threads allocate at once.

namespace wren::mcp {

// Lets each thread's heap grow in large steps. glibc otherwise grows a
// thread's heap a few pages at a time, and each step is a change to the
// address space that stalls the other threads' page faults: a set decoded on
// eight threads took over a hundred of them. The steps are address space
// only: untouched pages cost no memory, and a heap keeps at most one step of
// freed memory. Blocks of up to 32 MiB come from the heaps, so that freed
// ones are reused rather than fresh memory mapped again. Call it before any
// thread starts.
void grow_heap_in_large_steps() noexcept;

}  // namespace wren::mcp
