#pragma once
// A crew of short-lived threads for one call: tasks are numbered, taken in
// turn from a shared counter by at most `threads` threads (the calling thread
// among them), and each writes its own result slot, so results never depend
// on timing. A thread the system refuses to start leaves its share to the
// others; the calling thread always works, so every task runs. An exception
// thrown by a task (memory exhaustion) is carried to the calling thread and
// the one of the lowest task number is rethrown after every thread has joined.

#include <cstddef>
#include <functional>

namespace wren::util {

// The machine's cores; 1 when they cannot be learned.
std::size_t core_count();

// Runs task(i) once for every i in [0, n) on at most min(n, threads) threads
// (0 or 1: the calling thread alone), and returns when all have ended.
void run_on_crew(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& task);

}  // namespace wren::util
