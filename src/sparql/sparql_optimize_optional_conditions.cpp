#include "sparql/sparql_optimize_internal.h"

// An OPTIONAL's condition: the parts of it that read only variables its
// right side certainly binds filter that side alone; a constant condition
// that fails leaves the left rows unextended. Applies to conditions that
// read only their row. Answers stay the same: a right row that fails such a
// part fails the condition with every left row, so it extends none of them
// either way; a left row with no passing right row is kept unextended in
// both.

#include <optional>
#include <utility>
#include <vector>

namespace wren::sparql::optimizer {

// An OPTIONAL: its condition sees the left row and the right row together.
// A constant condition that fails keeps the left rows unextended; parts of
// it that read only variables the right side certainly binds filter that
// side alone.
OpPtr Optimizer::left_join(const OpPtr& op, OpPtr left, OpPtr right, bool changed) {
  if (is_empty(*left) || is_empty(*right)) return left;
  std::optional<std::vector<Expr>> cond = unfolded(op->exprs, facts_->of(left).scope, facts_->of(right).scope);
  if (!cond) return left;
  changed = changed || cond->size() != op->exprs.size();
  std::vector<Condition> conds = conditions(std::move(*cond));
  const SetId right_bound = facts_->of(right).certain;
  std::vector<Condition> to_right;
  Op lj;
  lj.kind = OpKind::LeftJoin;
  for (Condition& c : conds) {
    if (rules_.optional_conditions && c.movable && all_in(c.reads, right_bound)) {
      to_right.push_back(std::move(c));
    } else {
      lj.exprs.push_back(std::move(c.expr));
    }
  }
  if (!to_right.empty()) {
    right = sink(right, std::move(to_right));
    changed = true;
  }
  if (rules_.optional_before_parts) {
    if (OpPtr split = optional_before_parts(left, right, lj.exprs)) return split;
  }
  if (!changed) return op;
  lj.children = {std::move(left), std::move(right)};
  return make(std::move(lj));
}

}  // namespace wren::sparql::optimizer
