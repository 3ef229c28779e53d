// EQ rules on how equipment ties into the connectivity model: switches
// between voltage levels of different base voltages, limit sets on the
// terminals of auxiliary equipment and on terminals of other equipment, tap
// changer controls in reactive power mode regulating elsewhere, and
// two-terminal equipment with both ends on one node.

#include "validation/rules/equipment/equipment_internal.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "model/base.h"
#include "util/hash.h"
#include "validation/accessors.h"
#include "validation/rules/class_groups.h"

namespace wren::validation {

namespace {

constexpr RuleRow switch_rule{"eq452:Switch-connection", "C:452:EQ:Switch:connection", "Switch", "rdf:type",
                              sh_violation};
constexpr std::string_view switch_message =
    "Switch (or its subclasses) connects ConnectivityNode-s that are not contained in either the same VoltageLevel "
    "or in different VoltageLevel-s which have the same BaseVoltage.";
// Nominal voltages agree when they agree to a thousandth of their unit.
constexpr double voltage_key_scale = 1000.0;

// This row and limit_set_terminal_rule carry the same rule names and differ in the property they
// point at: here the missing Equipment, there the Terminal that does not match. Both can therefore
// come from pass_limit_set_limits under one rule.
constexpr RuleRow limit_set_no_equipment_rule{"eq452:OperationalLimitSet-limits",
                                              "C:452:EQ:OperationalLimitSet:limits", "OperationalLimitSet",
                                              "OperationalLimitSet.Equipment", sh_violation};
constexpr RuleRow limit_set_terminal_rule{"eq452:OperationalLimitSet-limits", "C:452:EQ:OperationalLimitSet:limits",
                                          "OperationalLimitSet", "OperationalLimitSet.Terminal", sh_violation};
constexpr std::string_view limit_set_no_equipment_message =
    "OperationalLimitSet.Equipment is not provided for a Terminal associated with AuxiliaryEquipment.";
constexpr std::string_view limit_set_terminal_message = "Terminal {} is not a terminal of ConductingEquipment {}.";
// All six names also stand in limit_set_exempt_classes, so a change here has to be weighed for
// that list too.
constexpr std::string_view auxiliary_classes[] = {
    "CurrentTransformer", "PotentialTransformer", "PostLineSensor", "SurgeArrester", "WaveTrap", "FaultIndicator",
};
// Equipment that has no terminals of its own to compare with the limit set's.
constexpr std::string_view limit_set_exempt_classes[] = {
    "BatteryUnit",       "CurrentTransformer",   "Equipment",          "FaultIndicator",
    "GeneratingUnit",    "HydroGeneratingUnit",  "HydroPump",          "NuclearGeneratingUnit",
    "PhotoVoltaicUnit",  "PostLineSensor",       "PotentialTransformer", "PowerElectronicsWindUnit",
    "SolarGeneratingUnit", "SurgeArrester",      "ThermalGeneratingUnit", "WaveTrap",
    "WindGeneratingUnit",
};
// Stops the build when a name is added or dropped without changing the count. It checks the number
// of names, not their spelling.
static_assert(std::size(limit_set_exempt_classes) == 17);

constexpr RuleRow remote_q_rule{"eq452:TapChangerControl-remoteQcontrol", "C:452:EQ:TapChangerControl:remoteQcontrol",
                                "TapChangerControl", "RegulatingControl.Terminal", sh_violation};
constexpr std::string_view remote_q_message =
    "TapChangerControl in reactivePower mode controls a Terminal not associated with its PowerTransformerEnd.";

constexpr RuleRow terminal_connection_rule{"eq452:Terminal-connection", "C:452:EQ:Terminal:connection",
                                           "ConductingEquipment", "rdf:type", sh_violation};
constexpr std::string_view terminal_connection_message =
    "Terminals of a two-terminal equipment connect to the same ConnectivityNode.";

// Appends the item unless an equal one is already there, so the size of the list is the number of
// distinct values seen.
template <class T>
void add_once(std::vector<T>& items, const T& item) {
  if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
}

}  // namespace

// Gathers, for each switch, the distinct containers of its nodes and the distinct base voltages of
// those containers that are voltage levels, then reports the switch once if both lists hold at
// least two entries. Anything that cannot be resolved adds nothing, so incomplete data lets a
// switch pass.
void pass_switch_connection(const RuleContext& run, Findings& out) {
  util::TextSet switches;
  for (const std::string_view id : class_walk_ids(run.model, class_groups::switches)) switches.insert(id);
  if (switches.empty()) return;
  // A switch has two terminals: a short list with a linear test serves as a set.
  std::vector<std::string_view> containers;
  // Voltages are held as scaled integers so that add_once can compare them exactly.
  std::vector<std::int64_t> voltages;
  for (const auto& entry : run.terminal_tables().by_equipment.entries()) {
    // With fewer than two terminals there cannot be two containers to compare.
    if (entry.values.size() < 2 || !switches.contains(entry.key)) continue;
    containers.clear();
    voltages.clear();
    for (const TerminalInfo& terminal : entry.values) {
      if (!terminal.connectivity_node) continue;
      const model::CimObject* node =
          object_of_class(run.model, reference_id(*terminal.connectivity_node), "ConnectivityNode");
      if (node == nullptr) continue;
      const auto container_id = object_ref_id(*node, "ConnectivityNode.ConnectivityNodeContainer");
      if (!container_id) continue;
      // The container is counted before its class is known. One that is not a VoltageLevel counts
      // here but gives no voltage below, so a two-terminal switch between it and a voltage level
      // passes.
      add_once(containers, *container_id);
      const model::CimObject* level = object_of_class(run.model, *container_id, "VoltageLevel");
      if (level == nullptr) continue;
      const auto v = base_voltage_nominal(run.model, *level, "VoltageLevel.BaseVoltage");
      if (!v) continue;
      // The fraction left after scaling is cut off, not rounded: 110.0004 becomes 110000.4 and
      // then 110000, the same key as 110.0.
      add_once(voltages, truncate_to_i64(*v * voltage_key_scale));
    }
    // Nodes in two levels of 110 and 20 give the keys 110000 and 20000 and a finding; two levels
    // of 110 share one key and pass.
    if (containers.size() >= 2 && voltages.size() >= 2) {
      out.push_back(make_finding(switch_rule, entry.key, std::string(switch_message)));
    }
  }
}

void pass_limit_set_limits(const RuleContext& run, Findings& out) {
  util::TextSet auxiliary_terminals;
  // This set has to be complete before the walk over limit sets below, which looks terminals up in
  // it.
  for_each_listed_object_of_classes(run.model, auxiliary_classes, [&](const model::CimObject& equipment) {
    if (const auto terminal = object_ref_id(equipment, "AuxiliaryEquipment.Terminal")) {
      auxiliary_terminals.insert(*terminal);
    }
  });
  for_each_object_of_class(run.model, "OperationalLimitSet", [&](const model::CimObject& set) {
    const auto terminal_id = object_ref_id(set, "OperationalLimitSet.Terminal");
    // Both checks start from the set's terminal, so a set without one is left alone.
    if (!terminal_id) return;
    const auto equipment_id = object_ref_id(set, "OperationalLimitSet.Equipment");
    if (!equipment_id) {
      // Leaving out the equipment is reported just for terminals of auxiliary equipment; on other
      // terminals it is accepted.
      if (auxiliary_terminals.contains(*terminal_id)) {
        out.push_back(make_finding(limit_set_no_equipment_rule, set.id, std::string(limit_set_no_equipment_message)));
      }
      return;
    }
    // A set on a terminal of its own equipment passes whatever that
    // equipment is, so the common case is settled before the class test.
    if (const model::CimObject* terminal = object_of_class(run.model, *terminal_id, "Terminal")) {
      // An empty reference compares unequal to the id, so a terminal that names no equipment does
      // not settle the case. Like a terminal that cannot be found, it goes on to the tests below
      // and can be reported.
      if (object_ref_id(*terminal, "Terminal.ConductingEquipment") == *equipment_id) return;
    }
    // Looked up without a class, since the exempt list needs the object's real class. A reference
    // to equipment absent from the model is not reported here.
    const model::CimObject* equipment = run.model.find_object(*equipment_id);
    if (equipment == nullptr || class_name_in(*equipment, limit_set_exempt_classes)) return;
    out.push_back(make_finding(limit_set_terminal_rule, set.id,
                               fill_message(limit_set_terminal_message, {*terminal_id, *equipment_id})));
  });
}

// First turns the links round, from tap changer to control into control to transformer ends, then
// checks each control in reactive power mode against the terminals of its ends.
void pass_remote_q_control(const RuleContext& run, Findings& out) {
  // Only ratio and asymmetrical phase tap changers give a control its ends.
  KeyedLists<std::string_view> ends_by_control;
  for_each_object_of_class(run.model, "RatioTapChanger", [&](const model::CimObject& tc) {
    const auto control = object_ref_id(tc, "TapChanger.TapChangerControl");
    const auto end = object_ref_id(tc, "RatioTapChanger.TransformerEnd");
    // Several tap changers may name the same control, so a control keeps a list of ends. A tap
    // changer lacking either reference adds nothing.
    if (control && end) ends_by_control.add(*control, *end);
  });
  for_each_object_of_class(run.model, "PhaseTapChangerAsymmetrical", [&](const model::CimObject& tc) {
    const auto control = object_ref_id(tc, "TapChanger.TapChangerControl");
    // The end hangs on a different property here than for ratio tap changers, hence the two
    // separate walks.
    const auto end = object_ref_id(tc, "PhaseTapChanger.TransformerEnd");
    if (control && end) ends_by_control.add(*control, *end);
  });
  if (ends_by_control.size() == 0) return;
  for_each_object_of_class(run.model, "TapChangerControl", [&](const model::CimObject& control) {
    const auto mode = object_ref(control, "RegulatingControl.mode");
    // Comparing the tail of the mode ignores whatever prefix stands before the enumeration value.
    if (!mode || !mode->ends_with("reactivePower")) return;
    const auto regulated = object_ref_id(control, "RegulatingControl.Terminal");
    if (!regulated) return;
    const auto ends = ends_by_control.find(control.id);
    if (!ends) return;
    // The first end on another terminal decides, whatever the later ends.
    for (const std::string_view end_id : *ends) {
      const model::CimObject* end = object_of_class(run.model, end_id, "PowerTransformerEnd");
      if (end == nullptr) continue;
      const auto terminal = object_ref_id(*end, "TransformerEnd.Terminal");
      // If the control regulates T1 and its ends lie on T1 and T2, the first end is passed over
      // here and the second one brings the finding.
      if (!terminal || *terminal == *regulated) continue;
      out.push_back(make_finding(remote_q_rule, control.id, std::string(remote_q_message)));
      // Leaves the callback for this control, which limits it to one finding however many ends lie
      // elsewhere.
      return;
    }
  });
}

// Relies on two_terminal_pair to pick out the equipment the rule applies to, and files the finding
// on the equipment, not on a terminal.
void pass_terminal_connection(const RuleContext& run, Findings& out) {
  for (const auto& entry : run.terminal_tables().by_equipment.entries()) {
    const auto pair = two_terminal_pair(run.model, entry.key, entry.values);
    if (!pair) continue;
    const auto& node1 = pair->first.connectivity_node;
    const auto& node2 = pair->second.connectivity_node;
    // Both nodes must be known before they are compared: two terminals without a node are not
    // treated as sharing one.
    if (!node1 || !node2 || *node1 != *node2) continue;
    out.push_back(make_finding(terminal_connection_rule, entry.key, std::string(terminal_connection_message)));
  }
}

}  // namespace wren::validation
