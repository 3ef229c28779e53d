#include "sparql/sparql_eval_sides.h"

#include <algorithm>
#include <string>
#include <vector>

#include "sparql/algebra_build.h"

namespace wren::sparql {

namespace {

void add_unsafe(Sideways& out, const std::vector<std::string>& names) {
  for (const std::string& v : names) {
    if (std::find(out.unsafe.begin(), out.unsafe.end(), v) == out.unsafe.end()) out.unsafe.push_back(v);
  }
}

// Of `names`, those `op` does not bind in every row: a binding of one of
// them from outside could meet a row that leaves it unbound.
std::vector<std::string> not_certain(const Op& op, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (std::size_t from = 0; from < names.size(); from += 64) {
    const std::vector<std::string> chunk(names.begin() + static_cast<std::ptrdiff_t>(from),
                                         names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), from + 64)));
    BoundMemo memo;
    const std::uint64_t bits = certainly_bound(op, chunk, memo);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      if (((bits >> i) & 1) == 0) out.push_back(chunk[i]);
    }
  }
  return out;
}

}  // namespace

Sideways sideways_of(const Op& op) {
  Sideways out;
  const auto never = [] {
    Sideways n;
    n.never = true;
    return n;
  };
  switch (op.kind) {
    case OpKind::Bgp:  // a part that is not is evaluated on its own (see RightSide)
    case OpKind::Path:
    case OpKind::Values:
    case OpKind::Graph:
      return out;
    case OpKind::Join:
    case OpKind::Union:
      for (const OpPtr& c : op.children) {
        Sideways s = sideways_of(*c);
        if (s.never) return s;
        add_unsafe(out, s.unsafe);
      }
      return out;
    case OpKind::Filter:
    case OpKind::Extend:
    case OpKind::LeftJoin: {
      // Conditions see the same values whatever comes from outside when
      // every variable they read that the outside may bind is bound by the
      // rows they test. An OPTIONAL's right side and a BIND's variable are
      // the same: a binding from outside of what the left side leaves
      // unbound would narrow the right side's rows (or clash with the
      // BIND) where the join after it would instead drop the extended row
      // and keep none.
      out = sideways_of(*op.children.front());
      if (out.never) return out;
      std::vector<std::string> read;
      for (const Expr& e : op.exprs) {
        if (!reads_only_its_row(e)) return never();
        expression_variables(e, read);
      }
      if (op.kind == OpKind::Extend) read.push_back(op.var);
      if (op.kind == OpKind::LeftJoin) in_scope_variables(*op.children[1], read);
      add_unsafe(out, not_certain(*op.children.front(), read));
      return out;
    }
    default:
      return never();
  }
}

}  // namespace wren::sparql
