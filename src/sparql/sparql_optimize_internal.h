#pragma once
// The optimiser's rewrites, one a file (sparql_optimize_<rewrite>.cpp), each
// with the condition under which it applies and why the answers stay the
// same beside it; sparql_optimize.cpp walks the plan and applies them. A
// rewrite can be turned off (OptimizeRules) so tests can compare the plan
// and the answers with and without it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "sparql/algebra.h"
#include "sparql/algebra_build.h"
#include "sparql/run_limits.h"
#include "sparql/slot_analysis.h"
#include "sparql/sparql_prepare_internal.h"
#include "rdf/store.h"

namespace wren::sparql {

// Which rewrites run; all do in a query's preparation. Each switch names
// the file of the rewrite it turns off; where the switch is read in another
// file, by the rewrite's caller, the line above says where.
struct OptimizeRules {
  bool merge_joins = true;            // sparql_optimize_merge_joins.cpp
  // The next two are read by rewrite_join (sparql_optimize_merge_joins.cpp).
  bool tables_into_optionals = true;  // sparql_optimize_tables_into_optionals.cpp
  bool lone_optionals = true;         // sparql_optimize_lone_optionals.cpp
  bool constant_conditions = true;    // sparql_optimize_constant_conditions.cpp
  bool place_filters = true;          // sparql_optimize_place_filters.cpp
  bool optional_conditions = true;    // sparql_optimize_optional_conditions.cpp
  // Read by left_join (sparql_optimize_optional_conditions.cpp).
  bool optional_before_parts = true;  // sparql_optimize_optional_before_parts.cpp
  // Read by optimize (sparql_optimize.cpp).
  bool exists_patterns = true;        // sparql_optimize_exists.cpp
  bool unbound_binds = true;          // sparql_optimize_unbound_binds.cpp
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

std::size_t expr_size(const Expr& e);

// A copy of the expression made node by node, a step of the preparation
// each: a condition of a million nodes is copied within the budgets. None
// once the budget has failed; the preparation is then over.
std::optional<Expr> copy_counted(const Expr& e, PrepareBudget& budget);

// The steps of the preparation a walk over `n` things counts: more than
// check_interval reads the clock at once anyway.
inline std::uint32_t steps_for(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n + 1, std::size_t{1} << 20));
}

// A condition with the slots of the variables it reads of its row.
struct Condition {
  Expr expr;
  std::vector<std::uint32_t> reads;  // sorted, each once
  bool movable = false;              // reads only its row
};

// What the rewrites know of the plan's variables: each of the query's
// variables has a slot, and the facts of each operator (what it may bind,
// what it certainly binds, what it names) are read from the one analysis
// the run reads too (slot_analysis.h). Shared by an optimiser and those of
// its EXISTS patterns.
class PlanFacts {
 public:
  PlanFacts(const Query& query, PrepareBudget& budget);
  // The slot table is freed in runs that count as steps, as it was built.
  ~PlanFacts();
  PlanFacts(const PlanFacts&) = delete;
  PlanFacts& operator=(const PlanFacts&) = delete;

  // The facts of `op`, which is kept alive as long as these facts are, so
  // that no operator built later takes its address.
  const OpSlots& of(const OpPtr& op);
  const SlotSet& set(SetId id) const { return table_->set(id); }
  std::size_t width() const { return names_.size(); }
  // Its slot; none for a name the query does not hold.
  std::optional<std::uint32_t> slot(const std::string& name) const;

 private:
  // The budget's steps, as the analysis counts them.
  class Steps final : public RunLimits {
   public:
    explicit Steps(PrepareBudget& budget) : budget_(budget) {}
    bool keep_running() override { return budget_.step(~std::uint32_t{0}); }
    bool can_hold(std::uint64_t) override { return !budget_.failed(); }
    bool step(std::uint32_t weight) override { return budget_.step(weight); }

   private:
    PrepareBudget& budget_;
  };

