/*
 * Parses a query and sinks its filter conditions down the operator tree, all under one budget. The
 * tree is rewritten children first, and at each filter the conditions are handed one by one to the
 * deepest operator that certainly binds their variables. Operators are shared and const, so a
 * change builds new nodes and the input query keeps its own tree.
 */
#include "rdf/sparql_optimize.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "rdf/algebra_build.h"
#include "rdf/sparql_prepare_internal.h"

namespace wren::rdf {
namespace {

void add(std::vector<std::string>& out, const std::string& v) {
  if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
}

// Whether a condition may move: no EXISTS (its pattern sees the bindings of
// the place it is written) and no aggregate.
bool movable(const Expr& e) {
  if (e.kind == ExprKind::Exists || e.kind == ExprKind::NotExists || e.kind == ExprKind::Aggregate)
    return false;
  // One EXISTS or aggregate at any depth pins the whole condition, so ?a > 1 || EXISTS {...} stays
  // in one piece.
  return std::all_of(e.args.begin(), e.args.end(), movable);
}

void expr_vars(const Expr& e, std::vector<std::string>& out) {
  if (e.kind == ExprKind::Variable) add(out, e.term.value);
  for (const Expr& a : e.args) expr_vars(a, out);
}

// Variables bound in every solution of an operator.
void certain_vars(const Op& op, std::vector<std::string>& out) {
  switch (op.kind) {
    case OpKind::Bgp:
      for (const PatternTriple& t : op.triples) {
        for (const Node* n : {&t.subject, &t.predicate, &t.object}) {
          if (n->kind == NodeKind::Variable) add(out, n->value);
        }
      }
      return;
    case OpKind::Path:
      if (op.subject.kind == NodeKind::Variable) add(out, op.subject.value);
      if (op.object.kind == NodeKind::Variable) add(out, op.object.value);
      return;
    case OpKind::Join:
      certain_vars(*op.children[0], out);
      certain_vars(*op.children[1], out);
      return;
    case OpKind::Filter:
      certain_vars(*op.children[0], out);
      return;
    // Any other operator adds nothing. Listing too few variables only leaves a filter higher up,
    // while listing one that may be unbound could move a test to where it gives another result.
    default:
      return;
  }
}

// A condition without variables is covered by any list, even an empty one.
bool covers(const std::vector<std::string>& vars, const Expr& e) {
  std::vector<std::string> used;
  expr_vars(e, used);
  return std::all_of(used.begin(), used.end(),
                     [&](const std::string& v) { return std::find(vars.begin(), vars.end(), v) != vars.end(); });
}

// Places `conds` on `target` as deep as they can go.
OpPtr with_filters(OpPtr target, std::vector<Expr> conds) {
  if (conds.empty()) return target;
  if (target->kind == OpKind::Bgp) {
    std::vector<std::string> vars;
    certain_vars(*target, vars);
    Op bgp = *target;
    std::vector<Expr> rest;
    for (Expr& c : conds) {
      if (movable(c) && covers(vars, c)) {
        bgp.exprs.push_back(std::move(c));
      } else {
        rest.push_back(std::move(c));
      }
    }
    OpPtr out = std::make_shared<const Op>(std::move(bgp));
    if (rest.empty()) return out;
    Op f;
    f.kind = OpKind::Filter;
    f.exprs = std::move(rest);
    f.children = {out};
    return std::make_shared<const Op>(std::move(f));
  }
  if (target->kind == OpKind::Join) {
    std::vector<std::string> left, right;
    certain_vars(*target->children[0], left);
    certain_vars(*target->children[1], right);
    std::vector<Expr> to_left, to_right, rest;
    for (Expr& c : conds) {
      // A join makes shared variables agree, so testing one side is enough and the left is tried
      // first. With ?a ?b bound on the left and ?b ?c on the right, ?b > 1 goes left, ?c = 2 goes
      // right and ?a < ?c stays above the join.
      if (movable(c) && covers(left, c)) {
        to_left.push_back(std::move(c));
      } else if (movable(c) && covers(right, c)) {
        to_right.push_back(std::move(c));
      } else {
        rest.push_back(std::move(c));
      }
    }
    if (!to_left.empty() || !to_right.empty()) {
      Op j = *target;
      j.children = {with_filters(target->children[0], std::move(to_left)),
                    with_filters(target->children[1], std::move(to_right))};
      target = std::make_shared<const Op>(std::move(j));
    }
    // When nothing moved, target is still the original join and all conditions end up in the
    // filter built below.
    conds = std::move(rest);
    if (conds.empty()) return target;
  }
  Op f;
  f.kind = OpKind::Filter;
  f.exprs = std::move(conds);
  f.children = {std::move(target)};
  return std::make_shared<const Op>(std::move(f));
}

// Rebuilds only what changed; every node it builds counts toward the
// preparation's budget (a failed budget leaves the rest unchanged).
OpPtr rewrite(const OpPtr& op, PrepareBudget& budget) {
  // Returning the same pointer tells the caller that this subtree is unchanged.
  if (!budget.step() || !budget.charge(op_bytes)) return op;
  bool changed = false;
  std::vector<OpPtr> kids;
  kids.reserve(op->children.size());
  for (const OpPtr& c : op->children) {
    kids.push_back(rewrite(c, budget));
    changed = changed || kids.back() != c;
  }
  // The child is already rewritten, so these conditions sink through its new form. A filter
  // without conditions is replaced by its child.
  if (op->kind == OpKind::Filter) return with_filters(kids.front(), op->exprs);
  if (!changed) return op;
  // Built on the heap: this frame is on the stack once per level of the plan.
  auto copy = std::make_shared<Op>(*op);
  copy->children = std::move(kids);
  return copy;
}

}  // namespace

Query optimize(const Query& query, PrepareBudget& budget) {
  Query out = query;
  if (out.pattern) out.pattern = rewrite(out.pattern, budget);
  return out;
}

Query optimize(const Query& query) {
  // Running out of budget is not reported here; it would only leave less of the plan rewritten.
  PrepareBudget budget{ParseOptions{}};
  return optimize(query, budget);
}

Result<Query> prepare_query(std::string_view text, const ParseOptions& options) {
  PrepareBudget budget(options);
  Result<Query> q = parse_query(text, options, budget);
  if (!q.ok()) return q;
  Query out = optimize(q.value(), budget);
  // The rewrite returns a usable plan even when the budget fails, so failure has to be asked for
  // here.
  if (budget.failed()) return budget.error();
  return out;
}

}  // namespace wren::rdf
