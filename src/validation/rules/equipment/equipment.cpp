/*
 * Defines the equipment rules as a table of rows and offers three ways in: equipment_family hands
 * out the table, and two check_equipment_rules overloads run it on one model through run_family,
 * which gets a RuleContext to work with. The rest of the code groups terminals by equipment and by
 * node and ends by transformer, then picks out of those groups what a rule asks for: the numbered
 * pair of a two-terminal equipment, or the end objects of a transformer. These helpers keep no
 * state between calls. Their results hold views and pointers into the model, so it has to outlive
 * them.
 */
#include "validation/rules/equipment/equipment.h"


#include <algorithm>

#include "model/base.h"
#include "schema/vocabulary_source.h"
#include "validation/accessors.h"
#include "validation/options.h"
#include "validation/par.h"
#include "validation/rules/class_groups.h"
#include "validation/rules/equipment/equipment_internal.h"
#include "validation/rules/families.h"
#include "validation/rules/rule_context.h"

namespace wren::validation {

namespace {

// The family's rules in their fixed order, one row each; findings come row
// by row. The terminal tables several rows read are a lookup of the rule
// context, built by the first row that asks. A row whose rule names several
// rules says which: their findings interleave object by object, so the row
// stays one pass.
constexpr FamilyRow equipment_rows[] = {
    {"each equipment's terminal sequence numbers run 1 to n", &pass_terminal_numbering},
    {"the phase codes of a two-terminal equipment's two terminals agree", &pass_terminal_phases},
    {"no BaseVoltage on conducting equipment held by a VoltageLevel", &pass_base_voltage_usage},
    {"a transformer's end numbers are unique, end 1 at its highest ratedU", &pass_end_number_unique},
    {"an end's terminal belongs to the end's own transformer", &pass_end_terminal_consistency},
    {"two rules, acceptableDuration:usage and isInfiniteDuration:usage: a limit type's acceptableDuration "
     "present exactly when its duration is finite",
     &pass_limit_type_duration},
    {"end 2 of a two-winding transformer has zero r, r0, x and x0", &pass_second_winding_values},
    {"PhaseTapChangerLinear.xMin against its end's x", &pass_linear_x_min},
    {"PhaseTapChangerNonLinear.xMin against its end's x", &pass_non_linear_x_min},
    {"the two ends of a two-winding transformer share one ratedS", &pass_rated_s_two_winding},
    {"PowerTransformerEnd.r not negative outside an aggregate transformer", &pass_end_r_range},
    {"a regulating control's terminal has a ConnectivityNode", &pass_control_terminal_node},
    {"no TapChangerControl on a tap changer whose ltcFlag is false", &pass_ltc_flag_control},
    {"three rules, exponentModel:coefficientSum, :exponent and :coefficient: a load response "
     "characteristic describes one whole load model (at most one finding each)",
     &pass_load_response_model},
    {"a non-linear shunt compensator has maximumSections points", &pass_nonlinear_point_count},
    {"a shunt compensator's nomU within 10 % of its VoltageLevel's nominal voltage", &pass_shunt_nominal_voltage},
    {"PhaseTapChangerAsymmetrical.windingConnectionAngle a multiple of 30 degrees", &pass_winding_connection_angle},
    {"a transformer's ratedU positive and descending by end number", &pass_rated_u_range},
    {"no PATL limit type on a VoltageLimit", &pass_voltage_limit_patl},
    {"no TapChangerControl on a transformer inside a DCConverterUnit", &pass_converter_unit_tap_control},
    {"the phase codes of the terminals at one ConnectivityNode agree", &pass_node_phases},
    {"no aggregate flag on an EquivalentBranch", &pass_equivalent_branch_aggregate},
    {"no aggregate flag on an EquivalentShunt", &pass_equivalent_shunt_aggregate},
    {"no aggregate flag on an EquivalentInjection", &pass_equivalent_injection_aggregate},
    {"EquivalentBranch.r21 equal to r", &pass_equivalent_branch_r21},
    {"at most one GeographicalRegion", &pass_geographical_regions},
    {"EquivalentBranch.x21 equal to x", &pass_equivalent_branch_x21},
    {"a reactive capability curve only on an injection with regulationCapability", &pass_injection_capability_curve},
    {"GeneratingUnit.nominalP positive and at most its machines' smallest ratedS", &pass_unit_nominal_p},
    {"a generating unit assigned once per control area", &pass_control_area_units},
    {"a DCConverterUnit with a CsConverter holds a PowerTransformer", &pass_csc_power_transformer},
    {"a PATL limit type in use is infinite and once per limit set", &pass_patl_limit_count},
    {"a TC limit type in use has acceptableDuration 0 and is once per limit set", &pass_tc_duration},
    {"SynchronousMachine aggregate flag matches its GeneratingUnit's", &pass_synchronous_machine_aggregate},
    {"AsynchronousMachine aggregate flag matches its GeneratingUnit's", &pass_asynchronous_machine_aggregate},
    {"the regulating control mode of a SynchronousMachine", &pass_machine_control_mode},
    {"the regulating control mode and attributes of a StaticVarCompensator", &pass_svc_control_mode},
    {"the regulating control mode of a phase tap changer", &pass_phase_tap_changer_control_mode},
    {"the regulating control mode of a RatioTapChanger", &pass_ratio_tap_changer_control_mode},
    {"the regulating control mode of a shunt compensator", &pass_shunt_control_mode},
    {"a SynchronousMachine's minQ and maxQ against its initial curve, or given without one",
     &pass_machine_reactive_limits},
    {"a condenser SynchronousMachine without GeneratingUnit", &pass_condenser_with_unit},
    {"a VsCapabilityCurve has at least two points", &pass_vsc_curve_point_count},
    {"y2value above y1value on a VsCapabilityCurve's points", &pass_vsc_curve_y_values},
    {"a SynchronousMachine's operating P range fits its type", &pass_generating_unit_type_dependency},
    {"two rules, CurveData.Curve:equationY1 and :equationY2: a reactive capability curve's points inside the "
     "machine's ratedS circle (y1 before y2 per point)",
     &pass_curve_point_equations},
    {"y2value not below y1value on a reactive capability curve, and not all equal", &pass_curve_reactive},
    {"a unit's operating P range against its machine's curve x-values", &pass_curve_x_range},
    {"a Switch between VoltageLevels of one BaseVoltage", &pass_switch_connection},
    {"an OperationalLimitSet's terminal belongs to its equipment", &pass_limit_set_limits},
    {"a reactive-power TapChangerControl's terminal at its transformer's ends", &pass_remote_q_control},
    {"x-values unique on a reactive capability curve", &pass_curve_x_unique},
    {"PowerTransformerEnd.x: end 1 positive and end 2 zero on two windings, none zero on three", &pass_end_x_value},
    {"GeneratingUnit.maxOperatingP within its machines' summed ratedS", &pass_max_operating_p_rated_s},
    {"a HydroGeneratingUnit's conversion capability against its machines' types", &pass_hydro_type_consistency},
    {"the two terminals of a two-terminal equipment at different nodes", &pass_terminal_connection},
    {"a reactive capability curve's points fit its machine's type (none for a condenser)", &pass_curve_count_p},
    {"the units of a reactive capability curve", &pass_curve_units},
    {"one Substation, or one per VoltageLevel", &pass_substation_count},
    {"TapChanger.neutralU equal to its end's ratedU", &pass_tap_changer_neutral_u},
};
// Adding or removing a row stops the build until this count is changed too. The order of the rows
// is not checked, so a reordered table still compiles but changes the order of the findings.
static_assert(std::size(equipment_rows) == 60);

}  // namespace

// The table has static storage, so the rows handed out stay valid for the whole program.
FamilyRows equipment_family() { return equipment_rows; }

// The temporary RuleContext lives until run_family returns, so the lookups it builds are shared by
// the rows of this run and gone afterwards. A second call builds them again.
Findings check_equipment_rules(const model::ModelIndex& model) {
  return run_family(RuleContext(model), equipment_rows);
}

Findings check_equipment_rules(const model::ModelIndex& model, std::size_t workers) {
  // options stays at its defaults and is a named local declared before context, so it outlives the
  // context that is given it.
  const ValidationOptions options;
  // A worker count of 0 is raised to 1, while 4 stays 4. The template argument is spelled out
  // because the two arguments of max have different types and deduction would fail.
  const RuleContext context(model, schema::type_registry(), options, std::max<std::size_t>(workers, 1));
  return run_family(context, equipment_rows);
}

TerminalTables build_terminal_tables(const model::ModelIndex& model) {
  TerminalTables tables;
  // ids is read just for its length, repeats included. With 10 listed terminals both tables
  // reserve 6, and with none they reserve 1.
  const std::span<const std::string_view> ids = model.ids_of_class("Terminal");
  tables.by_equipment.reserve(ids.size() / 2 + 1);
  tables.by_node.reserve(ids.size() / 2 + 1);
  // A terminal whose id stands twice in the list is one terminal; counting
  // it twice would make a correctly numbered equipment look misnumbered.
  ObjectMarks seen(model);
  for_each_object_of_class(model, "Terminal", [&](const model::CimObject& t) {
    // The test has to come before both adds: the second sighting of a terminal must reach neither
    // table, or its node would also count it twice.
    if (!seen.first_time(t)) return;
    TerminalInfo info;
    info.id = t.id;
    info.sequence_number = object_attr_is_integer(t, "ACDCTerminal.sequenceNumber");
    info.phases = object_ref(t, "Terminal.phases");
    info.connectivity_node = object_ref(t, "Terminal.ConnectivityNode");
    if (const auto equipment = object_ref_id(t, "Terminal.ConductingEquipment")) tables.by_equipment.add(*equipment, info);
    // The key has its leading '#' removed while info keeps the reference as it was read, so the
    // stored text and the key can differ: '#n1' is stored, 'n1' is the key.
    if (info.connectivity_node) tables.by_node.add(reference_id(*info.connectivity_node), info);
  });
  return tables;
}

KeyedLists<TerminalInfo> terminals_by_equipment(const model::ModelIndex& model) {
  return std::move(build_terminal_tables(model).by_equipment);
}

// Walks the Terminal objects afresh and discards the equipment table. A rule row should read the
// tables of its rule context instead, which are built once per run.
KeyedLists<TerminalInfo> terminals_by_node(const model::ModelIndex& model) {
  return std::move(build_terminal_tables(model).by_node);
}

std::optional<std::pair<TerminalInfo, TerminalInfo>> is_two_terminal_equipment(
    const model::ModelIndex& model, const KeyedLists<TerminalInfo>& by_equipment, std::string_view equipment_id) {
  // The result of find is tested before it is read, since an equipment that no terminal refers to
  // has no entry.
  const auto terminals = by_equipment.find(equipment_id);
  if (!terminals) return std::nullopt;
  return two_terminal_pair(model, equipment_id, *terminals);
}

std::optional<std::pair<TerminalInfo, TerminalInfo>> two_terminal_pair(const model::ModelIndex& model,
                                                                       std::string_view equipment_id,
                                                                       std::span<const TerminalInfo> terminals) {
  const model::CimObject* equipment = model.find_object(equipment_id);
  // The null test must stay first: a terminal can refer to an id that no object in the model has,
  // and class_name_in needs an object to read.
  if (equipment == nullptr || !class_name_in(*equipment, class_groups::two_terminal_equipment)) return std::nullopt;
  const TerminalInfo* first = nullptr;
  const TerminalInfo* second = nullptr;
  // The last one wins per number: for terminals A(1), B(2), C(2) the pair is A and C. A terminal
  // with an empty sequence number compares unequal to both and is passed over.
  for (const TerminalInfo& t : terminals) {
    if (t.sequence_number == 1) first = &t;
    if (t.sequence_number == 2) second = &t;
  }
  if (first == nullptr || second == nullptr) return std::nullopt;
  // Returning copies frees the caller from the list that first and second point into. The first
  // member is terminal 1 even if the list had it last.
  return std::pair{*first, *second};
}

KeyedLists<std::string_view> transformer_ends_by_transformer(const model::ModelIndex& model) {
  KeyedLists<std::string_view> table;
  // As for terminals: an end listed twice would count as two ends.
  ObjectMarks seen(model);
  for_each_object_of_class(model, "PowerTransformerEnd", [&](const model::CimObject& end) {
    if (!seen.first_time(end)) return;
    // The table keeps ids rather than objects; transformer_end_objects turns them back into
    // objects. An end that names no transformer is not recorded, so it adds to no count.
    if (const auto transformer = object_ref_id(end, "PowerTransformerEnd.PowerTransformer")) {
      table.add(*transformer, end.id);
    }
  });
  return table;
}

std::vector<const model::CimObject*> transformer_end_objects(const model::ModelIndex& model,
                                                             std::span<const std::string_view> end_ids) {
  std::vector<const model::CimObject*> out;
  out.reserve(end_ids.size());
  for (const std::string_view id : end_ids) {
    // A caller that tests for two windings has to decide which count it means: end_ids.size()
    // includes ids dropped here, out.size() does not.
    if (const model::CimObject* end = object_of_class(model, id, "PowerTransformerEnd")) out.push_back(end);
  }
  return out;
}

}  // namespace wren::validation
