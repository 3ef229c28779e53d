/*
 * Looks for models that are readable but doubtful and reports each case as a warning. The first
 * checks only compare class counts and give at most one finding for the whole model. The others
 * mostly work in two steps: a walk over the objects that hold a reference fills a lookup table,
 * then a walk over the judged class consults it, so the table must be complete first. Both walk
 * helpers end early on a stop request without an error, so a stopped check returns a partial
 * result. The table at the end binds the checks into one family.
 */
#include "validation/rules/quality/quality.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/base.h"
#include "util/hash.h"
#include "validation/accessors.h"
#include "validation/par.h"
#include "validation/rules/families.h"
#include "validation/rules/rule_helpers.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {
namespace {

constexpr RuleRow no_tap_changer_control_row = {"quality:PowerTransformer.noTapChangerControl",
                                                "No TapChangerControls found", "PowerTransformer",
                                                "RegulatingControl", sh_warning};
constexpr RuleRow no_regulating_control_row = {"quality:RegulatingControl.noRegulatingControl",
                                               "No RegulatingControls found", "RegulatingControl", "rdf:type",
                                               sh_warning};
constexpr RuleRow no_shunt_row = {"quality:ShuntCompensator.notFound", "No ShuntCompensator objects found",
                                  "ShuntCompensator", "rdf:type", sh_warning};
constexpr RuleRow substation_row = {"quality:Substation.noVoltageLevel", "Substation has no VoltageLevels",
                                    "Substation", "VoltageLevel", sh_warning};
constexpr RuleRow control_area_row = {"quality:ControlArea.noChildren", "ControlArea has no children",
                                      "ControlArea", "ControlAreaGeneratingUnit", sh_warning};
// Shares its rule id with the DC row; the two differ in class and text.
constexpr RuleRow ac_location_row = {"quality:Conductor.noLocation", "No Location for ACLineSegment",
                                     "ACLineSegment", "Location", sh_warning};
constexpr RuleRow dc_location_row = {"quality:Conductor.noLocation", "No Location for DCLineSegment",
                                     "DCLineSegment", "Location", sh_warning};
constexpr RuleRow xr_row = {"quality:ACLineSegment.xrRatioTooLarge", "ACLineSegment x/r ratio too large",
                            "ACLineSegment", "ACLineSegment.x", sh_warning};
constexpr RuleRow duplicate_voltage_row = {"quality:BaseVoltage.duplicateNominalVoltage",
                                           "Duplicate BaseVoltage nominalVoltage", "BaseVoltage",
                                           "BaseVoltage.nominalVoltage", sh_warning};
constexpr RuleRow transformer_ends_row = {"quality:PowerTransformer.endsSameNominalVoltage",
                                          "PowerTransformer ends share nominalVoltage", "PowerTransformer",
                                          "PowerTransformerEnd.ratedU", sh_warning};
constexpr RuleRow open_ended_row = {"quality:ConnectivityNode.openEnded", "ConnectivityNode is open-ended",
                                    "ConnectivityNode", "Terminal", sh_warning};
constexpr RuleRow disconnector_row = {"quality:Disconnector.crossVoltageLevel", "Disconnector spans VoltageLevels",
                                      "Disconnector", "Terminal.ConnectivityNode", sh_warning};
constexpr RuleRow conform_load_row = {"quality:ConformLoad.crossContainer", "ConformLoad crosses EquipmentContainer",
                                      "ConformLoad", "EquipmentContainer", sh_warning};
constexpr RuleRow target_voltage_row = {"quality:RegulatingControl.targetVoltageMismatch",
                                        "RegulatingControl target voltage mismatch", "RegulatingControl",
                                        "RegulatingControl.targetValue", sh_warning};

// Exclusive bound: a ratio of exactly 50 passes.
constexpr double xr_threshold = 50.0;
// A fraction of the nominal voltage, not a percentage; the bound itself already counts as a
// mismatch.
constexpr double deviation_limit = 0.1;

using IdSet = util::TextSet;
template <class T>
using IdMap = util::TextMap<T>;

// Counts listed ids without reading the objects; the callers only compare the result with zero.
std::size_t count_of(const model::ModelIndex& model, std::string_view type_key) {
  return model.ids_of_class(type_key).size();
}

// fn(object, listed id) for each object listed under the type key whose
// primary class has that key, taking an object once even when its id
// stands twice in the list.
template <class Fn>
void for_each_object_once(const model::ModelIndex& model, const util::StopFlag* stop, std::string_view type_key,
                          Fn&& fn) {
  // One set of marks serves both loops, so an object met in both lists is still handed out once.
  ObjectMarks marks(model);
  const model::ListedObjects listed = model.listed_objects(type_key);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (util::stop_requested(stop)) return;
    const model::CimObject* object = listed.object(i);
    // Drops entries without an object and objects whose primary class is another one. The test
    // comes before the mark, so a dropped object is not marked as seen.
    if (object == nullptr || object->primary_class->type_key != type_key) continue;
    if (marks.first_time(*object)) fn(*object, listed.ids()[i]);
  }
  // These objects come without a listed id, so fn gets the object's own.
  for (const model::CimObject* object : model.further_listed(type_key)) {
    if (util::stop_requested(stop)) return;
    if (walks_further_class(*object, type_key) && marks.first_time(*object)) fn(*object, object->id);
  }
}

