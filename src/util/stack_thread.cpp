#include "util/stack_thread.h"

#include <pthread.h>

#include <exception>

#include "util/mutex.h"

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
  // One caller at a time: the job slot holds one job, and its caller waits
  // for that job alone.
  Mutex turn;
  Mutex mutex;
  CondVar changed;  // a job was handed over or done, or the worker is to stop
  Job* job GUARDED_BY(mutex) = nullptr;  // handed over, not yet done
  bool stopping GUARDED_BY(mutex) = false;
  bool started = false;  // set by the constructor; the worker never reads it
  pthread_t thread{};

  static void* loop(void* arg) {
    Shared& s = *static_cast<Shared*>(arg);
    MutexLock lock(s.mutex);
    for (;;) {
      while (s.job == nullptr && !s.stopping) s.changed.wait(s.mutex);
      Job* const job = s.job;
      if (job == nullptr) return nullptr;
      lock.unlock();
      run_job(*job);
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
    MutexLock lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->changed.notify_all();
  pthread_join(shared_->thread, nullptr);
}

bool StackWorker::run(const std::function<void()>& work) {
  if (!shared_->started) return false;
  Shared& s = *shared_;
  MutexLock turn(s.turn);
  Job job{&work, nullptr};
  {
    MutexLock lock(s.mutex);
    s.job = &job;
    s.changed.notify_all();
    while (s.job != nullptr) s.changed.wait(s.mutex);
  }
  if (job.thrown) std::rethrow_exception(job.thrown);
  return true;
}

}  // namespace wren::util
