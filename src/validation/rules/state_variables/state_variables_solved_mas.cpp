/*
 * Checks the SV values of a solved model against the equipment they describe, and looks for
 * equipment that lacks an SV object. Most passes start at an SV object, follow its references to
 * the equipment and the control or limits behind it, and drop out silently when a link or value is
 * missing. The two passes for missing objects work the other way: they first collect the ids that
 * SV objects refer to, then walk the equipment. Node voltages and energized terminals both rely on
 * terminal_topological_nodes, and machine flows on the curve and flow lookups. The passes keep no
 * state between them, and the table at the end lists them for run_family.
 */
#include "validation/rules/state_variables/state_variables_solved_mas.h"

// The solved SV rules: tap steps and sections against their ranges and
// controls, SV objects missing for switches and energized injections, machine
// flows against their limits and node voltages against theirs. Every
// cross-reference goes through a table built in one walk over its class.

#include <array>
#include <cmath>
#include <string>

#include "model/base.h"
#include "util/hash.h"
#include "validation/accessors.h"
#include "validation/rules/class_groups.h"
#include "validation/rules/families.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {

namespace {

using IdSet = util::TextSet;

// The classes walked for a missing SvPowerFlow; equipment of a class not listed here gets no such
// finding.
constexpr std::array<std::string_view, 13> sv_injection_classes = {
    "NonConformLoad",         "EquivalentInjection",   "EnergySource",
    "ExternalNetworkInjection", "PowerElectronicsConnection", "AsynchronousMachine",
    "EnergyConsumer",         "LinearShuntCompensator", "NonlinearShuntCompensator",
    "StaticVarCompensator",   "SynchronousMachine",    "StationSupply",
    "ConformLoad"};

constexpr RuleRow tap_step_range_rule{"svs301:SvTapStep.position-valueRange",
                                      "C:301:SV:SvTapStep.position:valueRange", "SvTapStep", "SvTapStep.position",
                                      sh_violation};
// Filled in order with the position, the low step and the high step.
constexpr std::string_view tap_step_range_message = "The value ({}) is out of range [{},{}].";

constexpr RuleRow tap_step_integer_rule{"svs456:SvTapStep.position-value", "C:456:SV:SvTapStep.position:value",
                                        "SvTapStep", "SvTapStep.position", sh_violation};
constexpr RuleRow shunt_sections_rule{"svs456:SvShuntCompensatorSections.sections-value",
                                      "C:456:SV:SvShuntCompensatorSections.sections:value",
                                      "SvShuntCompensatorSections", "SvShuntCompensatorSections.sections",
                                      sh_violation};
// Shared by the tap step rule and the shunt sections rule, which differ in their rule row but not
// in their text.
constexpr std::string_view not_integer_message =
    "The value ({}) is not integer for an active discrete regulating control.";

// Class: the walked class name.
constexpr RuleRow sv_switch_rule{"svs456:SvSwitch-instance", "C:456:SV:SvSwitch:instance", "", "rdf:type",
                                 sh_violation};
constexpr std::string_view sv_switch_message = "SvSwitch not instantiated.";

// The only rule name of the family published with "R" rather than "C".
constexpr RuleRow sv_power_flow_rule{"svs456:SvPowerFlow-instance", "R:456:SV:SvPowerFlow:instance", "", "rdf:type",
                                     sh_violation};
constexpr std::string_view sv_power_flow_message = "SvPowerFlow is not instantiated for energized equipment.";

constexpr RuleRow active_power_rule{"svs456:SvPowerFlow.p-synchronousMachine",
                                    "C:456:SV:SvPowerFlow.p:synchronousMachine", "SvPowerFlow", "SvPowerFlow.p",
                                    sh_warning};
// Four placeholders, filled in order with the stored flow, the lower limit, the upper limit and
// the machine's id; the reactive text below takes the same four.
constexpr std::string_view active_power_message =
    "Active power ({}) is outside of the range [Min:{}, Max:{}] for SynchronousMachine {}.";
constexpr RuleRow reactive_power_rule{"svs456:SvPowerFlow.q-synchronousMachine",
                                      "C:456:SV:SvPowerFlow.q:synchronousMachine", "SvPowerFlow", "SvPowerFlow.q",
                                      sh_warning};
constexpr std::string_view reactive_power_message =
    "Reactive power ({}) is outside of the capability range [Min:{}, Max:{}] for SynchronousMachine {}.";

constexpr RuleRow voltage_limits_rule{"svs456:SvVoltage.v-limits", "C:456:SV:SvVoltage.v:limits", "SvVoltage",
                                      "SvVoltage.v", sh_violation};
constexpr std::string_view voltage_limits_message =
    "The value ({}) is outside the defined OperationalLimit (VoltageLimit) bounds.";
constexpr RuleRow voltage_absolute_rule{"svs456:SvVoltage.v-absoluteLimit", "C:456:SV:SvVoltage.v:absoluteLimit",
                                        "SvVoltage", "SvVoltage.v", sh_violation};
constexpr std::string_view voltage_absolute_message = "The value ({}) is <=0.4 pu of nominal voltage ({}).";

// A fraction of nominal voltage, compared with <=, so a node at exactly this fraction is reported.
// The message text spells out the same figure and has to change along with it.
constexpr double absolute_limit_pu = 0.4;

// The tap changer an SvTapStep names, when it has one of the concrete classes.
const model::CimObject* tap_changer_of(const model::ModelIndex& model, const model::CimObject& step) {
  // The reference alone does not prove what it leads to, so the object is looked up and its class
  // tested; callers get null for a missing reference, an unknown id or another class.
  const auto id = object_ref_id(step, "SvTapStep.TapChanger");
  if (!id) return nullptr;
  const model::CimObject* changer = model.find_object(*id);
  if (changer == nullptr || !class_name_in(*changer, class_groups::tap_changers_sv_order)) return nullptr;
  return changer;
}

// Both flags of a regulating control set to exactly "true".
bool discrete_and_enabled(const model::CimObject& control) {
  return object_attr_is_true(control, "RegulatingControl.discrete") == Flag::True &&
         object_attr_is_true(control, "RegulatingControl.enabled") == Flag::True;
}

// The limits a machine's flow is judged against; none when a source is incomplete.
std::optional<std::pair<double, double>> machine_range(const model::ModelIndex& model,
                                                       const KeyedLists<CurvePoint>& curves,
                                                       const model::CimObject& machine, PowerKind kind) {
  // The sources are tried in a fixed order: the machine's curve first, then the generating unit
  // for active power or the machine's own limits for reactive power.
  if (const auto curve = object_ref_id(machine, "SynchronousMachine.InitialReactiveCapabilityCurve")) {
    // A curve reference decides alone, even when its points give no range.
    const auto points = curves.find(*curve);
    if (!points) return std::nullopt;
    std::vector<double> lows;
    std::vector<double> highs;
    for (const CurvePoint& p : *points) {
      if (kind == PowerKind::Active) {
        // For active power the x values serve as both lows and highs, so the range runs from the
        // smallest x to the largest. Points at -50, 0 and 100 give [-50, 100].
        if (!p.x) continue;
        lows.push_back(*p.x);
        highs.push_back(*p.x);
      } else {
        // For reactive power the range spans the whole curve, whatever the machine's active power
        // is. Points (-30, 40) and (-20, 60) give [-30, 60]. A point lacking y1 or y2 is left out.
        if (!p.pair) continue;
        lows.push_back(p.pair->first);
        highs.push_back(p.pair->second);
      }
    }
    // Both lists grow together, so testing one covers both. Without this test, a curve with no
    // usable points would reach the extremes with nothing to compare.
    if (lows.empty()) return std::nullopt;
    return std::pair{min_skip_nan(lows), max_skip_nan(highs)};
  }
  // Reached only when the machine names no curve. Both limits must be present; a single one does
  // not make a half-open range.
  if (kind == PowerKind::Active) {
    const auto unit_id = object_ref_id(machine, "RotatingMachine.GeneratingUnit");
    if (!unit_id) return std::nullopt;
    const model::CimObject* unit = model.find_object(*unit_id);
    if (unit == nullptr) return std::nullopt;
    const auto lo = object_attr_f64(*unit, "GeneratingUnit.minOperatingP");
    const auto hi = object_attr_f64(*unit, "GeneratingUnit.maxOperatingP");
    if (!lo || !hi) return std::nullopt;
    return std::pair{*lo, *hi};
  }
  const auto lo = object_attr_f64(machine, "SynchronousMachine.minQ");
  const auto hi = object_attr_f64(machine, "SynchronousMachine.maxQ");
  if (!lo || !hi) return std::nullopt;
  return std::pair{*lo, *hi};
}

// Keeps the larger (or smaller) value, a NaN giving way to any number.
void combine_limit(util::TextMap<double>& limits, std::string_view terminal, double value, bool high) {
  // The first value for a terminal is stored as it is, and later ones are merged into it. Highs of
  // 420 and 410 keep 420, and lows of 380 and 390 keep 380, so repeated limits widen the band.
  const auto [it, added] = limits.try_emplace(terminal, value);
  if (added) return;
  // Copies the old value before the entry is overwritten, since the NaN test below still needs it.
  const double values[] = {it->second, value};
  it->second = high ? max_skip_nan(values) : min_skip_nan(values);
  // Both NaN: the skipping extremes give an infinity, but the value stays NaN.
  if (std::isnan(values[0]) && std::isnan(values[1])) it->second = values[0];
}

}  // namespace