// fn(listed id) once per distinct id listed under the type key; the object is not read.
template <class Fn>
void for_each_listed_id_once(const model::ModelIndex& model, const util::StopFlag* stop, std::string_view type_key,
                             Fn&& fn) {
  IdSet seen;
  for (const std::string_view id : class_walk_ids(model, type_key)) {
    if (util::stop_requested(stop)) return;
    if (seen.insert(id).second) fn(id);
  }
}

// The finding concerns the model as a whole, so the word global stands where other findings name
// an object.
Findings one_global(const RuleRow& row, std::string_view message) {
  Findings out;
  out.push_back(make_finding(row, "global", std::string(message)));
  return out;
}

// A class whose objects point at their container.
struct ChildReference {
  std::string_view child_class;
  // The property of the child that holds the container's id.
  std::string_view property;
};

// One finding, in listing order, for each container of the class that no
// child of the given kinds references.
Findings unreferenced_containers(const model::ModelIndex& model, const util::StopFlag* stop,
                                 std::string_view container_class,
                                 std::span<const ChildReference> children, const RuleRow& row,
                                 std::string_view message) {
  // Filled from all child kinds before a container is judged, since containers may be listed ahead
  // of their children and a reference from one kind is enough.
  IdSet referenced;
  for (const ChildReference& child : children) {
    for_each_object_once(model, stop, child.child_class, [&](const model::CimObject& o, std::string_view) {
      if (auto r = object_ref_id(o, child.property)) referenced.insert(*r);
    });
  }
  Findings out;
  for_each_listed_id_once(model, stop, container_class, [&](std::string_view id) {
    if (!referenced.contains(id)) out.push_back(make_finding(row, id, std::string(message)));
  });
  return out;
}

}  // namespace

// --- Model-level counts -------------------------------------------------------

Findings check_no_tap_changer_control(const model::ModelIndex& model) {
  // Silent when there are no transformers, because then there is nothing a tap changer could
  // regulate.
  if (count_of(model, "TapChangerControl") != 0 || count_of(model, "PowerTransformer") == 0) return {};
  return one_global(no_tap_changer_control_row,
                    "No TapChangerControls are found. None of the PowerTransformers are used for voltage regulation.");
}

Findings check_no_regulating_control(const model::ModelIndex& model) {
  // Either kind of control is enough to keep quiet, so a model with only a TapChangerControl gets
  // no finding.
  if (count_of(model, "RegulatingControl") != 0 || count_of(model, "TapChangerControl") != 0) return {};
  // At least one machine or compensator must be there to regulate with, otherwise the absence of
  // controls says nothing.
  const bool regulating_equipment =
      count_of(model, "SynchronousMachine") > 0 || count_of(model, "LinearShuntCompensator") > 0 ||
      count_of(model, "NonlinearShuntCompensator") > 0 || count_of(model, "StaticVarCompensator") > 0;
  if (!regulating_equipment) return {};
  return one_global(no_regulating_control_row,
                    "No RegulatingControls are found. None of the RegulatingCondEqs (SynchronousMachine, "
                    "ShuntCompensator, StaticVarCompensator) are used for voltage regulation.");
}

Findings check_no_shunt_compensator(const model::ModelIndex& model) {
  if (count_of(model, "LinearShuntCompensator") != 0 || count_of(model, "NonlinearShuntCompensator") != 0) return {};
  // Shunts are only expected where there are transformers or AC lines; a model with neither
  // passes.
  if (count_of(model, "PowerTransformer") == 0 && count_of(model, "ACLineSegment") == 0) return {};
  return one_global(no_shunt_row,
                    "No ShuntCompensator objects (LinearShuntCompensator, NonlinearShuntCompensator) are found; at "
                    "least one is expected.");
}

