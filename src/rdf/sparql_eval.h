#pragma once
// Evaluation of a translated query over a store. Results are produced while
// the caller reads them (pull-based): a caller may stop after the first
// solution, or count to the end, without the engine holding them all. What
// is kept: ORDER BY its solutions, GROUP BY one state per group, DISTINCT
// and REDUCED the solutions seen, CONSTRUCT the triples given (a graph has
// each once), and the right side of a join or MINUS that must be evaluated
// on its own (a sub-select, a group with filters).
//
// The Query and the Store must outlive the run and stay unchanged; the run
// holds all per-execution state, so one Query may be run many times.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "rdf/algebra.h"
#include "rdf/store.h"
#include "rdf/term.h"
#include "util/result.h"

namespace wren::rdf {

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
  // SERVICE, ErrorCode::Limit for a resource limit) ends the run.
  Result<bool> next();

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
  friend Result<QueryRun> execute(const Query& query, const Store& store);
  explicit QueryRun(std::unique_ptr<EvalState> state);
  std::unique_ptr<EvalState> state_;
};

// Prepares the run; ASK is answered here. Fails for a query whose pattern is
// missing (a default-constructed Query).
Result<QueryRun> execute(const Query& query, const Store& store);

}  // namespace wren::rdf
