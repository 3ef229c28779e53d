// Not-solved SSH rules on power balances and limits: the net interchange of
// interchange areas, the regulation data of equivalent injections, and the
// power of in-service rotating machines against their limits.

#include "validation/rules/steady_state_hypothesis/ssh_not_solved_mas.h"

#include <cmath>
#include <string>

#include "model/base.h"
#include "util/hash.h"
#include "validation/accessors.h"
#include "validation/rules/class_groups.h"
#include "validation/rules/rule_helpers.h"

namespace wren::validation {

namespace {

constexpr RuleRow net_interchange_rule{"sshn301:ControlArea-netInterchangeCalculation",
                                       "C:301:SSH:ControlArea:netInterchangeCalculation", "ControlArea",
                                       "ControlArea.netInterchange", sh_violation};
// The two placeholders are filled by position: the area's stored net interchange first, the
// computed sum second.
constexpr std::string_view net_interchange_message =
    "The sum of the EquivalentInjections which are connected to the BoundaryPoint-s differs from the "
    "ControlArea.netInterchange. ControlArea.netInterchange= {}. Sum of the EquivalentInjections= {}.";

// The path is the bare attribute name.
constexpr RuleRow regulation_rule{"sshn456:EquivalentInjection-regulation", "C:456:SSH:EquivalentInjection:regulation",
                                  "EquivalentInjection", "regulationStatus", sh_violation};
// One text covers a missing status, a missing target and both missing, so an injection gets a
// single finding however many of the two are absent.
constexpr std::string_view regulation_required_message =
    "EquivalentInjection.regulationStatus and regulationTarget are required when regulationCapability is true.";
constexpr std::string_view regulation_unexpected_message =
    "EquivalentInjection.regulationStatus and regulationTarget should not be exchanged when regulationCapability is "
    "false.";

// Class: the machine class walked.
constexpr RuleRow machine_p_rule{"sshn456:RotatingMachine.p-limits", "C:456:SSH:RotatingMachine.p:limits", "",
                                 "RotatingMachine.p", sh_violation};
// The first placeholder takes the power after its sign is turned, so a reader comparing it with
// the model will see the opposite sign there.
constexpr std::string_view machine_p_message =
    "Negated active power ({}) is outside of the range [Min:{}, Max:{}] of associated GeneratingUnit.";
constexpr RuleRow machine_q_rule{"sshn456:RotatingMachine.q-limits", "C:456:SSH:RotatingMachine.q:limits",
                                 "SynchronousMachine", "RotatingMachine.q", sh_violation};
constexpr std::string_view machine_q_message =
    "Negated reactive power ({}) is outside of the range [Min:{}, Max:{}] (no ReactiveCapabilityCurve).";

// The p of the equivalent injection a tie-flow terminal reaches at a
// boundary node; none when any link is missing.
std::optional<double> boundary_injection_p(const model::ModelIndex& model,
                                           const util::TextSet& nodes,
                                           std::string_view terminal_id) {
  // Each link must hold in turn: a Terminal under the id, a node in the boundary set, and an
  // EquivalentInjection as its equipment. None differs from zero for the caller, which skips a
  // none but counts a p of 0 as a found injection.
  const model::CimObject* terminal = object_of_class(model, terminal_id, "Terminal");
  if (terminal == nullptr) return std::nullopt;
  const auto node = object_ref_id(*terminal, "Terminal.ConnectivityNode");
  // This test keeps injections at inner nodes out of the sum; only terminals on a node named by a
  // BoundaryPoint go further.
  if (!node || !nodes.contains(*node)) return std::nullopt;
  const auto equipment = object_ref_id(*terminal, "Terminal.ConductingEquipment");
  if (!equipment) return std::nullopt;
  const model::CimObject* injection = object_of_class(model, *equipment, "EquivalentInjection");
  if (injection == nullptr) return std::nullopt;
  return object_attr_f64(*injection, "EquivalentInjection.p");
}

// The negated power outside [min, max] (strictly; NaN never is).
bool outside(double n, double min, double max) { return min > n || n > max; }

// Callers pass the same n, min and max they gave to outside, so the message shows the numbers that
// were compared. The order must match the placeholders: power, lower limit, upper limit.
std::string limits_message(std::string_view message, double n, double min, double max) {
  return fill_message(message, {format_number(n), format_number(min), format_number(max)});
}

}  // namespace

// Collects the nodes into a set, so several points on one node count once and boundary_injection_p
// can test membership with a lookup. A point without a node reference adds nothing.
util::TextSet boundary_nodes(const model::ModelIndex& model) {
  util::TextSet out;
  for_each_object_of_class(model, "BoundaryPoint", [&](const model::CimObject& point) {
    if (const auto node = object_ref_id(point, "BoundaryPoint.ConnectivityNode")) out.insert(*node);
  });
  return out;
}

// Groups terminal ids under the id of the control area their tie flow names, so that
// check_net_interchange walks the tie flows once instead of once per area. The values are views
// and own no text, so what they point into must outlive the lists.
KeyedLists<std::string_view> tie_flow_terminals(const model::ModelIndex& model) {
  KeyedLists<std::string_view> out;
  // A tie flow whose id stands twice in the list is counted once, or its
  // injection's p would be added twice.
  util::TextSet seen;
  for_each_object_of_class(model, "TieFlow", [&](const model::CimObject& tie_flow) {
    // Only the tie flow's own id is compared. Two tie flows with different ids that name the same
    // terminal both add an entry, and that terminal is then summed twice.
    if (!seen.insert(tie_flow.id).second) return;
    const auto area = object_ref_id(tie_flow, "TieFlow.ControlArea");
    const auto terminal = object_ref_id(tie_flow, "TieFlow.Terminal");
    // A tie flow lacking either reference cannot be tied to a sum and is left out, so it does not
    // make an area count as having tie flows.
    if (!area || !terminal) return;
    out.add(*area, *terminal);
  });
  return out;
}

// Builds the boundary nodes and the terminals by area first, then adds up the p of the injections
// behind each interchange area's terminals and compares the total with the stored value. An area
// that lacks the data for a comparison gives no finding.
Findings check_net_interchange(const model::ModelIndex& model) {
  Findings out;
  const util::TextSet nodes = boundary_nodes(model);
  const KeyedLists<std::string_view> terminals = tie_flow_terminals(model);
  for_each_object_of_class(model, "ControlArea", [&](const model::CimObject& area) {
    // The type as stored: no '#' removed.
    const auto type = object_ref(area, "ControlArea.type");
    if (!type || *type != "ControlAreaTypeKind.Interchange") return;
    const auto ni = object_attr_f64(area, "ControlArea.netInterchange");
    if (!ni) return;
    const auto tie_terminals = terminals.find(area.id);
    if (!tie_terminals) return;
    double sum = 0;
    // The count tells "no injection found" from a sum that happens to be zero. Injections of 50
    // and -50 give a sum of 0 with a count of 2, and the area is still judged.
    std::size_t count = 0;
    for (const std::string_view t : *tie_terminals) {
      const auto p = boundary_injection_p(model, nodes, t);
      if (!p) continue;
      sum += *p;
      ++count;
    }
    if (count == 0) return;
    // The allowed difference is a millionth of the stored value's size, but never less than
    // 0.000001, so a value near zero keeps a usable margin. For 500 it is 0.0005: a sum of
    // 500.0004 passes and 500.001 is reported. The sum is compared with its own sign, without the
    // negation used in the limit rules. A NaN on either side makes the comparison false and gives
    // no finding.
    if (std::fabs(*ni - sum) > std::fmax(std::fabs(*ni), 1.0) * 0.000001) {
      out.push_back(make_finding(net_interchange_rule, area.id,
                                 fill_message(net_interchange_message, {format_number(*ni), format_number(sum)})));
    }
  });
  return out;
}

// Compares the stated capability with the presence of the two regulation properties; their values
// are not read. A capability that is neither True nor False matches neither branch, so an unstated
// one is not reported.
Findings check_equivalent_injection_regulation(const model::ModelIndex& model) {
  Findings out;
  for_each_object_of_class(model, "EquivalentInjection", [&](const model::CimObject& injection) {
    const bool has_status = has_property(injection, "EquivalentInjection.regulationStatus");
    const bool has_target = has_property(injection, "EquivalentInjection.regulationTarget");
    const Flag capability = object_attr_is_true(injection, "EquivalentInjection.regulationCapability");
    // The two branches are not mirror images: a capable injection needs both properties, while one
    // without the capability may have neither. An injection with only a status is therefore
    // reported in both cases, with different messages.
    if (capability == Flag::True && !(has_status && has_target)) {
      out.push_back(make_finding(regulation_rule, injection.id, std::string(regulation_required_message)));
    } else if (capability == Flag::False && (has_status || has_target)) {
      out.push_back(make_finding(regulation_rule, injection.id, std::string(regulation_unexpected_message)));
    }
  });
  return out;
}

// Takes the power from the machine but the limits from the generating unit it refers to, unlike
// the reactive rule below, which finds both on the machine. A missing link or number ends the
// check for that machine without a finding.
Findings check_rotating_machine_p_limits(const model::ModelIndex& model) {
  Findings out;
  for_each_object_of_classes(
      model, class_groups::rotating_machines, [&](const model::CimObject& machine, std::string_view cls) {
        // Comparing with True also leaves out machines whose in-service state is not given, not
        // just those stated to be out of service.
        if (object_attr_is_true(machine, "Equipment.inService") != Flag::True) return;
        const auto p = object_attr_f64(machine, "RotatingMachine.p");
        if (!p) return;
        const auto unit_id = object_ref_id(machine, "RotatingMachine.GeneratingUnit");
        if (!unit_id) return;
        // Any object under the id serves as the unit.
        const model::CimObject* unit = model.find_object(*unit_id);
        if (unit == nullptr) return;
        const auto min = object_attr_f64(*unit, "GeneratingUnit.minOperatingP");
        const auto max = object_attr_f64(*unit, "GeneratingUnit.maxOperatingP");
        if (!min || !max) return;
        // The machine's p counts consumption as positive, while the unit's limits count
        // production, so the sign is turned before comparing. With limits 10 and 100, a p of -80
        // becomes 80 and passes; a p of 80 becomes -80 and is reported.
        const double n = negated(*p);
        if (outside(n, *min, *max)) {
          out.push_back(
              make_finding(machine_p_rule, machine.id, limits_message(machine_p_message, n, *min, *max), cls));
        }
      });
  return out;
}

// Applies to synchronous machines that name no capability curve; those with one are handled by
// check_capability_curve_limits, so a machine is not held to both sets of limits.
Findings check_rotating_machine_q_limits(const model::ModelIndex& model) {
  Findings out;
  for_each_object_of_class(model, "SynchronousMachine", [&](const model::CimObject& machine) {
    if (object_attr_is_true(machine, "Equipment.inService") != Flag::True) return;
    // Machines with a curve are judged against the curve instead.
    if (has_property(machine, "SynchronousMachine.InitialReactiveCapabilityCurve")) return;
    const auto q = object_attr_f64(machine, "RotatingMachine.q");
    const auto min = object_attr_f64(machine, "SynchronousMachine.minQ");
    const auto max = object_attr_f64(machine, "SynchronousMachine.maxQ");
    if (!q || !min || !max) return;
    // With minQ -30 and maxQ 40, a q of 35 becomes -35 and is reported, while a q of 30 becomes
    // -30 and passes because the limits themselves are allowed.
    const double n = negated(*q);
    if (outside(n, *min, *max)) {
      out.push_back(make_finding(machine_q_rule, machine.id, limits_message(machine_q_message, n, *min, *max)));
    }
  });
  return out;
}

}  // namespace wren::validation
