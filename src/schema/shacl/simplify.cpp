#include "schema/shacl/simplify.h"

#include <algorithm>
#include <utility>

namespace wren::schema::shacl {

namespace {

// A minimum count of 0, or one that is missing or not an integer, never fails.
bool is_vacuous_min_count(const ParsedConstraint& c) {
  if (c.component != "sh:MinCountConstraintComponent") return false;
  const ParamValue* v = c.param("minCount");
  return v == nullptr || v->integer() == nullptr || *v->integer() == 0;
}

// sh:in of exactly one text, as sh:hasValue of it. A number or boolean
// member stays an sh:in: its comparison needs the member's datatype, which
// only sh:in carries.
bool single_value_in(const ParsedConstraint& c) {
  if (c.component != "sh:InConstraintComponent" || c.param("datatypes") != nullptr) return false;
  const ParamValue* v = c.param("in");
  return v != nullptr && v->texts() != nullptr && v->texts()->size() == 1;
}

ParsedConstraint as_has_value(const ParsedConstraint& c) {
  ParsedConstraint out;
  out.path = c.path;
  out.severity = c.severity;
  out.message = c.message;
  out.name = c.name;
  out.description = c.description;
  out.shape = c.shape;
  out.component = "sh:HasValueConstraintComponent";
  out.set_param("hasValue", ParamValue{c.param("in")->texts()->front()});
  if (const ParamValue* literals = c.param("literals")) out.set_param("literals", *literals);
  return out;
}

void simplify_property(ParsedPropertyShape& property) {
  std::vector<ParsedConstraint> kept;
  kept.reserve(property.constraints.size());
  for (ParsedConstraint& c : property.constraints) {
    if (is_vacuous_min_count(c)) continue;
    if (single_value_in(c)) {
      kept.push_back(as_has_value(c));
    } else {
      kept.push_back(std::move(c));
    }
  }
  property.constraints = std::move(kept);
}

}  // namespace

void skip_deactivated(std::vector<ParsedPropertyShape>& properties) {
  properties.erase(std::remove_if(properties.begin(), properties.end(),
                                  [](const ParsedPropertyShape& p) { return p.deactivated; }),
                   properties.end());
}

void simplify_constraints(std::span<ShapesFile> files) {
  for (ShapesFile& file : files) {
    for (ParsedNodeShape& shape : file.node_shapes) {
      if (shape.deactivated) {
        // Id and targets stay; nothing is left to convert.
        shape.properties.clear();
        shape.constraints.clear();
        shape.closed.reset();
        continue;
      }
      skip_deactivated(shape.properties);
      for (ParsedPropertyShape& property : shape.properties) simplify_property(property);
    }
  }
}

}  // namespace wren::schema::shacl
