#pragma once
// What reading and translating one query may spend. Parsing, translation and
// optimisation share one count, so a query that is cheap to write but costly
// to prepare meets the same memory budget, time budget and stop flag as its
// run does, and with the same texts.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "sparql/algebra.h"
#include "util/result.h"

namespace wren::sparql {

struct ExecuteOptions;  // sparql_eval.h

class PrepareBudget {
 public:
  explicit PrepareBudget(const ParseOptions& options);

  // One step of work (a token read, a node built). Only every
  // check_interval-th step (ParseOptions) reads the clock and the stop flag.
  // False once the preparation has failed.
  bool step(std::uint32_t weight = 1) {
    if (countdown_ > weight) {
      countdown_ -= weight;
      return !error_;
    }
    return check();
  }
  // Bytes the preparation now holds; false past the memory budget.
  bool charge(std::uint64_t bytes) {
    held_ += bytes;
    return held_ <= memory_budget_ || over_memory();
  }
  void release(std::uint64_t bytes) { held_ -= bytes < held_ ? bytes : held_; }

  // The budgets a query run during the preparation (a constant condition
  // evaluated once) may spend: the memory left, the same deadline and stop
  // flag.
  void limit(ExecuteOptions& run) const;

  bool failed() const { return error_.has_value(); }
  // The first failure; only after a step or charge said false.
  const util::Error& error() const { return *error_; }

 private:
  bool check();
  bool over_memory();

  std::uint64_t memory_budget_;
  std::chrono::milliseconds time_budget_;
  std::chrono::steady_clock::time_point deadline_;
  const util::StopFlag* stop_;
  std::uint32_t check_interval_;
  std::function<void()> on_check_;
  std::uint64_t held_ = 0;
  std::uint32_t countdown_;
  std::optional<util::Error> error_;
};

// What the translation and the optimiser cost per node they build: the
// node and the allocator's header.
inline constexpr std::uint64_t op_bytes = sizeof(Op) + 16;
inline constexpr std::uint64_t expr_bytes = sizeof(Expr) + 16;

}  // namespace wren::sparql
