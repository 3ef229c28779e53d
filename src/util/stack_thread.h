#pragma once
// Work that recurses as deep as its input nests, run on a thread whose stack
// size the caller fixes. The calling thread's stack depends on how the
// process was started (`ulimit -s`); this one does not, so a depth limit
// sized for it holds wherever the work is called from. The stack is address
// space reserved up front; only the pages the work touches use memory.

#include <cstddef>
#include <functional>

namespace wren::util {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it.
// An exception thrown by `work` is rethrown here. False, without running
// `work`, when the system refuses the thread (no memory for its stack).
[[nodiscard]] bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace wren::util
