#pragma once
// What each algebra operator kind is, in one table: how it prints, how many
// children it takes, and whose variables it carries. A new operator adds a
// row here; the switches that do real per-kind work (evaluation,
// estimation, rewriting) name every kind, so the compiler finds the rest.

#include <array>
#include <cstddef>
#include <string_view>

#include "sparql/algebra.h"

namespace wren::sparql {

// Which children a fact about an operator's variables is drawn from.
enum class FromChildren : std::uint8_t {
  None,   // its own terms only (or nothing)
  First,  // children[0]
  All,    // every child
};

inline constexpr int any_children = -1;

struct OpTraits {
  OpKind kind;               // the row's kind: the table is indexed by it
  std::string_view name;     // its head as printed, "(name ...)"
  int children;              // how many children it takes; any_children: any number
  FromChildren scope;        // whose in-scope variables are in its scope, besides its own terms
};

inline constexpr std::array<OpTraits, 18> op_traits_table{{
    // kind               name          children      scope
    {OpKind::Bgp,        "bgp",        any_children, FromChildren::All},
    {OpKind::Path,       "path",       0,            FromChildren::None},
    {OpKind::Join,       "join",       2,            FromChildren::All},
    {OpKind::LeftJoin,   "leftjoin",   2,            FromChildren::All},
    {OpKind::Filter,     "filter",     1,            FromChildren::All},
    {OpKind::Union,      "union",      any_children, FromChildren::All},
    {OpKind::Minus,      "minus",      2,            FromChildren::First},
    {OpKind::Graph,      "graph",      1,            FromChildren::All},
    {OpKind::Service,    "service",    1,            FromChildren::All},
    {OpKind::Extend,     "extend",     1,            FromChildren::All},
    {OpKind::Values,     "table",      0,            FromChildren::None},
    {OpKind::Group,      "group",      1,            FromChildren::None},
    {OpKind::OrderBy,    "order",      1,            FromChildren::All},
    {OpKind::Project,    "project",    1,            FromChildren::None},
    {OpKind::Distinct,   "distinct",   1,            FromChildren::All},
    {OpKind::Reduced,    "reduced",    1,            FromChildren::All},
    {OpKind::Slice,      "slice",      1,            FromChildren::All},
    {OpKind::ToMultiSet, "tomultiset", 1,            FromChildren::All},
}};

// The number of kinds. The switch names every kind, so a new one stops the
// build here (-Wswitch) until it is listed and given its row.
consteval std::size_t op_kind_count() {
  constexpr OpKind last = OpKind::ToMultiSet;
  switch (last) {
    case OpKind::Bgp:
    case OpKind::Path:
    case OpKind::Join:
    case OpKind::LeftJoin:
    case OpKind::Filter:
    case OpKind::Union:
    case OpKind::Minus:
    case OpKind::Graph:
    case OpKind::Service:
    case OpKind::Extend:
    case OpKind::Values:
    case OpKind::Group:
    case OpKind::OrderBy:
    case OpKind::Project:
    case OpKind::Distinct:
    case OpKind::Reduced:
    case OpKind::Slice:
    case OpKind::ToMultiSet: break;
  }
  return static_cast<std::size_t>(last) + 1;
}

// One row per kind, in the enum's order.
consteval bool op_traits_in_order() {
  for (std::size_t i = 0; i < op_traits_table.size(); ++i) {
    if (static_cast<std::size_t>(op_traits_table[i].kind) != i) return false;
  }
  return op_traits_table.size() == op_kind_count();
}
static_assert(op_traits_in_order(), "op_traits_table: one row per OpKind, in order");

constexpr const OpTraits& op_traits(OpKind k) { return op_traits_table[static_cast<std::size_t>(k)]; }

}  // namespace wren::sparql
