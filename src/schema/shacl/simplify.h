#pragma once
// Simplification of parsed shapes before conversion: deactivated shapes are
// switched off, minimum counts that can never fail are removed, and an sh:in
// of a single IRI or string becomes sh:hasValue. The order of what stays is
// kept.

#include <span>
#include <vector>

#include "schema/shacl/shape_graph.h"

namespace wren::schema::shacl {

// Edits every node shape of every file in place.
void simplify_constraints(std::span<ShapesFile> files);

// Removes the deactivated property shapes, keeping the others in order.
void skip_deactivated(std::vector<ParsedPropertyShape>& properties);

}  // namespace wren::schema::shacl
