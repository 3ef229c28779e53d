#pragma once
// What each algebra operator kind is, in one table made from the list of
// kinds (op_kinds.h): how it prints, how many children it takes, and whose
// variables it carries. The switches that do real per-kind work
// (evaluation, estimation, rewriting) name every kind, and an unhandled one
// stops the build (-Werror=switch, in every build's flags); each such switch
// that must give an answer ends in unreachable_kind, never a quiet default.

#include <array>
#include <cstddef>
#include <cstdint>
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

// The number of kinds: the length of the list.
inline constexpr std::size_t op_kind_count = 0
#define WREN_SPARQL_OP_KIND_ONE(kind, name, children, scope) +1
    WREN_SPARQL_OP_KINDS(WREN_SPARQL_OP_KIND_ONE);
#undef WREN_SPARQL_OP_KIND_ONE

inline constexpr std::array<OpTraits, op_kind_count> op_traits_table{{
#define WREN_SPARQL_OP_KIND_ROW(kind, name, children, scope) {OpKind::kind, name, children, FromChildren::scope},
    WREN_SPARQL_OP_KINDS(WREN_SPARQL_OP_KIND_ROW)
#undef WREN_SPARQL_OP_KIND_ROW
}};

// One row per kind, in the enum's order, so that a kind's row is at its value.
consteval bool op_traits_indexed_by_kind() {
  for (std::size_t i = 0; i < op_traits_table.size(); ++i) {
    if (static_cast<std::size_t>(op_traits_table[i].kind) != i) return false;
  }
  return true;
}
static_assert(op_traits_indexed_by_kind(), "op_traits_table: one row per OpKind, in order");

// Stops the process: a switch over the kinds met a value none of its cases
// names (memory overwritten, or a kind cast from a number). Every build
// traps, so such a value never makes a quiet wrong answer. The file and line
// are the caller's (see unreachable_kind.h, which serves the kinds below the
// algebra).
[[noreturn]] void unreachable_kind(OpKind kind, const char* file = __builtin_FILE(), int line = __builtin_LINE());
// The same for a switch over the kinds of a property path's steps and of an
// expression's nodes.
[[noreturn]] void unreachable_kind(PathKind kind, const char* file = __builtin_FILE(), int line = __builtin_LINE());
[[noreturn]] void unreachable_kind(ExprKind kind, const char* file = __builtin_FILE(), int line = __builtin_LINE());

constexpr const OpTraits& op_traits(OpKind k) {
  const auto i = static_cast<std::size_t>(k);
  if (i >= op_traits_table.size()) [[unlikely]] unreachable_kind(k);
  return op_traits_table[i];
}

// Whether an operator has as many children as its kind takes: checked where
// operators are made.
constexpr bool has_its_arity(const Op& op) {
  const int n = op_traits(op.kind).children;
  return n == any_children || op.children.size() == static_cast<std::size_t>(n);
}

}  // namespace wren::sparql