// --- Shared lookups -----------------------------------------------------------

KeyedLists<std::string_view> terminal_topological_nodes(const model::ModelIndex& model) {
  // Built before the terminals are walked, so a terminal's ConnectivityNode is resolved with one
  // lookup. Both this map and the result hold views rather than copies, so the text behind them
  // must outlive them.
  util::TextMap<std::string_view> node_of_connectivity;
  for_each_listed_object(model, "ConnectivityNode", [&](const model::CimObject& cn) {
    if (const auto node = object_ref_id(cn, "ConnectivityNode.TopologicalNode")) node_of_connectivity[cn.id] = *node;
  });
  KeyedLists<std::string_view> out;
  for_each_listed_object(model, "Terminal", [&](const model::CimObject& terminal) {
    const auto direct = object_ref_id(terminal, "Terminal.TopologicalNode");
    std::optional<std::string_view> via;
    if (const auto cn = object_ref_id(terminal, "Terminal.ConnectivityNode")) {
      const auto it = node_of_connectivity.find(*cn);
      if (it != node_of_connectivity.end()) via = it->second;
    }
    // Keeps a terminal from being listed twice under one node. Direct N1 and via N1 give one
    // entry; direct N1 and via N2 give one under each.
    if (direct && via && *direct == *via) via.reset();
    if (direct) out.add(*direct, terminal.id);
    if (via) out.add(*via, terminal.id);
  });
  return out;
}

