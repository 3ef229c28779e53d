/*
 * Checks a merged, solved model for things that only show once equipment, terminals, topological
 * nodes and islands are joined: where the machine of highest priority sits, whether a control and
 * its equipment share an island, whether controls at one node agree, and whether references
 * resolve. A table of rows fixes the order of the rules, and small adapters hand each rule the
 * model together with the island index or in-service set kept by the rule context. That index is
 * filled in one pass over the islands and one over the terminals, and the rules then only read it.
 * An incomplete chain from terminal to node to island gives no answer, and the island comparisons
 * then stay silent instead of reporting.
 */
#include "validation/rules/common/common_solved_mas.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "model/base.h"
#include "util/hash.h"
#include "validation/accessors.h"
#include "validation/par.h"
#include "validation/rules/class_groups.h"
#include "validation/rules/families.h"
#include "validation/rules/rule_helpers.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {
namespace {

// Serves both angle-reference messages: the one about several machines, reported once on "global",
// and the one about an unconnected machine, reported on that machine.
constexpr RuleRow angle_row = {"sm456:Model-angleReference", "C:456:SSH:NA:angleReference", "SynchronousMachine",
                               "referencePriority", sh_violation};
constexpr std::string_view angle_multiple_message =
    "Multiple machines with highest SynchronousMachine.referencePriority found.";
constexpr std::string_view angle_unconnected_message =
    "The SynchronousMachine with highest priority is not connected to a TopologicalIsland.AngleRefTopologicalNode.";

constexpr RuleRow point_row = {"sm6002:RegulatingControl-point", "C:600:EQ:RegulatingControl:point",
                               "RegulatingControl", "rdf:type", sh_violation};
constexpr std::string_view point_machine_message =
    "The controlled point and the controlling equipment (SynchronousMachine {}) are not located in the same "
    "TopologicalIsland.";
// Filled with the class name first and the id second; the arguments at the call must keep that
// order.
constexpr std::string_view point_tap_changer_message =
    "The controlled point and the controlling equipment ({} {}) are not located in the same TopologicalIsland.";

constexpr RuleRow same_point_row = {"sm6002:RegulatingControl-samePoint", "C:452:EQ:RegulatingControl:samePoint",
                                    "RegulatingControl", "RegulatingControl.targetValue", sh_violation};
constexpr std::string_view same_point_message =
    "Enabled RegulatingControl-s of the same type associated with the same TopologicalNode ({}) have different "
    "target values.";

// Class and path are empty because the rule applies to objects of many classes: each finding gets
// the object's class through make_finding and its path from the property that holds the reference.
constexpr RuleRow dangling_row = {"sm600:All-DanglingReferences", "C:600:ALL:NA:FBOD4", "", "", sh_violation};
constexpr std::string_view dangling_message = "Dangling reference to '{}'.";

}  // namespace

// --- Island index ----------------------------------------------------------------------

IslandIndex build_island_index(const model::ModelIndex& model) {
  IslandIndex index;
  for_each_object_of_class(model, "TopologicalIsland", [&](const model::CimObject& island) {
    // A node listed by two islands ends up with the one walked last, since insert_or_assign
    // overwrites. The key goes through reference_id so that it matches the node ids that
    // object_ref_id yields for the terminals below.
    for (const std::string_view node : object_refs(island, "TopologicalIsland.TopologicalNodes")) {
      index.island_of_node.insert_or_assign(reference_id(node), island.id);
    }
  });
  for_each_object_of_class(model, "Terminal", [&](const model::CimObject& terminal) {
    const std::optional<std::string_view> node = object_ref_id(terminal, "Terminal.TopologicalNode");
    if (node) index.node_of_terminal.insert_or_assign(terminal.id, *node);
    const std::optional<std::string_view> equipment = object_ref_id(terminal, "Terminal.ConductingEquipment");
    // A terminal without equipment is still in node_of_terminal by now, so its island can be found
    // when a control points at it; only the lists by equipment leave it out.
    if (!equipment) return;
    index.terminals_of_equipment[*equipment].push_back(terminal.id);
    // Terminals without a node are in terminals_of_equipment but add nothing here, so the two
    // lists of one equipment can differ in length and must not be read by a common position.
    if (node) index.nodes_of_equipment[*equipment].push_back(*node);
  });
  return index;
}

