// EQ rules on connectivity, voltage limits and regions: the terminal of a
// regulating control on a connectivity node, no PATL type on a voltage limit,
// consistent phase codes at a node, at most one geographical region.

#include "validation/rules/equipment/equipment_internal.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "model/base.h"
#include "validation/accessors.h"

namespace wren::validation {

namespace {

// The third field is the class a finding is filed under and the fourth the property it points at.
// The id of the offending object is supplied later, when the finding is made.
constexpr RuleRow control_terminal_rule{"equ:RegulatingControl-terminalConnectivityNode",
                                        "C:301:EQ:RegulatingControl:terminalConnectivityNode", "RegulatingControl",
                                        "RegulatingControl.Terminal", sh_violation};
constexpr std::string_view control_terminal_message =
    "The Terminal referenced by the RegulatingControl is not associated with a ConnectivityNode.";
// Serves both as the list of classes to walk and as the set that an object's own class name must
// belong to.
constexpr std::string_view control_classes[] = {"RegulatingControl", "TapChangerControl"};

constexpr RuleRow voltage_limit_patl_rule{"equ:LimitKind.patl-allowedType", "C:301:EQ:LimitKind.patl:allowedType",
                                          "VoltageLimit", "OperationalLimit.OperationalLimitType", sh_violation};
constexpr std::string_view voltage_limit_patl_message = "PATL type is provided for VoltageLimit.";

constexpr RuleRow node_phases_rule{"equ:Terminal.phases-consistencyConnectivityNode",
                                   "C:301:EQ:Terminal.phases:consistencyConnectivityNode", "ConnectivityNode",
                                   "Terminal.phases", sh_violation};
// The four placeholders are filled in order: id and code of the first terminal, then id and code
// of the second.
constexpr std::string_view node_phases_message =
    "The phase codes for the connected terminals are not consistent. Terminal {} code: {}, Terminal {} code: {}.";

constexpr RuleRow regions_rule{"eq600:GeographicalRegion-EQ__4", "C:600:EQ:GeographicalRegion:EQ__4",
                               "GeographicalRegion", "^rdf:type", sh_violation};
constexpr std::string_view regions_message = "Muliple GeographicalRegion-s are present.";

}  // namespace

// Follows control to terminal to node and reports only a break at the last step. A control without
// a terminal reference, or whose reference does not lead to a Terminal, yields no finding here.
void pass_control_terminal_node(const RuleContext& run, Findings& out) {
  for_each_listed_object_of_classes(run.model, control_classes, [&](const model::CimObject& control) {
    if (!class_name_in(control, control_classes)) return;
    const auto terminal_id = object_ref_id(control, "RegulatingControl.Terminal");
    if (!terminal_id) return;
    const model::CimObject* terminal = object_of_class(run.model, *terminal_id, "Terminal");
    if (terminal == nullptr) return;
    // Only the presence of the reference is tested. The node it names is not looked up, so a
    // reference to an absent node still passes.
    if (!object_ref(*terminal, "Terminal.ConnectivityNode")) {
      out.push_back(make_finding(control_terminal_rule, control.id, std::string(control_terminal_message)));
    }
  });
}

// Reports the limit, not its type: two limits that share one PATL type give two findings. A limit
// whose type reference is missing or does not resolve is passed over.
void pass_voltage_limit_patl(const RuleContext& run, Findings& out) {
  for_each_object_of_class(run.model, "VoltageLimit", [&](const model::CimObject& limit) {
    const auto type_id = object_ref_id(limit, "OperationalLimit.OperationalLimitType");
    if (!type_id) return;
    const model::CimObject* type = object_of_class(run.model, *type_id, "OperationalLimitType");
    if (type == nullptr) return;
    // The kind is compared as stored: "#LimitKind.patl" is not the PATL kind.
    if (object_ref(*type, "OperationalLimitType.kind") == "LimitKind.patl") {
      out.push_back(make_finding(voltage_limit_patl_rule, limit.id, std::string(voltage_limit_patl_message)));
    }
  });
}

// Gives at most one finding per node, for the pair that first_phase_conflict returns, with the
// node's id as focus.
void pass_node_phases(const RuleContext& run, Findings& out) {
  // Declared outside the loop and cleared for each node, so that its storage is reused.
  std::vector<std::string_view> codes;
  for (const auto& entry : run.terminal_tables().by_node.entries()) {
    const std::span<const TerminalInfo> terminals = entry.values;
    if (terminals.size() < 2) continue;
    codes.clear();
    // A terminal without phases still takes a slot, as an empty code, which keeps codes and
    // terminals aligned by index. If such terminals were skipped, a pair such as {0, 2} would name
    // the wrong terminals below.
    for (const TerminalInfo& t : terminals) codes.push_back(t.phases.value_or(""));
    const auto pair = first_phase_conflict(codes);
    if (!pair) continue;
    const TerminalInfo& a = terminals[pair->first];
    const TerminalInfo& b = terminals[pair->second];
    out.push_back(
        make_finding(node_phases_rule, entry.key,
                     fill_message(node_phases_message, {a.id, a.phases.value_or(""), b.id, b.phases.value_or("")})));
  }
}

void pass_geographical_regions(const RuleContext& run, Findings& out) {
  // A region whose id stands twice in the list is still one region.
  if (distinct_listed_count(run.model, "GeographicalRegion") < 2) return;
  // One finding covers the whole model, however many regions there are: two or five distinct ids
  // give the same single entry. Its focus is the word "global" because no single region is at
  // fault.
  out.push_back(make_finding(regions_rule, "global", std::string(regions_message)));
}

}  // namespace wren::validation
