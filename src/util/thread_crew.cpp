#include "util/thread_crew.h"

#include <cassert>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include "util/mutex.h"

namespace wren::util {

namespace {

// The budget in force on this thread: set by the outermost crew (or a caller's
// CrewBudget) on the calling thread, and by each helper on its own. A plain
// pointer, so the thread registers no destructor for it (registering one can
// fail for want of memory, which ends the process).
thread_local CrewBudget* budget_in_force = nullptr;

class Crew;

// Threads between crews. Starting a thread costs more than many a small task
// (a crew of eight new threads took about a millisecond before its first
// task), and a merge or a rule pass runs several crews in a row: a helper
// whose crew has ended waits here for the next one instead of ending. The
// pool is made once and never destroyed, so that no parked thread outlives
// what it waits on; the process ends them all when it ends.
class HelperPool {
 public:
  HelperPool() {
    // Room for every thread that may park, up front: parking never allocates.
    try {
      idle_.reserve(most_parked);
    } catch (...) {
    }
  }

  // Hands the crew to a parked thread, else to a new one; throws what
  // starting a thread throws (the system refuses it, or memory is short).
  void start(Crew& crew) EXCLUDES(mutex_) {
    {
      MutexLock lock(mutex_);
      if (!idle_.empty()) {
        Parked* p = idle_.back();
        idle_.pop_back();
        p->crew = &crew;
        p->wake.notify_one();
        return;
      }
    }
    std::thread([this, &crew] { serve(&crew); }).detach();
  }

 private:
  // Past this many parked threads, a helper ends instead (crews take no more
  // than the cores at once, but several outermost crews may run side by side).
  static constexpr std::size_t most_parked = 64;

  struct Parked {
    CondVar wake;
    Crew* crew = nullptr;
  };

  void serve(Crew* crew) EXCLUDES(mutex_);
  // Lists the thread as parked, before its crew hands its share of the
  // budget back: a crew that takes that share then finds this thread rather
  // than starting another. False when enough are parked (the thread ends).
  bool park(Parked& me) EXCLUDES(mutex_);

  Mutex mutex_;
  std::vector<Parked*> idle_ GUARDED_BY(mutex_);
};

HelperPool& helper_pool() {
  static HelperPool* const pool = new HelperPool();  // never destroyed: see HelperPool
  return *pool;
}

// One crew: its tasks, its helpers and where each task's exception goes.
class Crew {
 public:
  Crew(std::size_t n, std::size_t width, CrewBudget& budget, const std::function<void(std::size_t)>& task)
      : n_(n), width_(width), budget_(budget), task_(task), thrown_(n) {}

  // Runs tasks until none is left, waits for the helpers to end theirs, then
  // rethrows the exception of the lowest task that threw.
  void run() {
    try {
      for (std::size_t t = 1; t < width_ && !refused_.load(std::memory_order_relaxed); ++t) {
        if (!add_helper()) break;
      }
    } catch (...) {
      refused_.store(true, std::memory_order_relaxed);
    }
    work();
    {
      MutexLock lock(mutex_);
      closed_ = true;  // no helper starts after this
      while (helping_ != 0) helpers_done_.wait(mutex_);
    }
    for (const std::exception_ptr& e : thrown_) {
      if (e) std::rethrow_exception(e);
    }
  }

  // A helper's part, on its own thread; `park` is called once its tasks are
  // done, before its share of the budget goes back, and what it gives is returned.
  template <class Park>
  bool help(Park park) {
    budget_in_force = &budget_;
    work();
    budget_in_force = nullptr;
    const bool parked = park();
    // Its thread goes back as soon as this crew has no task for it.
    budget_.return_helper();
    // The last thing done with the crew: once the count is down and the lock
    // released, the caller may return and the crew be gone.
    MutexLock lock(mutex_);
    if (--helping_ == 0) helpers_done_.notify_all();
    return parked;
  }

