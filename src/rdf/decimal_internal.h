#pragma once
// What Decimal's tests reach beside its public members.

#include "rdf/decimal.h"

namespace wren::rdf {

// Decimal::to_double's general path: the canonical text read by strtod, the
// nearest double to any value. Its faster paths must give the same double.
double to_double_through_text(const Decimal& d);

}  // namespace wren::rdf
