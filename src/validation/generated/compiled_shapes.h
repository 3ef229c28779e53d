#pragma once
// The shape tables compiled into the program, generated from the published
// ENTSO-E constraint files; they serve when no shape files are loaded.

#include <span>

#include "schema/shacl/shape_row.h"

namespace wren::validation {

std::span<const schema::shacl::NodeShape> compiled_cgmes_shapes();
std::span<const schema::shacl::NodeShape> compiled_nc_shapes();

}  // namespace wren::validation
