#include "sparql/sparql_optimize_internal.h"

// A VALUES table (or a pattern joined on a variable the left side certainly
// binds) written after an OPTIONAL joins the OPTIONAL's left side instead.
// Applies when the OPTIONAL's right side and its condition read none of the
// table's variables that the left side may leave unbound, and the
// condition reads only its row. Answers stay the same: (L ⟕ R) ⋈ T equals
// (L ⋈ T) ⟕ R when every variable T shares with R is bound in each row of L
// (the rows of T a left row agrees with are the same before and after the
// right side extends it).

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wren::sparql::optimizer {

// A VALUES table written after an OPTIONAL joins the OPTIONAL's left side
// instead, where that gives the same solutions: when the OPTIONAL's right
// side and condition read none of the table's variables that the left side
// may leave unbound. The table then cuts the left side's rows before the
// right side is evaluated for each of them, not the rows after. So does a
// pattern (triples, a path, a sub-select, a UNION) that joins the left side
// on a variable it certainly binds. True when one moved.
bool Optimizer::tables_into_optionals(std::vector<OpPtr>& kids) {
  bool moved = false;
  for (std::size_t j = 1; j < kids.size(); ++j) {
    if (!joins_in(*kids[j]) || is_lone_optional(*kids[j])) continue;
    std::size_t i = j;
    while (i > 0 && kids[i - 1]->kind != OpKind::LeftJoin) --i;
    if (i == 0) continue;
    if (OpPtr pushed = table_into_left(kids[i - 1], kids[j])) {
      kids[i - 1] = std::move(pushed);
      kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(j));
      --j;
      moved = true;
    }
  }
  return moved;
}

// The OPTIONAL `lj` with `table` joined to its left side (to the innermost
// left side of a chain of OPTIONALs), or null where that could change the
// solutions.
OpPtr Optimizer::table_into_left(const OpPtr& lj, const OpPtr& table) {
  const OpPtr& left = lj->children[0];
  // What the right side and the condition read.
  std::vector<std::uint32_t> read;
  facts_->set(facts_->of(lj->children[1]).bindable).for_each([&](std::uint32_t s) { read.push_back(s); });
  for (const Expr& e : lj->exprs) {
    if (!reads_only_its_row(e) || !expression_slots(e, read)) return nullptr;
  }
  std::sort(read.begin(), read.end());
  // Those of them the table binds must be certain on the left side.
  const SlotSet& vars = facts_->set(facts_->of(table).scope);
  std::vector<std::uint32_t> shared;
  std::vector<std::uint32_t> all;
  vars.for_each([&](std::uint32_t s) {
    all.push_back(s);
    if (std::binary_search(read.begin(), read.end(), s)) shared.push_back(s);
  });
  if (!budget_.step(steps_for(read.size() + all.size()))) return nullptr;
  const SetId certain = facts_->of(left).certain;
  if (!all_in(shared, certain)) return nullptr;
  // A pattern other than a table goes in only when it joins the left side
  // on a variable: one that does not would make a product there.
  if (table->kind != OpKind::Values && none_in(all, certain)) return nullptr;
  OpPtr new_left;
  if (left->kind == OpKind::LeftJoin) {
    new_left = table_into_left(lj->children[0], table);
    if (!new_left) return nullptr;
  } else {
    Op j;
    j.kind = OpKind::Join;
    j.children = {lj->children[0], table};
    new_left = rewrite_join(make(std::move(j)));
  }
  Op out = *lj;
  out.children[0] = std::move(new_left);
  return make(std::move(out));
}

}  // namespace wren::sparql::optimizer
