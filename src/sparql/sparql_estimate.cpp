// Sizes estimated from the store's counts, for ordering the triples and
// parts of a basic graph pattern. Only the order of magnitude matters: a
// part that gives a handful of rows goes before one that gives thousands.
// The store counts the triples of any pattern in one search; it keeps no
// count of nodes, of distinct values or of path results, so those are
// guessed from triple counts.

#include "sparql/sparql_eval_internal.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "sparql/algebra_build.h"
#include "sparql/op_traits.h"

namespace wren::sparql {
namespace {

// How many more pairs a closure gives than its step: a guess, large enough
// that a closure is not taken for as cheap as one step.
constexpr double closure_growth = 4;

// A zero-length step with both ends free matches every node. The store's
// triples bound the number of nodes from above, well enough to rank it
// after nearly everything else.
double node_count(const RunContext& ctx) { return static_cast<double>(ctx.store.size()) + 1; }

double triples(const RunContext& ctx, TermId s, TermId p, TermId o) {
  return static_cast<double>(ctx.store.count({s, p, o}));
}

// Pairs the path gives with both ends free.
double free_pairs(const Path& p, RunContext& ctx) {
  switch (p.kind) {
    case PathKind::Link: {
      TermId pred = ctx.link_id(p);
      return pred == no_term ? 0 : triples(ctx, no_term, pred, no_term);
    }
    case PathKind::Inverse: return free_pairs(p.children.front(), ctx);
    case PathKind::Sequence: {
      // Steps of a model mostly lead to one node each: as many pairs as the
      // largest step gives.
      double most = 0;
      for (const Path& c : p.children) most = std::max(most, free_pairs(c, ctx));
      return most;
    }
    case PathKind::Alternative: {
      double sum = 0;
      for (const Path& c : p.children) sum += free_pairs(c, ctx);
      return sum;
    }
    case PathKind::ZeroOrOne: return node_count(ctx) + free_pairs(p.children.front(), ctx);
    case PathKind::ZeroOrMore: return node_count(ctx) + closure_growth * free_pairs(p.children.front(), ctx);
    case PathKind::OneOrMore: return closure_growth * free_pairs(p.children.front(), ctx);
    case PathKind::Negated: return static_cast<double>(ctx.store.size());
  }
  return 0;
}

// Ends the path reaches from x, walking it forward from its subject or,
// `backward`, from its object.
double fanout(TermId x, const Path& p, bool backward, RunContext& ctx) {
  switch (p.kind) {
    case PathKind::Link: {
      TermId pred = ctx.link_id(p);
      if (pred == no_term) return 0;
      return backward ? triples(ctx, no_term, pred, x) : triples(ctx, x, pred, no_term);
    }
    case PathKind::Inverse: return fanout(x, p.children.front(), !backward, ctx);
    case PathKind::Sequence:
      // The first step is counted from x; the later ones are taken to lead
      // to one node each.
      return fanout(x, backward ? p.children.back() : p.children.front(), backward, ctx);
    case PathKind::Alternative: {
      double sum = 0;
      for (const Path& c : p.children) sum += fanout(x, c, backward, ctx);
      return sum;
    }
    case PathKind::ZeroOrOne: return 1 + fanout(x, p.children.front(), backward, ctx);
    case PathKind::ZeroOrMore: return 1 + closure_growth * fanout(x, p.children.front(), backward, ctx);
    case PathKind::OneOrMore: return closure_growth * fanout(x, p.children.front(), backward, ctx);
    case PathKind::Negated: return backward ? triples(ctx, no_term, no_term, x) : triples(ctx, x, no_term, no_term);
  }
  return 0;
}

constexpr double unlimited_rows = std::numeric_limits<double>::infinity();

TermId constant(const Node& n, RunContext& ctx) { return n.is_variable() ? no_term : ctx.intern(n); }

double child_rows(const Op& op, std::size_t i, RunContext& ctx) { return estimate_rows(*op.children[i], ctx); }

// A basic graph pattern: its smallest member, times the members that share
// no variable with those before (a product); members joined on a variable
// are taken to keep the size. Given the values of `given` (slots), a member
// that names one is joined on it, as on a variable bound before.
double bgp_rows(const Op& op, RunContext& ctx, const std::vector<std::uint32_t>& given = {}) {
  struct Member {
    double size;
    std::vector<std::uint32_t> vars;  // slots
  };
  std::vector<Member> members;
  for (const PatternTriple& t : op.triples) {
    Member m{triples(ctx, constant(t.subject, ctx), constant(t.predicate, ctx), constant(t.object, ctx)), {}};
    for (const Node* n : {&t.subject, &t.predicate, &t.object}) {
      if (!n->is_variable()) continue;
      // A variable written twice joins the pattern with itself: few match.
      const std::uint32_t slot = ctx.slot(n->value);
      if (std::find(m.vars.begin(), m.vars.end(), slot) != m.vars.end()) m.size /= repeated_variable_divisor;
      m.vars.push_back(slot);
    }
    members.push_back(std::move(m));
  }
  for (const OpPtr& c : op.children) {
    Member m{estimate_rows(*c, ctx), {}};
    m.vars = ctx.slot_facts.set(ctx.slot_facts.of(*c).scope).slots();
    members.push_back(std::move(m));
  }
  if (members.empty()) return 1;
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.size < b.size; });
  std::vector<std::uint32_t> bound = given;
  double rows = 1;
  std::vector<bool> used(members.size(), false);
  for (std::size_t step = 0; step < members.size(); ++step) {
    // The smallest connected member next, else the smallest.
    std::size_t next = members.size();
    for (std::size_t i = 0; i < members.size() && next == members.size(); ++i) {
      if (used[i]) continue;
      for (std::uint32_t v : members[i].vars) {
        if (std::find(bound.begin(), bound.end(), v) != bound.end()) {
          next = i;
          break;
        }
      }
    }
    bool connected = next != members.size();
    if (!connected) {
      next = 0;
      while (used[next]) ++next;
    }
    used[next] = true;
    if (!connected) rows *= members[next].size;
    bound.insert(bound.end(), members[next].vars.begin(), members[next].vars.end());
  }
  return rows;
}

