#include "sparql/sparql_optimize_internal.h"

// An OPTIONAL over a basic graph pattern of triples and parts (UNIONs,
// paths from variable to variable): (T ⋈ P) ⟕ C becomes (T ⟕ C) ⋈ P.
// Applies when the OPTIONAL has no condition and shares with the parts only
// variables the triples bind. Answers stay the same: a row of C that agrees
// with a row of T agrees with every row of P that does, as the variables C
// shares with P are bound by T. A table, a sub-select or a path from a
// constant keep the pattern whole (they may be where it is best started).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace wren::sparql::optimizer {

// An OPTIONAL whose left side is a pattern of triples and parts (UNIONs,
// paths), where the OPTIONAL shares with the parts only variables the
// triples bind: (T ⋈ P) ⟕ C is (T ⟕ C) ⋈ P, as a row of C that agrees
// with a row of T agrees with every row of P that does. The OPTIONAL then
// extends the triples' rows before the parts multiply them, and a
// condition on what it binds (FILTER(!BOUND(?v))) is tested there. A
// table, a sub-select or a path from a constant may be where the pattern
// is best started: those keep the pattern whole. Null when it stays.
OpPtr Optimizer::optional_before_parts(const OpPtr& left_ptr, const OpPtr& right, const std::vector<Expr>& cond) {
  const Op& left = *left_ptr;
  if (!cond.empty() || left.kind != OpKind::Bgp || !left.exprs.empty() || left.triples.empty() ||
      left.children.empty()) {
    return nullptr;
  }
  const SlotSet& optional_vars = facts_->set(facts_->of(right).named);
  std::vector<std::uint32_t> triple_vars;
  for (const PatternTriple& t : left.triples) {
    for (const Node* n : {&t.subject, &t.predicate, &t.object}) {
      if (n->kind != NodeKind::Variable) continue;
      std::optional<std::uint32_t> s = facts_->slot(n->value);
      if (!s) return nullptr;
      triple_vars.push_back(*s);
    }
  }
  std::sort(triple_vars.begin(), triple_vars.end());
  for (const OpPtr& part : left.children) {
    if (!budget_.step()) return nullptr;
    const bool anchored = part->kind == OpKind::Path && (part->subject.kind != NodeKind::Variable ||
                                                         part->object.kind != NodeKind::Variable);
    if ((part->kind != OpKind::Union && part->kind != OpKind::Path) || anchored) return nullptr;
    bool apart = true;
    const SlotSet& part_vars = facts_->set(facts_->of(part).named);
    part_vars.for_each([&](std::uint32_t s) {
      if (optional_vars.contains(s) && !std::binary_search(triple_vars.begin(), triple_vars.end(), s)) apart = false;
    });
    if (!budget_.step(steps_for(part_vars.size())) || !apart) return nullptr;
  }
  Op triples;
  triples.kind = OpKind::Bgp;
  triples.triples = left.triples;
  Op optional;
  optional.kind = OpKind::LeftJoin;
  optional.children = {make(std::move(triples)), right};
  Op parts;
  parts.kind = OpKind::Bgp;
  parts.children = left.children;
  Op join;
  join.kind = OpKind::Join;
  join.children = {make(std::move(optional)), make(std::move(parts))};
  return make(std::move(join));
}

}  // namespace wren::sparql::optimizer
