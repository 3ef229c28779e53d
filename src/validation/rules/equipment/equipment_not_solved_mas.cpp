/*
 * Checks equipment of a merged model by following references from lines, controls, boundary points
 * and injections to the nodes and voltages they depend on. The family function hands out a table
 * of passes, and check_equipment_not_solved_mas_rules runs that same table over a model. The two
 * line passes share the context's table of numbered terminals, while the other passes work from
 * the model alone and build local lookup tables before they judge anything. A missing link or
 * value generally ends a check without a finding; the boundary node pass differs, as a lack of
 * suitable connected equipment is exactly what it reports.
 */
#include "validation/rules/equipment/equipment_not_solved_mas.h"

// Six rules over the merged model, in a fixed order: line end voltages (two
// rules), tap changer reach of a voltage target, boundary node connections
// (two rules in one pass) and the regulation of injections at AC boundary
// points. Each pass builds the tables it needs and drops them.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "model/base.h"
#include "model/vocabulary.h"
#include "util/hash.h"
#include "util/list_ops.h"
#include "validation/accessors.h"
#include "validation/rules/class_groups.h"
#include "validation/rules/families.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {

namespace {

constexpr RuleRow line_base_voltage_rule{"eqn301:ACLineSegment-baseVoltage", "C:301:EQ:ACLineSegment:baseVoltage",
                                         "ACLineSegment", "ACLineSegment.BaseVoltage", sh_warning};
constexpr std::string_view line_base_voltage_message =
    "The ACLineSegment has different BaseVoltage.nominalVoltage at the two ends. Voltage at end 1 is: {}. Voltage at "
    "end 2 is: {}.";

constexpr RuleRow target_value_rule{"eqn452:RegulatingControl.targetValue-tapChanger",
                                    "C:452:EQ:RegulatingControl.targetValue:tapChanger", "RegulatingControl",
                                    "RegulatingControl.targetValue", sh_violation};
// The holes take the target, the lower limit and the upper limit, in that order.
constexpr std::string_view target_value_message =
    "Target value PU ({}) is outside TapChanger capability limits [{}, {}].";

// Stricter in severity than the base voltage rule but looser in its test, so a line with ends at
// 110 and 132 gets both findings, and one at 380 and 400 (about 5%) only the warning.
constexpr RuleRow line_voltage_diff_rule{"eqn600:ACLineSegment-BaseVoltageDiff",
                                         "C:600:EQ:ACLineSegment:BaseVoltageDiff", "ACLineSegment", "rdf:type",
                                         sh_violation};
constexpr std::string_view line_voltage_diff_message =
    "More than 10% difference of BaseVoltage.nominalVoltage at the two ends (V1: {}, V2: {}).";

constexpr RuleRow bppl3_rule{"eqn600:BoundaryPoint-bppl3", "C:600:EQ:BoundaryPoint:bppl3", "ConnectivityNode",
                             "rdf:type", sh_info};
constexpr std::string_view bppl3_message =
    "Boundary Point ConnectivityNode does not have a two-terminal ConductingEquipment connected.";

constexpr RuleRow bppl1_bppl2_rule{"eqn600:BoundaryPoint-bppl1Bppl2", "C:600:EQ:BoundaryPoint:bppl1Bppl2",
                                   "ConnectivityNode", "rdf:type", sh_violation};
constexpr std::string_view bppl1_bppl2_message =
    "Boundary Point ConnectivityNode does not have an EquivalentInjection connected.";

constexpr RuleRow not_hvdc_rule{"eqn600:EquivalentInjection.regulationCapability-notHVDC",
                                "C:600:EQ:EquivalentInjection.regulationCapability:notHvdc", "EquivalentInjection",
                                "EquivalentInjection.regulationCapability", sh_violation};
constexpr std::string_view not_hvdc_message =
    "EquivalentInjection at non-HVDC BoundaryPoint has regulationCapability=true or a ReactiveCapabilityCurve.";

// The two ends of a line with their voltages, when both are known.
struct LineEnds {
  // The terminals are borrowed from the model, not owned, so the model must outlive this value.
  const model::CimObject* t1;
  const model::CimObject* t2;
  double u1;
  double u2;
};

// Gathers what both line rules need, so that they agree on which lines can be judged: terminals
// numbered 1 and 2 must exist and each must lead to a nominal voltage. Other sequence numbers are
// ignored.
std::optional<LineEnds> line_ends(const model::ModelIndex& model, const TerminalsBySequenceNumber& terminals,
                                  std::string_view line_id) {
  const auto list = terminals.find(line_id);
  if (!list) return std::nullopt;
  // The table holds objects of primary class Terminal only.
  const model::CimObject* t1 = numbered_terminal(*list, 1);
  const model::CimObject* t2 = numbered_terminal(*list, 2);
  if (t1 == nullptr || t2 == nullptr) return std::nullopt;
  const auto u1 = terminal_nominal_voltage(model, *t1);
  if (!u1) return std::nullopt;
  const auto u2 = terminal_nominal_voltage(model, *t2);
  if (!u2) return std::nullopt;
  return LineEnds{t1, t2, *u1, *u2};
}

// The line rules share the run's table of numbered terminals (with the
// retained-switch rule).
void check_line_base_voltage(const RuleContext& run, Findings& out) {
  // The table is taken once before the walk and only read inside it.
  const model::ModelIndex& model = run.model;
  const TerminalsBySequenceNumber& terminals = run.numbered_terminals();
  for (const std::string_view id : class_walk_ids(model, "ACLineSegment")) {
    // Checked for every line so that a long walk can end early; findings already pushed stay in
    // `out`.
    if (run.stopped()) return;
    const auto ends = line_ends(model, terminals, id);
    if (!ends) continue;
    // Both ends on one node need no common voltage; the texts are compared as stored.
    const auto n1 = object_ref(*ends->t1, "Terminal.TopologicalNode");
    const auto n2 = object_ref(*ends->t2, "Terminal.TopologicalNode");
    if (n1 && n2 && *n1 == *n2) continue;
    // An exact comparison without tolerance: any difference between the two stored values is
    // reported.
    if (ends->u1 == ends->u2) continue;
    out.push_back(
        make_finding(line_base_voltage_rule, id,
                     fill_message(line_base_voltage_message, {format_number(ends->u1), format_number(ends->u2)})));
  }
}

// Reports lines whose end voltages differ by more than a tenth of the smaller one. Measuring
// against the smaller value makes the result independent of which end is number 1.
void check_line_voltage_difference(const RuleContext& run, Findings& out) {
  const model::ModelIndex& model = run.model;
  const TerminalsBySequenceNumber& terminals = run.numbered_terminals();
  for (const std::string_view id : class_walk_ids(model, "ACLineSegment")) {
    if (run.stopped()) return;
    const auto ends = line_ends(model, terminals, id);
    if (!ends) continue;
    const double u1 = ends->u1;
    const double u2 = ends->u2;
    // For 110 and 120 this is 10 / 110, about 0.09, and passes; for 110 and 132 it is 0.2 and is
    // reported. One end at 0 and the other positive gives infinity, which is reported; both at 0
    // give NaN.
    const double d = u1 < u2 ? (u2 - u1) / u1 : (u1 - u2) / u2;
    // Written as a negation so that NaN is skipped; a plain `d <= 0.1` would let it through to a
    // finding. Exactly 10%, such as 100 and 110, is still accepted.
    if (!(d > 0.1)) continue;
    out.push_back(make_finding(line_voltage_diff_rule, id,
                               fill_message(line_voltage_diff_message, {format_number(u1), format_number(u2)})));
  }
}

// a - b as a double, exact before rounding: the plain difference of two
// 64-bit step numbers can overflow.
double step_difference(std::int64_t a, std::int64_t b) {
  // Unsigned subtraction wraps modulo 2^64, and with a >= b the true difference always fits. For
  // the largest 64-bit value minus -1 the result is 2^63, which a signed subtraction could not
  // hold.
  if (a >= b) return static_cast<double>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
  // The larger value comes first here too, and the sign is put back after the conversion: for a =
  // -2 and b = 3 the unsigned result is 5 and the function returns -5.
  return -static_cast<double>(static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a));
}