// Goes from terminal to node to island and gives nullopt when either step has no entry. Callers
// take that as "cannot be compared" and skip the terminal, so it must not be turned into an empty
// island id, which would differ from a real one and raise findings.
std::optional<std::string_view> island_of_terminal(const IslandIndex& index, std::string_view terminal_id) {
  const auto node = index.node_of_terminal.find(terminal_id);
  if (node == index.node_of_terminal.end()) return std::nullopt;
  const auto island = index.island_of_node.find(node->second);
  if (island == index.island_of_node.end()) return std::nullopt;
  return island->second;
}

// --- The family ------------------------------------------------------------------------

namespace {

// The rule is a template argument, not a runtime one, so that every instance has the plain
// signature of a row function and its address can stand in the constexpr table.
template <Findings (*Rule)(const model::ModelIndex&, const IslandIndex&)>
void island_rule(const RuleContext& context, Findings& out) {
  append_findings(out, Rule(context.model, context.island_index()));
}

// The same, for the rules that also read the in-service set.
template <Findings (*Rule)(const model::ModelIndex&, const IslandIndex&, const InServiceSet&)>
void island_in_service_rule(const RuleContext& context, Findings& out) {
  append_findings(out, Rule(context.model, context.island_index(), context.in_service_equipment()));
}

template <Findings (*Rule)(const model::ModelIndex&, const InServiceSet&)>
void in_service_rule(const RuleContext& context, Findings& out) {
  append_findings(out, Rule(context.model, context.in_service_equipment()));
}

// The rules that read the island index first, then those that read the model
// alone; the index and the in-service set are built by the first row that
// asks for them.
constexpr FamilyRow common_solved_rows[] = {
    {"highest-priority machine at an angle-reference node", &island_rule<check_angle_reference>},
    {"SvVoltage, SvSwitch and SvStatus where energized", &island_in_service_rule<check_sv_instances>},
    {"SvShuntCompensatorSections where energized", &island_in_service_rule<check_sv_shunt_instances>},
    {"SvTapStep where energized", &island_in_service_rule<check_sv_tap_step_instances>},
    {"controlled point and controlling equipment in one island", &island_rule<check_regulating_control_point>},
    {"references of CGMES objects name an object", &model_rule<check_cgmes_dangling_references>},
    {"SvTapStep position", &in_service_rule<check_sv_tap_step_positions>},
    {"SvShuntCompensatorSections against the compensator's sections", &in_service_rule<check_sv_shunt_sections_match>},
    {"controls of one mode at one node agree on the target", &model_rule<check_regulating_control_same_point>},
};

}  // namespace

FamilyRows common_solved_mas_family() { return common_solved_rows; }

// One context serves the whole run, so what one row has it build is there for the rows after it.
Findings check_common_solved_mas_rules(const model::ModelIndex& model) {
  return run_family(RuleContext(model), common_solved_rows);
}

// --- Angle reference ----------------------------------------------------------------------