// --- Containers ---------------------------------------------------------------

Findings check_substation_voltage_levels(const model::ModelIndex& model, const util::StopFlag* stop) {
  // A ConnectivityNode placed directly in the substation counts as a child, so such a substation
  // passes even without a VoltageLevel.
  constexpr ChildReference children[] = {{"VoltageLevel", "VoltageLevel.Substation"},
                                         {"ConnectivityNode", "ConnectivityNode.ConnectivityNodeContainer"}};
  return unreferenced_containers(model, stop, "Substation", children, substation_row,
                                 "The Substation has no child VoltageLevels and is not referenced by any instance.");
}

Findings check_control_area_children(const model::ModelIndex& model, const util::StopFlag* stop) {
  constexpr ChildReference children[] = {{"ControlAreaGeneratingUnit", "ControlAreaGeneratingUnit.ControlArea"},
                                         {"TieFlow", "TieFlow.ControlArea"}};
  return unreferenced_containers(
      model, stop, "ControlArea", children, control_area_row,
      "The ControlArea has no child instances (no ControlAreaGeneratingUnits and no TieFlows reference it).");
}

// --- Line segments ------------------------------------------------------------

Findings check_conductor_location(const model::ModelIndex& model, const util::StopFlag* stop) {
  // A model without any Location is not judged; otherwise each of its line segments would be
  // reported.
  if (count_of(model, "Location") == 0) return {};
  // The reference runs from the Location to the equipment, so the ids are collected here and both
  // line classes are tested against the same set.
  IdSet located;
  for_each_object_once(model, stop, "Location", [&](const model::CimObject& o, std::string_view) {
    if (auto r = object_ref_id(o, "Location.PowerSystemResources")) located.insert(*r);
  });
  Findings out;
  for_each_listed_id_once(model, stop, "ACLineSegment", [&](std::string_view id) {
    if (!located.contains(id)) {
      out.push_back(make_finding(ac_location_row, id, "No Location is associated with this ACLineSegment."));
    }
  });
  for_each_listed_id_once(model, stop, "DCLineSegment", [&](std::string_view id) {
    if (!located.contains(id)) {
      out.push_back(make_finding(dc_location_row, id, "No Location is associated with this DCLineSegment."));
    }
  });
  return out;
}

Findings check_xr_ratio(const model::ModelIndex& model, const util::StopFlag* stop) {
  Findings out;
  for_each_object_once(model, stop, "ACLineSegment", [&](const model::CimObject& o, std::string_view id) {
    const std::optional<double> r = object_attr_f64(o, "ACLineSegment.r");
    const std::optional<double> x = object_attr_f64(o, "ACLineSegment.x");
    // A zero r would make the division meaningless, and a zero x could not exceed the threshold.
    // Missing values are not reported here.
    if (!r || !x || *r == 0.0 || *x == 0.0) return;
    const double ratio = *x / *r;
    // The negated comparison also returns for a NaN ratio. With r 0.5 and x 25 the ratio is 50 and
    // passes; with x 26 it is 52 and is reported.
    if (!(ratio > xr_threshold)) return;
    out.push_back(make_finding(xr_row, id,
                               fill_message("ACLineSegment.x/ACLineSegment.r ratio ({:.4}) exceeds the threshold of {}.",
                                            {format_fixed(ratio, 4), format_number(xr_threshold)})));
  });
  return out;
}

// --- Voltages -----------------------------------------------------------------

