// Side choices: what handing a side the left rows costs beside keeping
// its rows, in kept rows looked at (plan_constants.h), from the row
// estimates (sparql_estimate.cpp); and the run's SideChoice, which may force
// every choice one way.

#include "sparql/sparql_side_cost.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sparql/algebra_build.h"
#include "sparql/op_traits.h"
#include "sparql/plan_constants.h"
#include "sparql/sparql_estimate.h"
#include "sparql/sparql_eval_internal.h"

namespace wren::sparql {
namespace {

// Where `op` starts when handed a row that binds `given`.
struct HandedStart {
  // One of those values narrows each part it starts from (a basic graph
  // pattern, path or table naming it).
  bool narrowed = false;
  // The rows of the parts it starts from that no value narrows, walked in
  // full for each row: 0 for a narrowed part, and for a part estimated to
  // have no rows (a GRAPH, an unknown predicate), which is no narrowing.
  double rows = 0;
};

// A join and its kin start from their first part; a UNION from each branch,
// narrowed only where every branch is.
template <class Slots>
HandedStart handed_start(const Op& op, const Slots& given, RunContext& ctx) {
  auto narrowed = [&] {
    bool hit = false;
    ctx.slot_facts.set(ctx.slot_facts.of(op).named).for_each([&](std::uint32_t s) { hit = hit || given.contains(s); });
    return hit;
  };
  switch (op.kind) {
    case OpKind::Bgp:
    case OpKind::Path:
    case OpKind::Values:
      if (narrowed()) return {.narrowed = true, .rows = 0};
      return {.narrowed = false, .rows = estimate_rows(op, ctx)};
    case OpKind::LeftJoin:
      // An OPTIONAL over the one empty solution opens its right side on
      // every row it is handed.
      if (is_lone_optional(op)) return handed_start(*op.children[1], given, ctx);
      return handed_start(*op.children[0], given, ctx);
    case OpKind::Join:
    case OpKind::Minus:
    case OpKind::Filter:
    case OpKind::Extend:
      return handed_start(*op.children[0], given, ctx);
    case OpKind::Union: {
      HandedStart all{.narrowed = true, .rows = 0};
      for (const OpPtr& c : op.children) {
        const HandedStart branch = handed_start(*c, given, ctx);
        all.narrowed = all.narrowed && branch.narrowed;
        all.rows += branch.rows;
      }
      return all;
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
      return {.narrowed = false, .rows = estimate_rows(op, ctx)};
  }
  unreachable_kind(op.kind);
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
    unreachable_kind(at->kind);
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
  const HandedStart start = handed_start(side, left_binds, ctx);
  // A MINUS handed each row keeps or asks its own right side anew for it:
  // a side that starts from one is handed rows only where that pays.
  if (start.narrowed && !starts_with_minus(side)) return true;
  // Handed values that reach no part the side starts from: each left row
  // walks that part in full. Kept, the side is evaluated once, in full.
  const double left_rows = std::min(estimate_rows(left, ctx), left_read);
  const double handed = left_rows * (handed_open_cost + given_row_cost * start.rows);
  const double kept = given_row_cost * estimate_rows(side, ctx) + left_rows * probed_rows(side, left, left_binds, ctx);
  return handed < kept;
}

// Whether the run forces every side choice one way (SideChoice), and then
// which: a side that may be handed rows is handed, or kept, whatever the
// costs say.
bool forced(const RunContext& ctx) { return ctx.side_choice() != SideChoice::Costed; }
bool forced_handed(const RunContext& ctx) { return ctx.side_choice() == SideChoice::Handed; }

}  // namespace

bool hands_right_side(const Op& join, RunContext& ctx) {
  const Op& left = *join.children[0];
  const Op& side = *join.children[1];
  const SlotAnalysis& facts = ctx.slot_facts;
  if (facts.of(side).sideways.never) return false;
  if (forced(ctx)) return forced_handed(ctx);
  // Each left row of a LEFT JOIN gives at least one row: a LIMIT on its
  // rows caps the left rows read.
  const double left_read = join.kind == OpKind::LeftJoin ? wanted_rows(join, ctx) : unlimited_rows;
  return hands_side(side, left, facts.set(facts.of(left).scope), ctx, left_read);
}

bool hands_pattern_part(const Op& pattern, const Op& part, RunContext& ctx) {
  const SlotAnalysis& facts = ctx.slot_facts;
  if (facts.of(part).sideways.never) return false;
  if (forced(ctx)) return forced_handed(ctx);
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
  if (facts.of(side).sideways.never) return false;
  if (forced(ctx)) return forced_handed(ctx);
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
                        asked * (handed_open_cost + given_row_cost * handed_start(side, left_binds, ctx).rows);
  const double kept =
      given_row_cost * estimate_rows(side, ctx) + left_rows * probed_rows(side, left, left_binds, ctx) / 2;
  return handed < kept;
}

}  // namespace wren::sparql
