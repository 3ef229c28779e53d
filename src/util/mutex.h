#pragma once
// A mutex, a lock held over a scope, and a condition to wait on: the standard
// library's, marked for clang's thread-safety analysis (util/thread_annotations.h),
// which libstdc++'s are not. Each is the standard type inside, at no cost.

#include <condition_variable>
#include <mutex>

#include "util/thread_annotations.h"

namespace wren::util {

class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { m_.lock(); }
  void unlock() RELEASE() { m_.unlock(); }
  // True when taken; false, without waiting, when another thread holds it.
  bool try_lock() TRY_ACQUIRE(true) { return m_.try_lock(); }

 private:
  friend class CondVar;
  std::mutex m_;
};

// Holds a mutex from its making to its end, as std::unique_lock does: it may
// let go for a stretch and take the mutex again, and lets go at its end only
// when it holds it. Made with std::defer_lock it holds nothing until it takes
// the mutex (try_lock, when another thread may hold it).
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) ACQUIRE(m) : m_(m), held_(true) { m.lock(); }
  MutexLock(Mutex& m, std::defer_lock_t) EXCLUDES(m) : m_(m), held_(false) {}
  ~MutexLock() RELEASE() {
    if (held_) m_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ACQUIRE() {
    m_.lock();
    held_ = true;
  }
  void unlock() RELEASE() {
    m_.unlock();
    held_ = false;
  }
  bool try_lock() TRY_ACQUIRE(true) {
    held_ = m_.try_lock();
    return held_;
  }

 private:
  Mutex& m_;
  bool held_;
};

// A condition variable over a Mutex. wait() lets go of the held mutex until
// notified (or woken spuriously) and takes it again before it returns, so a
// caller waits in a loop on its condition, read with the mutex held:
//   while (!ready) changed.wait(mutex);
class CondVar {
 public:
  void wait(Mutex& m) REQUIRES(m) {
    std::unique_lock<std::mutex> lock(m.m_, std::adopt_lock);
    cv_.wait(lock);
    lock.release();  // still held, now by the caller again
  }
  void notify_one() noexcept { cv_.notify_one(); }
  void notify_all() noexcept { cv_.notify_all(); }

 private:
  std::condition_variable cv_;
};

}  // namespace wren::util