double rows_of(const Op& op, RunContext& ctx) {
  switch (op.kind) {
    case OpKind::Bgp: return bgp_rows(op, ctx);
    case OpKind::Path:
      return estimate_path(op.path, constant(op.subject, ctx), constant(op.object, ctx), ctx);
    case OpKind::Join: return std::max(child_rows(op, 0, ctx), child_rows(op, 1, ctx));
    case OpKind::LeftJoin: {
      // Over the one empty solution (an OPTIONAL joined in as a part): the
      // right side's solutions, or that one.
      if (is_lone_optional(op)) return std::max(1.0, child_rows(op, 1, ctx));
      return child_rows(op, 0, ctx);
    }
    case OpKind::Minus:
    case OpKind::Filter:
    case OpKind::Extend:
    case OpKind::Project:
    case OpKind::Distinct:
    case OpKind::Reduced:
    case OpKind::OrderBy:
    case OpKind::ToMultiSet: return child_rows(op, 0, ctx);
    case OpKind::Slice: return std::min(child_rows(op, 0, ctx), static_cast<double>(op.limit));
    case OpKind::Group: return op.keys.empty() ? 1 : child_rows(op, 0, ctx);
    case OpKind::Union: {
      double sum = 0;
      for (std::size_t i = 0; i < op.children.size(); ++i) sum += child_rows(op, i, ctx);
      return sum;
    }
    case OpKind::Values: return static_cast<double>(op.rows.size());
    case OpKind::Graph: return 0;
    case OpKind::Service: return 1;
  }
  unreachable_kind(op.kind);
}

// rows_given, worked out (not looked up in the run's kept answers).
double rows_given_of(const Op& op, std::uint32_t slot, RunContext& ctx);

// The rows of `op` that agree with a row on the value of `slot`: what a
// probe of its kept rows by that variable looks at. A part that does not
// name the variable gives all its rows; a basic graph pattern, those of
// the members it is not joined to (a product's other parts).
double rows_given(const Op& op, std::uint32_t slot, RunContext& ctx) {
  if (auto hit = ctx.rows_given.find({&op, slot}); hit != ctx.rows_given.end()) return hit->second;
  const double rows = rows_given_of(op, slot, ctx);
  ctx.rows_given.emplace(std::pair{&op, slot}, rows);
  return rows;
}

