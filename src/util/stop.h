#pragma once
// A request's stop signal. The thread that reads the client's messages raises
// it when the client cancels the request; long work (query evaluation,
// validation, decoding) reads it at its checks and ends early. Raised once,
// never lowered while the work runs.

#include <atomic>

namespace wren::util {

using StopFlag = std::atomic<bool>;

// The work's view of the flag: null means the work cannot be stopped.
inline bool stop_requested(const StopFlag* flag) { return flag != nullptr && flag->load(std::memory_order_relaxed); }

}  // namespace wren::util
