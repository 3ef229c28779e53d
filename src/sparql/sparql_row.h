#pragma once
// A solution row of the evaluator, and what its operators do with rows:
// read a pattern position's term in one, test two for compatibility, merge
// them, hash one.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sparql/rdf_names.h"

namespace wren::sparql {

// A solution under construction: one TermId per variable slot of the query;
// no_term marks an unbound variable.
using Row = std::vector<TermId>;

// A triple pattern's or a path's end: a variable's slot or a constant's id.
struct Position {
  bool is_var = false;
  std::uint32_t slot = 0;
  TermId id = no_term;
};

// A position's term in row `r`: the constant, or the row's value of the variable.
inline TermId value(const Position& p, const Row& r) { return p.is_var ? r[p.slot] : p.id; }

// No variable bound in both to different terms.
inline bool compatible(const Row& a, const Row& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != no_term && b[i] != no_term && a[i] != b[i]) return false;
  }
  return true;
}

// `a` with what `b` binds and `a` does not.
inline void merge_into(Row& out, const Row& a, const Row& b) {
  out = a;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (out[i] == no_term) out[i] = b[i];
  }
}

struct RowHash {
  std::size_t operator()(const Row& r) const {
    std::size_t h = 1469598103934665603ull;
    for (TermId id : r) h = (h ^ id) * 1099511628211ull;
    return h;
  }
};

}  // namespace wren::sparql
