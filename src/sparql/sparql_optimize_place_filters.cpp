#include "sparql/sparql_optimize_internal.h"

// Filter placement: each condition moves down to the deepest operator that
// certainly binds every variable it reads: into a basic graph pattern
// (tested as soon as its variables are bound), over a sub-select or UNION
// part, the side of a join, the left side of an OPTIONAL or a MINUS, below
// BINDs that do not bind what it reads, into every branch of a UNION.
// Applies to conditions that read only their row (EXISTS patterns' row
// variables counted as read); others stay where written. Answers stay the
// same: a condition whose variables are all bound below has the same value
// on a row there as on every row that row becomes above (joins, OPTIONALs
// and MINUS only add columns or drop rows, never rebind a variable), so
// dropping the row early drops exactly the rows it would drop later.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wren::sparql::optimizer {

// Filters over `child`: a constant condition that no row passes leaves no
// solutions (and `child` is never evaluated); one that every row passes
// goes; the others are placed where their variables are bound.
OpPtr Optimizer::filter(OpPtr child, const std::vector<Expr>& conds) {
  if (is_empty(*child)) return child;
  std::optional<std::vector<Expr>> kept = unfolded(conds, facts_->of(child).scope);
  if (!kept) return make(empty_op());
  if (!rules_.place_filters && !kept->empty()) {
    Op f;
    f.kind = OpKind::Filter;
    f.exprs = std::move(*kept);
    f.children = {std::move(child)};
    return make(std::move(f));
  }
  return place(std::move(child), std::move(*kept));
}

// The conditions with the slots of what they read; the others stay where
// they are.
std::vector<Condition> Optimizer::conditions(std::vector<Expr> exprs) {
  std::vector<Condition> out;
  out.reserve(exprs.size());
  for (Expr& e : exprs) {
    Condition c;
    c.movable = reads_only_its_row_and_patterns(e) && expression_slots(e, c.reads);
    if (c.movable) read_by_patterns(e, c.reads);
    std::sort(c.reads.begin(), c.reads.end());
    c.reads.erase(std::unique(c.reads.begin(), c.reads.end()), c.reads.end());
    budget_.step(steps_for(c.reads.size()));
    c.expr = std::move(e);
    out.push_back(std::move(c));
  }
  return out;
}

// What an EXISTS or NOT EXISTS of the condition reads of the row: the
// variables its pattern names that some operator outside such patterns
// can bind (the others are unbound in every row), added to `reads`. The
// condition may only go where all of them are certainly bound, so that
// each row it tests there has the values of the row it was written for.
void Optimizer::read_by_patterns(const Expr& e, std::vector<std::uint32_t>& reads) {
  walk_expr(e, [&](const Expr& x) {
    if (x.pattern) {
      facts_->set(facts_->of(x.pattern).named).for_each([&](std::uint32_t s) {
        if (bindable_[s]) reads.push_back(s);
      });
    }
    return x.kind != ExprKind::Aggregate;
  });
}

OpPtr Optimizer::place(OpPtr target, std::vector<Expr> exprs) {
  if (exprs.empty()) return target;
  return sink(target, conditions(std::move(exprs)));
}

// Places each condition at the deepest operator that certainly binds all
// its variables and whose rows it may filter without changing the answer:
// into a basic graph pattern (tested as soon as its variables are bound)
// or over one of its sub-selects or UNIONs, the side of a join, the left side of an OPTIONAL or MINUS, below a chain
// of BINDs that do not bind what it reads, into every branch of a UNION.
// What cannot go lower stays above the operator it reached. Chains of
// joins are as long as the nesting limit: the walk keeps its own stack,
// going down first, then rebuilding what changed from the bottom up.
OpPtr Optimizer::sink(const OpPtr& target, std::vector<Condition> conds) {
  if (conds.empty()) return target;
  std::vector<Step> steps(1);
  steps[0].target = target;
  steps[0].conds = std::move(conds);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::vector<std::pair<std::size_t, std::vector<Condition>>> down = split(steps[i]);
    const Op* below = steps[i].binds.empty() ? steps[i].target.get() : steps[i].binds.back();
    for (auto& [slot, moved] : down) {
      Step next;
      next.target = below->children[slot];
      next.conds = std::move(moved);
      next.parent = i;
      next.slot = slot;
      steps.push_back(std::move(next));
    }
  }
  OpPtr out;
  for (std::size_t i = steps.size(); i-- > 0;) {
    out = rebuilt(steps[i]);
    if (i > 0) steps[steps[i].parent].placed.emplace_back(steps[i].slot, out);
  }
  return out;
}

