#include "sparql/sparql_optimize.h"

// The driver of the rewrites: one walk of the plan, bottom up, rebuilding
// only what changed. At each operator, once its children are rewritten:
//  - a join tree: its operands rewritten, then VALUES tables moved into
//    OPTIONALs' left sides (tables_into_optionals), OPTIONALs apart from
//    their left sides taken apart (lone_optionals), runs of orderable
//    operands merged (merge_joins);
//  - a FILTER: constant conditions evaluated (constant_conditions), the
//    others placed where their variables are bound (place_filters);
//  - a BIND: evaluated once where it reads only variables its rows never
//    bind, and gone where that is an error (unbound_binds);
//  - an OPTIONAL: the same for its condition, parts of it moved onto its
//    right side (optional_conditions), then the OPTIONAL moved before the
//    parts of its left side (optional_before_parts);
//  - any operator: a child with no solutions (the empty table a failing
//    constant condition leaves) empties what joins it and drops out of a
//    UNION, an OPTIONAL's right side or a MINUS.
// Last, the patterns of EXISTS are rewritten as plans of their own
// (exists_patterns).
#include <cassert>
#include <memory>
#include <string>
#include <tuple>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "sparql/algebra_build.h"
#include "sparql/op_traits.h"
#include "sparql/sparql_optimize_internal.h"
#include "sparql/sparql_prepare_internal.h"
#include "util/run_clear.h"

