#pragma once
// Letting a large value go without waiting for it. Destroying what a stopped
// run built (a merged model of millions of objects, its findings) takes
// longer than a cancelled request may keep the server from the next one, so
// it is handed to one thread of its owner's that frees such values in turn.
// It frees memory only; nothing waits for it but its owner's end.
// That thread is not one of the crews' (util/thread_crew.h): it starts with
// the first value handed over and holds no budget, so it may run beside the
// next request's crews for the moments its freeing takes.

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace wren::util {

class BackgroundDropper {
 public:
  // Values waiting past this many are freed by the thread that hands them
  // over: a burst of stopped runs then holds at most this many besides the
  // one being freed, rather than piling up faster than one thread frees.
  static constexpr std::size_t max_waiting = 4;

  BackgroundDropper();
  // Frees what is still waiting, then ends the thread.
  ~BackgroundDropper();
  // A dropper moved from frees what it is handed on the caller's thread. One
  // moved onto first ends as its destructor does.
  BackgroundDropper(BackgroundDropper&&) noexcept;
  BackgroundDropper& operator=(BackgroundDropper&& other) noexcept;
  BackgroundDropper(const BackgroundDropper&) = delete;
  BackgroundDropper& operator=(const BackgroundDropper&) = delete;

  // Takes the value over and frees it on the dropping thread. When the
  // queue is full or no thread can be had, it is freed here instead; when
  // there is no memory to take it over, it stays with the caller, who frees
  // it.
  template <class T>
    requires(!std::is_lvalue_reference_v<T>)
  void drop(T&& value) noexcept {
    try {
      std::unique_ptr<Dropped> held = std::make_unique<Held<T>>(std::move(value));
      hand_over(held);
    } catch (...) {
      // The value is destroyed where it is: here, or with the caller.
    }
  }

 private:
  struct Dropped {
    virtual ~Dropped() = default;
  };
  template <class T>
  struct Held final : Dropped {
    explicit Held(T&& v) : value(std::move(v)) {}
    T value;
  };
  // Queues `value`, or leaves it where it is when it cannot.
  void hand_over(std::unique_ptr<Dropped>& value) noexcept;

  struct Shared;
  std::unique_ptr<Shared> shared_;
};

// The value goes to `dropper`; without one it is freed here and now.
template <class T>
  requires(!std::is_lvalue_reference_v<T>)
void drop_with(BackgroundDropper* dropper, T&& value) noexcept {
  if (dropper != nullptr) {
    dropper->drop(std::move(value));
  } else {
    const T gone = std::move(value);
  }
}

}  // namespace wren::util