KeyedLists<CurvePoint> curve_points_by_curve(const model::ModelIndex& model) {
  KeyedLists<CurvePoint> out;
  for_each_listed_object(model, "CurveData", [&](const model::CimObject& data) {
    const auto curve = object_ref_id(data, "CurveData.Curve");
    if (!curve) return;
    CurvePoint point;
    const auto y1 = object_attr_f64(data, "CurveData.y1value");
    const auto y2 = object_attr_f64(data, "CurveData.y2value");
    // A lone y value is dropped, but the point is still added below, because its x can serve the
    // active power range by itself.
    if (y1 && y2) point.pair = std::pair{*y1, *y2};
    point.x = object_attr_f64(data, "CurveData.xvalue");
    out.add(*curve, point);
  });
  return out;
}

// Follows each flow to its Terminal and on to the conducting equipment, and drops the flow as soon
// as a link is missing or leads to another class. Values are not summed: a machine reached by two
// flows appears twice, and each entry is judged separately.
std::vector<MachineFlow> sv_flow_by_machine(const model::ModelIndex& model, std::string_view property) {
  std::vector<MachineFlow> out;
  for_each_listed_object(model, "SvPowerFlow", [&](const model::CimObject& flow) {
    const auto value = object_attr_f64(flow, property);
    if (!value) return;
    const auto terminal_id = object_ref_id(flow, "SvPowerFlow.Terminal");
    if (!terminal_id) return;
    const model::CimObject* terminal = object_of_class(model, *terminal_id, "Terminal");
    if (terminal == nullptr) return;
    const auto equipment_id = object_ref_id(*terminal, "Terminal.ConductingEquipment");
    if (!equipment_id) return;
    const model::CimObject* machine = object_of_class(model, *equipment_id, "SynchronousMachine");
    if (machine == nullptr) return;
    // The entry points at the machine inside the model and does not own it, so the model must
    // outlive the list.
    out.push_back(MachineFlow{flow.id, *value, machine});
  });
  return out;
}