double rows_given_of(const Op& op, std::uint32_t slot, RunContext& ctx) {
  const SlotAnalysis& facts = ctx.slot_facts;
  const bool names = facts.set(facts.of(op).named).contains(slot);
  switch (op.kind) {
    case OpKind::Bgp: return bgp_rows(op, ctx, {slot});
    case OpKind::Join: return std::max(rows_given(*op.children[0], slot, ctx), rows_given(*op.children[1], slot, ctx));
    case OpKind::Union: {
      double sum = 0;
      for (const OpPtr& c : op.children) sum += rows_given(*c, slot, ctx);
      return sum;
    }
    case OpKind::LeftJoin:
    case OpKind::Minus:
    case OpKind::Filter:
    case OpKind::Extend:
    case OpKind::OrderBy:
    case OpKind::Project:
    case OpKind::Distinct:
    case OpKind::Reduced:
    case OpKind::ToMultiSet:
      return rows_given(*op.children[0], slot, ctx);
    case OpKind::Path:
    case OpKind::Values:
    case OpKind::Group:
    case OpKind::Slice:
    case OpKind::Graph:
    case OpKind::Service:
      return names ? std::min(1.0, estimate_rows(op, ctx)) : estimate_rows(op, ctx);
  }
  return estimate_rows(op, ctx);
}

// The rows `op` starts from when handed a row that binds `given`: none
// where one of those values narrows its first part (a basic graph pattern,
// path or table naming it), else all of that part's. A join and its kin
// start from their first part; a UNION from each branch.
template <class Slots>
double unnarrowed_rows(const Op& op, const Slots& given, RunContext& ctx) {
  auto narrowed = [&] {
    bool hit = false;
    ctx.slot_facts.set(ctx.slot_facts.of(op).named).for_each([&](std::uint32_t s) { hit = hit || given.contains(s); });
    return hit;
  };
  switch (op.kind) {
    case OpKind::Bgp:
    case OpKind::Path:
    case OpKind::Values:
      return narrowed() ? 0 : estimate_rows(op, ctx);
    case OpKind::LeftJoin:
      // An OPTIONAL over the one empty solution opens its right side on
      // every row it is handed.
      if (is_lone_optional(op)) return unnarrowed_rows(*op.children[1], given, ctx);
      return unnarrowed_rows(*op.children[0], given, ctx);
    case OpKind::Join:
    case OpKind::Minus:
    case OpKind::Filter:
    case OpKind::Extend:
      return unnarrowed_rows(*op.children[0], given, ctx);
    case OpKind::Union: {
      double sum = 0;
      for (const OpPtr& c : op.children) sum += unnarrowed_rows(*c, given, ctx);
      return sum;
    }
    case OpKind::Graph:
    case OpKind::Service:
    case OpKind::Group:
    case OpKind::OrderBy:
    case OpKind::Project:
    case OpKind::Distinct:
    case OpKind::Reduced:
    case OpKind::Slice:
    case OpKind::ToMultiSet:
      return estimate_rows(op, ctx);
  }
  return estimate_rows(op, ctx);
}

// What a probe of a side's kept rows looks at for a left row: the side's
// rows that agree on the variable that leaves the fewest (of those every
// kept row binds and the left row may bind), or all of them. Only a left
// row whose value the side has finds any: as many of the left's values (its
// rows over its rows per value) as the side has of its own.
template <class Slots>
double probed_rows(const Op& kept, const Op& left, const Slots& left_binds, RunContext& ctx) {
  // An OPTIONAL starting a group keeps its right side's rows: probed as those.
  const Op& side = is_lone_optional(kept) ? *kept.children[1] : kept;
  const SlotAnalysis& facts = ctx.slot_facts;
  const double side_rows = estimate_rows(side, ctx);
  double probed = side_rows;
  std::size_t choices = 0;
  facts.set(facts.of(side).certain).for_each([&](std::uint32_t s) {
    if (!left_binds.contains(s) || choices == kept_rows_lookups) return;
    ++choices;
    const double per_value = rows_given(side, s, ctx);
    const double side_values = side_rows / std::max(per_value, 1.0);
    const double left_values = estimate_rows(left, ctx) / std::max(rows_given(left, s, ctx), 1.0);
    probed = std::min(probed, per_value * std::min(1.0, side_values / std::max(left_values, 1.0)));
  });
  return probed;
}

