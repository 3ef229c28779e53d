#include "sparql/op_traits.h"

#include <cstdio>
#include <cstdlib>

namespace wren::sparql {

void unreachable_kind(OpKind kind, std::source_location at) {
  // Said with the C library alone: the state that led here is not to be trusted.
  std::fprintf(stderr, "wrenserve: internal error: operator kind %u not handled (%s:%u, %s)\n",
               static_cast<unsigned>(kind), at.file_name(), static_cast<unsigned>(at.line()), at.function_name());
  std::fflush(stderr);
  std::abort();
}

}  // namespace wren::sparql
