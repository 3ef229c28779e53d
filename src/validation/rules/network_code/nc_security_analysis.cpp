// NC rules on security-analysis results: power-flow result values and the
// stage of applied remedial actions.

#include "validation/rules/network_code/nc_internal.h"

#include <array>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "model/base.h"
#include "validation/rules/network_code/nc.h"

namespace wren::validation::nc_detail {
namespace {

constexpr RuleDescriptor limit_value = {
    "sarc:PowerFlowResult.value", "C:NC:SAR:PowerFlowResult:value", "rdf:type",
    "PowerFlowResult is associated with OperationalLimit but PowerFlowResult.value and/or "
    "PowerFlowResult.absoluteValue are not provided.",
    "sh:Violation"};
constexpr RuleDescriptor applied_stage = {
    "sarc:RemedialActionApplied.StageForRemedialActionScheme-cardinality",
    "C:NC:SAR:RemedialActionApplied.StageForRemedialActionScheme:cardinality", "rdf:type",
    "RemedialActionApplied is either not associated with Stage for a SchemeRemedialAction or it is provided for "
    "other type of RemedialAction.",
    "sh:Violation"};
// The message describes the combination that is reported: either value beside either association
// gives a finding.
constexpr RuleDescriptor voltage_and_angle = {
    "sarc:PowerFlowResult-voltageAndAngle", "C:NC:SAR:PowerFlowResult:voltageAndAngle", "rdf:type",
    "PowerFlowResult.valueV and PowerFlowResult.valueAngle are instantiated if PowerFlowResult is associated with "
    "ACDCTerminal or PowerTransferCorridor.",
    "sh:Violation"};
constexpr RuleDescriptor topological_node = {
    "sarc:PowerFlowResult-topologicalNode", "C:NC:SAR:PowerFlowResult:topologicalNode", "rdf:type",
    "PowerFlowResult.valueW, PowerFlowResult.valueVA, PowerFlowResult.valueVAR and PowerFlowResult.valueA are "
    "instantiated if PowerFlowResult is associated with TopologicalNode.",
    "sh:Violation"};

// One limit class and the result value it calls for. The constructor hands value_property to the
// descriptor as well, so the key that is tested and the one the descriptor carries cannot drift
// apart.
struct LimitRow {
  constexpr LimitRow(std::string_view limit_class, std::string_view value_property, std::string_view shape,
                     std::string_view rule, std::string_view message)
      : limit_class(limit_class),
        value_property(value_property),
        descriptor(shape, rule, value_property, message, "sh:Violation") {}

  // Compared with the primary class's name, so it is written without a namespace prefix, unlike
  // the type keys passed to objects_of.
  std::string_view limit_class;
  std::string_view value_property;
  RuleDescriptor descriptor;
};

// The outer loop of check_result_values_by_limit_class follows this table, so its order is also
// the order of the findings.
constexpr std::array<LimitRow, 6> limit_rows = {{
    {"ApparentPowerLimit", "PowerFlowResult.valueVA", "sarc:PowerFlowResult-ApparentPowerLimit",
     "C:NC:SAR:PowerFlowResult:ApparentPowerLimit", "PowerFlowResult.valueVA is not provided for ApparentPowerLimit."},
    {"ActivePowerLimit", "PowerFlowResult.valueW", "sarc:PowerFlowResult-ActivePowerLimit",
     "C:NC:SAR:PowerFlowResult:ActivePowerLimit", "PowerFlowResult.valueW is not provided for ActivePowerLimit."},
    {"ReactivePowerLimit", "PowerFlowResult.valueVAR", "sarc:PowerFlowResult-ReactivePowerLimit",
     "C:NC:SAR:PowerFlowResult:ReactivePowerLimit",
     "PowerFlowResult.valueVAR is not provided for ReactivePowerLimit."},
    {"VoltageAngleLimit", "PowerFlowResult.valueAngle", "sarc:PowerFlowResult-VoltageAngleLimit",
     "C:NC:SAR:PowerFlowResult:VoltageAngleLimit",
     "PowerFlowResult.valueAngle is not provided for VoltageAngleLimit."},
    {"CurrentLimit", "PowerFlowResult.valueA", "sarc:PowerFlowResult-CurrentLimit",
     "C:NC:SAR:PowerFlowResult:CurrentLimit", "PowerFlowResult.valueA is not provided for CurrentLimit."},
    {"VoltageLimit", "PowerFlowResult.valueV", "sarc:PowerFlowResult-VoltageLimit",
     "C:NC:SAR:PowerFlowResult:VoltageLimit",
     "PowerFlowResult.valueV is required attribute when a VoltageLimit is referenced by the association end "
     "PowerFlowResult.OperationalLimit."},
}};

bool has_any(const model::CimObject& object, std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    if (has(object, name)) return true;
  }
  return false;
}

// Follows each limit id into the model and compares the class name exactly. An id the model does
// not hold is skipped, so a result whose limits cannot be found is not reported by class.
bool references_limit_of_class(const NcRun& run, const model::CimObject& result, std::string_view limit_class) {
  for (const std::string_view id : refs(result, "PowerFlowResult.OperationalLimit")) {
    const model::CimObject* limit = run.model.find_object(id);
    if (limit != nullptr && limit->primary_class->name == limit_class) return true;
  }
  return false;
}

// A stage must be present exactly when the applied action is a SchemeRemedialAction. With no stage
// and a scheme action the comparison is false != true, with a stage and an action of another class
// true != false; both are mismatches. Without an action that can be found, nothing is compared and
// the result is false.
bool stage_mismatch(const NcRun& run, const model::CimObject& applied) {
  const bool stage = has(applied, "RemedialActionApplied.StageForRemedialActionScheme");
  for (const std::string_view id : refs(applied, "RemedialActionApplied.RemedialAction")) {
    const model::CimObject* action = run.model.find_object(id);
    if (action == nullptr) continue;
    if (stage != (action->primary_class->name == "SchemeRemedialAction")) return true;
  }
  return false;
}

// Shared by the four result checks, so that they judge the same objects.
std::vector<NcObject> power_flow_results(const NcRun& run) {
  return run.objects_of({"nc:BaseCasePowerFlowResult", "nc:ContingencyPowerFlowResult"});
}

}  // namespace

