#pragma once
// Giving the C heap's free memory back to the system.

namespace wren::util {

// Returns the whole free pages of every thread's heap to the system: they
// read as zeros when touched again. For the end of work that filled the
// heaps with blocks now freed, when what comes next takes its memory from
// the kernel (util::allocate_big) and would otherwise sit beside those idle
// pages. It walks every free block, so it costs a few milliseconds on heaps
// of tens of MiB: not for small work. Where the C library has no such call,
// nothing happens.
void give_back_free_heap() noexcept;

}  // namespace wren::util
