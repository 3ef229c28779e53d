/*
 * Checks one query's preparation for cancellation, time and memory. The header's step and charge
 * count inline and come here only when the countdown runs out or the budget is passed. The first
 * error is kept, and every later step says false.
 */
#include "sparql/sparql_prepare_internal.h"

#include <algorithm>
#include <string>

#include "sparql/sparql_eval.h"
#include "sparql/sparql_lexer.h"

namespace wren::sparql {

PrepareBudget::PrepareBudget(const ParseOptions& options)
    : memory_budget_(options.memory_budget),
      time_budget_(options.time_budget),
      deadline_(options.started + options.time_budget),
      stop_(options.stop),
      check_interval_(std::max<std::uint32_t>(options.check_interval, 1)),
      on_check_(options.on_check),
      countdown_(check_interval_) {}

bool PrepareBudget::check() {
  if (on_check_) on_check_();
  if (error_) {
    countdown_ = 1;  // failed: every later step lands here and says stop
    return false;
  }
  countdown_ = check_interval_;
  if (util::stop_requested(stop_)) {
    error_ = util::make_error(util::ErrorCode::Cancelled, std::string(cancelled_text));
  } else if (time_budget_.count() > 0 && std::chrono::steady_clock::now() >= deadline_) {
    error_ = util::make_error(util::ErrorCode::Limit, time_budget_passed_text(time_budget_));
  }
  if (error_) countdown_ = 1;
  return !error_;
}

void PrepareBudget::limit(ExecuteOptions& run) const {
  run.stop = stop_;
  run.check_interval = check_interval_;
  run.on_check = on_check_;
  // Unsigned, so a preparation past its budget must give 0, not a wrapped huge number; with a
  // budget of 100 and 30 held, the run gets 70.
  run.memory_budget = held_ < memory_budget_ ? memory_budget_ - held_ : 0;
  if (time_budget_.count() > 0) {
    run.time_budget = time_budget_;
    // The original start, so that started plus time_budget is the same deadline again.
    run.started = deadline_ - time_budget_;
  }
}

bool PrepareBudget::over_memory() {
  if (!error_) error_ = util::make_error(util::ErrorCode::Limit, parse_memory_text(memory_budget_));
  return false;
}

}  // namespace wren::sparql