// --- Tap steps and sections ---------------------------------------------------

Findings check_tap_step_range(const model::ModelIndex& model) {
  Findings out;
  for_each_object_of_class(model, "SvTapStep", [&](const model::CimObject& step) {
    const auto position = object_attr_f64(step, "SvTapStep.position");
    if (!position) return;
    const model::CimObject* changer = tap_changer_of(model, step);
    if (changer == nullptr) return;
    // The limits are read as integers, and a changer whose low or high step gives none is not
    // checked.
    const auto low = object_attr_is_integer(*changer, "TapChanger.lowStep");
    if (!low) return;
    const auto high = object_attr_is_integer(*changer, "TapChanger.highStep");
    if (!high) return;
    // Both ends are allowed. With steps -8 to 8, a position of 8 passes while 8.5 and -9 are
    // reported. A NaN position fails both comparisons and so gives no finding.
    if (*position > static_cast<double>(*high) || static_cast<double>(*low) > *position) {
      out.push_back(make_finding(
          tap_step_range_rule, step.id,
          fill_message(tap_step_range_message, {format_number(*position), format_integer(*low), format_integer(*high)})));
    }
  });
  return out;
}

// A fractional position matters only under a control that is both discrete and enabled. A position
// of 3.5 is then reported, but it passes when the changer has no control or either flag is not
// exactly true.
Findings check_tap_step_position_integer(const model::ModelIndex& model) {
  Findings out;
  for_each_object_of_class(model, "SvTapStep", [&](const model::CimObject& step) {
    const auto position = object_attr_f64(step, "SvTapStep.position");
    if (!position) return;
    const model::CimObject* changer = tap_changer_of(model, step);
    if (changer == nullptr) return;
    const auto control_id = object_ref_id(*changer, "TapChanger.TapChangerControl");
    if (!control_id) return;
    const model::CimObject* control = model.find_object(*control_id);
    if (control == nullptr || is_whole_number(*position) || !discrete_and_enabled(*control)) return;
    out.push_back(make_finding(tap_step_integer_rule, step.id, fill_message(not_integer_message, {format_number(*position)})));
  });
  return out;
}

// The same test as for tap positions, with a different path: the control is reached from the shunt
// compensator through RegulatingCondEq.RegulatingControl.
Findings check_sv_shunt_sections_integer(const model::ModelIndex& model) {
  Findings out;
  for_each_object_of_class(model, "SvShuntCompensatorSections", [&](const model::CimObject& sv) {
    const auto sections = object_attr_f64(sv, "SvShuntCompensatorSections.sections");
    if (!sections) return;
    const auto shunt_id = object_ref_id(sv, "SvShuntCompensatorSections.ShuntCompensator");
    if (!shunt_id) return;
    const model::CimObject* shunt = model.find_object(*shunt_id);
    // A reference that leads to something other than a shunt compensator is dropped here, before
    // its control is looked up.
    if (shunt == nullptr || !class_name_in(*shunt, class_groups::shunt_compensators)) return;
    const auto control_id = object_ref_id(*shunt, "RegulatingCondEq.RegulatingControl");
    if (!control_id) return;
    const model::CimObject* control = model.find_object(*control_id);
    if (control == nullptr || is_whole_number(*sections) || !discrete_and_enabled(*control)) return;
    out.push_back(make_finding(shunt_sections_rule, sv.id, fill_message(not_integer_message, {format_number(*sections)})));
  });
  return out;
}