// Terminal -> ConnectivityNode -> VoltageLevel -> BaseVoltage -> nominalVoltage.
std::optional<double> control_terminal_voltage(const model::ModelIndex& model, std::string_view terminal_id) {
  // Every hop asks for an exact kind of object, so a node whose container is not a VoltageLevel
  // yields no voltage. This path uses the ConnectivityNode, unlike terminal_nominal_voltage, which
  // goes through the TopologicalNode.
  const model::CimObject* terminal = object_of_class(model, terminal_id, "Terminal");
  if (terminal == nullptr) return std::nullopt;
  const auto node_id = object_ref_id(*terminal, "Terminal.ConnectivityNode");
  if (!node_id) return std::nullopt;
  const model::CimObject* node = object_of_class(model, *node_id, "ConnectivityNode");
  if (node == nullptr) return std::nullopt;
  const auto level_id = object_ref_id(*node, "ConnectivityNode.ConnectivityNodeContainer");
  if (!level_id) return std::nullopt;
  const model::CimObject* level = object_of_class(model, *level_id, "VoltageLevel");
  if (level == nullptr) return std::nullopt;
  return base_voltage_nominal(model, *level, "VoltageLevel.BaseVoltage");
}

// Tests whether a voltage target lies within the range that each controlled ratio tap changer can
// reach. References run from tap changer to control, so they are first inverted into a table; the
// walk over controls can then look up its own tap changers directly.
void check_target_value_reach(const model::ModelIndex& model, Findings& out) {
  // Control id -> its ratio tap changers (all of primary class RatioTapChanger).
  KeyedLists<const model::CimObject*> tap_changers;
  for_each_object_of_class(model, "RatioTapChanger", [&](const model::CimObject& tc) {
    if (const auto control = object_ref_id(tc, "TapChanger.TapChangerControl")) tap_changers.add(*control, &tc);
  });
  constexpr std::string_view control_classes[] = {"RegulatingControl", "TapChangerControl"};
  for_each_listed_object_of_classes(model, control_classes, [&](const model::CimObject& control) {
    const auto mode = object_ref(control, "RegulatingControl.mode");
    // Only a control that is explicitly enabled counts; a missing enabled flag is treated like
    // false. The mode is matched by its ending, so a prefix on the stored value is accepted.
    const bool active =
        mode && mode->ends_with("voltage") && object_attr_is_true(control, "RegulatingControl.enabled") == Flag::True;
    const auto target = object_attr_f64(control, "RegulatingControl.targetValue");
    if (!target || !active) return;
    const auto terminal_id = object_ref(control, "RegulatingControl.Terminal");
    if (!terminal_id) return;
    const auto controlled = tap_changers.find(control.id);
    // A control that no ratio tap changer refers to has no reach to test.
    if (!controlled) return;
    // The same for every tap changer of the control: read once.
    const auto nominal = control_terminal_voltage(model, reference_id(*terminal_id));
    for (const model::CimObject* tc : *controlled) {
      // A tap changer takes part only when its own flag is true as well; the control being enabled
      // is not enough.
      if (object_attr_is_true(*tc, "TapChanger.controlEnabled") != Flag::True) continue;
      // A nominal voltage of zero would make the division below meaningless.
      if (!nominal || *nominal == 0.0) continue;
      // The limits below are ratios around 1.0, so the target is brought to the same scale: 115.5
      // on a nominal 110 is 1.05.
      const double pu = *target / *nominal;
      const auto inc = object_attr_f64(*tc, "RatioTapChanger.stepVoltageIncrement");
      const auto high = object_attr_is_integer(*tc, "TapChanger.highStep");
      const auto neutral = object_attr_is_integer(*tc, "TapChanger.neutralStep");
      const auto low = object_attr_is_integer(*tc, "TapChanger.lowStep");
      // All four values are needed for the two limits; no default is assumed for a missing step or
      // increment.
      if (!inc || !high || !neutral || !low) continue;
      // The increment is a percentage per step, so 1.25 becomes 0.0125.
      const double step = *inc / 100.0;
      // The neutral step stands for a ratio of 1.0, and the limits lie as many increments away as
      // there are steps to either end. With steps -8, 0 and 8 and an increment of 1.25 the range
      // is 0.9 to 1.1: a target of 1.05 is reachable, 1.15 is reported.
      const double upper = step_difference(*high, *neutral) * step + 1.0;
      const double lower = 1.0 - step_difference(*neutral, *low) * step;
      // A target equal to a limit is within reach. If a NaN makes both comparisons false, the tap
      // changer is skipped rather than reported.
      if (!(lower > pu || pu > upper)) continue;
      // The focus is the control, so a control with two tap changers that cannot reach the target
      // gets two findings, each with its own limits.
      out.push_back(make_finding(
          target_value_rule, control.id,
          fill_message(target_value_message, {format_number(pu), format_number(lower), format_number(upper)})));
    }
  });
}

