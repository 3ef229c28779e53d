/*
 * Gives each kind enum an overload that casts the value to a number and passes it, with a word
 * naming the enum, to the shared unreachable_kind.
 */
#include "sparql/op_traits.h"

#include "sparql/unreachable_kind.h"

namespace wren::sparql {

void unreachable_kind(OpKind kind, const char* file, int line) {
  unreachable_kind("operator", static_cast<unsigned>(kind), file, line);
}

void unreachable_kind(PathKind kind, const char* file, int line) {
  unreachable_kind("path", static_cast<unsigned>(kind), file, line);
}

void unreachable_kind(ExprKind kind, const char* file, int line) {
  unreachable_kind("expression", static_cast<unsigned>(kind), file, line);
}

}  // namespace wren::sparql