// --- Missing SV objects -------------------------------------------------------

Findings check_sv_switch_instances(const model::ModelIndex& model) {
  // Collected in full before the switches are walked, so that an SvSwitch counts wherever it
  // stands in the model.
  IdSet targets;
  for_each_object_of_class(model, "SvSwitch", [&](const model::CimObject& sv) {
    if (const auto id = object_ref_id(sv, "SvSwitch.Switch")) targets.insert(*id);
  });
  Findings out;
  for_each_listed_object_of_classes(
      model, class_groups::switches_sv_order, [&](const model::CimObject& sw, std::string_view cls) {
        if (targets.contains(sw.id)) return;
        // The rule row leaves its class empty because several switch classes share it, so the
        // walked class is passed along with each finding.
        out.push_back(make_finding(sv_switch_rule, sw.id, std::string(sv_switch_message), cls));
      });
  return out;
}

// Reports equipment that is in service, has a terminal in a topological island and has no
// SvPowerFlow at its terminals. The sets and the map are filled first and the equipment is walked
// last, since each piece of equipment is tested against complete tables.
Findings check_sv_power_flow_instances(const model::ModelIndex& model) {
  IdSet in_service;
  for_each_object_of_class(model, "SvStatus", [&](const model::CimObject& status) {
    // Service has to be stated: equipment without an SvStatus, or with a flag other than true,
    // never enters the set and is not reported.
    if (object_attr_is_true(status, "SvStatus.inService") != Flag::True) return;
    if (const auto id = object_ref_id(status, "SvStatus.ConductingEquipment")) in_service.insert(*id);
  });
  IdSet island_nodes;
  for_each_object_of_class(model, "TopologicalIsland", [&](const model::CimObject& island) {
    for (const std::string_view node : object_refs(island, "TopologicalIsland.TopologicalNodes")) {
      // Stripped through reference_id so that the node ids compare equal to the keys of the
      // terminal table.
      island_nodes.insert(reference_id(node));
    }
  });
  IdSet energized;
  {
    // The block lets go of the node table once the energized terminals are copied out. A terminal
    // listed under two nodes counts as energized when either node lies in an island.
    const KeyedLists<std::string_view> by_node = terminal_topological_nodes(model);
    for (const auto& entry : by_node.entries()) {
      if (island_nodes.contains(entry.key)) energized.insert(entry.values.begin(), entry.values.end());
    }
  }
  // Groups terminals by their equipment, because service is recorded for the equipment while
  // energizing and flow are recorded for the terminals.
  util::TextMap<std::vector<std::string_view>> terminals_by_equipment;
  for_each_object_of_class(model, "Terminal", [&](const model::CimObject& terminal) {
    if (const auto id = object_ref_id(terminal, "Terminal.ConductingEquipment")) {
      terminals_by_equipment[*id].push_back(terminal.id);
    }
  });
  IdSet flow_terminals;
  for_each_object_of_class(model, "SvPowerFlow", [&](const model::CimObject& flow) {
    if (const auto id = object_ref_id(flow, "SvPowerFlow.Terminal")) flow_terminals.insert(*id);
  });

  Findings out;
  for_each_listed_object_of_classes(
      model, sv_injection_classes, [&](const model::CimObject& equipment, std::string_view cls) {
        const std::string_view id = equipment.id;
        if (!in_service.contains(id)) return;
        const auto it = terminals_by_equipment.find(id);
        // Equipment that no terminal refers to cannot be shown to be energized, so it gives no
        // finding.
        if (it == terminals_by_equipment.end()) return;
        bool is_energized = false;
        bool has_flow = false;
        // The two answers are gathered over all the terminals together. If T1 is energized and the
        // only flow is at T2, the equipment still counts as having a flow. The result is at most
        // one finding for each visit to a piece of equipment, not one per terminal.
        for (const std::string_view t : it->second) {
          is_energized = is_energized || energized.contains(t);
          has_flow = has_flow || flow_terminals.contains(t);
        }
        if (!is_energized || has_flow) return;
        out.push_back(make_finding(sv_power_flow_rule, id, std::string(sv_power_flow_message), cls));
      });
  return out;
}

