#include "util/background_drop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace wren::util {
namespace {

// Where and in what order values were freed.
struct FreeLog {
  std::mutex mutex;
  std::vector<std::pair<int, std::thread::id>> freed;

  std::vector<std::pair<int, std::thread::id>> read() {
    std::lock_guard<std::mutex> lock(mutex);
    return freed;
  }
};

// A value that notes its freeing; with a gate, its freeing waits for the
// gate to open.
class Probe {
 public:
  Probe(int id, std::shared_ptr<FreeLog> log, std::shared_future<void> gate = {})
      : id_(id), log_(std::move(log)), gate_(std::move(gate)) {}
  Probe(Probe&& other) noexcept
      : id_(other.id_), log_(std::exchange(other.log_, nullptr)), gate_(std::move(other.gate_)) {}
  Probe& operator=(Probe&&) = delete;
  ~Probe() {
    if (!log_) return;  // moved from
    if (gate_.valid()) gate_.wait();
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->freed.emplace_back(id_, std::this_thread::get_id());
  }

 private:
  int id_;
  std::shared_ptr<FreeLog> log_;
  std::shared_future<void> gate_;
};

// One thread frees every value handed over, in the order given, and the
// dropper's end waits until the last is freed. While that thread is busy,
// the values past the queue's bound are freed by the thread handing them
// over, at once: a burst of stops never holds more than the bound waiting,
// nor starts more threads.
TEST(BackgroundDropper, OneThreadFreesInTurnAndAFullQueueFreesOnTheCaller) {
  auto log = std::make_shared<FreeLog>();
  std::promise<void> open;
  const std::thread::id here = std::this_thread::get_id();
  {
    BackgroundDropper dropper;
    dropper.drop(Probe(0, log, open.get_future().share()));  // holds the thread until the gate opens
    // The thread may still be taking the first value off the queue: fill it
    // up to the bound, then one more is freed here.
    for (int i = 1; i <= static_cast<int>(BackgroundDropper::max_waiting) + 1; ++i) dropper.drop(Probe(i, log));
    std::vector<std::pair<int, std::thread::id>> freed_here = log->read();
    ASSERT_FALSE(freed_here.empty());
    for (const auto& [id, thread] : freed_here) {
      EXPECT_EQ(thread, here) << id;
      EXPECT_GE(id, static_cast<int>(BackgroundDropper::max_waiting)) << "a value within the bound was freed here";
    }
    open.set_value();
  }
  const std::vector<std::pair<int, std::thread::id>> freed = log->read();
  ASSERT_EQ(freed.size(), BackgroundDropper::max_waiting + 2);
  std::vector<int> background;
  std::thread::id dropping;
  for (const auto& [id, thread] : freed) {
    if (thread == here) continue;
    if (background.empty()) dropping = thread;
    EXPECT_EQ(thread, dropping) << "value " << id << " was freed on a second thread";
    background.push_back(id);
  }
  ASSERT_FALSE(background.empty());
  EXPECT_EQ(background.front(), 0);
  EXPECT_TRUE(std::is_sorted(background.begin(), background.end()));
}

// Without a dropper, or with one moved from, a value is freed where it is
// handed over, before the call returns.
TEST(BackgroundDropper, WithoutADropperTheValueIsFreedHere) {
  auto log = std::make_shared<FreeLog>();
  drop_with(nullptr, Probe(1, log));
  ASSERT_EQ(log->read().size(), 1u);
  EXPECT_EQ(log->read().front().second, std::this_thread::get_id());

  BackgroundDropper first;
  BackgroundDropper second(std::move(first));
  first.drop(Probe(2, log));  // moved from: frees here
  ASSERT_EQ(log->read().size(), 2u);
  EXPECT_EQ(log->read().back(), std::make_pair(2, std::this_thread::get_id()));
}

}  // namespace
}  // namespace wren::util