Findings check_angle_reference(const model::ModelIndex& model, const IslandIndex& index) {
  // Collected over all islands: a machine passes when it sits at the angle-reference node of any
  // of them.
  util::TextSet reference_nodes;
  for_each_object_of_class(model, "TopologicalIsland", [&](const model::CimObject& island) {
    if (const auto node = object_ref_id(island, "TopologicalIsland.AngleRefTopologicalNode")) {
      reference_nodes.insert(*node);
    }
  });

  // A smaller number means a higher priority, so this is a running minimum that starts at the
  // largest value. Priorities 3, 1, 2, 1 leave best at 1: the 3 is first kept, then replaced by
  // the first 1, the 2 is passed over and the last 1 joins as a tie, which makes two candidates.
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  std::vector<std::string_view> candidates;
  // A machine whose id stands twice in the list is one machine.
  util::TextSet seen;
  for_each_object_of_class(model, "SynchronousMachine", [&](const model::CimObject& machine) {
    if (!seen.insert(machine.id).second) return;
    const std::optional<std::int64_t> priority = object_attr_is_integer(machine, "SynchronousMachine.referencePriority");
    // Zero, negative and unreadable priorities take no part; were zero let in, it would beat every
    // real priority.
    if (!priority || *priority <= 0) return;
    if (*priority < best) {
      best = *priority;
      // Replaces the whole list, since the machines gathered so far tied at a value that is no
      // longer the best.
      candidates.assign(1, machine.id);
    } else if (*priority == best) {
      candidates.push_back(machine.id);
    }
  });

  Findings out;
  if (candidates.empty()) return out;
  // Reported once however many machines tie; each tied machine is still tested for its connection
  // below.
  if (candidates.size() >= 2) out.push_back(make_finding(angle_row, "global", std::string(angle_multiple_message)));
  for (const std::string_view machine : candidates) {
    bool connected = false;
    // A machine with no terminal at a node has no entry here, stays unconnected and is reported.
    // For the others one terminal at a reference node is enough.
    if (const auto nodes = index.nodes_of_equipment.find(machine); nodes != index.nodes_of_equipment.end()) {
      connected = std::any_of(nodes->second.begin(), nodes->second.end(),
                              [&](std::string_view n) { return reference_nodes.contains(n); });
    }
    if (!connected) out.push_back(make_finding(angle_row, machine, std::string(angle_unconnected_message)));
  }
  return out;
}

// --- Regulating-control point --------------------------------------------------------------

Findings check_regulating_control_point(const model::ModelIndex& model, const IslandIndex& index) {
  // Machines and tap changers name their control, not the other way round, so both links are
  // inverted first and each control then needs only a lookup.
  KeyedLists<std::string_view> machines_by_control;
  for_each_object_of_class(model, "SynchronousMachine", [&](const model::CimObject& machine) {
    if (const auto control = object_ref_id(machine, "RegulatingCondEq.RegulatingControl")) {
      machines_by_control.add(*control, machine.id);
    }
  });

  struct TapChangerRecord {
    std::string_view id;
    std::string_view class_name;
    // Empty when the tap changer names no transformer end; the record is kept all the same and
    // skipped when the control is checked.
    std::optional<std::string_view> end;
  };
  KeyedLists<TapChangerRecord> tap_changers_by_control;
  for_each_listed_object_of_classes(
      model, class_groups::concrete_tap_changers, [&](const model::CimObject& tc, std::string_view cls) {
        const std::string_view end_property = class_groups::tap_changer_end_property(cls);
        const std::string_view primary = tc.primary_class->type_key;
        const auto& known_classes = class_groups::concrete_tap_changers;
        // The test is on the object's primary class, while the end property and the message go by
        // cls, the class under which the object was walked.
        if (std::find(known_classes.begin(), known_classes.end(), primary) == known_classes.end()) return;
        const auto control = object_ref_id(tc, "TapChanger.TapChangerControl");
        if (!control) return;
        tap_changers_by_control.add(*control, TapChangerRecord{tc.id, cls, object_ref_id(tc, end_property)});
      });

  Findings out;
  for_each_object_of_class(model, "RegulatingControl", [&](const model::CimObject& control) {
    // Anything but a clear true, an absent flag included, counts as not enabled.
    if (object_attr_is_true(control, "RegulatingControl.enabled") != Flag::True) return;
    const auto terminal = object_ref_id(control, "RegulatingControl.Terminal");
    if (!terminal) return;
    const auto point_island = island_of_terminal(index, *terminal);
    if (!point_island) return;

    if (const auto machines = machines_by_control.find(control.id)) {
      for (const std::string_view machine : *machines) {
        const auto terminals = index.terminals_of_equipment.find(machine);
        if (terminals == index.terminals_of_equipment.end()) continue;
        for (const std::string_view t : terminals->second) {
          const std::optional<std::string_view> isl = island_of_terminal(index, t);
          // With the point in island A and the machine's terminals in A and B, the first terminal
          // is passed over and the second gives the finding.
          if (!isl || *isl == *point_island) continue;
          out.push_back(make_finding(point_row, control.id, fill_message(point_machine_message, {machine})));
          // One finding per machine, however many of its terminals lie in another island.
          break;
        }
      }
    }
    if (const auto records = tap_changers_by_control.find(control.id)) {
      for (const TapChangerRecord& r : *records) {
        if (!r.end) continue;
        // A tap changer has no terminal of its own in this check: its place is that of the
        // terminal of the transformer end it names. A break anywhere along that chain skips the
        // tap changer.
        const model::CimObject* end = object_of_class(model, *r.end, "PowerTransformerEnd");
        if (end == nullptr) continue;
        const auto end_terminal = object_ref_id(*end, "TransformerEnd.Terminal");
        if (!end_terminal) continue;
        const std::optional<std::string_view> isl = island_of_terminal(index, *end_terminal);
        if (!isl || *isl == *point_island) continue;
        out.push_back(
            make_finding(point_row, control.id, fill_message(point_tap_changer_message, {r.class_name, r.id})));
      }
    }
  });
  return out;
}

