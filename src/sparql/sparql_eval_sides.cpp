#include "sparql/sparql_eval_sides.h"

#include <algorithm>
#include <string>
#include <vector>

#include "sparql/algebra_build.h"

namespace wren::sparql {

bool sideways_safe(const Op& op) {
  switch (op.kind) {
    case OpKind::Bgp:  // a part that is not is evaluated on its own (see RightSide)
    case OpKind::Path:
    case OpKind::Values:
    case OpKind::Graph:
      return true;
    case OpKind::Join:
    case OpKind::Union:
      return std::all_of(op.children.begin(), op.children.end(), [](const OpPtr& c) { return sideways_safe(*c); });
    case OpKind::Filter: {
      // Conditions that read only variables every row of the part binds
      // see the same values whatever bindings come from outside.
      if (!sideways_safe(*op.children.front())) return false;
      std::vector<std::string> vars;
      for (const Expr& e : op.exprs) {
        if (!reads_only_its_row(e)) return false;
        expression_variables(e, vars);
      }
      if (vars.size() > 64) return false;
      BoundMemo memo;
      const std::uint64_t all = vars.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << vars.size()) - 1;
      return certainly_bound(*op.children.front(), vars, memo) == all;
    }
    default:
      return false;
  }
}

}  // namespace wren::sparql
