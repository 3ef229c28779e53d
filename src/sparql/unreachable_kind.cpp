#include "sparql/unreachable_kind.h"

#include <cstdio>
#include <cstdlib>

namespace wren::sparql {

void unreachable_kind(const char* what, unsigned value, const char* file, int line) {
  // Said with the C library alone: the state that led here is not to be trusted.
  std::fprintf(stderr, "wrenserve: internal error: %s kind %u not handled (%s:%d)\n", what, value, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace wren::sparql
