#include "util/stack_thread.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <mutex>

namespace wren::util {

namespace {

struct Job {
  const std::function<void()>* work;
  std::exception_ptr thrown;
};

void run_job(Job& job) {
  try {
    (*job.work)();
  } catch (...) {
    job.thrown = std::current_exception();
  }
}

// Starts `body(arg)` on a new thread with the given stack; false when refused.
bool start_thread(std::size_t stack_bytes, void* (*body)(void*), void* arg, pthread_t& thread) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  const bool started = pthread_attr_setstacksize(&attr, stack_bytes) == 0 && pthread_create(&thread, &attr, body, arg) == 0;
  pthread_attr_destroy(&attr);
  return started;
}

}  // namespace

bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  Job job{&work, nullptr};
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    run_job(*static_cast<Job*>(arg));
    return nullptr;
  };
  if (!start_thread(stack_bytes, body, &job, thread)) return false;
  pthread_join(thread, nullptr);
  if (job.thrown) std::rethrow_exception(job.thrown);
  return true;
}

struct StackWorker::Shared {
  std::mutex turn;  // one caller at a time
  std::mutex mutex;
  std::condition_variable changed;
  Job* job = nullptr;  // handed over, not yet done
  bool stopping = false;
  bool started = false;
  pthread_t thread{};

  static void* loop(void* arg) {
    Shared& s = *static_cast<Shared*>(arg);
    std::unique_lock lock(s.mutex);
    for (;;) {
      s.changed.wait(lock, [&] { return s.job != nullptr || s.stopping; });
      if (s.job == nullptr) return nullptr;
      lock.unlock();
      run_job(*s.job);
      lock.lock();
      s.job = nullptr;
      s.changed.notify_all();
    }
  }
};

StackWorker::StackWorker(std::size_t stack_bytes) : shared_(std::make_unique<Shared>()) {
  shared_->started = start_thread(stack_bytes, &Shared::loop, shared_.get(), shared_->thread);
}

StackWorker::~StackWorker() {
  if (!shared_->started) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->changed.notify_all();
  pthread_join(shared_->thread, nullptr);
}

bool StackWorker::run(const std::function<void()>& work) {
  if (!shared_->started) return false;
  std::lock_guard turn(shared_->turn);
  Job job{&work, nullptr};
  {
    std::unique_lock lock(shared_->mutex);
    shared_->job = &job;
    shared_->changed.notify_all();
    shared_->changed.wait(lock, [&] { return shared_->job == nullptr; });
  }
  if (job.thrown) std::rethrow_exception(job.thrown);
  return true;
}

}  // namespace wren::util