// --- Regulating-control same point ------------------------------------------------------------

Findings check_regulating_control_same_point(const model::ModelIndex& model) {
  KeyedLists<std::string_view> controls_at_node;
  struct Group {
    std::string_view node;
    std::vector<double> targets;
  };
  std::vector<Group> groups;
  util::StringMap<std::size_t> group_slot;  // length-prefixed node, then mode

  for_each_object_of_class(model, "RegulatingControl", [&](const model::CimObject& control) {
    const std::optional<double> target = object_attr_f64(control, "RegulatingControl.targetValue");
    if (!target) return;
    const auto terminal_id = object_ref_id(control, "RegulatingControl.Terminal");
    if (!terminal_id) return;
    const model::CimObject* terminal = object_of_class(model, *terminal_id, "Terminal");
    if (terminal == nullptr) return;
    const auto node = object_ref_id(*terminal, "Terminal.TopologicalNode");
    if (!node) return;
    // Comes before the tests on enabled and mode, so the node's list also holds disabled controls
    // and those of other modes, and a conflict at the node is reported on all of them. It also
    // guarantees that every node with a group has an entry here, which the lookup further down
    // relies on.
    controls_at_node.add(*node, control.id);
    if (object_attr_is_true(control, "RegulatingControl.enabled") != Flag::True) return;
    const std::optional<std::string_view> mode = object_ref(control, "RegulatingControl.mode");
    if (!mode) return;
    // The length keeps different pairs apart: node "a" with mode "bc" gives "1:abc", node "ab"
    // with mode "c" gives "2:abc". Without it both would be "abc" and share a group.
    std::string key = std::to_string(node->size());
    key += ':';
    key += *node;
    key += *mode;
    // The size before the push is the index the new group is about to get, so the push must follow
    // directly. A known key keeps its old slot. Slots are stored instead of pointers because
    // groups may move its elements as it grows.
    const auto [it, inserted] = group_slot.try_emplace(std::move(key), groups.size());
    if (inserted) groups.push_back(Group{*node, {}});
    groups[it->second].targets.push_back(*target);
  });

  std::vector<std::string_view> conflicting;
  for (const Group& g : groups) {
    // A group receives a target as soon as it is made, so there is a first one. The comparison is
    // exact: 400 and 400.1 conflict.
    const double first = g.targets.front();
    // NaN equals nothing, itself included, so a group holding one conflicts.
    if (std::any_of(g.targets.begin(), g.targets.end(), [first](double v) { return !(v == first); })) {
      conflicting.push_back(g.node);
    }
  }
  // A node can conflict in several modes and must be reported once; unique drops only neighbours,
  // hence the sort before it.
  std::sort(conflicting.begin(), conflicting.end());
  conflicting.erase(std::unique(conflicting.begin(), conflicting.end()), conflicting.end());

  Findings out;
  for (const std::string_view node : conflicting) {
    // Dereferenced without a test because each conflicting node was entered in controls_at_node
    // before its group was made.
    const std::span<const std::string_view> at_node = *controls_at_node.find(node);
    std::vector<std::string_view> controls(at_node.begin(), at_node.end());
    std::sort(controls.begin(), controls.end());
    const std::string message = fill_message(same_point_message, {node});
    for (const std::string_view c : controls) out.push_back(make_finding(same_point_row, c, message));
  }
  return out;
}

