#include "sparql/sparql_optimize_internal.h"

// Unbound BINDs: a BIND whose expression reads variables, none of which
// the rows it extends can bind (none is in the scope of the pattern before
// it in its group: a variable bound only around the group, or after the
// BIND, is unbound there), has the same value on every row, where it
// holds no aggregate, EXISTS or function that gives a new value each call
// and stands outside EXISTS patterns (there the row they are evaluated
// for gives their variables values). It is evaluated once, during the
// preparation; when that is an error, the BIND leaves its variable
// unbound on every row and the pattern before it alone gives the same
// rows: the BIND goes. Answers stay the same. What reads the variable
// above then reads one that pattern never binds (a FILTER(BOUND(?v)) over
// it is a constant condition). A BIND that gives a value stays, and so
// does one whose run fails (a budget). A BIND that reads no variable is
// left alone: most give a value, and the run would cost each a query.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace wren::sparql::optimizer {

namespace {

Expr variable_expr(const std::string& name) {
  Expr e;
  e.kind = ExprKind::Variable;
  e.term = make_variable(name);
  return e;
}

}  // namespace

// Whether the expression reads a variable and no row of `scope` binds one
// it reads.
bool Optimizer::reads_only_unbound(const Expr& e, SetId scope) const {
  const SlotSet& in = facts_->set(scope);
  bool reads = false;
  bool none = true;
  walk_expr(e, [&](const Expr& x) {
    if (x.kind == ExprKind::Variable) {
      reads = true;
      const std::optional<std::uint32_t> s = facts_->slot(x.term.value);
      none = none && (!s || !in.contains(*s));
    }
    return none;
  });
  return reads && none;
}

OpPtr Optimizer::extend(const OpPtr& op, OpPtr child, bool changed) {
  if (is_empty(*child)) return child;
  if (rules_.unbound_binds && !in_exists_ && op->exprs.size() == 1 && reads_only_its_row(op->exprs[0]) &&
      reads_only_unbound(op->exprs[0], facts_->of(child).scope)) {
    // ASK { BIND(expr AS ?v) FILTER(BOUND(?v)) }: false exactly when the
    // expression is an error with nothing bound.
    if (std::optional<Expr> copy = copy_counted(op->exprs[0], budget_)) {
      Op bind;
      bind.kind = OpKind::Extend;
      bind.var = op->var;
      bind.exprs.push_back(std::move(*copy));
      bind.children = {std::make_shared<const Op>()};
      Expr bound;
      bound.kind = ExprKind::Call;
      bound.builtin = Builtin::Bound;
      bound.args.push_back(variable_expr(op->var));
      Op test;
      test.kind = OpKind::Filter;
      test.exprs.push_back(std::move(bound));
      test.children = {std::make_shared<const Op>(std::move(bind))};
      if (asks(std::move(test)) == false) return child;
    }
  }
  if (!changed) return op;
  auto copy = std::make_shared<Op>(*op);
  copy->children = {std::move(child)};
  return copy;
}

}  // namespace wren::sparql::optimizer