// Collects the boundary nodes, then the classes of the equipment at each of them, and finally
// judges node by node. The judgement has to wait for the full terminal walk, because one node's
// equipment is spread over many terminals.
void check_boundary_node_connections(const model::ModelIndex& model, Findings& out) {
  std::vector<std::string_view> boundary_nodes;
  for_each_listed_object(model, "BoundaryPoint", [&](const model::CimObject& point) {
    if (const auto node = object_ref_id(point, "BoundaryPoint.ConnectivityNode")) boundary_nodes.push_back(*node);
  });
  // The order serves both the removal of duplicates, which only drops equal neighbours, and the
  // binary search below. Two boundary points on one node thus lead to one judgement.
  std::sort(boundary_nodes.begin(), boundary_nodes.end());
  boundary_nodes.erase(std::unique(boundary_nodes.begin(), boundary_nodes.end()), boundary_nodes.end());
  // Without boundary nodes the walk over all terminals would be wasted.
  if (boundary_nodes.empty()) return;

  // Node id -> the class names of the equipment connected there; only the
  // boundary nodes are ever read, so only they are kept.
  KeyedLists<std::string_view> node_classes;
  for_each_listed_object(model, "Terminal", [&](const model::CimObject& terminal) {
    const auto node = object_ref_id(terminal, "Terminal.ConnectivityNode");
    if (!node) return;
    const auto equipment_id = object_ref_id(terminal, "Terminal.ConductingEquipment");
    if (!equipment_id) return;
    if (!std::binary_search(boundary_nodes.begin(), boundary_nodes.end(), *node)) return;
    // A reference to equipment that is not in the model adds nothing, so such a terminal counts as
    // no connection.
    if (const model::CimObject* equipment = model.find_object(*equipment_id)) {
      node_classes.add(*node, equipment->primary_class->name);
    }
  });

  for (const std::string_view node_id : boundary_nodes) {
    const model::CimObject* node = object_of_class(model, node_id, "ConnectivityNode");
    // A boundary node that is absent from the model, of another class or without a name is left
    // out of both rules.
    if (node == nullptr || !has_property(*node, "IdentifiedObject.name")) continue;
    // A node with no known equipment has no entry; it is judged with an empty list and so gets the
    // bppl3 finding instead of being skipped.
    const auto listed = node_classes.find(node_id);
    const std::span<const std::string_view> classes =
        listed.value_or(std::span<const std::string_view>());
    const bool two_terminal = std::any_of(classes.begin(), classes.end(), [](std::string_view c) {
      return util::holds(class_groups::boundary_line_equipment, c);
    });
    // The two findings exclude each other: the missing injection is raised only once suitable line
    // equipment is known to be there, so a bare node gets one finding, not two.
    if (!two_terminal) {
      out.push_back(make_finding(bppl3_rule, node_id, std::string(bppl3_message)));
    } else if (!util::holds(classes, "EquivalentInjection")) {
      out.push_back(make_finding(bppl1_bppl2_rule, node_id, std::string(bppl1_bppl2_message)));
    }
  }
}