Findings check_duplicate_nominal_voltage(const model::ModelIndex& model, const util::StopFlag* stop) {
  // Grouped by bit pattern, so 110 and 1.1e2 meet while 0 and -0 stay apart;
  // groups are walked in the order their first BaseVoltage is listed.
  struct Group {
    double value;
    std::vector<std::string_view> ids;
  };
  // The map below stores positions in this vector instead of pointers, because the vector may move
  // its groups as it grows.
  std::vector<Group> groups;
  // Bit patterns are the file's choice: keyed hash of their bytes.
  struct BitsHash {
    std::size_t operator()(std::uint64_t bits) const {
      return static_cast<std::size_t>(util::text_hash({reinterpret_cast<const char*>(&bits), sizeof bits}));
    }
  };
  std::unordered_map<std::uint64_t, std::size_t, BitsHash> group_of;
  for_each_object_once(model, stop, "BaseVoltage", [&](const model::CimObject& o, std::string_view id) {
    const std::optional<double> v = object_attr_f64(o, "BaseVoltage.nominalVoltage");
    if (!v) return;
    // The current size is the position the new group is about to take, so the push must follow an
    // insertion at once. For 110, 220, 110 the first two open groups 0 and 1, and the third finds
    // 0 and joins it.
    const auto [it, added] = group_of.try_emplace(std::bit_cast<std::uint64_t>(*v), groups.size());
    if (added) groups.push_back(Group{*v, {}});
    groups[it->second].ids.push_back(id);
  });
  Findings out;
  for (const Group& g : groups) {
    if (g.ids.size() < 2) continue;
    const std::string voltage = format_fixed(g.value, 4);
    const std::string size = format_integer(static_cast<std::int64_t>(g.ids.size()));
    // Each member is reported: three BaseVoltages of 110 give three findings, each naming the
    // count 3.
    for (const std::string_view id : g.ids) {
      out.push_back(make_finding(
          duplicate_voltage_row, id,
          fill_message("BaseVoltage.nominalVoltage ({:.4} kV) is shared by {} BaseVoltage instances.", {voltage, size})));
    }
  }
  return out;
}

Findings check_transformer_end_voltages(const model::ModelIndex& model, const util::StopFlag* stop) {
  // Transformers in the order their first end is listed.
  KeyedLists<double> ends;
  for_each_object_once(model, stop, "PowerTransformerEnd", [&](const model::CimObject& o, std::string_view) {
    const auto transformer = object_ref_id(o, "PowerTransformerEnd.PowerTransformer");
    const std::optional<double> rated_u = object_attr_f64(o, "PowerTransformerEnd.ratedU");
    // An end without a transformer or a ratedU is left out, so a transformer of three ends may be
    // judged on two.
    if (transformer && rated_u) ends.add(*transformer, *rated_u);
  });
  Findings out;
  for (const auto& entry : ends.entries()) {
    // A single known voltage has nothing to be compared with.
    if (entry.values.size() < 2) continue;
    const double first = entry.values.front();
    // Ends that are all zero say nothing about transformation. If only the first is zero, the ends
    // differ and there would be no finding anyway, so no case is lost.
    if (first == 0.0) continue;
    bool all_same = true;
    // Exact comparison: 110 and 110.5 count as a transformation.
    for (const double v : entry.values) all_same = all_same && v == first;
    if (!all_same) continue;
    out.push_back(make_finding(
        transformer_ends_row, entry.key,
        fill_message("All PowerTransformerEnds have the same ratedU ({:.4} kV); no voltage transformation occurs.",
                     {format_fixed(first, 4)})));
  }
  return out;
}

namespace {

// The target in kV. Milli is a millionth of kilo and a multiplier of none
// means volts; other multipliers leave the value as written.
double target_in_kv(double target, std::optional<std::string_view> multiplier) {
  // No multiplier means the value is taken to be in kV already.
  if (!multiplier) return target;
  std::string_view rest = *multiplier;
  // Keeps the part after the last dot or hash, so UnitMultiplier.M becomes M; a text with neither
  // is used whole.
  const std::size_t cut = rest.find_last_of(".#");
  if (cut != std::string_view::npos) rest.remove_prefix(cut + 1);
  if (rest == "G") return target * 1'000'000.0;
  // A target of 0.4 with M becomes 400 kV.
  if (rest == "M") return target * 1'000.0;
  if (rest == "m") return target / 1'000'000.0;
  // A target of 110000 with none becomes 110 kV.
  if (rest == "none") return target / 1'000.0;
  // A multiplier of k ends up here, since the value is already in kV.
  return target;
}

}  // namespace