 private:
  void work() {
    for (;;) {
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= n_) return;
      // Threads other crews handed back since this one started join it while
      // it has tasks left over.
      if (i + 1 < n_ && started_.load(std::memory_order_relaxed) < width_ &&
          !refused_.load(std::memory_order_relaxed)) {
        add_helper();
      }
      try {
        task_(i);
      } catch (...) {
        thrown_[i] = std::current_exception();
      }
    }
  }

  // Starts one more helper if the crew is not full and the budget has a
  // thread spare; false when none started.
  bool add_helper() {
    // The budget first, without the lock: while it is spent, as in a nested
    // crew of many small tasks, each task costs one atomic read.
    if (!budget_.take_helper()) return false;
    MutexLock lock(mutex_);
    if (closed_ || refused_.load(std::memory_order_relaxed) || started_.load(std::memory_order_relaxed) >= width_) {
      budget_.return_helper();
      return false;
    }
    // A thread the system refuses (std::system_error), or whose start-up
    // state finds no memory (std::bad_alloc), means fewer helpers: the
    // threads already at work run whatever is left.
    ++helping_;
    try {
      helper_pool().start(*this);
    } catch (...) {
      --helping_;
      budget_.return_helper();
      refused_.store(true, std::memory_order_relaxed);
      return false;
    }
    started_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }

  const std::size_t n_;
  const std::size_t width_;  // the most threads at work, the caller among them
  CrewBudget& budget_;
  const std::function<void(std::size_t)>& task_;
  std::vector<std::exception_ptr> thrown_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> started_{1};  // threads at work, the caller among them
  Mutex mutex_;
  CondVar helpers_done_;
  std::size_t helping_ GUARDED_BY(mutex_) = 0;  // helpers handed this crew and not yet done with it
  bool closed_ GUARDED_BY(mutex_) = false;
  std::atomic<bool> refused_{false};  // the system refused a thread: no more are tried
};

bool HelperPool::park(Parked& me) {
  MutexLock lock(mutex_);
  if (idle_.size() == idle_.capacity()) return false;
  me.crew = nullptr;
  idle_.push_back(&me);
  return true;
}

void HelperPool::serve(Crew* crew) {
  Parked me;
  for (;;) {
    if (!crew->help([&] { return park(me); })) return;  // enough are parked: this one ends
    // A crew may have taken this thread already, while its last crew ended.
    MutexLock lock(mutex_);
    while (me.crew == nullptr) me.wake.wait(mutex_);
    crew = me.crew;
  }
}

}  // namespace

CrewBudget::CrewBudget(std::size_t threads) : spare_(0), outer_(budget_in_force) {
  const std::size_t helpers = std::max<std::size_t>(threads, 1) - 1;
  if (outer_ == nullptr) {
    spare_.store(helpers, std::memory_order_relaxed);
  } else {
    while (borrowed_ < helpers && outer_->take_helper()) ++borrowed_;
    spare_.store(borrowed_, std::memory_order_relaxed);
  }
  budget_in_force = this;
}

CrewBudget::~CrewBudget() {
  assert(budget_in_force == this && "a budget ends on the thread that made it, innermost first");
  budget_in_force = outer_;
  for (std::size_t i = 0; i < borrowed_; ++i) outer_->return_helper();
}

bool CrewBudget::take_helper() {
  std::size_t spare = spare_.load(std::memory_order_relaxed);  // mostly 0 once work is under way
  while (spare != 0) {
    if (spare_.compare_exchange_weak(spare, spare - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
      return true;
    }
  }
  return false;
}

void CrewBudget::return_helper() { spare_.fetch_add(1, std::memory_order_acq_rel); }

void run_on_crew(std::size_t n, std::size_t threads, const std::function<void(std::size_t)>& task) {
  if (n == 0) return;
  // The outermost crew on this thread sets the budget for the crews inside it.
  std::optional<CrewBudget> own;
  if (budget_in_force == nullptr) own.emplace(core_count());
  Crew crew(n, std::min(n, std::max<std::size_t>(threads, 1)), *budget_in_force, task);
  crew.run();
}

}  // namespace wren::util