void check_result_limit_values(const NcRun& run) {
  for (const NcObject& result : power_flow_results(run)) {
    // Both values are required beside a limit: a value without an absoluteValue is reported just
    // as neither of them is.
    if (has(*result.object, "PowerFlowResult.OperationalLimit") &&
        !(has(*result.object, "PowerFlowResult.value") && has(*result.object, "PowerFlowResult.absoluteValue"))) {
      run.report(result, limit_value);
    }
  }
}

void check_result_values_by_limit_class(const NcRun& run) {
  // Collected once, since the list is walked again for each of the six table rows.
  const std::vector<NcObject> results = power_flow_results(run);
  for (const LimitRow& row : limit_rows) {
    for (const NcObject& result : results) {
      // The cheap key test comes first; the limit ids are resolved only for results that lack the
      // row's value.
      if (result.object->properties.empty() || has(*result.object, row.value_property)) continue;
      // A result that references a CurrentLimit and a VoltageLimit and has neither valueA nor
      // valueV gets two findings, one from each row.
      if (references_limit_of_class(run, *result.object, row.limit_class)) run.report(result, row.descriptor);
    }
  }
}

void check_applied_remedial_action_stages(const NcRun& run) {
  for (const NcObject& applied : run.objects_of({"nc:RemedialActionApplied"})) {
    // Without properties there is no action reference to follow.
    if (applied.object->properties.empty()) continue;
    if (stage_mismatch(run, *applied.object)) run.report(applied, applied_stage);
  }
}

void check_result_voltage_and_angle(const NcRun& run) {
  for (const NcObject& result : power_flow_results(run)) {
    // One value and one association are enough, for example valueAngle beside
    // PowerTransferCorridor; a result with both values still gets a single finding.
    if (has_any(*result.object, {"PowerFlowResult.valueV", "PowerFlowResult.valueAngle"}) &&
        has_any(*result.object, {"PowerFlowResult.ACDCTerminal", "PowerFlowResult.PowerTransferCorridor"})) {
      run.report(result, voltage_and_angle);
    }
  }
}

void check_result_topological_node_values(const NcRun& run) {
  for (const NcObject& result : power_flow_results(run)) {
    // valueV and valueAngle are not in this list, so beside a TopologicalNode they pass this
    // check.
    if (has(*result.object, "PowerFlowResult.TopologicalNode") &&
        has_any(*result.object, {"PowerFlowResult.valueW", "PowerFlowResult.valueVA", "PowerFlowResult.valueVAR",
                                 "PowerFlowResult.valueA"})) {
      run.report(result, topological_node);
    }
  }
}

}  // namespace wren::validation::nc_detail
