#pragma once
// The shape tables compiled into the program, generated from the published
// ENTSO-E constraint files; they serve when no shape files are loaded.

#include <span>

#include "schema/shacl/shape_row.h"
#include "validation/packed_shapes.h"

namespace wren::validation {

// The rows, read from the packed tables at the first call and kept until the
// process ends; every call gives the same rows.
std::span<const schema::shacl::NodeShape> compiled_cgmes_shapes();
std::span<const schema::shacl::NodeShape> compiled_nc_shapes();

namespace generated {

// The tables as generated.
PackedShapeTable packed_cgmes_shapes();
PackedShapeTable packed_nc_shapes();

}  // namespace generated

}  // namespace wren::validation