// Narrows down in three walks, each relying on the one before: boundary nodes with their current
// type, equipment with a terminal on an AC one, then the injections among that equipment.
void check_injection_regulation_not_hvdc(const model::ModelIndex& model, Findings& out) {
  // Boundary node -> direct current; the last boundary point on a node decides.
  KeyedLists<Flag> direct_current;
  for_each_object_of_class(model, "BoundaryPoint", [&](const model::CimObject& point) {
    const auto node = object_ref_id(point, "BoundaryPoint.ConnectivityNode");
    if (!node) return;
    const Flag dc = object_attr_is_true(point, "BoundaryPoint.isDirectCurrent");
    // A point without the flag is not entered, so it neither marks its node as AC nor overrides
    // what another point on the node said.
    if (dc == Flag::Absent) return;
    direct_current.add(*node, dc);
  });
  if (direct_current.size() == 0) return;

  util::TextSet ac_boundary_equipment;
  for_each_object_of_class(model, "Terminal", [&](const model::CimObject& terminal) {
    const auto node = object_ref_id(terminal, "Terminal.ConnectivityNode");
    if (!node) return;
    const auto dc = direct_current.find(*node);
    // Values keep the order they were added, so the last one wins: false followed by true makes
    // the node DC. Nodes outside the table are not known boundary nodes and are passed over.
    if (!dc || dc->back() == Flag::True) return;
    if (const auto equipment = object_ref_id(terminal, "Terminal.ConductingEquipment")) {
      // One terminal on an AC boundary node is enough to bring the equipment in.
      ac_boundary_equipment.insert(*equipment);
    }
  });

  for_each_object_of_class(model, "EquivalentInjection", [&](const model::CimObject& injection) {
    if (!ac_boundary_equipment.contains(injection.id)) return;
    const Flag capable = object_attr_is_true(injection, "EquivalentInjection.regulationCapability");
    // Without the capability flag nothing is reported, even if the injection has a curve.
    if (capable == Flag::Absent) return;
    // A flag of false does not settle it: an injection with false and a ReactiveCapabilityCurve is
    // still reported.
    if (capable == Flag::True || has_property(injection, "EquivalentInjection.ReactiveCapabilityCurve")) {
      out.push_back(make_finding(not_hvdc_rule, injection.id, std::string(not_hvdc_message)));
    }
  });
}

