#pragma once
// Stops a run at a chosen reading of its budgets and counts what it does
// after: a run must end soon after any of them, with the cancel's error,
// wherever the stop finds it: reading the text, translating or optimising
// it, setting up the run (its variables, its plans) or in its operators. Counting steps, not time, so
// the check is the same on a busy machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sparql/sparql_eval.h"
#include "sparql/sparql_optimize.h"
#include "util/stop.h"

namespace wren::sparql::testing {

struct StopOutcome {
  std::uint64_t checks = 0;  // readings of the budgets in all
  bool ended = false;        // reached its end without an error
  bool cancelled = false;    // ended with the cancel's error
  std::uint64_t given_after_stop = 0;  // solutions handed out once the flag was up
};

// Runs `q` to its end under `flag`, each step a reading counted by `on_check`.
inline void run_to_end(const Query& q, const Store& store, util::StopFlag& flag, const std::function<void()>& on_check,
                       StopOutcome& out) {
  ExecuteOptions options;
  options.time_budget = std::chrono::hours(1);
  options.stop = &flag;
  options.check_interval = 1;
  options.on_check = on_check;
  util::Result<QueryRun> run = execute(q, store, options);
  if (!run.ok()) {
    out.cancelled = run.error().code == util::ErrorCode::Cancelled;
    return;
  }
  for (;;) {
    util::Result<bool> more = run.value().next();
    if (!more.ok()) {
      out.cancelled = more.error().code == util::ErrorCode::Cancelled;
      return;
    }
    if (!more.value()) break;
    if (flag.load()) ++out.given_after_stop;
  }
  out.ended = true;
}

// Runs `q` to its end with every step a reading of the budgets; raises the
// stop flag at reading `stop_at` (0: never).
inline StopOutcome run_stopped_at(const Query& q, const Store& store, std::uint64_t stop_at) {
  util::StopFlag flag{false};
  StopOutcome out;
  run_to_end(q, store, flag, [&] {
    if (++out.checks == stop_at) flag.store(true);
  }, out);
  return out;
}

// The same from the query's text: reading, translating and optimising it
// count their steps with the run's, so the stop may land in any of them.
inline StopOutcome prepare_and_run_stopped_at(std::string_view text, ParseOptions options, const Store& store,
                                              std::uint64_t stop_at) {
  util::StopFlag flag{false};
  StopOutcome out;
  const std::function<void()> on_check = [&] {
    if (++out.checks == stop_at) flag.store(true);
  };
  options.time_budget = std::chrono::hours(1);
  options.started = std::chrono::steady_clock::now();
  options.stop = &flag;
  options.check_interval = 1;
  options.on_check = on_check;
  util::Result<Query> q = prepare_query(text, options);
  if (!q.ok()) {
    out.cancelled = q.error().code == util::ErrorCode::Cancelled;
    return out;
  }
  run_to_end(q.value(), store, flag, on_check, out);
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

// Checks a run against every stop point of an unstopped run of it (`run`
// gives the outcome of one stopped at a reading, 0: never); returns the most
// steps any stopped run took after its stop. A query whose unstopped run
// fails (an expected error) is not checked.
template <class Run>
std::uint64_t expect_stopped_runs_end_promptly(Run run, const std::string& name) {
  const StopOutcome whole = run(0);
  if (!whole.ended) return 0;
  std::uint64_t most = 0;
  for (std::uint64_t k : stop_points(whole.checks)) {
    const StopOutcome s = run(k);
    EXPECT_TRUE(s.cancelled) << name << ": stopped at reading " << k << " of " << whole.checks
                             << (s.ended ? ", it ran to its end" : ", it ended with another error");
    EXPECT_EQ(s.given_after_stop, 0u) << name << ": stopped at reading " << k << " of " << whole.checks;
    const std::uint64_t after = s.checks - std::min(s.checks, k);
    EXPECT_LE(after, max_steps_after_stop) << name << ": stopped at reading " << k << " of " << whole.checks;
    most = std::max(most, after);
  }
  return most;
}

inline std::uint64_t expect_stops_promptly(const Query& q, const Store& store, const std::string& name) {
  return expect_stopped_runs_end_promptly([&](std::uint64_t k) { return run_stopped_at(q, store, k); }, name);
}

// The same from the text, the stop landing in its preparation too.
inline std::uint64_t expect_prepared_stops_promptly(std::string_view text, const ParseOptions& options,
                                                    const Store& store, const std::string& name) {
  return expect_stopped_runs_end_promptly(
      [&](std::uint64_t k) { return prepare_and_run_stopped_at(text, options, store, k); }, name);
}

}  // namespace wren::sparql::testing
