#pragma once
// The optimiser's rewrites, one a file (sparql_optimize_<rewrite>.cpp), each
// with the condition under which it applies and why the answers stay the
// same beside it; sparql_optimize.cpp walks the plan and applies them. A
// rewrite can be turned off (OptimizeRules) so tests can compare the plan
// and the answers with and without it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sparql/algebra.h"
#include "sparql/algebra_build.h"
#include "sparql/sparql_prepare_internal.h"
#include "rdf/store.h"

namespace wren::sparql {

// Which rewrites run; all do in a query's preparation.
struct OptimizeRules {
  bool merge_joins = true;            // sparql_optimize_merge_joins.cpp
  bool tables_into_optionals = true;  // sparql_optimize_tables_into_optionals.cpp
  bool lone_optionals = true;         // sparql_optimize_lone_optionals.cpp
  bool constant_conditions = true;    // sparql_optimize_constant_conditions.cpp
  bool place_filters = true;          // sparql_optimize_place_filters.cpp
  bool optional_conditions = true;    // sparql_optimize_optional_conditions.cpp
  bool optional_before_parts = true;  // sparql_optimize_optional_before_parts.cpp
  bool exists_patterns = true;        // sparql_optimize_exists.cpp
};

// optimize (sparql_optimize.h) with only the rewrites `rules` keeps.
Query optimize(const Query& query, PrepareBudget& budget, const OptimizeRules& rules);

namespace optimizer {

// The pattern with no solutions: a table without rows.
inline bool is_empty(const Op& op) { return op.kind == OpKind::Values && op.rows.empty(); }

inline Op empty_op() {
  Op op;
  op.kind = OpKind::Values;
  return op;
}

// Every variable some operator of the pattern can bind (EXISTS patterns
// aside: what they bind stays inside them). A condition that reads none of
// them reads only unbound variables wherever it stands.
std::unordered_set<std::string> bindable_variables(const Op& root, PrepareBudget& budget);

std::size_t expr_size(const Expr& e);

// A condition with its variables as bits of the placement's variable list.
struct Condition {
  Expr expr;
  std::uint64_t bits = 0;
  bool movable = false;  // reads only its row, and its variables have bits
};

// A UNION gets a copy of a condition per branch; past this many expression
// nodes copied the condition stays above it, so a long UNION or a huge
// condition does not multiply the plan.
constexpr std::size_t max_copied_nodes = 1 << 16;

// Rewrites a plan bottom up; each rewrite is a member defined in its own
// file.
class Optimizer {
 public:
  Optimizer(const Query& query, PrepareBudget& budget, const OptimizeRules& rules);

  // The driver (sparql_optimize.cpp).
  OpPtr rewrite(const OpPtr& op);
  // sparql_optimize_exists.cpp
  OpPtr rewrite_exists(const OpPtr& op);

 private:
  // sparql_optimize.cpp
  [[gnu::noinline]] OpPtr rebuild(const OpPtr& op, std::vector<OpPtr> kids, bool changed);
  OpPtr make(Op op);

  // sparql_optimize_merge_joins.cpp
  static bool joins_in(const Op& op);
  static bool is_lone_optional(const Op& op);
  [[gnu::noinline]] OpPtr rewrite_join(const OpPtr& op);

  // sparql_optimize_tables_into_optionals.cpp
  bool tables_into_optionals(std::vector<OpPtr>& kids);
  OpPtr table_into_left(const OpPtr& lj, const OpPtr& table);

  // sparql_optimize_lone_optionals.cpp
  bool lone_optionals_apart(std::vector<OpPtr>& kids);

  // sparql_optimize_constant_conditions.cpp
  bool constant(const Expr& e) const;
  std::optional<bool> holds(const Expr& e);
  std::optional<std::vector<Expr>> unfolded(const std::vector<Expr>& written);

  // sparql_optimize_place_filters.cpp
  // One operator a placement reached: the conditions that came to it, and
  // what became of them.
  struct Step {
    OpPtr target;
    std::vector<Condition> conds;
    std::size_t parent = 0;  // the step above; the first step has none
    std::size_t slot = 0;    // which child of the parent's operator this is
    std::vector<Expr> stay;       // tested on target's rows
    std::vector<Expr> inside;     // a basic graph pattern's: tested as its variables are bound
    std::vector<const Op*> binds; // a chain of BINDs passed, top first
    std::vector<std::pair<std::size_t, OpPtr>> placed;  // children rebuilt below: (slot, operator)
  };
  OpPtr filter(OpPtr child, const std::vector<Expr>& conds);
  std::vector<Condition> conditions(std::vector<Expr> exprs, std::vector<std::string>& vars) const;
  void read_by_patterns(const Expr& e, std::vector<std::string>& used) const;
  static std::uint64_t may_bind(const Op& op, const std::vector<std::string>& vars);
  OpPtr place(OpPtr target, std::vector<Expr> exprs);
  OpPtr sink(const OpPtr& target, std::vector<Condition> conds, const std::vector<std::string>& vars,
             BoundMemo& memo);
  std::vector<std::pair<std::size_t, std::vector<Condition>>> split(Step& st, const std::vector<std::string>& vars,
                                                                    BoundMemo& memo);
  OpPtr rebuilt(Step& st);

  // sparql_optimize_optional_conditions.cpp
  OpPtr left_join(const OpPtr& op, OpPtr left, OpPtr right, bool changed);

  // sparql_optimize_optional_before_parts.cpp
  OpPtr optional_before_parts(const Op& left, const OpPtr& right, const std::vector<Expr>& cond);

  // sparql_optimize_exists.cpp
  Optimizer(const Optimizer& outer, const Op& pattern);
  [[gnu::noinline]] OpPtr with_exists_rewritten(const OpPtr& op, std::vector<OpPtr> kids, bool changed);
  std::optional<Expr> exists_rewritten(const Expr& e);
  std::optional<Expr> rewritten_within(const Expr& e);

  PrepareBudget& budget_;
  std::string base_;
  std::unordered_set<std::string> bindable_;
  OptimizeRules rules_;
  std::optional<Store> store_;  // no data: where constant conditions are evaluated
};

}  // namespace optimizer
}  // namespace wren::sparql