// --- Machine flows ------------------------------------------------------------

Findings check_machine_power_flow(const model::ModelIndex& model, PowerKind kind) {
  // The kind selects the property read, the limits, the rule row and the message, so the two kinds
  // must be told apart at each of these places.
  const bool active = kind == PowerKind::Active;
  const KeyedLists<CurvePoint> curves = curve_points_by_curve(model);
  const std::vector<MachineFlow> flows = sv_flow_by_machine(model, active ? "SvPowerFlow.p" : "SvPowerFlow.q");
  Findings out;
  for (const MachineFlow& flow : flows) {
    const auto range = machine_range(model, curves, *flow.machine, kind);
    // No range means nothing to judge against, so the flow is passed over rather than reported.
    if (!range) continue;
    const auto [lo, hi] = *range;
    // Stored as flowing into the network's terminal: a producing machine is negative.
    const double n = negated(flow.value);
    // The limits themselves are allowed. With a range of [0, 100], a stored -120 becomes 120 and
    // is reported, while a stored -100 becomes 100 and passes. Comparisons with NaN are false, so
    // a NaN flow is not reported.
    if (!(lo > n || n > hi)) continue;
    // The message shows the stored value, not the negated one compared.
    const std::string value = format_number(flow.value);
    const std::string min = format_number(lo);
    const std::string max = format_number(hi);
    out.push_back(make_finding(active ? active_power_rule : reactive_power_rule, flow.flow_id,
                               fill_message(active ? active_power_message : reactive_power_message,
                                            {value, min, max, flow.machine->id})));
  }
  return out;
}

// --- Node voltages ------------------------------------------------------------

