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
  std::optional<std::vector<Expr>> kept = unfolded(conds);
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

// The conditions with their variables: the movable ones' variables are
// listed in `vars` (up to 64, as bits); the others stay where they are.
std::vector<Condition> Optimizer::conditions(std::vector<Expr> exprs, std::vector<std::string>& vars) const {
  std::vector<Condition> out;
  out.reserve(exprs.size());
  for (Expr& e : exprs) {
    Condition c;
    c.movable = reads_only_its_row_and_patterns(e);
    if (c.movable) {
      std::vector<std::string> used;
      expression_variables(e, used);
      read_by_patterns(e, used);
      for (const std::string& v : used) {
        auto at = std::find(vars.begin(), vars.end(), v);
        if (at == vars.end()) {
          if (vars.size() == 64) {
            c.movable = false;
            break;
          }
          at = vars.insert(vars.end(), v);
        }
        c.bits |= std::uint64_t{1} << (at - vars.begin());
      }
    }
    c.expr = std::move(e);
    out.push_back(std::move(c));
  }
  return out;
}

// What an EXISTS or NOT EXISTS of the condition reads of the row: the
// variables its pattern names that some operator outside such patterns
// can bind (the others are unbound in every row). The condition may only
// go where all of them are certainly bound, so that each row it tests
// there has the values of the row it was written for.
void Optimizer::read_by_patterns(const Expr& e, std::vector<std::string>& used) const {
  std::vector<std::string> named;
  exists_variables(e, named);
  for (std::string& v : named) {
    if (bindable_.count(v) && std::find(used.begin(), used.end(), v) == used.end()) used.push_back(std::move(v));
  }
}

// The bits of `vars` that some row of `op` may bind.
std::uint64_t Optimizer::may_bind(const Op& op, const std::vector<std::string>& vars) {
  std::vector<std::string> names;
  in_scope_variables(op, names);
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < vars.size() && i < 64; ++i) {
    if (std::find(names.begin(), names.end(), vars[i]) != names.end()) bits |= std::uint64_t{1} << i;
  }
  return bits;
}

OpPtr Optimizer::place(OpPtr target, std::vector<Expr> exprs) {
  if (exprs.empty()) return target;
  std::vector<std::string> vars;
  std::vector<Condition> conds = conditions(std::move(exprs), vars);
  BoundMemo memo;
  return sink(target, std::move(conds), vars, memo);
}

// Places each condition at the deepest operator that certainly binds all
// its variables and whose rows it may filter without changing the answer:
// into a basic graph pattern (tested as soon as its variables are bound)
// or over one of its sub-selects or UNIONs, the side of a join, the left side of an OPTIONAL or MINUS, below a chain
// of BINDs that do not bind what it reads, into every branch of a UNION.
// What cannot go lower stays above the operator it reached. Chains of
// joins are as long as the nesting limit: the walk keeps its own stack,
// going down first, then rebuilding what changed from the bottom up.
OpPtr Optimizer::sink(const OpPtr& target, std::vector<Condition> conds, const std::vector<std::string>& vars,
           BoundMemo& memo) {
  if (conds.empty()) return target;
  std::vector<Step> steps(1);
  steps[0].target = target;
  steps[0].conds = std::move(conds);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::vector<std::pair<std::size_t, std::vector<Condition>>> down = split(steps[i], vars, memo);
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
std::vector<std::pair<std::size_t, std::vector<Condition>>> Optimizer::split(Step& st, const std::vector<std::string>& vars,
                                                                  BoundMemo& memo) {
  auto covered = [&](const Op& op, const Condition& c) {
    return c.movable && (certainly_bound(op, vars, memo) & c.bits) == c.bits;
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
  auto first_or_stay = [&](const Op& below, std::uint64_t barred) {
    for (Condition& c : st.conds) {
      if ((c.bits & barred) == 0 && covered(below, c)) {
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
        if (!covered(op, c)) {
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
                 covered(*part, c);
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
        if (covered(*op.children[0], c)) {
          to(0, std::move(c));
        } else if (covered(*op.children[1], c)) {
          to(1, std::move(c));
        } else if (c.movable && !holds_pattern(c.expr) && (may_bind(*op.children[1], vars) & c.bits) == 0) {
          // The other side binds none of what it reads (FILTER(!BOUND(?v))
          // on an OPTIONAL's ?v): its value on a joined row is its value
          // on the side's row, so it filters that side before the join.
          to(0, std::move(c));
        } else if (c.movable && !holds_pattern(c.expr) && (may_bind(*op.children[0], vars) & c.bits) == 0) {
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
      first_or_stay(*op.children[0], 0);
      break;
    case OpKind::Extend: {
      // Below the whole chain of BINDs or none of it: the chain evaluates
      // one solution at a time (BNODE gives one node per label in it).
      std::uint64_t chain_bits = 0;
      const Op* link = &op;
      for (;;) {
        st.binds.push_back(link);
        auto at = std::find(vars.begin(), vars.end(), link->var);
        if (at != vars.end()) chain_bits |= std::uint64_t{1} << (at - vars.begin());
        if (link->children[0]->kind != OpKind::Extend) break;
        link = link->children[0].get();
      }
      first_or_stay(*link->children[0], chain_bits);
      break;
    }
    case OpKind::Union: {
      std::size_t copied = 0;
      std::vector<Condition> all;
      for (Condition& c : st.conds) {
        bool everywhere = std::all_of(op.children.begin(), op.children.end(),
                                      [&](const OpPtr& b) { return covered(*b, c); });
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
