#pragma once

#include <cstdint>

namespace wren::sparql {

// What a run lets one function call spend, asked by the calls whose work or
// result can be large before it is done: a regex match (its work), REPLACE
// (its result); and what the run's setup spends, step by step. The false
// answers end the run with its budget's text.
class RunLimits {
 public:
  // False when the run must end now: its time budget passed or it was
  // stopped. Reads the clock: call it between slices of costly work.
  virtual bool keep_running() = 0;
  // False when `bytes` more, about to be built, would pass the memory budget.
  virtual bool can_hold(std::uint64_t bytes) = 0;
  // One step of the work that sets up the run (the analysis of its
  // variables, its plans), `weight` steps for a costly one: reads the clock
  // and the stop flag only every few thousand steps. False once the run has
  // failed; the work then ends at once.
  virtual bool step(std::uint32_t weight) = 0;

 protected:
  ~RunLimits() = default;
};

}  // namespace wren::sparql