// Where each of a step's conditions goes: into the children listed (by
// slot), into the step's own operator, or above it.
std::vector<std::pair<std::size_t, std::vector<Condition>>> Optimizer::split(Step& st) {
  auto covered = [&](const OpPtr& op, const Condition& c) {
    return c.movable && all_in(c.reads, facts_->of(op).certain);
  };
  // Whether no row of `op` binds what the condition reads.
  auto unbound_in = [&](const OpPtr& op, const Condition& c) {
    return c.movable && none_in(c.reads, facts_->of(op).scope);
  };
  std::vector<std::pair<std::size_t, std::vector<Condition>>> down;
  auto to = [&](std::size_t slot, Condition c) {
    for (auto& [s, list] : down) {
      if (s == slot) {
        list.push_back(std::move(c));
        return;
      }
    }
    down.emplace_back(slot, std::vector<Condition>{});
    down.back().second.push_back(std::move(c));
  };
  // Down to the first child of the operator (or of its chain of BINDs)
  // when `below` certainly binds what the condition reads, none of it in
  // `barred`; else it stays.
  auto first_or_stay = [&](const OpPtr& below, const std::vector<std::uint32_t>& barred) {
    for (Condition& c : st.conds) {
      const bool clear = std::none_of(barred.begin(), barred.end(), [&](std::uint32_t s) {
        return std::binary_search(c.reads.begin(), c.reads.end(), s);
      });
      if (clear && covered(below, c)) {
        to(0, std::move(c));
      } else {
        st.stay.push_back(std::move(c.expr));
      }
    }
  };
  const Op& op = *st.target;
  switch (op.kind) {
    case OpKind::Bgp:
      for (Condition& c : st.conds) {
        if (!covered(st.target, c)) {
          st.stay.push_back(std::move(c.expr));
          continue;
        }
        // A sub-select is evaluated once and kept, a UNION may be: a
        // condition on its variables alone filters it (a UNION in each
        // branch) before it is kept, not each row it makes with the
        // others.
        // An EXISTS is best tested on the joined rows: in a UNION it
        // would keep the UNION from being handed each row.
        auto filters_part = [&](const OpPtr& part) {
          return (part->kind == OpKind::ToMultiSet || part->kind == OpKind::Union) && !holds_pattern(c.expr) &&
                 covered(part, c);
        };
        std::size_t part = 0;
        while (part < op.children.size() && !filters_part(op.children[part])) ++part;
        if (part < op.children.size()) {
          to(part, std::move(c));
        } else {
          st.inside.push_back(std::move(c.expr));
        }
      }
      break;
    case OpKind::Join:
      for (Condition& c : st.conds) {
        if (covered(op.children[0], c)) {
          to(0, std::move(c));
        } else if (covered(op.children[1], c)) {
          to(1, std::move(c));
        } else if (!holds_pattern(c.expr) && unbound_in(op.children[1], c)) {
          // The other side binds none of what it reads (FILTER(!BOUND(?v))
          // on an OPTIONAL's ?v): its value on a joined row is its value
          // on the side's row, so it filters that side before the join.
          to(0, std::move(c));
        } else if (!holds_pattern(c.expr) && unbound_in(op.children[0], c)) {
          to(1, std::move(c));
        } else {
          st.stay.push_back(std::move(c.expr));
        }
      }
      break;
    case OpKind::LeftJoin:
    case OpKind::Minus:
    case OpKind::Filter:
      // The rows are the left side's (extended or not): what that side
      // certainly binds is tested there, before the right side runs.
      first_or_stay(op.children[0], {});
      break;
    case OpKind::Extend: {
      // Below the whole chain of BINDs or none of it: the chain evaluates
      // one solution at a time (BNODE gives one node per label in it).
      std::vector<std::uint32_t> chain;
      const Op* link = &op;
      for (;;) {
        st.binds.push_back(link);
        if (std::optional<std::uint32_t> s = facts_->slot(link->var)) chain.push_back(*s);
        if (link->children[0]->kind != OpKind::Extend) break;
        link = link->children[0].get();
      }
      first_or_stay(link->children[0], chain);
      break;
    }
    case OpKind::Union: {
      std::size_t copied = 0;
      std::vector<Condition> all;
      for (Condition& c : st.conds) {
        bool everywhere = std::all_of(op.children.begin(), op.children.end(),
                                      [&](const OpPtr& b) { return covered(b, c); });
        std::size_t copies = everywhere ? expr_size(c.expr) * (op.children.size() - 1) : 0;
        if (everywhere && copied + copies <= max_copied_nodes) {
          copied += copies;
          all.push_back(std::move(c));
        } else {
          st.stay.push_back(std::move(c.expr));
        }
      }
      if (!all.empty()) {
        budget_.charge(copied * expr_bytes);
        for (std::size_t b = 0; b < op.children.size(); ++b) down.emplace_back(b, all);
      }
      break;
    }
    case OpKind::Path:
    case OpKind::Values:
    case OpKind::Group:
    case OpKind::OrderBy:
    case OpKind::Project:
    case OpKind::Distinct:
    case OpKind::Reduced:
    case OpKind::Slice:
    case OpKind::ToMultiSet:
    case OpKind::Graph:
    case OpKind::Service:
      for (Condition& c : st.conds) st.stay.push_back(std::move(c.expr));
      break;
  }
  st.conds.clear();
  return down;
}

// A step's operator with its children placed and its conditions added.
OpPtr Optimizer::rebuilt(Step& st) {
  OpPtr out = st.target;
  if (!st.binds.empty()) {
    if (!st.placed.empty()) {
      out = st.placed.front().second;
      for (auto link = st.binds.rbegin(); link != st.binds.rend(); ++link) {
        Op e = **link;
        e.children = {out};
        out = make(std::move(e));
      }
    }
  } else if (!st.inside.empty() || !st.placed.empty() || (st.target->kind == OpKind::Filter && !st.stay.empty())) {
    Op x = *st.target;
    for (auto& [slot, child] : st.placed) x.children[slot] = std::move(child);
    for (Expr& e : st.inside) x.exprs.push_back(std::move(e));
    if (x.kind == OpKind::Filter) {  // one filter: what goes no lower joins the conditions already here
      for (Expr& e : st.stay) x.exprs.push_back(std::move(e));
      st.stay.clear();
    }
    out = make(std::move(x));
  }
  if (st.stay.empty()) return out;
  Op f;
  f.kind = OpKind::Filter;
  f.exprs = std::move(st.stay);
  f.children = {std::move(out)};
  return make(std::move(f));
}

}  // namespace wren::sparql::optimizer
