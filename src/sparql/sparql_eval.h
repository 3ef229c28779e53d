#pragma once
// Evaluation of a translated query over a store. Results are produced while
// the caller reads them (pull-based): a caller may stop after the first
// solution, or count to the end, without the engine holding them all. What
// is kept: ORDER BY its solutions, GROUP BY one state per group, DISTINCT
// and REDUCED the solutions seen, CONSTRUCT the triples given (a graph has
// each once), and the right side of a join or MINUS that must be evaluated
// on its own (a sub-select, a group with a filter on what it may leave
// unbound).
//
// The Query and the Store must outlive the run and stay unchanged; the run
// holds all per-execution state, so one Query may be run many times.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sparql/algebra.h"
#include "sparql/rdf_names.h"
#include "util/budget_text.h"
#include "util/result.h"
#include "util/stop.h"

namespace wren::sparql {

// Steps of a run between two readings of the clock and the stop flag.
inline constexpr std::uint32_t default_check_interval = 4096;

// Whether the right side of a join, an OPTIONAL or a MINUS is handed the
// left rows (opened on each) or kept (evaluated once on its own, probed):
// chosen by the plan's costs, or forced one way for every side, so that
// tests and benchmarks can run the same query planned both ways. Forced,
// a side is handed only where it may be (a side whose rows depend on what
// it is handed is always kept, and a row that binds what it must not be
// handed is never handed), and inside an EXISTS pattern every side is
// handed whatever is forced; either choice gives the same answer.
enum class SideChoice { Costed, Handed, Kept };

// What one run may spend. Passing a budget ends the run with ErrorCode::Limit
// and a text naming the budget; a raised stop flag ends it with
// ErrorCode::Cancelled. The run reads the clock and the flag every few
// thousand steps, so it ends within milliseconds of either.
struct ExecuteOptions {
  std::chrono::milliseconds time_budget{30'000};
  // Bytes the run may hold at once: kept and sorted rows, group tables,
  // DISTINCT and CONSTRUCT sets, VALUES tables, path results, and the terms
  // and texts built by expressions and aggregates.
  std::uint64_t memory_budget = std::uint64_t{2} << 30;
  const util::StopFlag* stop = nullptr;  // null: the run cannot be stopped
  // When the time budget started: the call to execute() when unset; the
  // caller's start when preparing the query counted too.
  std::optional<std::chrono::steady_clock::time_point> started;
  // Steps between readings of the clock and the stop flag; `on_check` is
  // called at each reading, before the flag is read. Both are for tests
  // that stop a run at a chosen point and count what it does after.
  std::uint32_t check_interval = default_check_interval;
  std::function<void()> on_check;
  // Not a budget: how the plan chooses its sides (SideChoice).
  SideChoice side_choice = SideChoice::Costed;
  // Not a budget either: whether the run keeps what it may meet again and
  // takes the shortcuts that rest on it: a basic graph pattern's replayed
  // level matches, kept product parts, walk ahead and early fails, and its
  // plan per set of bound variables; a path's recorded pairs, its stop at a
  // bound end reached and its start nodes told apart by the last one; a
  // handed side's replayed rows and the answers an OPTIONAL's recheck and a
  // MINUS's handed rows found; row estimates, link ids, boolean terms and
  // compiled regexes. Off, none of them is consulted and the general path
  // runs, so that tests can run the same query both ways; the answer is the
  // same. The server never turns it off.
  bool memos = true;
};

// The texts a run (or a preparation) ends with past its time budget, or when
// its stop flag is raised.
std::string time_budget_passed_text(std::chrono::milliseconds t);
inline constexpr std::string_view cancelled_text = "the query was cancelled";

struct EvalState;  // sparql_eval_internal.h

class QueryRun {
 public:
  QueryRun(QueryRun&&) noexcept;
  QueryRun& operator=(QueryRun&&) noexcept;
  ~QueryRun();

  QueryForm form() const;

  // SELECT: the result variables, in the query's order (without '?').
  const std::vector<std::string>& variables() const;

  // SELECT, CONSTRUCT, DESCRIBE: advances to the next solution or triple;
  // false at the end. An evaluation error (ErrorCode::Unsupported for
  // SERVICE, ErrorCode::Limit for a resource limit or a passed budget,
  // ErrorCode::Cancelled when stopped) ends the run.
  util::Result<bool> next();

  // SELECT: the current solution, one id per variable; no_term = unbound.
  std::span<const TermId> solution() const;

  // CONSTRUCT, DESCRIBE: the current triple.
  const Triple& triple() const;

  // ASK: the answer, known once execute() returns.
  bool boolean() const;

  // Resolves every id the run hands out: the store's terms and the ones the
  // query computed (literals from expressions, blank nodes of CONSTRUCT).
  const TermDictionary& terms() const;

 private:
  friend util::Result<QueryRun> execute(const Query& query, const Store& store, const ExecuteOptions& options);
  explicit QueryRun(std::unique_ptr<EvalState> state);
  std::unique_ptr<EvalState> state_;
};

// Prepares the run; ASK is answered here. Fails for a query whose pattern is
// missing (a default-constructed Query). The budgets count from this call,
// or from options.started when the caller set it.
util::Result<QueryRun> execute(const Query& query, const Store& store, const ExecuteOptions& options = {});

}  // namespace wren::sparql
