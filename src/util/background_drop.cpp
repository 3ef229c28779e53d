/*
 * Destroys handed-over values on one thread, in the order they came. hand_over queues under the
 * mutex and starts the thread when there is none; the destructor sets stopping, wakes the loop and
 * joins it once the queue is empty.
 */
#include "util/background_drop.h"

#include <thread>
#include <vector>

#include "util/mutex.h"

namespace wren::util {

struct BackgroundDropper::Shared {
  Mutex mutex;
  CondVar changed;  // a value was queued, or the thread is to end
  // Reserved up front: queueing never allocates.
  std::vector<std::unique_ptr<Dropped>> waiting GUARDED_BY(mutex);
  bool stopping GUARDED_BY(mutex) = false;
  std::thread thread GUARDED_BY(mutex);  // started with the first value queued

  void loop() {
    MutexLock lock(mutex);
    for (;;) {
      while (waiting.empty() && !stopping) changed.wait(mutex);
      // Empty here means stopping, so values still queued are freed before the thread ends.
      if (waiting.empty()) return;
      std::unique_ptr<Dropped> next = std::move(waiting.front());
      waiting.erase(waiting.begin());
      // Unlocked while destroying, so a long destruction does not block hand_over.
      lock.unlock();
      next.reset();
      lock.lock();
    }
  }
};

BackgroundDropper::BackgroundDropper() : shared_(std::make_unique<Shared>()) {
  MutexLock lock(shared_->mutex);
  shared_->waiting.reserve(max_waiting);
}

BackgroundDropper::BackgroundDropper(BackgroundDropper&&) noexcept = default;

BackgroundDropper& BackgroundDropper::operator=(BackgroundDropper&& other) noexcept {
  if (this != &other) {
    const BackgroundDropper ended(std::move(*this));
    shared_ = std::move(other.shared_);
  }
  return *this;
}

BackgroundDropper::~BackgroundDropper() {
  if (!shared_) return;  // moved from
  Shared& s = *shared_;
  std::thread thread;
  {
    MutexLock lock(s.mutex);
    s.stopping = true;
    // Taken out so the join runs without the mutex, which the loop needs to finish.
    thread = std::move(s.thread);
  }
  s.changed.notify_all();
  if (thread.joinable()) thread.join();
}

void BackgroundDropper::hand_over(std::unique_ptr<Dropped>& value) noexcept {
  if (!shared_) return;
  Shared& s = *shared_;
  MutexLock lock(s.mutex);
  // The value stays in the caller's pointer, and drop frees it there.
  if (s.stopping || s.waiting.size() >= max_waiting) return;
  if (!s.thread.joinable()) {
    try {
      // Shared lives on the heap, so the reference survives a move of the dropper.
      s.thread = std::thread([&s] { s.loop(); });
    } catch (...) {
      return;  // no thread: freed by the caller
    }
  }
  s.waiting.push_back(std::move(value));
  s.changed.notify_one();
}

}  // namespace wren::util
