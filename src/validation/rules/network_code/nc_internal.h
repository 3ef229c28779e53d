#pragma once
// What the NC rule files share beyond the public frame: value readers that
// follow the family's conventions and the run context of check_nc_rules.

#include <initializer_list>
#include <span>
#include <vector>
#include <string_view>

#include "model/base.h"
#include "validation/rules/network_code/nc.h"

namespace wren::validation::nc_detail {

// Presence by key, whatever the value.
inline bool has(const model::CimObject& object, std::string_view name) {
  return model::find_property(object, name) != nullptr;
}

// The ids of a reference or a list of references, as stored; none otherwise.
inline std::span<const std::string_view> refs(const model::CimObject& object, std::string_view name) {
  const model::PropertyValue* value = model::find_property(object, name);
  if (value == nullptr || !value->is_reference()) return {};
  return value->items();
}

// The texts of a literal or a list of literals, as stored; none otherwise.
inline std::span<const std::string_view> literals(const model::CimObject& object, std::string_view name) {
  const model::PropertyValue* value = model::find_property(object, name);
  if (value == nullptr || !value->is_literal()) return {};
  return value->items();
}

struct NcRun {
  const model::ModelIndex& model;
  const model::TypeRegistry& registry;
  const ReferrerIndex& index;
  Findings& findings;

  std::vector<NcObject> objects_of(std::initializer_list<std::string_view> keys) const {
    return objects_of_classes(model, registry, std::span<const std::string_view>(keys.begin(), keys.size()));
  }

  void report(const NcObject& focus, const RuleDescriptor& descriptor) const {
    findings.push_back(
        nc_finding(focus.id, descriptor, *focus.object->primary_class, std::string(descriptor.message)));
  }
};

// The rows of the merged-model NC family (nc.cpp), in its order.
void check_operational_limit_assessed_elements(const NcRun& run);
void check_peer_temporal_dependencies(const NcRun& run);
void check_hydro_power_plant_modes(const NcRun& run);
void check_cross_zonal_borders(const NcRun& run);
void check_boundary_point_association(const NcRun& run);
void check_naming(const NcRun& run);
void check_common_responsibility_points(const NcRun& run);
void check_border_link_usage(const NcRun& run);
// Power schedules and remedial-action schedules.
void check_dc_tie_corridor_schedules(const NcRun& run);
void check_power_schedule_currency(const NcRun& run);
void check_schedule_group_dependency_kinds(const NcRun& run);
void check_schedule_dependency_kind_outside_group(const NcRun& run);
void check_refused_response_reason_kind(const NcRun& run);
void check_other_response_reason(const NcRun& run);
void check_schedule_action_currency_consistency(const NcRun& run);
void check_remedial_action_schedule_currency(const NcRun& run);
void check_schedule_action_currency(const NcRun& run);
// Security-analysis results.
void check_result_limit_values(const NcRun& run);
void check_result_values_by_limit_class(const NcRun& run);
void check_applied_remedial_action_stages(const NcRun& run);
void check_result_voltage_and_angle(const NcRun& run);
void check_result_topological_node_values(const NcRun& run);
void check_power_bid_time_points(const NcRun& run);
void check_dangling_references(const NcRun& run);

}  // namespace wren::validation::nc_detail