// Follows a control to its terminal, the terminal to its node and the node to the nominal voltage
// of its VoltageLevel, then compares the target with that voltage. The two maps are built first,
// so each control costs two lookups. A link missing on this path ends the judgement without a
// finding.
Findings check_target_voltage_mismatch(const model::ModelIndex& model, const util::StopFlag* stop) {
  // Holds only nodes placed directly in a VoltageLevel whose base voltage is known; a control at
  // any other node is not judged.
  IdMap<double> node_voltage;
  for_each_object_once(model, stop, "ConnectivityNode", [&](const model::CimObject& o, std::string_view id) {
    const auto container = object_ref_id(o, "ConnectivityNode.ConnectivityNodeContainer");
    if (!container) return;
    const model::CimObject* level = object_of_class(model, *container, "VoltageLevel");
    if (level == nullptr) return;
    if (auto v = base_voltage_nominal(model, *level, "VoltageLevel.BaseVoltage")) node_voltage.emplace(id, *v);
  });
  IdMap<std::string_view> terminal_node;
  for_each_object_once(model, stop, "Terminal", [&](const model::CimObject& o, std::string_view id) {
    if (auto node = object_ref_id(o, "Terminal.ConnectivityNode")) terminal_node.emplace(id, *node);
  });

  Findings out;
  for_each_object_once(model, stop, "RegulatingControl", [&](const model::CimObject& o, std::string_view id) {
    // A control without a mode compares unequal as well and is skipped, so only voltage regulation
    // is judged.
    if (object_ref(o, "RegulatingControl.mode") != std::optional<std::string_view>("RegulatingControlModeKind.voltage"))
      return;
    // Anything other than a clear true skips the control.
    if (object_attr_is_true(o, "RegulatingControl.enabled") != Flag::True) return;
    const auto terminal = object_ref_id(o, "RegulatingControl.Terminal");
    if (!terminal) return;
    const auto node = terminal_node.find(*terminal);
    if (node == terminal_node.end()) return;
    const auto voltage = node_voltage.find(node->second);
    if (voltage == node_voltage.end()) return;
    const double nominal = voltage->second;
    // The nominal voltage is the divisor below.
    if (nominal == 0.0) return;
    const std::optional<double> raw_target = object_attr_f64(o, "RegulatingControl.targetValue");
    if (!raw_target) return;
    // The target has to be in kV before the comparison, because the nominal voltage it is measured
    // against is in kV.
    const double target = target_in_kv(*raw_target, object_ref(o, "RegulatingControl.targetValueUnitMultiplier"));
    const double deviation = std::abs(target - nominal) / nominal;
    // For a nominal 110 kV, a target of 120 deviates by 10 / 110, about 0.09, and passes; 122
    // gives 12 / 110, about 0.109, and is reported as 10.9%.
    if (deviation < deviation_limit) return;
    out.push_back(make_finding(target_voltage_row, id,
                               fill_message("RegulatingControl target voltage ({:.4} kV) deviates {:.1}% from the "
                                            "nominal voltage ({:.4} kV) of the regulated node.",
                                            {format_fixed(target, 4), format_fixed(deviation * 100.0, 1),
                                             format_fixed(nominal, 4)})));
  });
  return out;
}

// --- Connectivity -------------------------------------------------------------

Findings check_open_ended_nodes(const model::ModelIndex& model, const util::StopFlag* stop) {
  // Terminals per node; a node's entry starts at zero when its first terminal is counted.
  IdMap<std::uint64_t> terminals;
  for_each_object_once(model, stop, "Terminal", [&](const model::CimObject& o, std::string_view) {
    if (auto node = object_ref_id(o, "Terminal.ConnectivityNode")) ++terminals[*node];
  });
  Findings out;
  for_each_listed_id_once(model, stop, "ConnectivityNode", [&](std::string_view id) {
    const auto it = terminals.find(id);
    // A node without terminals has no entry and is not reported; only a count of exactly one is.
    if (it != terminals.end() && it->second == 1) {
      out.push_back(make_finding(open_ended_row, id,
                                 "The ConnectivityNode is open-ended: only one Terminal is connected to it."));
    }
  });
  return out;
}

Findings check_disconnector_voltage_levels(const model::ModelIndex& model, const util::StopFlag* stop) {
  IdSet levels;
  for (const std::string_view id : model.ids_of_class("VoltageLevel")) levels.insert(id);
  IdMap<std::string_view> node_level;
  for_each_object_once(model, stop, "ConnectivityNode", [&](const model::CimObject& o, std::string_view id) {
    const auto container = object_ref_id(o, "ConnectivityNode.ConnectivityNodeContainer");
    // Nodes in another kind of container get no entry, so their level counts as unknown below.
    if (container && levels.contains(*container)) node_level.emplace(id, *container);
  });
  IdMap<std::vector<std::string_view>> equipment_nodes;
  for_each_object_once(model, stop, "Terminal", [&](const model::CimObject& o, std::string_view) {
    const auto equipment = object_ref_id(o, "Terminal.ConductingEquipment");
    const auto node = object_ref_id(o, "Terminal.ConnectivityNode");
    // A terminal lacking either reference is left out, so the list can hold fewer nodes than the
    // equipment has terminals.
    if (equipment && node) equipment_nodes[*equipment].push_back(*node);
  });
  Findings out;
  for_each_listed_id_once(model, stop, "Disconnector", [&](std::string_view id) {
    const auto nodes = equipment_nodes.find(id);
    if (nodes == equipment_nodes.end() || nodes->second.size() < 2) return;
    std::optional<std::string_view> first_level;
    for (const std::string_view node : nodes->second) {
      const auto level = node_level.find(node);
      // A node without a known level neither matches nor differs; if only one level is known, no
      // finding follows.
      if (level == node_level.end()) continue;
      // Comparing with the first known level is enough: if two nodes differ from each other, at
      // least one differs from the first.
      if (!first_level) {
        first_level = level->second;
      } else if (*first_level != level->second) {
        out.push_back(make_finding(disconnector_row, id,
                                   "The two ConnectivityNodes the Disconnector connects are in different VoltageLevels."));
        return;
      }
    }
  });
  return out;
}