// The line passes take the whole RuleContext, for its terminal table and stop check; passes that
// need only the model are adapted to the row's signature by model_pass.
constexpr FamilyRow equipment_not_solved_rows[] = {
    {"ACLineSegment ends at one base voltage", &check_line_base_voltage},
    {"RegulatingControl target value reachable by its tap changers", &model_pass<check_target_value_reach>},
    {"ACLineSegment ends' base voltages close", &check_line_voltage_difference},
    {"BoundaryPoint node connections", &model_pass<check_boundary_node_connections>},
    {"EquivalentInjection regulation not on HVDC", &model_pass<check_injection_regulation_not_hvdc>},
};

}  // namespace

// Groups terminals by the equipment they belong to, keeping their numbers. The entries point into
// the model, which must therefore outlive the table.
TerminalsBySequenceNumber terminals_by_sequence_number(const model::ModelIndex& model, const util::StopFlag* stop) {
  TerminalsBySequenceNumber table;
  // A size hint based on about two terminals per piece of equipment; a wrong guess costs memory or
  // rehashing, not correctness.
  table.reserve(model.ids_of_class("Terminal").size() / 2);
  for_each_object_of_class(model, "Terminal", stop, [&](const model::CimObject& terminal) {
    const auto equipment = object_ref_id(terminal, "Terminal.ConductingEquipment");
    if (!equipment) return;
    const auto number = object_attr_is_integer(terminal, "ACDCTerminal.sequenceNumber");
    // Terminals without a readable number are dropped, so a line with an unnumbered end fails
    // line_ends and is not checked.
    if (!number) return;
    // Duplicate numbers are all kept, in walk order; numbered_terminal depends on that order to
    // choose between them.
    table.add(*equipment, NumberedTerminal{*number, &terminal});
  });
  return table;
}

const model::CimObject* numbered_terminal(std::span<const NumberedTerminal> terminals, std::int64_t number) {
  // A later terminal with the same number replaces the earlier one.
  for (auto it = terminals.rbegin(); it != terminals.rend(); ++it) {
    // Searching from the back gives the latest entry first: for numbers 1, 2, 1 a request for 1
    // returns the third terminal.
    if (it->number == number) return it->terminal;
  }
  return nullptr;
}

// Reads the voltage through the TopologicalNode and its own BaseVoltage, with no voltage level
// involved. Both line rules get their values here, by way of line_ends.
std::optional<double> terminal_nominal_voltage(const model::ModelIndex& model, const model::CimObject& terminal) {
  const auto node_id = object_ref_id(terminal, "Terminal.TopologicalNode");
  if (!node_id) return std::nullopt;
  const model::CimObject* node = object_of_class(model, *node_id, "TopologicalNode");
  if (node == nullptr) return std::nullopt;
  return base_voltage_nominal(model, *node, "TopologicalNode.BaseVoltage");
}

// Only hands out the rows; nothing is run until a caller does so with a context.
FamilyRows equipment_not_solved_mas_family() { return equipment_not_solved_rows; }

// Runs the family alone, with a context made from the model and nothing else.
Findings check_equipment_not_solved_mas_rules(const model::ModelIndex& model) {
  return run_family(RuleContext(model), equipment_not_solved_rows);
}

}  // namespace wren::validation
