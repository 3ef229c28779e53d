/*
 * Follows both terminal references of each MutualCoupling to the equipment they belong to and
 * compares the results. terminal_conducting_equipment turns a reference into an equipment id and,
 * where that object exists, its type key; the rule then accepts a coupling only if both keys pass
 * line_class and the ids differ. A reference that cannot be followed as far as an equipment id
 * ends the check of that coupling without a finding.
 */
#include "validation/rules/short_circuit/shortcircuit_not_solved_mas.h"

// One rule: the two terminals of a mutual coupling lie on two different AC
// line segments.

#include <string>

#include "model/base.h"
#include "model/vocabulary.h"
#include "validation/accessors.h"
#include "validation/rules/families.h"
#include "validation/rules/rule_helpers.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {

namespace {

constexpr RuleRow terminals_assignment_rule{"scn301:MutualCoupling-terminalsAssignment",
                                            "C:301:SC:MutualCoupling:terminalsAssignment", "MutualCoupling",
                                            "MutualCoupling.First_Terminal", sh_violation};
constexpr std::string_view terminals_assignment_message =
    "The terminals are either not related to ACLineSegment or the first and the second terminal associations are "
    "not pointing to different ACLineSegments. Type line 1: {}. Type line 2: {}.";

// Exactly these type keys: "nc:ACLineSegment" is not one of them.
bool line_class(const std::optional<std::string_view>& type_key) {
  // A type key that is absent counts as no line, so equipment the model does not hold leads to a
  // finding.
  return type_key && (*type_key == "ACLineSegment" || *type_key == "Equipment");
}

}  // namespace

// Gives nothing when no Terminal is found or it has no ConductingEquipment reference. An equipment
// id that names no object still gives a result, with type_key left empty, and the caller depends
// on that difference.
std::optional<TerminalEquipment> terminal_conducting_equipment(const model::ModelIndex& model,
                                                               std::string_view reference) {
  // Leading '#' are stripped before the lookup, so "#_t1" is looked up as "_t1".
  const model::CimObject* terminal = object_of_class(model, reference_id(reference), "Terminal");
  if (terminal == nullptr) return std::nullopt;
  const auto equipment_id = object_ref_id(*terminal, "Terminal.ConductingEquipment");
  if (!equipment_id) return std::nullopt;
  TerminalEquipment result{*equipment_id, std::nullopt};
  if (const model::CimObject* equipment = model.find_object(*equipment_id)) {
    result.type_key = equipment->primary_class->type_key;
  }
  return result;
}

namespace {

Findings check_mutual_coupling_terminals(const model::ModelIndex& model) {
  Findings out;
  for_each_object_of_class(model, "MutualCoupling", [&](const model::CimObject& coupling) {
    const auto first_ref = object_ref(coupling, "MutualCoupling.First_Terminal");
    if (!first_ref) return;
    const auto first = terminal_conducting_equipment(model, *first_ref);
    if (!first) return;
    const auto second_ref = object_ref(coupling, "MutualCoupling.Second_Terminal");
    if (!second_ref) return;
    const auto second = terminal_conducting_equipment(model, *second_ref);
    if (!second) return;
    // Two ACLineSegment ends with ids "_a" and "_b" pass; "_a" and "_a" are reported, as is a line
    // paired with a Breaker. Both ids come from object_ref_id without a leading '#', so spelling
    // the reference with or without it does not make one line look like two.
    if (line_class(first->type_key) && line_class(second->type_key) && first->id != second->id) return;
    // The holes are filled in order, first terminal then second, with "unknown" for equipment that
    // was not found.
    out.push_back(make_finding(terminals_assignment_rule, coupling.id,
                               fill_message(terminals_assignment_message, {first->type_key.value_or("unknown"),
                                                                           second->type_key.value_or("unknown")})));
  });
  return out;
}

// This rule returns its own list of findings, hence model_rule rather than a wrapper for functions
// that append.
constexpr FamilyRow short_circuit_not_solved_rows[] = {
    {"MutualCoupling terminals on two different lines", &model_rule<check_mutual_coupling_terminals>},
};

}  // namespace

FamilyRows short_circuit_not_solved_mas_family() { return short_circuit_not_solved_rows; }

Findings check_short_circuit_not_solved_mas_rules(const model::ModelIndex& model) {
  return run_family(RuleContext(model), short_circuit_not_solved_rows);
}

}  // namespace wren::validation