  Steps steps_;
  std::vector<std::string> names_;
  util::StringMap<std::uint32_t> slots_;
  std::optional<VariableFacts> table_;
  std::vector<OpPtr> held_;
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
  [[gnu::noinline]] OpPtr rewrite_join(const OpPtr& op);

  // sparql_optimize_tables_into_optionals.cpp
  bool tables_into_optionals(std::vector<OpPtr>& kids);
  OpPtr table_into_left(const OpPtr& lj, const OpPtr& table);

  // sparql_optimize_lone_optionals.cpp
  bool lone_optionals_apart(std::vector<OpPtr>& kids);

  // sparql_optimize_constant_conditions.cpp
  bool constant(const Expr& e) const;
  bool reads_outside(const Expr& e, SetId scope, SetId other_scope) const;
  std::optional<bool> holds(const Expr& e);
  // Whether `pattern` has a solution, asked once over no data; nullopt when
  // that run failed (a budget).
  std::optional<bool> asks(Op pattern);
  // The conditions tested on rows that bind no more than `scope` and
  // `other_scope` (an OPTIONAL's left and right sides).
  std::optional<std::vector<Expr>> unfolded(const std::vector<Expr>& written, SetId scope,
                                            SetId other_scope = empty_set);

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
  std::vector<Condition> conditions(std::vector<Expr> exprs);
  void read_by_patterns(const Expr& e, std::vector<std::uint32_t>& reads);
  OpPtr place(OpPtr target, std::vector<Expr> exprs);
  OpPtr sink(const OpPtr& target, std::vector<Condition> conds);
  std::vector<std::pair<std::size_t, std::vector<Condition>>> split(Step& st);
  OpPtr rebuilt(Step& st);

  // sparql_optimize_unbound_binds.cpp
  bool reads_only_unbound(const Expr& e, SetId scope) const;
  OpPtr extend(const OpPtr& op, OpPtr child, bool changed);

  // sparql_optimize_optional_conditions.cpp
  OpPtr left_join(const OpPtr& op, OpPtr left, OpPtr right, bool changed);

  // sparql_optimize_optional_before_parts.cpp
  OpPtr optional_before_parts(const OpPtr& left, const OpPtr& right, const std::vector<Expr>& cond);

  // sparql_optimize_exists.cpp
  Optimizer(const Optimizer& outer, const OpPtr& pattern);
  [[gnu::noinline]] OpPtr with_exists_rewritten(const OpPtr& op, std::vector<OpPtr> kids, bool changed);
  std::optional<Expr> exists_rewritten(const Expr& e);
  std::optional<Expr> rewritten_within(const Expr& e);

  // Facts read by several rewrites (sparql_optimize.cpp).
  // Whether every slot of `slots` is in the set.
  bool all_in(const std::vector<std::uint32_t>& slots, SetId set) const;
  // Whether none is.
  bool none_in(const std::vector<std::uint32_t>& slots, SetId set) const;
  // The slots of an expression's variables outside aggregates, added to
  // `out`; false when one has none.
  bool expression_slots(const Expr& e, std::vector<std::uint32_t>& out) const;
  // Whether some operator of the plan binds the variable (bindable_).
  bool is_bindable(const std::string& name) const;
  // The slots some operator of `op` binds, added to bindable_.
  void add_bindable(const OpPtr& op);

  PrepareBudget& budget_;
  std::string base_;
  std::shared_ptr<PlanFacts> facts_;
  // Every slot some operator of the plan can bind (EXISTS patterns aside:
  // what they bind stays inside them; in an EXISTS pattern's optimiser,
  // what the plan around it binds too). A condition that reads none of
  // them reads only unbound variables wherever it stands.
  std::vector<bool> bindable_;
  // An EXISTS pattern's: there the row it is evaluated for stands for its
  // variables, whatever the operators around a condition bind.
  bool in_exists_ = false;
  OptimizeRules rules_;
  std::optional<Store> store_;  // no data: where constant conditions are evaluated
};

}  // namespace optimizer
}  // namespace wren::sparql
