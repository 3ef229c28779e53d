#pragma once
// Work that recurses as deep as its input nests, run on a thread whose stack
// size the caller fixes. The calling thread's stack depends on how the
// process was started (`ulimit -s`); this one does not, so a depth limit
// sized for it holds wherever the work is called from. The stack is address
// space reserved up front; only the pages the work touches use memory.
//
// The thread stands in for its caller, which waits meanwhile: crews it starts
// have the budget of any outermost crew (util/thread_crew.h), so the work
// still runs on no more threads at once than the cores the process may use.

#include <cstddef>
#include <functional>
#include <memory>

namespace wren::util {

// Runs `work` on a new thread with a stack of `stack_bytes` and waits for it.
// An exception thrown by `work` is rethrown here. False, without running
// `work`, when the system refuses the thread (no memory for its stack).
[[nodiscard]] bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

// One such thread kept for many pieces of work, one at a time: a new thread
// per piece starts with cold memory (its allocator's arena and caches), which
// costs a millisecond or two for work that allocates a few MB; this one
// stays warm. The thread ends with the object.
class StackWorker {
 public:
  explicit StackWorker(std::size_t stack_bytes);
  ~StackWorker();
  StackWorker(const StackWorker&) = delete;
  StackWorker& operator=(const StackWorker&) = delete;

  // Runs `work` on the worker's thread and waits for it; an exception thrown
  // by `work` is rethrown here. Calls from several threads take turns.
  // False, without running `work`, when the system refused the thread.
  [[nodiscard]] bool run(const std::function<void()>& work);

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

}  // namespace wren::util
