/*
 * Finds solved-state objects missing from a merged model, and solved values that differ from the
 * steady-state setting they must repeat. The instance rules collect the ids that SV objects
 * already point at, then walk the candidates and report those not in that set. The value rules go
 * the other way: they start at the SV object, follow its reference to the equipment and compare
 * two numbers. The in-service set, taken from SvStatus, gates the switch, shunt and tap changer
 * tests, and one set can be passed to several rules.
 */
#include "validation/rules/common/common_solved_mas.h"

#include "util/hash.h"

// The state-variable rules of the solved-model common family: which SV
// objects must exist, and which SV values must repeat the steady-state ones.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/class_groups.h"
#include "validation/rules/rule_helpers.h"

namespace wren::validation {
namespace {

// The class is fixed in this row because the island map yields node ids without a class. The rows
// below leave that field empty, and their rules pass the class of the object at hand to
// make_finding.
constexpr RuleRow sv_voltage_row = {"sm600:SvVoltage-SV__4", "C:600:SV:SvVoltage:SV__4", "TopologicalNode",
                                    "rdf:type", sh_violation};
constexpr std::string_view sv_voltage_message =
    "SvVoltage is not instantiated for energized TopologicalNode part of island {}.";
constexpr RuleRow sv_switch_row = {"sm600:SvSwitch-SV__4", "C:600:SV:SvSwitch:SV__4", "", "rdf:type", sh_violation};
constexpr std::string_view sv_switch_message = "SvSwitch not instantiated for energized retained Switch.";
constexpr RuleRow sv_status_row = {"sm600:SvStatus-SV__4", "C:600:SV:SvStatus:SV__4", "", "rdf:type", sh_violation};
constexpr std::string_view sv_status_message = "SvStatus is not instantiated for energized ConductingEquipment.";
constexpr RuleRow sv_shunt_row = {"sm600:SvShuntCompensatorSections-SV__4",
                                  "C:600:SV:SvShuntCompensatorSections:SV__4", "", "rdf:type", sh_violation};
constexpr std::string_view sv_shunt_message =
    "SvShuntCompensatorSections is not instantiated for an energized ShuntCompensator.";
constexpr RuleRow sv_tap_step_row = {"sm600:SvTapStep-SV__4", "C:600:SV:SvTapStep:SV__4", "", "rdf:type",
                                     sh_violation};
constexpr std::string_view sv_tap_step_message = "SvTapStep is not instantiated for an energized TapChanger.";

constexpr RuleRow position_row = {"sm600:SvTapStep.position-SV__4", "C:600:SV:SvTapStep.position:SV__4", "",
                                  "TapChanger.step", sh_violation};
// The placeholders are filled in order, so callers must pass the SV value first and the
// steady-state setting second.
constexpr std::string_view position_message =
    "SvTapStep.position ({}) is not the same as TapChanger.step ({}) for non-regulating TapChanger.";
constexpr RuleRow sections_row = {"sm600:SvShuntCompensatorSections.sections-SV__4",
                                  "C:600:SV:SvShuntCompensatorSections.sections:SV__4", "",
                                  "ShuntCompensator.sections", sh_violation};
constexpr std::string_view sections_message =
    "SvShuntCompensatorSections.sections ({}) is not the same as ShuntCompensator.sections ({}) for "
    "non-regulating ShuntCompensator.";

// The stripped references of the property over every object of the class.
util::TextSet referenced_ids(const model::ModelIndex& model, std::string_view cls, std::string_view property) {
  // A set is enough because the instance rules ask just whether some SV object names the id. Two
  // objects naming the same id collapse into one entry, and an object without the reference adds
  // nothing. The values in the SV object play no part here: an SvStatus that says false still
  // counts as present.
  util::TextSet out;
  for_each_object_of_class(model, cls, [&](const model::CimObject& o) {
    if (const auto ref = object_ref_id(o, property)) out.insert(*ref);
  });
  return out;
}

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Whether the equipment regulates: then its state is not compared with its
// setting. The flag is present (callers test that first).
bool regulates(const model::ModelIndex& model, const model::CimObject& equipment, std::string_view flag_property,
               std::string_view control_property) {
  // An absent flag reads as false here, the same as an explicit false, which is why callers must
  // rule it out beforehand.
  const bool flag = object_attr_is_true(equipment, flag_property) == Flag::True;
  if (const auto control_id = object_ref_id(equipment, control_property)) {
    if (const model::CimObject* control = model.find_object(*control_id)) {
      const Flag enabled = object_attr_is_true(*control, "RegulatingControl.enabled");
      // Both switches must be on. With the equipment flag true and the control's enabled false,
      // the result is false, so the values do get compared; a true control cannot override a false
      // equipment flag.
      if (enabled != Flag::Absent) return flag && enabled == Flag::True;
    }
  }
  // Reached when the equipment names no control, the control is not in the model, or it carries no
  // enabled value. The equipment's own flag then decides alone.
  return flag;
}

std::string two_numbers(std::string_view message_template, double a, double b) {
  return fill_message(message_template, {format_number(a), format_number(b)});
}

}  // namespace

// --- Shared ----------------------------------------------------------------------------------

util::TextSet in_service_equipment(const model::ModelIndex& model) {
  util::TextSet out;
  for_each_object_of_class(model, "SvStatus", [&](const model::CimObject& status) {
    // False and absent are treated alike: equipment enters the set on an explicit true. If two
    // statuses name the same equipment and one says true, the equipment is in the set whatever the
    // other says.
    if (object_attr_is_true(status, "SvStatus.inService") != Flag::True) return;
    if (const auto equipment = object_ref_id(status, "SvStatus.ConductingEquipment")) out.insert(*equipment);
  });
  return out;
}

bool equipment_in_island(const IslandIndex& index, std::string_view equipment_id) {
  const auto nodes = index.nodes_of_equipment.find(equipment_id);
  // Equipment without an entry in the index counts as outside any island, so rules that require an
  // island skip it.
  if (nodes == index.nodes_of_equipment.end()) return false;
  return std::any_of(nodes->second.begin(), nodes->second.end(),
                     [&](std::string_view n) { return index.island_of_node.contains(n); });
}

std::optional<std::string_view> tap_changer_transformer(const model::ModelIndex& model,
                                                        const model::CimObject& tap_changer) {
  std::optional<std::string_view> end_id = object_ref_id(tap_changer, "RatioTapChanger.TransformerEnd");
  // A tap changer is tried as a ratio one first and as a phase one second, so callers need not
  // know its class. If both references were present, the ratio one would win.
  if (!end_id) end_id = object_ref_id(tap_changer, "PhaseTapChanger.TransformerEnd");
  if (!end_id) return std::nullopt;
  const model::CimObject* end = model.find_object(*end_id);
  // An end reference that names no object gives no transformer, and callers then skip the tap
  // changer.
  if (end == nullptr) return std::nullopt;
  return object_ref_id(*end, "PowerTransformerEnd.PowerTransformer");
}

// --- Alone on a model (each builds the in-service set) ---------------------------------------

Findings check_sv_instances(const model::ModelIndex& model, const IslandIndex& index) {
  // The third argument selects the overload that takes the set, so this does not call itself. The
  // temporary set lives until that call returns.
  return check_sv_instances(model, index, in_service_equipment(model));
}

Findings check_sv_shunt_instances(const model::ModelIndex& model, const IslandIndex& index) {
  return check_sv_shunt_instances(model, index, in_service_equipment(model));
}

Findings check_sv_tap_step_instances(const model::ModelIndex& model, const IslandIndex& index) {
  return check_sv_tap_step_instances(model, index, in_service_equipment(model));
}

Findings check_sv_tap_step_positions(const model::ModelIndex& model) { return check_sv_tap_step_positions(model, in_service_equipment(model)); }

Findings check_sv_shunt_sections_match(const model::ModelIndex& model) { return check_sv_shunt_sections_match(model, in_service_equipment(model)); }

// --- Instance rules -----------------------------------------------------------------------------

Findings check_sv_instances(const model::ModelIndex& model, const IslandIndex& index,
                            const InServiceSet& in_service) {
  Findings out;

  // The island maps are walked by focus so that the order repeats run to run.
  const util::TextSet voltages = referenced_ids(model, "SvVoltage", "SvVoltage.TopologicalNode");
  std::vector<std::pair<std::string_view, std::string_view>> missing_voltage;
  for (const auto& [node, island] : index.island_of_node) {
    if (!voltages.contains(node)) missing_voltage.emplace_back(node, island);
  }
  std::sort(missing_voltage.begin(), missing_voltage.end());
  // In-service state is not consulted for voltages: membership in an island is the whole condition
  // for a node.
  for (const auto& [node, island] : missing_voltage) {
    out.push_back(make_finding(sv_voltage_row, node, fill_message(sv_voltage_message, {island})));
  }

  const util::TextSet switches = referenced_ids(model, "SvSwitch", "SvSwitch.Switch");
  for_each_object_of_classes(
      model, class_groups::switches_common_sv_order, [&](const model::CimObject& sw, std::string_view cls) {
        if (object_attr_is_true(sw, "Switch.retained") != Flag::True) return;
        // A switch without an SvStatus is not in the in-service set, so it is passed over here; if
        // it lies in an island, the status check below reports it instead.
        if (!in_service.contains(sw.id) || !equipment_in_island(index, sw.id) || switches.contains(sw.id)) return;
        out.push_back(make_finding(sv_switch_row, sw.id, std::string(sv_switch_message), cls));
      });

  const util::TextSet statuses =
      referenced_ids(model, "SvStatus", "SvStatus.ConductingEquipment");
  std::vector<std::string_view> missing_status;
  for (const auto& [equipment, nodes] : index.nodes_of_equipment) {
    // The in-service set cannot be used as a filter here. It is built from SvStatus references, so
    // equipment that lacks an SvStatus is never in it, and testing for it would silence this
    // check. Touching an island stands in for being energized.
    if (statuses.contains(equipment)) continue;
    if (std::any_of(nodes.begin(), nodes.end(), [&](std::string_view n) { return index.island_of_node.contains(n); })) {
      missing_status.push_back(equipment);
    }
  }
  std::sort(missing_status.begin(), missing_status.end());
  for (const std::string_view equipment : missing_status) {
    const model::CimObject* object = model.find_object(equipment);
    // The equipment id comes from the island index and may name no object in the model. The
    // finding is still made, with the general class name in place of the concrete one.
    const std::string_view cls = object != nullptr ? object->primary_class->name : "ConductingEquipment";
    out.push_back(make_finding(sv_status_row, equipment, std::string(sv_status_message), cls));
  }
  return out;
}

Findings check_sv_shunt_instances(const model::ModelIndex& model, const IslandIndex& index,
                                  const InServiceSet& in_service) {
  const util::TextSet sections =
      referenced_ids(model, "SvShuntCompensatorSections", "SvShuntCompensatorSections.ShuntCompensator");
  Findings out;
  for_each_object_of_classes(
      model, class_groups::shunt_compensators, [&](const model::CimObject& shunt, std::string_view cls) {
        if (!in_service.contains(shunt.id) || !equipment_in_island(index, shunt.id) || sections.contains(shunt.id)) {
          return;
        }
        out.push_back(make_finding(sv_shunt_row, shunt.id, std::string(sv_shunt_message), cls));
      });
  return out;
}

Findings check_sv_tap_step_instances(const model::ModelIndex& model, const IslandIndex& index,
                                     const InServiceSet& in_service) {
  util::TextMap<std::string_view> end_terminal;
  for_each_object_of_class(model, "PowerTransformerEnd", [&](const model::CimObject& end) {
    // If an end id occurs twice, the later terminal replaces the earlier one. Ends without a
    // terminal stay out of the map, and their tap changers are skipped below.
    if (const auto terminal = object_ref_id(end, "TransformerEnd.Terminal")) end_terminal.insert_or_assign(end.id, *terminal);
  });
  const util::TextSet tap_steps = referenced_ids(model, "SvTapStep", "SvTapStep.TapChanger");
  Findings out;
  for_each_object_of_classes(
      model, class_groups::concrete_tap_changers, [&](const model::CimObject& tc, std::string_view cls) {
        const std::string_view end_property =
            cls == "RatioTapChanger" ? "RatioTapChanger.TransformerEnd" : "PhaseTapChanger.TransformerEnd";
        const auto end = object_ref_id(tc, end_property);
        if (!end) return;
        const auto terminal = end_terminal.find(*end);
        if (terminal == end_terminal.end()) return;
        const auto node = index.node_of_terminal.find(terminal->second);
        if (node == index.node_of_terminal.end()) return;
        // The island test uses the node of the tap changer's own end, not the transformer as a
        // whole. If end 1 is in an island and end 2 is not, a tap changer on end 2 gives no
        // finding, though equipment_in_island would accept the transformer.
        if (!index.island_of_node.contains(node->second)) return;
        const auto transformer = tap_changer_transformer(model, tc);
        // In-service state is looked up for the transformer, because a tap changer has no status
        // of its own in this test.
        if (!transformer || !in_service.contains(*transformer)) return;
        if (tap_steps.contains(tc.id)) return;
        out.push_back(make_finding(sv_tap_step_row, tc.id, std::string(sv_tap_step_message), cls));
      });
  return out;
}

// --- Value rules ----------------------------------------------------------------------------------

Findings check_sv_tap_step_positions(const model::ModelIndex& model, const InServiceSet& in_service) {
  Findings out;
  for_each_object_of_class(model, "SvTapStep", [&](const model::CimObject& step) {
    const auto tc_id = object_ref_id(step, "SvTapStep.TapChanger");
    if (!tc_id) return;
    const std::optional<double> position = object_attr_f64(step, "SvTapStep.position");
    if (!position) return;
    const model::CimObject* tc = model.find_object(*tc_id);
    // The reference may lead to an object of another class, so the class is checked before tap
    // changer properties are read.
    if (tc == nullptr || !is_one_of(tc->primary_class->type_key, class_groups::concrete_tap_changers)) return;
    const auto transformer = tap_changer_transformer(model, *tc);
    if (!transformer || !in_service.contains(*transformer)) return;
    // This must come before the call to regulates, which would take the absent flag for false and
    // let the comparison go ahead.
    if (object_attr_is_true(*tc, "TapChanger.controlEnabled") == Flag::Absent) return;
    const std::optional<double> setting = object_attr_f64(*tc, "TapChanger.step");
    if (!setting) return;
    if (regulates(model, *tc, "TapChanger.controlEnabled", "TapChanger.TapChangerControl")) return;
    // The comparison is exact, with no tolerance: 3 and 3.0 agree, while 3 and 2.5 give a finding.
    // Two SvTapStep objects for one tap changer are judged separately and can both be reported.
    if (*position == *setting) return;
    out.push_back(
        make_finding(position_row, *tc_id, two_numbers(position_message, *position, *setting), tc->primary_class->name));
  });
  return out;
}

Findings check_sv_shunt_sections_match(const model::ModelIndex& model, const InServiceSet& in_service) {
  Findings out;
  for_each_object_of_class(model, "SvShuntCompensatorSections", [&](const model::CimObject& sv) {
    const auto shunt_id = object_ref_id(sv, "SvShuntCompensatorSections.ShuntCompensator");
    if (!shunt_id) return;
    const std::optional<double> sv_sections = object_attr_f64(sv, "SvShuntCompensatorSections.sections");
    if (!sv_sections) return;
    // Unlike a tap changer, the shunt is looked up in the in-service set by its own id. No island
    // test follows, so an in-service shunt outside the islands is compared too.
    if (!in_service.contains(*shunt_id)) return;
    const model::CimObject* shunt = model.find_object(*shunt_id);
    if (shunt == nullptr || !is_one_of(shunt->primary_class->type_key, class_groups::shunt_compensators)) return;
    if (object_attr_is_true(*shunt, "RegulatingCondEq.controlEnabled") == Flag::Absent) return;
    const std::optional<double> sections = object_attr_f64(*shunt, "ShuntCompensator.sections");
    if (!sections) return;
    // A regulating shunt may be solved to a section count other than its setting, so a difference
    // there is no finding.
    if (regulates(model, *shunt, "RegulatingCondEq.controlEnabled", "RegulatingCondEq.RegulatingControl")) return;
    if (*sv_sections == *sections) return;
    out.push_back(make_finding(sections_row, *shunt_id, two_numbers(sections_message, *sv_sections, *sections),
                               shunt->primary_class->name));
  });
  return out;
}

}  // namespace wren::validation