// The cost, in kept rows looked at, of opening a side for a handed row: an
// operator tree's open, its plan's lookup, the first index searches and the
// answer kept by the values handed. As measured, 1 to 3 microseconds, where
// a kept row looked at costs 10 to 40 nanoseconds.
constexpr double handed_open_cost = 100;
// What a row an operator gives costs beside a kept row looked at: it passes
// the operators above it, each copying or merging it.
constexpr double given_row_cost = 4;
// What looking up a kept answer by the values a side reads costs.
constexpr double answer_lookup_cost = 4;

// Whether `op` starts from a MINUS: is one, or its first part does.
bool starts_with_minus(const Op& op) {
  const Op* at = &op;
  for (;;) {
    switch (at->kind) {
      case OpKind::Minus: return true;
      case OpKind::Join:
      case OpKind::LeftJoin:
      case OpKind::Filter:
      case OpKind::Extend:
        at = at->children[0].get();
        continue;
      case OpKind::Bgp:
      case OpKind::Path:
      case OpKind::Union:
      case OpKind::Graph:
      case OpKind::Service:
      case OpKind::Values:
      case OpKind::Group:
      case OpKind::OrderBy:
      case OpKind::Project:
      case OpKind::Distinct:
      case OpKind::Reduced:
      case OpKind::Slice:
      case OpKind::ToMultiSet:
        return false;
    }
    return false;
  }
}

// Slots in increasing order, read as a set.
struct SlotList {
  std::vector<std::uint32_t> slots;
  bool contains(std::uint32_t s) const { return std::binary_search(slots.begin(), slots.end(), s); }
};

// Whether `side`, which may be handed the rows of `left` (binding
// `left_binds`), is handed them rather than kept.
// Of the left rows, `left_read` at most are read (a LIMIT above).
template <class Slots>
bool hands_side(const Op& side, const Op& left, const Slots& left_binds, RunContext& ctx,
                double left_read = unlimited_rows) {
  const double unnarrowed = unnarrowed_rows(side, left_binds, ctx);
  // A MINUS handed each row keeps or asks its own right side anew for it:
  // a side that starts from one is handed rows only where that pays.
  if (unnarrowed == 0 && !starts_with_minus(side)) return true;
  // Handed values that reach no part the side starts from: each left row
  // walks that part in full. Kept, the side is evaluated once, in full.
  const double left_rows = std::min(estimate_rows(left, ctx), left_read);
  const double handed = left_rows * (handed_open_cost + given_row_cost * unnarrowed);
  const double kept = given_row_cost * estimate_rows(side, ctx) + left_rows * probed_rows(side, left, left_binds, ctx);
  return handed < kept;
}

double wanted_rows(const Op& op, const RunContext& ctx) {
  auto hit = ctx.wanted.find(&op);
  return hit == ctx.wanted.end() ? unlimited_rows : hit->second;
}

// Whether `op` gives a row for each row it reads of child `i`, so that a
// cap on its rows caps that child's: a slice, a projection, a BIND, a UNION
// for each branch, a LEFT JOIN for its left side. Anything else may read a
// child to its end for few rows.
bool passes_cap(const Op& op, std::size_t i) {
  switch (op.kind) {
    case OpKind::Slice:
    case OpKind::Project:
    case OpKind::Extend:
    case OpKind::ToMultiSet:
    case OpKind::Union: return true;
    case OpKind::LeftJoin: return i == 0;
    case OpKind::Bgp:
    case OpKind::Path:
    case OpKind::Join:
    case OpKind::Minus:
    case OpKind::Filter:
    case OpKind::Distinct:
    case OpKind::Reduced:
    case OpKind::OrderBy:
    case OpKind::Group:
    case OpKind::Values:
    case OpKind::Graph:
    case OpKind::Service: return false;
  }
  return false;
}

}  // namespace

void mark_wanted_rows(const Op& root, RunContext& ctx) {
  // By a stack, not by recursion: a plan may nest thousands deep. An
  // operator visited costs a few nanoseconds: the budgets are read every
  // thousand, as a step.
  std::vector<std::pair<const Op*, double>> todo{{&root, unlimited_rows}};
  for (std::size_t visited = 1; !todo.empty(); ++visited) {
    if (visited % 1024 == 0 && !ctx.keep_going()) return;
    auto [op, wanted] = todo.back();
    todo.pop_back();
    if (op->kind == OpKind::Slice && op->limit != no_limit) {
      wanted = std::min(wanted, static_cast<double>(op->offset) + static_cast<double>(op->limit));
    }
    if (wanted < unlimited_rows) ctx.wanted.emplace(op, wanted);
    for (std::size_t i = 0; i < op->children.size(); ++i) {
      todo.emplace_back(op->children[i].get(), passes_cap(*op, i) ? wanted : unlimited_rows);
    }
  }
}

