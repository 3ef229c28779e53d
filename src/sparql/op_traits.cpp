#include "sparql/op_traits.h"

#include <cstdio>
#include <cstdlib>

namespace wren::sparql {

void unreachable_kind(OpKind kind, const char* file, int line) {
  // Said with the C library alone: the state that led here is not to be trusted.
  std::fprintf(stderr, "wrenserve: internal error: operator kind %u not handled (%s:%d)\n",
               static_cast<unsigned>(kind), file, line);
  std::fflush(stderr);
  std::abort();
}

void unreachable_kind(PathKind kind, const char* file, int line) {
  std::fprintf(stderr, "wrenserve: internal error: path kind %u not handled (%s:%d)\n", static_cast<unsigned>(kind),
               file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace wren::sparql
