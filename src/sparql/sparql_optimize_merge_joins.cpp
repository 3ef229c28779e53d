#include "sparql/sparql_optimize_internal.h"

// Merging joins: the operands of a tree of joins, in written order, each run
// of those the evaluator can size and order (basic graph patterns, paths,
// sub-selects, UNIONs, VALUES tables, an OPTIONAL over the one empty
// solution) made one basic graph pattern holding the others as parts.
// Applies to every run of two or more such operands; an OPTIONAL or a MINUS
// between two runs keeps them apart. Answers stay the same because a join
// is commutative and associative over multisets of solutions: the merged
// pattern's members may be joined in any order and give the same rows.

#include <algorithm>
#include <utility>
#include <vector>

namespace wren::sparql::optimizer {

// The parts of a join the evaluator orders with a basic graph pattern's
// triples: what it can size before running (a UNION as the sum of its
// branches) and join in any order.
bool Optimizer::joins_in(const Op& op) {
  return op.kind == OpKind::Bgp || op.kind == OpKind::Path || op.kind == OpKind::ToMultiSet ||
         op.kind == OpKind::Values || op.kind == OpKind::Union || is_lone_optional(op);
}

// A tree of joins rewritten as a whole: its operands in written order
// (found without recursing: a chain of joins is as long as the nesting
// limit), each run of those the evaluator can order merged into one basic
// graph pattern. Joins are commutative and associative, so the evaluator
// may then start from the smallest part of a run instead of the one
// written first; an OPTIONAL or a MINUS written between two runs keeps
// them apart, as the writer may have put it there to cut the rows early.
OpPtr Optimizer::rewrite_join(const OpPtr& op) {
  std::vector<const OpPtr*> operands;
  std::vector<const OpPtr*> todo{&op};
  while (!todo.empty()) {
    const OpPtr& x = *todo.back();
    todo.pop_back();
    if (x->kind != OpKind::Join) {
      operands.push_back(&x);
      continue;
    }
    if (&x != &op) {
      budget_.step();
      budget_.charge(op_bytes);
    }
    todo.push_back(&x->children[1]);
    todo.push_back(&x->children[0]);
  }
  bool changed = false;
  std::vector<OpPtr> kids;
  for (const OpPtr* o : operands) {
    kids.push_back(rewrite(*o));
    if (is_empty(*kids.back())) return kids.back();  // no solutions to join with
    changed = changed || kids.back() != *o;
  }
  if (rules_.tables_into_optionals) changed = tables_into_optionals(kids) || changed;
  if (rules_.lone_optionals) changed = lone_optionals_apart(kids) || changed;
  // Runs of operands written next to each other merge; one merged with
  // nothing stays as it is.
  std::vector<OpPtr> order;
  bool merged = false;
  for (std::size_t i = 0; i < kids.size();) {
    std::size_t end = i;
    while (rules_.merge_joins && end < kids.size() && joins_in(*kids[end])) ++end;
    if (end - i < 2) {
      order.push_back(std::move(kids[i]));
      i = std::max(end, i + 1);
      continue;
    }
    Op bgp;
    for (; i < end; ++i) {
      const OpPtr& k = kids[i];
      if (k->kind != OpKind::Bgp) {
        bgp.children.push_back(k);
        continue;
      }
      bgp.triples.insert(bgp.triples.end(), k->triples.begin(), k->triples.end());
      bgp.children.insert(bgp.children.end(), k->children.begin(), k->children.end());
      bgp.exprs.insert(bgp.exprs.end(), k->exprs.begin(), k->exprs.end());
    }
    order.push_back(make(std::move(bgp)));
    merged = true;
  }
  if (!merged && !changed) return op;
  OpPtr out = order.front();
  for (std::size_t i = 1; i < order.size(); ++i) {
    Op j;
    j.kind = OpKind::Join;
    j.children = {std::move(out), std::move(order[i])};
    out = make(std::move(j));
  }
  return out;
}

}  // namespace wren::sparql::optimizer
