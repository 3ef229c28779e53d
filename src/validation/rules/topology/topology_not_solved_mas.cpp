/*
 * Checks how terminals, switches and controls are attached to the nodes of the topology. Each rule
 * receives a RuleContext with the model and a stop condition, and appends to a shared list of
 * findings. The rules are reached through a table of rows, which is run here or handed out for a
 * larger run. Two of them resolve a terminal's node with terminal_topological_node, which falls
 * back on the ConnectivityNode, while the phase rule reads the direct reference alone.
 */
#include "validation/rules/topology/topology_not_solved_mas.h"

// Three rules, in this order: phase codes of the terminals at one
// TopologicalNode, retained switches whose two ends share a node, and
// controlled terminals without a node. Each builds its own table and drops it.

#include <cstddef>
#include <string>
#include <vector>

#include "model/base.h"
#include "model/vocabulary.h"
#include "util/hash.h"
#include "validation/accessors.h"
#include "validation/rules/class_groups.h"
#include "validation/rules/equipment/equipment_not_solved_mas.h"
#include "validation/rules/families.h"
#include "validation/rules/rule_helpers.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {

namespace {

constexpr RuleRow phases_rule{"tpn301:Terminal.phases-consistencyTopologicalNode",
                              "C:301:TP:Terminal.phases:consistencyTopologicalNode", "TopologicalNode",
                              "Terminal.phases", sh_violation};
// The placeholders alternate between id and code, first for one terminal of the conflicting pair
// and then for the other.
constexpr std::string_view phases_message =
    "The phase codes for the connected terminals are not consistent. Terminal {} code: {}, Terminal {} code: {}.";

// The class is the switch class being walked.
constexpr RuleRow retained_switch_rule{"tpn456:Switch-sameTopologicalNode", "C:456:TP:Terminal:switch", "", "retained",
                                       sh_violation};
constexpr std::string_view retained_switch_message =
    "Terminals of retained Switch connect to the same TopologicalNode.";

constexpr RuleRow controlled_terminal_rule{"tpn600:Terminal-EXCH8TopologicalNode",
                                           "C:600:EQ:Terminal:EXCH8TopologicalNode", "Terminal", "TopologicalNode",
                                           sh_violation};
constexpr std::string_view controlled_terminal_message =
    "The Terminal is referenced by a RegulatingControl but is not associated with a TopologicalNode.";

// Both classes are read through the same property, RegulatingControl.Terminal, so one walk
// collects the terminals of either.
constexpr std::string_view control_classes[] = {"RegulatingControl", "TapChangerControl"};

// Holds views only, so the entries depend on the model's texts staying in place while the table is
// in use.
struct PhasedTerminal {
  std::string_view id;
  std::string_view phases;  // as stored; empty when absent
};

// Groups the terminals by node in one walk and then compares the codes within each group. At most
// one finding is made per node, for the pair that first_phase_conflict returns, even if more
// terminals disagree.
void check_phases_at_node(const RuleContext& context, Findings& out) {
  const model::ModelIndex& model = context.model;
  // Only a direct node reference counts here; nodes keep first-met order.
  KeyedLists<PhasedTerminal> terminals_by_node;
  for_each_object_of_class(model, "Terminal", context.stop, [&](const model::CimObject& terminal) {
    const auto node = object_ref_id(terminal, "Terminal.TopologicalNode");
    if (!node) return;
    // A terminal without a phase code is kept with an empty text and not dropped, so it still
    // takes part in the comparison at its node.
    terminals_by_node.add(*node, PhasedTerminal{terminal.id, object_ref(terminal, "Terminal.phases").value_or("")});
  });
  std::vector<std::string_view> codes;
  for (const auto& entry : terminals_by_node.entries()) {
    // The walk above is given the stop condition, but this loop is a plain one and has to ask for
    // itself. Findings already made are kept.
    if (context.stopped()) return;
    const std::span<const PhasedTerminal> list = entry.values;
    // A conflict needs two terminals, so a node with one is passed over.
    if (list.size() < 2) continue;
    codes.clear();
    // The codes are copied in the same order as the list, with none left out, because the
    // positions in the returned pair are used below to index the list.
    for (const PhasedTerminal& t : list) codes.push_back(t.phases);
    const auto pair = first_phase_conflict(codes);
    if (!pair) continue;
    const PhasedTerminal& a = list[pair->first];
    const PhasedTerminal& b = list[pair->second];
    out.push_back(make_finding(phases_rule, entry.key, fill_message(phases_message, {a.id, a.phases, b.id, b.phases})));
  }
}

// Finds the nodes of terminals 1 and 2 of each retained switch and reports the switch when they
// are the same. Switches whose retained flag is absent or false are not looked at.
void check_retained_switches(const RuleContext& context, Findings& out) {
  const model::ModelIndex& model = context.model;
  // The run's table, shared with the line rules.
  const TerminalsBySequenceNumber& numbered = context.numbered_terminals();
  for_each_object_of_classes(
      model, class_groups::switches_topology_order, context.stop,
      [&](const model::CimObject& sw, std::string_view cls) {
        if (object_attr_is_true(sw, "Switch.retained") != Flag::True) return;
        const auto terminals = numbered.find(sw.id);
        if (!terminals) return;
        // A later terminal with the same number wins, even one without a node.
        const model::CimObject* t1 = numbered_terminal(*terminals, 1);
        const model::CimObject* t2 = numbered_terminal(*terminals, 2);
        // Both start without a value and stay so when the numbered terminal does not exist, so a
        // switch with one terminal cannot match.
        std::optional<std::string_view> node1;
        std::optional<std::string_view> node2;
        if (t1 != nullptr) node1 = terminal_topological_node(*t1, model);
        if (t2 != nullptr) node2 = terminal_topological_node(*t2, model);
        // Two unknown nodes must not count as equal, hence the tests before the comparison;
        // testing node1 for empty text covers node2 too, since they must be equal. A terminal
        // directly on node N and another whose ConnectivityNode leads to N are reported.
        if (node1 && node2 && !node1->empty() && *node1 == *node2) {
          out.push_back(make_finding(retained_switch_rule, sw.id, std::string(retained_switch_message), cls));
        }
      });
}

// Collects the terminals that controls refer to, then walks the Terminal objects against that set.
// Several controls on one terminal therefore do not multiply its finding, and a reference to an id
// that is no Terminal gives none.
void check_controlled_terminals(const RuleContext& context, Findings& out) {
  const model::ModelIndex& model = context.model;
  util::TextSet controlled_terminals;
  for_each_object_of_classes(model, control_classes, context.stop, [&](const model::CimObject& control) {
    if (const auto terminal = object_ref_id(control, "RegulatingControl.Terminal")) {
      controlled_terminals.insert(*terminal);
    }
  });
  // Spares the walk over all terminals when no control names one.
  if (controlled_terminals.empty()) return;
  for_each_object_of_class(model, "Terminal", context.stop, [&](const model::CimObject& terminal) {
    if (!controlled_terminals.contains(terminal.id)) return;
    // Either way of reaching a node is enough, so a terminal whose ConnectivityNode names one is
    // not reported.
    if (terminal_topological_node(terminal, model)) return;
    out.push_back(make_finding(controlled_terminal_rule, terminal.id, std::string(controlled_terminal_message)));
  });
}

// Each row pairs a description with a function taking the context and the findings list; a new
// rule must have that signature and its own row here to be run.
constexpr FamilyRow topology_not_solved_rows[] = {
    {"terminal phases consistent at a TopologicalNode", &check_phases_at_node},
    {"retained switch with both ends on one TopologicalNode", &check_retained_switches},
    {"controlled terminals on a TopologicalNode", &check_controlled_terminals},
};

}  // namespace

// The direct reference wins whenever it is present, even if the ConnectivityNode names a different
// node. The result is the id as referenced; no lookup is made to see that a TopologicalNode exists
// under it.
std::optional<std::string_view> terminal_topological_node(const model::CimObject& terminal,
                                                          const model::ModelIndex& model) {
  if (const auto node = object_ref_id(terminal, "Terminal.TopologicalNode")) return node;
  const auto cn_id = object_ref_id(terminal, "Terminal.ConnectivityNode");
  if (!cn_id) return std::nullopt;
  // The referenced object must be a ConnectivityNode; an unknown id or an object of another class
  // gives none, the same as a terminal with no reference.
  const model::CimObject* cn = object_of_class(model, *cn_id, "ConnectivityNode");
  if (cn == nullptr) return std::nullopt;
  return object_ref_id(*cn, "ConnectivityNode.TopologicalNode");
}

FamilyRows topology_not_solved_mas_family() { return topology_not_solved_rows; }

// Runs the three rules by themselves on a context made from the model alone, which lives only for
// this call.
Findings check_topology_not_solved_mas_rules(const model::ModelIndex& model) {
  return run_family(RuleContext(model), topology_not_solved_rows);
}

}  // namespace wren::validation
