/*
 * Expands each packed table on the first call into a function-local static, which C++ initialises
 * once even under concurrent callers; the spans view its rows.
 */
#include "validation/generated/compiled_shapes.h"

namespace wren::validation {

std::span<const schema::shacl::NodeShape> compiled_cgmes_shapes() {
  static const ShapeRows rows = expand_shapes(generated::packed_cgmes_shapes());
  return rows.rows;
}

std::span<const schema::shacl::NodeShape> compiled_nc_shapes() {
  static const ShapeRows rows = expand_shapes(generated::packed_nc_shapes());
  return rows.rows;
}

}  // namespace wren::validation
