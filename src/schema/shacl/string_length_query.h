#pragma once
// The one form of SPARQL constraint the shape import understands: a query
// that selects the values of the shape's path whose string length compares
// with a fixed number, as the published identifier-length shapes write it:
//
//   SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?value) > 12) . }
//
// Such a query is the same check as a length constraint of SHACL core, so it
// becomes one; every other query stays refused, since this import runs no
// SPARQL.

#include <cstdint>
#include <optional>
#include <string_view>

#include "schema/shacl/shape_row.h"

namespace wren::schema::shacl {

// The length check that reports what the query selects.
struct LengthBound {
  ConstraintKind kind = ConstraintKind::MaxLength;  // MaxLength, MinLength or Length
  std::uint32_t count = 0;
};

// The length check equal to the query, or nothing for any other query. The
// filter "> n" gives MaxLength n, ">= n" MaxLength n-1 (n at least 1), "< n"
// MinLength n, "<= n" MinLength n+1 and "!= n" Length n; "= n" has no
// length-constraint form. Keywords match in any letter case, "$" and "?" name
// the same variable, white space between the parts is free; the triple's
// subject may be any variable other than the value's.
std::optional<LengthBound> string_length_bound(std::string_view select);

}  // namespace wren::schema::shacl