Findings check_sv_voltage_limits(const model::ModelIndex& model) {
  // Runs in two stages: the limits are first gathered by terminal, then each SvVoltage is taken
  // through its node to the terminals and their limits.
  const KeyedLists<std::string_view> terminals_by_node = terminal_topological_nodes(model);
  util::TextMap<double> high_voltage_limits;
  util::TextMap<double> low_voltage_limits;
  // A limit needs two chains to be complete: its set names the terminal it applies to, and its
  // type gives the direction. If either breaks, the limit is ignored.
  for_each_listed_object(model, "VoltageLimit", [&](const model::CimObject& limit) {
    const auto value = object_attr_f64(limit, "VoltageLimit.value");
    if (!value) return;
    const auto set_id = object_ref_id(limit, "OperationalLimit.OperationalLimitSet");
    if (!set_id) return;
    const model::CimObject* set = model.find_object(*set_id);
    if (set == nullptr) return;
    const auto terminal = object_ref(*set, "OperationalLimitSet.Terminal");
    if (!terminal) return;
    const auto type_id = object_ref_id(limit, "OperationalLimit.OperationalLimitType");
    if (!type_id) return;
    const model::CimObject* type = model.find_object(*type_id);
    if (type == nullptr) return;
    const auto direction = object_ref(*type, "OperationalLimitType.direction");
    if (!direction) return;
    // Directions other than high and low enter neither map and so have no influence on the check.
    if (*direction == "OperationalLimitDirectionKind.high") {
      combine_limit(high_voltage_limits, reference_id(*terminal), *value, true);
    } else if (*direction == "OperationalLimitDirectionKind.low") {
      combine_limit(low_voltage_limits, reference_id(*terminal), *value, false);
    }
  });

  Findings out;
  for_each_listed_object(model, "SvVoltage", [&](const model::CimObject& sv) {
    const auto v = object_attr_f64(sv, "SvVoltage.v");
    if (!v) return;
    const auto node_id = object_ref_id(sv, "SvVoltage.TopologicalNode");
    if (!node_id) return;
    // Records whether some terminal had both limits, which decides below whether the absolute test
    // still applies.
    bool has_pair = false;
    if (const auto terminals = terminals_by_node.find(*node_id)) {
      for (const std::string_view t : *terminals) {
        const auto high = high_voltage_limits.find(t);
        const auto low = low_voltage_limits.find(t);
        // Both limits must belong to the same terminal. A high limit at T1 and a low limit at T2
        // make no pair, and the node then falls through to the absolute test.
        if (high == high_voltage_limits.end() || low == low_voltage_limits.end()) continue;
        has_pair = true;
        // The first terminal whose band is broken ends the work on this SvVoltage, so several
        // broken bands give one finding. With a band of 380 to 420, 420 passes and 425 is
        // reported.
        if (*v > high->second || low->second > *v) {
          out.push_back(make_finding(voltage_limits_rule, sv.id, fill_message(voltage_limits_message, {format_number(*v)})));
          return;
        }
      }
    }
    // Limits at the node's terminals, when there are any, replace the absolute test.
    if (has_pair) return;
    // The absolute test needs the node itself for its base voltage; the limit test above needed
    // only the node's id.
    const model::CimObject* node = object_of_class(model, *node_id, "TopologicalNode");
    if (node == nullptr) return;
    const auto nominal = base_voltage_nominal(model, *node, "TopologicalNode.BaseVoltage");
    // A zero nominal voltage would make the division below meaningless, so such a node is skipped.
    if (!nominal || *nominal == 0) return;
    // With a nominal voltage of 400, a value of 160 gives 0.4 and is reported, while 170 gives
    // 0.425 and passes.
    if (*v / *nominal <= absolute_limit_pu) {
      out.push_back(make_finding(voltage_absolute_rule, sv.id,
                                 fill_message(voltage_absolute_message, {format_number(*v), format_number(*nominal)})));
    }
  });
  return out;
}

// --- The family ---------------------------------------------------------------

namespace {

// Fixes the kind so that the pass takes only the model, the form shared by the other functions in
// the table below.
Findings check_machine_active_power_flow(const model::ModelIndex& model) {
  return check_machine_power_flow(model, PowerKind::Active);
}

Findings check_machine_reactive_power_flow(const model::ModelIndex& model) {
  return check_machine_power_flow(model, PowerKind::Reactive);
}

// Passes that return their own list are wrapped by model_rule. Keep the active power row ahead of
// the reactive one, as the header states that order.
constexpr FamilyRow state_variables_solved_rows[] = {
    {"SvTapStep position within the tap changer's steps", &model_rule<check_tap_step_range>},
    {"SvTapStep position whole under discrete control", &model_rule<check_tap_step_position_integer>},
    {"SvShuntCompensatorSections sections whole", &model_rule<check_sv_shunt_sections_integer>},
    {"an SvSwitch for each switch", &model_rule<check_sv_switch_instances>},
    {"an SvPowerFlow for each terminal that needs one", &model_rule<check_sv_power_flow_instances>},
    {"SynchronousMachine active power flow", &model_rule<check_machine_active_power_flow>},
    {"SynchronousMachine reactive power flow", &model_rule<check_machine_reactive_power_flow>},
    {"SvVoltage within the node's voltage limits", &model_rule<check_sv_voltage_limits>},
};

}  // namespace

FamilyRows state_variables_solved_mas_family() { return state_variables_solved_rows; }

// Runs the same table that the accessor above hands out, so a row added there takes effect in
// both.
Findings check_state_variables_solved_mas_rules(const model::ModelIndex& model) {
  return run_family(RuleContext(model), state_variables_solved_rows);
}

}  // namespace wren::validation
