#pragma once
// Stops a run at a chosen reading of its budgets and counts what it does
// after: a run must end soon after any of them, with the cancel's error,
// wherever in its operators the stop finds it. Counting steps, not time, so
// the check is the same on a busy machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "sparql/sparql_eval.h"
#include "util/stop.h"

namespace wren::sparql::testing {

struct StopOutcome {
  std::uint64_t checks = 0;  // readings of the budgets in all
  bool ended = false;        // reached its end without an error
  bool cancelled = false;    // ended with the cancel's error
  std::uint64_t given_after_stop = 0;  // solutions handed out once the flag was up
};

// Runs `q` to its end with every step a reading of the budgets; raises the
// stop flag at reading `stop_at` (0: never).
inline StopOutcome run_stopped_at(const Query& q, const Store& store, std::uint64_t stop_at) {
  util::StopFlag flag{false};
  StopOutcome out;
  ExecuteOptions options;
  options.time_budget = std::chrono::hours(1);
  options.stop = &flag;
  options.check_interval = 1;
  options.on_check = [&] {
    if (++out.checks == stop_at) flag.store(true);
  };
  util::Result<QueryRun> run = execute(q, store, options);
  if (!run.ok()) {
    out.cancelled = run.error().code == util::ErrorCode::Cancelled;
    return out;
  }
  for (;;) {
    util::Result<bool> more = run.value().next();
    if (!more.ok()) {
      out.cancelled = more.error().code == util::ErrorCode::Cancelled;
      return out;
    }
    if (!more.value()) break;
    if (flag.load()) ++out.given_after_stop;
  }
  out.ended = true;
  return out;
}

// The readings a stop is raised at for a run of `total`: each of the first
// ones, then spread to the last.
inline std::vector<std::uint64_t> stop_points(std::uint64_t total) {
  std::vector<std::uint64_t> at;
  for (std::uint64_t k = 1; k <= std::min<std::uint64_t>(total, 24); ++k) at.push_back(k);
  for (std::uint64_t i = 1; i <= 16 && total > 24; ++i) at.push_back(24 + (total - 24) * i / 16);
  return at;
}

// After a stop, the run unwinds through its operators: each reads the
// budgets a few times on its way out, never per row or per triple.
inline constexpr std::uint64_t max_steps_after_stop = 64;

// Checks `q` against every stop point of an unstopped run of it; returns the
// most steps any stopped run took after its stop. A query whose unstopped
// run fails (an expected error) is not checked.
inline std::uint64_t expect_stops_promptly(const Query& q, const Store& store, const std::string& name) {
  const StopOutcome whole = run_stopped_at(q, store, 0);
  if (!whole.ended) return 0;
  std::uint64_t most = 0;
  for (std::uint64_t k : stop_points(whole.checks)) {
    const StopOutcome s = run_stopped_at(q, store, k);
    EXPECT_TRUE(s.cancelled) << name << ": stopped at reading " << k << " of " << whole.checks
                             << (s.ended ? ", it ran to its end" : ", it ended with another error");
    EXPECT_EQ(s.given_after_stop, 0u) << name << ": stopped at reading " << k << " of " << whole.checks;
    const std::uint64_t after = s.checks - std::min(s.checks, k);
    EXPECT_LE(after, max_steps_after_stop) << name << ": stopped at reading " << k << " of " << whole.checks;
    most = std::max(most, after);
  }
  return most;
}

}  // namespace wren::sparql::testing
