/*
 * Reports diagram objects whose depicted object is itself part of a diagram layout. The family
 * table leads to one check, which walks the two visited classes, follows each object's reference
 * to its target and compares the target's class name with a fixed list. Nothing is kept between
 * objects, and the findings gather in a local list that is returned.
 */
#include "validation/rules/families.h"

#include <array>
#include <string_view>

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/rule_helpers.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {
namespace {

constexpr std::array<std::string_view, 2> visited_classes = {"DiagramObject", "TextDiagramObject"};

// Diagram objects must depict network objects, not other layout objects.
constexpr std::array<std::string_view, 6> layout_classes = {
    "Diagram", "DiagramObject", "VisibilityLayer", "DiagramStyle", "DiagramObjectStyle", "TextDiagramObject",
};

constexpr RuleRow layout_value_type = {
    "dlu:DiagramObject.IdentifiedObject-DLvalueType",
    "C:301:DL:DiagramObject.IdentifiedObject:internalValueType",
    "",  // the class under which the object was visited
    "DiagramObject.IdentifiedObject",
    sh_violation,
};

constexpr std::string_view layout_value_type_message =
    "The value type shall not be an instance of cim:Diagram, cim:DiagramObject, cim:VisibilityLayer, "
    "cim:DiagramStyle, cim:DiagramObjectStyle or cim:TextDiagramObject.";

}  // namespace

namespace {

Findings check_layout_value_types(const model::ModelIndex& model) {
  Findings findings;
  for_each_object_of_classes(model, visited_classes, [&](const model::CimObject& object, std::string_view cls) {
    const auto depicted = object_ref(object, "DiagramObject.IdentifiedObject");
    if (!depicted) return;
    // A depicted object of another file is not this file's concern.
    const model::CimObject* target = model.find_object(reference_id(*depicted));
    if (target == nullptr) return;
    for (const std::string_view layout : layout_classes) {
      // The names are compared exactly. A reference to a Diagram gives a finding, while one to an
      // ACLineSegment matches no entry and passes.
      if (target->primary_class->type_key == layout) {
        findings.push_back(make_finding(layout_value_type, object.id, std::string(layout_value_type_message), cls));
        // Leaves the lambda for this object only; the walk goes on to the next one.
        return;
      }
    }
  });
  return findings;
}

// model_rule takes a check that returns its findings, unlike model_pass in the dynamics table,
// whose checks append to a list.
constexpr FamilyRow diagram_layout_rows[] = {
    {"diagram objects that depict a layout object", &model_rule<check_layout_value_types>},
};

}  // namespace

FamilyRows diagram_layout_family() { return diagram_layout_rows; }

Findings check_diagram_layout_rules(const model::ModelIndex& model) {
  return run_family(RuleContext(model), diagram_layout_rows);
}

}  // namespace wren::validation