namespace wren::sparql {

using util::Result;

namespace optimizer {

PlanFacts::PlanFacts(const Query& query, PrepareBudget& budget)
    : steps_(budget), names_(query_variables(query, &steps_)) {
  slots_.reserve(names_.size());
  for (const std::string& n : names_) {
    if (!steps_.step(1)) break;  // the preparation has failed: nothing is asked after
    slots_.emplace(n, static_cast<std::uint32_t>(slots_.size()));
  }
  table_.emplace(slots_, names_.size(), &steps_);
}

PlanFacts::~PlanFacts() {
  util::clear_in_runs(slots_, [&] { steps_.step(util::clear_run); });
}

const OpSlots& PlanFacts::of(const OpPtr& op) {
  if (!table_->knows(*op)) held_.push_back(op);
  return table_->of(*op);
}

std::optional<std::uint32_t> PlanFacts::slot(const std::string& name) const {
  auto it = slots_.find(name);
  if (it == slots_.end()) return std::nullopt;
  return it->second;
}

std::size_t expr_size(const Expr& e) {
  std::size_t n = 0;
  walk_expr(e, [&](const Expr&) {
    ++n;
    return true;
  });
  return n;
}

Optimizer::Optimizer(const Query& query, PrepareBudget& budget, const OptimizeRules& rules)
    : budget_(budget),
      base_(query.base),
      facts_(std::make_shared<PlanFacts>(query, budget)),
      bindable_(facts_->width(), false),
      rules_(rules) {
  add_bindable(query.pattern);
}

void Optimizer::add_bindable(const OpPtr& op) {
  facts_->set(facts_->of(op).bindable).for_each([&](std::uint32_t s) { bindable_[s] = true; });
}

bool Optimizer::is_bindable(const std::string& name) const {
  std::optional<std::uint32_t> s = facts_->slot(name);
  return s && bindable_[*s];
}

bool Optimizer::all_in(const std::vector<std::uint32_t>& slots, SetId set) const {
  const SlotSet& in = facts_->set(set);
  return std::all_of(slots.begin(), slots.end(), [&](std::uint32_t s) { return in.contains(s); });
}

bool Optimizer::none_in(const std::vector<std::uint32_t>& slots, SetId set) const {
  const SlotSet& in = facts_->set(set);
  return std::none_of(slots.begin(), slots.end(), [&](std::uint32_t s) { return in.contains(s); });
}

bool Optimizer::expression_slots(const Expr& e, std::vector<std::uint32_t>& out) const {
  bool all = true;
  walk_expr(e, [&](const Expr& x) {
    if (x.kind == ExprKind::Variable) {
      if (std::optional<std::uint32_t> s = facts_->slot(x.term.value)) {
        out.push_back(*s);
      } else {
        all = false;
      }
    }
    return x.kind != ExprKind::Aggregate;
  });
  return all;
}

std::optional<Expr> copy_counted(const Expr& e, PrepareBudget& budget) {
  Expr out = copy_node(e);
  // Each node's arguments are made before any is descended into: their
  // places stay where they are. Only nodes with arguments wait their turn,
  // so a flat condition allocates no list of them.
  std::vector<std::pair<const Expr*, Expr*>> todo;
  const Expr* from = &e;
  Expr* to = &out;
  for (;;) {
    to->args.reserve(from->args.size());
    for (const Expr& a : from->args) {
      if (!budget.step()) return std::nullopt;
      to->args.push_back(copy_node(a));
    }
    for (std::size_t i = 0; i < from->args.size(); ++i) {
      if (!from->args[i].args.empty()) todo.emplace_back(&from->args[i], &to->args[i]);
    }
    if (todo.empty()) return out;
    std::tie(from, to) = todo.back();
    todo.pop_back();
  }
}

// Rebuilds only what changed, bottom up; every node it builds counts toward
// the preparation's budget (a failed budget leaves the rest unchanged).
OpPtr Optimizer::rewrite(const OpPtr& op) {
  if (!budget_.step() || !budget_.charge(op_bytes)) return op;
  if (op->kind == OpKind::Join) return rewrite_join(op);
  bool changed = false;
  std::vector<OpPtr> kids;
  kids.reserve(op->children.size());
  for (const OpPtr& c : op->children) {
    kids.push_back(rewrite(c));
    changed = changed || kids.back() != c;
  }
  return rebuild(op, std::move(kids), changed);
}

// Out of line: rewrite's frame is on the stack once per level of the plan,
// this one's only once.
OpPtr Optimizer::rebuild(const OpPtr& op, std::vector<OpPtr> kids, bool changed) {
  switch (op->kind) {
    case OpKind::Filter: return filter(std::move(kids.front()), op->exprs);
    case OpKind::LeftJoin: return left_join(op, std::move(kids[0]), std::move(kids[1]), changed);
    case OpKind::Join: break;  // rewrite_join
    case OpKind::Minus:
      if (is_empty(*kids[0]) || is_empty(*kids[1])) return kids[0];
      break;
    case OpKind::Union: {
      std::size_t before = kids.size();
      std::erase_if(kids, [](const OpPtr& k) { return is_empty(*k); });
      if (kids.empty()) return make(empty_op());
      if (kids.size() == 1) return kids.front();
      changed = changed || kids.size() != before;
      break;
    }
    case OpKind::Group:  // without keys, no solutions still make one group
      if (is_empty(*kids[0]) && !op->keys.empty()) return kids[0];
      break;
    case OpKind::Extend: return extend(op, std::move(kids.front()), changed);
    case OpKind::OrderBy:
    case OpKind::Project:
    case OpKind::Distinct:
    case OpKind::Reduced:
    case OpKind::Slice:
    case OpKind::ToMultiSet:
      if (is_empty(*kids[0])) return kids[0];
      break;
    case OpKind::Bgp:
      for (const OpPtr& k : kids) {
        if (is_empty(*k)) return k;
      }
      break;
    case OpKind::Path:
    case OpKind::Values:
    case OpKind::Graph:
    case OpKind::Service: break;
  }
  if (!changed) return op;
  auto copy = std::make_shared<Op>(*op);
  copy->children = std::move(kids);
  assert(has_its_arity(*copy));
  return copy;
}

OpPtr Optimizer::make(Op op) {
  budget_.step();
  budget_.charge(op_bytes);
  assert(has_its_arity(op));
  return std::make_shared<const Op>(std::move(op));
}

}  // namespace optimizer

Query optimize(const Query& query, PrepareBudget& budget, const OptimizeRules& rules) {
  Query out = query;
  if (out.pattern) {
    optimizer::Optimizer optimizer(query, budget, rules);
    out.pattern = optimizer.rewrite(out.pattern);
    if (rules.exists_patterns) out.pattern = optimizer.rewrite_exists(out.pattern);
  }
  return out;
}

Query optimize(const Query& query, PrepareBudget& budget) { return optimize(query, budget, OptimizeRules{}); }

Query optimize(const Query& query) {
  PrepareBudget budget{ParseOptions{}};
  return optimize(query, budget);
}

Result<Query> prepare_query(std::string_view text, const ParseOptions& options) {
  PrepareBudget budget(options);
  Result<Query> q = parse_query(text, options, budget);
  if (!q.ok()) return q;
  Query out = optimize(q.value(), budget);
  if (budget.failed()) return budget.error();
  return out;
}

}  // namespace wren::sparql