bool hands_right_side(const Op& join, RunContext& ctx) {
  const Op& left = *join.children[0];
  const Op& side = *join.children[1];
  const SlotAnalysis& facts = ctx.slot_facts;
  if (facts.of(side).sideways.never) return false;
  // Each left row of a LEFT JOIN gives at least one row: a LIMIT on its
  // rows caps the left rows read.
  const double left_read = join.kind == OpKind::LeftJoin ? wanted_rows(join, ctx) : unlimited_rows;
  return hands_side(side, left, facts.set(facts.of(left).scope), ctx, left_read);
}

bool hands_pattern_part(const Op& pattern, const Op& part, RunContext& ctx) {
  const SlotAnalysis& facts = ctx.slot_facts;
  if (facts.of(part).sideways.never) return false;
  // Only an OPTIONAL starting a group is weighed: handed a row, it opens its
  // whole right side on it, where the first part there may not read what
  // the row binds. Any other part opens narrowed by the rows the pattern is
  // handed from outside as well, which are not known here.
  if (!is_lone_optional(part)) return true;
  // What the pattern's other members bind: the values the part may be
  // handed. The pattern as a whole stands for the rows it is handed.
  SlotList others;
  for (const PatternTriple& t : pattern.triples) {
    for (const Node* n : {&t.subject, &t.predicate, &t.object}) {
      if (n->is_variable()) others.slots.push_back(ctx.slot(n->value));
    }
  }
  for (const OpPtr& c : pattern.children) {
    if (c.get() == &part) continue;
    facts.set(facts.of(*c).scope).for_each([&](std::uint32_t s) { others.slots.push_back(s); });
  }
  std::sort(others.slots.begin(), others.slots.end());
  return hands_side(part, pattern, others, ctx);
}

bool minus_hands_rows(const Op& minus, RunContext& ctx) {
  const Op& left = *minus.children[0];
  const Op& side = *minus.children[1];
  const SlotAnalysis& facts = ctx.slot_facts;
  const SlotSet& left_binds = facts.set(facts.of(left).certain);
  const double left_rows = estimate_rows(left, ctx);
  // Handed a row, the side is asked for its first row only, and once for
  // the left rows that agree on what it reads (the answer is kept for so
  // many); a probe of the kept rows stops at the first that removes the row,
  // half-way through where it is removed.
  double asked = 1;
  facts.set(facts.of(side).named).for_each([&](std::uint32_t s) {
    if (left_binds.contains(s)) asked *= estimate_rows(left, ctx) / std::max(rows_given(left, s, ctx), 1.0);
  });
  if (asked > static_cast<double>(minus_kept_answers)) asked = left_rows;
  asked = std::min(asked, left_rows);
  const double handed = left_rows * answer_lookup_cost +
                        asked * (handed_open_cost + given_row_cost * unnarrowed_rows(side, left_binds, ctx));
  const double kept =
      given_row_cost * estimate_rows(side, ctx) + left_rows * probed_rows(side, left, left_binds, ctx) / 2;
  return handed < kept;
}

double pattern_rows_given(const Op& bgp, const std::vector<std::uint32_t>& given, RunContext& ctx) {
  return bgp_rows(bgp, ctx, given);
}

double estimate_path(const Path& path, TermId s, TermId o, RunContext& ctx) {
  if (s != no_term && o != no_term) return std::min(1.0, fanout(s, path, false, ctx));
  if (s != no_term) return fanout(s, path, false, ctx);
  if (o != no_term) return fanout(o, path, true, ctx);
  return free_pairs(path, ctx);
}

double estimate_rows(const Op& op, RunContext& ctx) {
  if (auto hit = ctx.estimates.find(&op); hit != ctx.estimates.end()) return hit->second;
  double rows = rows_of(op, ctx);
  ctx.estimates.emplace(&op, rows);
  return rows;
}

}  // namespace wren::sparql