// --- Dangling references -------------------------------------------------------------------------

Findings check_dangling_references(const model::ModelIndex& model, std::span<const model::CimObject* const> chunk) {
  Findings out;
  // Both parts are needed: a text that is_candidate_reference turns down is never reported, even
  // though no object is found for it.
  const auto dangles = [&](std::string_view ref) {
    return is_candidate_reference(ref) && model.find_object(ref) == nullptr;
  };
  std::vector<const model::Property*> selected;
  for (const model::CimObject* object : chunk) {
    selected.clear();
    for (const model::Property& p : object->properties) {
      if (!p.value.is_reference()) continue;
      const std::span<const std::string_view> refs = p.value.items();
      // This first pass only picks the properties with at least one dangling reference, so objects
      // without any skip the sort and the message building.
      if (std::any_of(refs.begin(), refs.end(), dangles)) selected.push_back(&p);
    }
    if (selected.empty()) continue;
    std::sort(selected.begin(), selected.end(),
              [](const model::Property* a, const model::Property* b) { return a->name() < b->name(); });
    for (const model::Property* p : selected) {
      for (const std::string_view ref : p->value.items()) {
        // A selected property may also hold references that resolve, so each is tested again;
        // every dangling one gets its own finding.
        if (!dangles(ref)) continue;
        Finding f = make_finding(dangling_row, object->id, fill_message(dangling_message, {ref}),
                                 object->primary_class->type_key);
        f.path = std::string(p->name());
        out.push_back(std::move(f));
      }
    }
  }
  return out;
}

Findings check_dangling_references_chunk(const model::ModelIndex& model,
                                         std::span<const model::CimObject* const> chunk) {
  return check_dangling_references(model, chunk);
}

Findings check_cgmes_dangling_references(const model::ModelIndex& model) {
  std::size_t cgmes = 0;
  for (const model::CimObject& o : model.objects()) {
    // This filter must stay the same as the one that fills the work list, or the worker count is
    // reckoned from the wrong number of objects.
    if (!o.primary_class->type_key.starts_with("nc:")) ++cgmes;
  }
  return check_cgmes_dangling_references(model, worker_count(cgmes));
}

Findings check_cgmes_dangling_references(const model::ModelIndex& model, std::size_t workers) {
  // The model's stored order: the same on every run and for every worker count.
  std::vector<const model::CimObject*> work;
  work.reserve(model.object_count());
  for (const model::CimObject& o : model.objects()) {
    // Narrows only the objects whose references are read. Targets are looked up in the whole
    // model, so a reference to an "nc:" object that is there does not dangle.
    if (!o.primary_class->type_key.starts_with("nc:")) work.push_back(&o);
  }
  // The chunks are spans into work, so work must stay unchanged until par_map_chunks has returned.
  const auto chunks = split_chunks(std::span<const model::CimObject* const>(work), workers);
  return par_map_chunks(chunks, [&model](std::span<const model::CimObject* const> chunk) {
    return check_dangling_references_chunk(model, chunk);
  });
}

}  // namespace wren::validation