Findings check_conform_load_container(const model::ModelIndex& model, const util::StopFlag* stop) {
  IdMap<std::string_view> node_container;
  for_each_object_once(model, stop, "ConnectivityNode", [&](const model::CimObject& o, std::string_view id) {
    // Unlike in the disconnector check, any container counts here, since only its id is compared.
    if (auto c = object_ref_id(o, "ConnectivityNode.ConnectivityNodeContainer")) node_container.emplace(id, *c);
  });
  IdMap<std::vector<const model::CimObject*>> equipment_terminals;
  for_each_object_once(model, stop, "Terminal", [&](const model::CimObject& o, std::string_view) {
    // Keeps pointers to the model's own objects instead of copies; the model is only read while
    // they are in use.
    if (auto e = object_ref_id(o, "Terminal.ConductingEquipment")) equipment_terminals[*e].push_back(&o);
  });
  Findings out;
  for_each_object_once(model, stop, "ConformLoad", [&](const model::CimObject& o, std::string_view id) {
    const auto container = object_ref_id(o, "Equipment.EquipmentContainer");
    if (!container) return;
    const auto terminals = equipment_terminals.find(id);
    if (terminals == equipment_terminals.end()) return;
    for (const model::CimObject* t : terminals->second) {
      const auto node = object_ref_id(*t, "Terminal.ConnectivityNode");
      // Unconnected terminals, and below them nodes without a container, cannot show a difference
      // and are passed over.
      if (!node) continue;
      const auto node_in = node_container.find(*node);
      if (node_in == node_container.end()) continue;
      // Compares the ids of the direct containers and does not climb further: a load in a Bay and
      // a node in the VoltageLevel around it are reported as different.
      if (node_in->second != *container) {
        out.push_back(make_finding(conform_load_row, id,
                                   "The ConformLoad and its connected TopologicalNodes are not contained by the same "
                                   "EquipmentContainer."));
        return;
      }
    }
  });
  return out;
}

// --- The family ---------------------------------------------------------------

namespace {

// The wrapper follows the signature: checks that take a stop flag go through stoppable_model_rule,
// the three count checks through model_rule. A check not listed here does not run as part of the
// family.
constexpr FamilyRow quality_rows[] = {
    {"some TapChangerControl exists beside tap changers", &model_rule<check_no_tap_changer_control>},
    {"some RegulatingControl exists", &model_rule<check_no_regulating_control>},
    {"some ShuntCompensator exists", &model_rule<check_no_shunt_compensator>},
    {"each Substation has a VoltageLevel", &stoppable_model_rule<check_substation_voltage_levels>},
    {"each ControlArea has children", &stoppable_model_rule<check_control_area_children>},
    {"each line segment has a Location", &stoppable_model_rule<check_conductor_location>},
    {"ACLineSegment x/r ratio", &stoppable_model_rule<check_xr_ratio>},
    {"BaseVoltage nominal voltages differ", &stoppable_model_rule<check_duplicate_nominal_voltage>},
    {"PowerTransformer ends differ in voltage", &stoppable_model_rule<check_transformer_end_voltages>},
    {"ConnectivityNode with one terminal", &stoppable_model_rule<check_open_ended_nodes>},
    {"Disconnector within one VoltageLevel", &stoppable_model_rule<check_disconnector_voltage_levels>},
    {"ConformLoad in its nodes' container", &stoppable_model_rule<check_conform_load_container>},
    {"RegulatingControl target near the node's voltage", &stoppable_model_rule<check_target_voltage_mismatch>},
};

}  // namespace

FamilyRows quality_family() { return quality_rows; }

Findings check_quality_rules(const model::ModelIndex& model) { return run_family(RuleContext(model), quality_rows); }

}  // namespace wren::validation
