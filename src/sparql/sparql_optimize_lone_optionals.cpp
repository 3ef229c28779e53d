#include "sparql/sparql_optimize_internal.h"

// An OPTIONAL whose right side and condition name no variable its left side
// may bind is taken apart: L ⟕ R becomes L ⋈ ({} ⟕ R). Applies when the
// condition reads only its row and shares no variable with the left side.
// Answers stay the same: with nothing shared, every left row is compatible
// with every right row and the condition's value does not depend on the
// left row, so each left row is extended by the same rows (or by none when
// none pass), which is the join with the OPTIONAL over the one empty
// solution.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace wren::sparql::optimizer {

// An OPTIONAL whose right side and condition name no variable its left
// side may bind extends every left row with each of the right side's
// solutions that pass the condition, or with nothing when none do (the
// condition sees no value of the left row): it is the join of its
// left side with an OPTIONAL over the one empty solution. Taken apart so,
// at each level of a chain of OPTIONALs, the right side joins the parts
// beside it in the order the pattern chooses: one that binds the right
// side's variables goes first, and the right side is probed, not made
// again for every left row and joined afterwards. True when one was.
bool Optimizer::lone_optionals_apart(std::vector<OpPtr>& kids) {
  bool split = false;
  for (std::size_t i = 0; i < kids.size(); ++i) {
    std::vector<OpPtr> lone;
    OpPtr at = kids[i];
    while (at->kind == OpKind::LeftJoin && !is_lone_optional(*at)) {
      std::vector<std::uint32_t> right;
      facts_->set(facts_->of(at->children[1]).bindable).for_each([&](std::uint32_t s) { right.push_back(s); });
      bool row_only = true;
      for (const Expr& e : at->exprs) row_only = row_only && reads_only_its_row(e) && expression_slots(e, right);
      if (!row_only || !budget_.step(steps_for(right.size()))) break;
      if (!none_in(right, facts_->of(at->children[0]).bindable)) break;
      Op unit_left = *at;
      unit_left.children[0] = make(Op{});
      lone.push_back(make(std::move(unit_left)));
      at = at->children[0];
    }
    if (lone.empty()) continue;
    kids[i] = at;
    kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(i) + 1, lone.rbegin(), lone.rend());
    i += lone.size();
    split = true;
  }
  return split;
}

}  // namespace wren::sparql::optimizer
