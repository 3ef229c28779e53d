#include "sparql/sparql_optimize_internal.h"

// Constant conditions: a condition that reads no variable any solution can
// bind, or none the rows it is tested on can bind (the operators below it;
// outside EXISTS patterns, where nothing else gives a value), and holds no
// EXISTS, aggregate or function that gives a new value each call, is
// evaluated once, during the preparation. Applies to each conjunct of a
// FILTER or an OPTIONAL's condition. Answers stay the same: such a
// condition has the same value on every row, so when it is false (or an
// error) no row passes and the group is the empty table, and when it is
// true every row passes and it goes (the first kind only: see unfolded). A
// run of it that fails (a budget) leaves it where it is.

#include <optional>
#include <utility>
#include <vector>

#include "sparql/sparql_eval.h"

namespace wren::sparql::optimizer {

// A condition no solution can make vary: nothing it reads is ever bound.
bool Optimizer::constant(const Expr& e) const {
  if (!reads_only_its_row(e)) return false;
  bool fixed = true;
  walk_expr(e, [&](const Expr& x) {
    fixed = fixed && (x.kind != ExprKind::Variable || !is_bindable(x.term.value));
    return fixed;
  });
  return fixed;
}

// A condition whose every variable is outside the scope of the rows it is
// tested on: an OPTIONAL's condition reading a variable neither side binds
// (bound only further on in the group) reads it unbound on every row.
bool Optimizer::reads_outside(const Expr& e, SetId scope, SetId other_scope) const {
  if (in_exists_ || !reads_only_its_row(e)) return false;
  const SlotSet& in = facts_->set(scope);
  const SlotSet& other = facts_->set(other_scope);
  bool outside = true;
  walk_expr(e, [&](const Expr& x) {
    if (x.kind == ExprKind::Variable) {
      const std::optional<std::uint32_t> s = facts_->slot(x.term.value);
      outside = outside && (!s || (!in.contains(*s) && !other.contains(*s)));
    }
    return outside;
  });
  return outside;
}

// A constant condition's effective boolean value, found by running it once
// over no data: true, false (false or an error), or nullopt when that run
// failed (a budget); the condition then stays for the real run.
std::optional<bool> Optimizer::holds(const Expr& e) {
  std::optional<Expr> copy = copy_counted(e, budget_);
  if (!copy) return std::nullopt;
  Op test;
  test.kind = OpKind::Filter;
  test.exprs.push_back(std::move(*copy));
  test.children = {std::make_shared<const Op>()};
  return asks(std::move(test));
}

std::optional<bool> Optimizer::asks(Op pattern) {
  if (!store_) {
    util::Result<Store> created = Store::create();
    if (!created.ok()) return std::nullopt;
    store_.emplace(std::move(created).value());
  }
  Query q;
  q.form = QueryForm::Ask;
  q.base = base_;
  q.pattern = std::make_shared<const Op>(std::move(pattern));
  ExecuteOptions options;
  budget_.limit(options);
  util::Result<QueryRun> run = execute(q, *store_, options);
  if (!run.ok()) return std::nullopt;
  return run.value().boolean();
}

// The conditions with the constant ones evaluated: those every row passes
// go; nullopt when one is a condition no row passes. A conjunction is
// taken apart first: a row passes "A && B" exactly when it passes A and B
// (an error or false in either drops it), and each part can then go to the
// pattern that binds its own variables, however far apart the two are.
std::optional<std::vector<Expr>> Optimizer::unfolded(const std::vector<Expr>& written, SetId scope,
                                                     SetId other_scope) {
  std::vector<Expr> conds;
  for (const Expr& w : written) {
    // Left to right, without recursing: a chain of && is as deep as it is long.
    std::vector<const Expr*> todo{&w};
    while (!todo.empty()) {
      const Expr* e = todo.back();
      todo.pop_back();
      if (e->kind == ExprKind::And && e->args.size() == 2) {
        todo.push_back(&e->args[1]);
        todo.push_back(&e->args[0]);
        continue;
      }
      std::optional<Expr> copy = copy_counted(*e, budget_);
      if (!copy) return std::vector<Expr>{};  // the preparation is over: its plan is never run
      conds.push_back(std::move(*copy));
    }
  }
  std::vector<Expr> kept;
  for (Expr& c : conds) {
    const bool everywhere = rules_.constant_conditions && constant(c);
    if (everywhere || (rules_.constant_conditions && reads_outside(c, scope, other_scope))) {
      std::optional<bool> value = holds(c);
      if (value == false) return std::nullopt;
      // One that reads a variable bound elsewhere in the plan and holds on
      // every row stays: taken away, the group it stood over is merged into
      // the pattern around it, a plan of another shape that is no gain of
      // its own (a join of two patterns on one variable is walked row by
      // row instead of probing one side's kept rows).
      if (value == true && everywhere) continue;
    }
    kept.push_back(std::move(c));
  }
  return kept;
}

}  // namespace wren::sparql::optimizer
