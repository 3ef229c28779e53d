#pragma once
// Letting a large value go without waiting for it. Destroying what a stopped
// run built (a merged model of millions of objects, its findings) takes
// longer than a cancelled request may keep the server from the next one, so
// it goes on a thread of its own. It frees memory only; nothing waits for it.
// That thread is not one of the crews' (util/thread_crew.h): it starts only
// after a stopped run, one per run, and holds no budget, so it may run beside
// the next request's crews for the moments its freeing takes.

#include <memory>
#include <thread>
#include <utility>

namespace wren::util {

// Destroys the value on a detached thread; on this one when no thread (or
// no memory for the hand-over) can be had.
template <class T>
void drop_in_background(T&& value) noexcept {
  try {
    auto held = std::make_unique<T>(std::move(value));
    std::thread([p = held.get()] { delete p; }).detach();
    (void)held.release();
  } catch (...) {
    // The value is destroyed where it is: here, or with the caller.
  }
}

}  // namespace wren::util
