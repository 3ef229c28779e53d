#include "sparql/sparql_optimize_internal.h"

// The patterns of EXISTS and NOT EXISTS are optimised as plans of their own:
// their joins merged into basic graph patterns, which order their members
// when each row opens them, with the row's variables bound. Applies to each
// such pattern in every expression of the plan. Answers stay the same: each
// pattern is rewritten by the same rewrites, each of which keeps its
// solutions, and the variables of the outer pattern count as bindable
// inside it (a condition reading them is no constant there).

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wren::sparql::optimizer {

// An EXISTS pattern's optimiser: the variables the pattern binds are
// bindable inside it too (a condition reading them is no constant there).
Optimizer::Optimizer(const Optimizer& outer, const OpPtr& pattern)
    : budget_(outer.budget_),
      base_(outer.base_),
      facts_(outer.facts_),
      bindable_(outer.bindable_),
      in_exists_(true),
      rules_(outer.rules_) {
  add_bindable(pattern);
}

// The plan with the pattern of every EXISTS and NOT EXISTS in its
// expressions rewritten as a plan of its own: its joins merged into basic
// graph patterns, which order their members when each row opens them,
// with the row's variables bound (a path from an end the row binds goes
// first, not after a walk of everything else).
OpPtr Optimizer::rewrite_exists(const OpPtr& op) {
  if (!budget_.step()) return op;
  bool changed = false;
  std::vector<OpPtr> kids;
  kids.reserve(op->children.size());
  for (const OpPtr& c : op->children) {
    kids.push_back(rewrite_exists(c));
    changed = changed || kids.back() != c;
  }
  return with_exists_rewritten(op, std::move(kids), changed);
}

// Out of line, as rebuild: rewrite_exists's frame is on the stack once per
// level of the plan, this one's only once.
OpPtr Optimizer::with_exists_rewritten(const OpPtr& op, std::vector<OpPtr> kids, bool changed) {
  std::optional<Op> copy;
  const auto edit = [&]() -> Op& {
    if (!copy) copy.emplace(*op);
    return *copy;
  };
  for (std::size_t i = 0; i < op->exprs.size(); ++i) {
    if (std::optional<Expr> e = exists_rewritten(op->exprs[i])) edit().exprs[i] = std::move(*e);
  }
  for (std::size_t i = 0; i < op->keys.size(); ++i) {
    if (std::optional<Expr> e = exists_rewritten(op->keys[i].expr)) edit().keys[i].expr = std::move(*e);
  }
  for (std::size_t i = 0; i < op->aggregates.size(); ++i) {
    if (std::optional<Expr> e = exists_rewritten(op->aggregates[i].expr)) edit().aggregates[i].expr = std::move(*e);
  }
  for (std::size_t i = 0; i < op->order.size(); ++i) {
    if (std::optional<Expr> e = exists_rewritten(op->order[i].expr)) edit().order[i].expr = std::move(*e);
  }
  if (!copy && !changed) return op;
  if (!copy) copy.emplace(*op);
  copy->children = std::move(kids);
  return make(std::move(*copy));
}

// The expression with its EXISTS patterns rewritten (see
// rewrite_exists); nullopt when none changed.
std::optional<Expr> Optimizer::exists_rewritten(const Expr& e) {
  // Most expressions hold none: told without recursing (a sum may nest
  // as deep as the limit).
  bool any = false;
  walk_expr(e, [&](const Expr& x) {
    any = any || x.kind == ExprKind::Exists || x.kind == ExprKind::NotExists;
    return !any;
  });
  if (!any) return std::nullopt;
  return rewritten_within(e);
}

// exists_rewritten, for an expression known to hold an EXISTS.
std::optional<Expr> Optimizer::rewritten_within(const Expr& e) {
  std::optional<Expr> out;
  for (std::size_t i = 0; i < e.args.size(); ++i) {
    if (std::optional<Expr> a = rewritten_within(e.args[i])) {
      if (!out) out = e;
      out->args[i] = std::move(*a);
    }
  }
  if ((e.kind == ExprKind::Exists || e.kind == ExprKind::NotExists) && e.pattern) {
    Optimizer inner(*this, e.pattern);
    OpPtr pattern = inner.rewrite_exists(inner.rewrite(e.pattern));
    if (pattern != e.pattern) {
      if (!out) out = e;
      out->pattern = std::move(pattern);
    }
  }
  return out;
}

}  // namespace wren::sparql::optimizer
