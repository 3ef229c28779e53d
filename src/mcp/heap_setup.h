#pragma once
// The process's C heap: how it is set up and when its free memory goes back
// to the system. These act on the whole process, so only the process entry
// calls them; it hands give_back_free_heap to the work that frees many
// blocks at once.

namespace wren::mcp {

// Starts the program again, as the first thing it does, with the C
// library's heap asking for transparent huge pages: a cold call otherwise
// faults its heap in a 4 KiB page at a time, and with them its CPU time fell
// by a fifth to a quarter, for one more start of the program (about 10 ms).
// glibc reads that choice (the tunable glibc.malloc.hugetlb) only from the
// environment at the start of a process, so the program sets it there and
// executes itself again. Returns when there is nothing to do: the heap is
// not glibc's, the system gives no transparent huge pages, the environment
// already makes a choice for it (the restarted process, or a user's own
// setting), or the program cannot be executed again (no /proc); the process
// then runs on as it is. The restarted process keeps the name the kernel gave
// the first (what `ps` and `pgrep` show), and the arguments. `argv` is
// main's, ending in a null.
void restart_with_huge_page_heap(char** argv) noexcept;

// Lets each thread's heap grow in large steps. glibc otherwise grows a
// thread's heap a few pages at a time, and each step is a change to the
// address space that stalls the other threads' page faults: a set decoded on
// eight threads took over a hundred of them. The steps are address space
// only: untouched pages cost no memory, and a heap keeps at most one step of
// freed memory. Blocks of up to 32 MiB come from the heaps, so that freed
// ones are reused rather than fresh memory mapped again. The threads share
// a few heaps, fewer under a limit on the address space, which each heap's
// reservation counts against. Call it before any thread starts.
void set_up_heap() noexcept;

// Returns the whole free pages of every thread's heap to the system: they
// read as zeros when touched again. For the end of work that filled the
// heaps with blocks now freed, when what comes next takes its memory from
// the kernel (util::allocate_big) and would otherwise sit beside those idle
// pages. It walks every free block, so it costs a few milliseconds on heaps
// of tens of MiB: not for small work. Where the C library has no such call,
// nothing happens.
void give_back_free_heap() noexcept;

}  // namespace wren::mcp
