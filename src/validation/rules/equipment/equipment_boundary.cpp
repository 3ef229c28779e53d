/*
 * Checks boundary points against tie flows: at a node where a line ends, a tie flow has to be
 * present exactly when the point is not excluded from area interchange. Two walks collect the
 * terminals that tie flows refer to and the numbered terminals of each equipment. node_flags joins
 * them into one flag per node, and a last walk over BoundaryPoint compares that flag with the
 * attribute. The stop flag is handed to the walks, and the rule is published as a one-row family
 * table.
 */
#include "validation/rules/families.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "model/base.h"
#include "util/hash.h"
#include "validation/accessors.h"
#include "validation/rules/rule_helpers.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {
namespace {

constexpr RuleRow required_tie_flow = {
    "eqbdn301:BoundaryPoint.isExcludedFromAreaInterchange-requiredTieFlow",
    "C:301:EQBD:BoundaryPoint.isExcludedFromAreaInterchange:requiredTieFlow",
    "BoundaryPoint",
    "isExcludedFromAreaInterchange",
    sh_violation,
};

struct TerminalEnd {
  std::string_view terminal;
  std::int64_t sequence;
  std::string_view node;
};

util::TextSet tie_flow_terminals(const model::ModelIndex& model, const util::StopFlag* stop) {
  util::TextSet terminals;
  for_each_object_of_class(model, "TieFlow", stop, [&](const model::CimObject& tie_flow) {
    if (const auto terminal = object_ref(tie_flow, "TieFlow.Terminal")) terminals.insert(reference_id(*terminal));
  });
  return terminals;
}

KeyedLists<TerminalEnd> terminal_ends(const model::ModelIndex& model, const util::StopFlag* stop) {
  KeyedLists<TerminalEnd> ends;
  for_each_object_of_class(model, "Terminal", stop, [&](const model::CimObject& terminal) {
    const auto equipment = object_ref(terminal, "Terminal.ConductingEquipment");
    const auto sequence = object_attr_is_integer(terminal, "ACDCTerminal.sequenceNumber");
    const auto node = object_ref(terminal, "Terminal.ConnectivityNode");
    // Terminals lacking one of the three values, or numbered other than 1 or 2, cannot form an end
    // pair. The equipment's class is not looked at.
    if (!equipment || !sequence || !node || (*sequence != 1 && *sequence != 2)) return;
    ends.add(reference_id(*equipment), TerminalEnd{terminal.id, *sequence, reference_id(*node)});
  });
  return ends;
}

// Per node at a line end: whether a tie flow measures some line there.
util::TextMap<bool> node_flags(const KeyedLists<TerminalEnd>& ends, const util::TextSet& tie_flows) {
  util::TextMap<bool> flags;
  for (const auto& entry : ends.entries()) {
    const TerminalEnd* first = nullptr;
    const TerminalEnd* second = nullptr;
    for (const TerminalEnd& end : entry.values) {
      // The first terminal of each number counts here, so a terminal listed twice changes nothing.
      if (end.sequence == 1 && first == nullptr) first = &end;
      if (end.sequence == 2 && second == nullptr) second = &end;
    }
    // Equipment with both ends at one node is passed over, as is one with a single numbered end.
    if (first == nullptr || second == nullptr || first->node == second->node) continue;
    for (const TerminalEnd* end : {first, second}) {
      // try_emplace inserts false for a new node and otherwise returns the flag already there, so
      // a true set by one line survives later lines without a tie flow.
      bool& flag = flags.try_emplace(end->node, false).first->second;
      flag = flag || tie_flows.contains(end->terminal);
    }
  }
  return flags;
}

}  // namespace

namespace {

Findings check_boundary_tie_flows(const model::ModelIndex& model, const util::StopFlag* stop) {
  const util::TextSet tie_flows = tie_flow_terminals(model, stop);
  const util::TextMap<bool> flags = node_flags(terminal_ends(model, stop), tie_flows);
  Findings findings;
  for_each_object_of_class(model, "BoundaryPoint", stop, [&](const model::CimObject& point) {
    const auto node = object_ref(point, "BoundaryPoint.ConnectivityNode");
    if (!node) return;
    const auto flag = flags.find(reference_id(*node));
    // A node at no paired line end gives no finding either way.
    if (flag == flags.end()) return;
    // A result other than Flag::True counts as not excluded, so such a point needs a tie flow.
    const bool excluded = object_attr_is_true(point, "BoundaryPoint.isExcludedFromAreaInterchange") == Flag::True;
    if (excluded && flag->second) {
      findings.push_back(
          make_finding(required_tie_flow, point.id, "TieFlow is modelled but isExcludedFromAreaInterchange is true."));
    } else if (!excluded && !flag->second) {
      findings.push_back(
          make_finding(required_tie_flow, point.id, "TieFlow is required but not modelled for this BoundaryPoint."));
    }
  });
  return findings;
}

constexpr FamilyRow equipment_boundary_rows[] = {
    {"BoundaryPoint tie flow against isExcludedFromAreaInterchange", &stoppable_model_rule<check_boundary_tie_flows>},
};

}  // namespace

FamilyRows equipment_boundary_family() { return equipment_boundary_rows; }

Findings check_equipment_boundary_rules(const model::ModelIndex& model) {
  return run_family(RuleContext(model), equipment_boundary_rows);
}

}  // namespace wren::validation
