/*
 * Runs the NC rule blocks over one model and supplies the helpers for building findings, listing
 * objects by class and finding who refers to an object. check_nc_rules builds the referrer index
 * first, then hands it to each block in an NcRun together with the model, the registry and the
 * shared findings list. The blocks append to that list, so their call order is the order of the
 * result.
 */
#include "validation/rules/nc.h"

#include "model/base.h"
#include "model/type_registry.h"
#include "schema/vocabulary_source.h"
#include "validation/rules/nc_internal.h"
#include "validation/rules/rule_helpers.h"

#include <algorithm>

namespace wren::validation {

using nc_detail::NcRun;

// The descriptor's texts are copied into the finding, so the finding does not depend on the
// descriptor's lifetime. The class comes from the caller, not from the descriptor.
Finding nc_finding(std::string_view focus, const RuleDescriptor& descriptor, const model::ClassDef& focus_class,
                   std::string message) {
  Finding f;
  f.focus.assign(focus);
  f.shape.assign(descriptor.shape);
  f.focus_class.assign(focus_class.type_key);
  f.path.assign(descriptor.path);
  f.message = std::move(message);
  f.severity.assign(descriptor.severity);
  f.rule_name.assign(descriptor.rule);
  return f;
}

std::vector<NcObject> objects_of_classes(const model::ModelIndex& model, std::span<const std::string_view> class_keys) {
  return objects_of_classes(model, schema::type_registry(), class_keys);
}

std::vector<NcObject> objects_of_classes(const model::ModelIndex& model, const model::TypeRegistry& registry,
                                         std::span<const std::string_view> class_keys) {
  std::vector<NcObject> out;
  // A rule lists an abstract class beside some of its concrete subclasses;
  // each type key is visited once, at its first position, so that a rule
  // reports an object at most once.
  std::vector<std::string_view> visited;
  const auto append_listed = [&](std::string_view key) {
    if (std::find(visited.begin(), visited.end(), key) != visited.end()) return;
    visited.push_back(key);
    for (const std::string_view id : model.ids_of_class(key)) out.push_back(NcObject{id, &listed_object(model, id)});
  };
  for (const std::string_view key : class_keys) {
    const model::ClassDef* cls = model::class_by_key(registry, key);
    // A key the registry does not know contributes no objects and raises no error.
    if (cls == nullptr) continue;
    if (cls->concrete) {
      append_listed(cls->type_key);
      continue;
    }
    // If an abstract class is listed before one of its subclasses, the subclass's objects appear
    // here and its own later key adds nothing.
    for (const std::string_view sub : model::concrete_subclasses(registry, key)) append_listed(sub);
  }
  return out;
}

// Inverts the indexed associations in one pass over the model, so that rules need not scan all
// objects for each target. Referrers of a target stay in model object order. Entries hold object
// addresses, so the index must not outlive the model.
ReferrerIndex build_referrer_index(const model::ModelIndex& model) {
  ReferrerIndex index;
  for (const model::CimObject& object : model.objects()) {
    if (object.properties.empty()) continue;
    for (std::size_t a = 0; a < indexed_associations.size(); ++a) {
      for (const std::string_view target : nc_detail::refs(object, indexed_associations[a])) {
        index.by_association[a][target].push_back(NcObject{object.id, &object});
      }
    }
  }
  return index;
}

// An association absent from indexed_associations gives an empty span, just like a target nobody
// refers to. A rule that needs another association must have it added to that list first, or it
// will silently see no referrers. The span points into the index.
std::span<const NcObject> referrers(const ReferrerIndex& index, std::string_view association, std::string_view target) {
  for (std::size_t a = 0; a < indexed_associations.size(); ++a) {
    if (indexed_associations[a] != association) continue;
    const auto it = index.by_association[a].find(target);
    if (it == index.by_association[a].end()) return {};
    return it->second;
  }
  return {};
}

Findings check_nc_rules(const model::ModelIndex& model) { return check_nc_rules(model, schema::type_registry()); }

Findings check_nc_rules(const model::ModelIndex& model, const model::TypeRegistry& registry) {
  const ReferrerIndex index = build_referrer_index(model);
  Findings findings;
  // The index and the findings are locals of this call, so a block must not keep the run after it
  // returns.
  const NcRun run{model, registry, index, findings};
  // The blocks run in a fixed order, which is the order of the family's findings.
  nc_detail::check_operational_limit_assessed_elements(run);  // 1
  nc_detail::check_peer_temporal_dependencies(run);           // 2
  nc_detail::check_hydro_power_plant_modes(run);              // 3
  nc_detail::check_cross_zonal_borders(run);                  // 4
  nc_detail::check_boundary_point_association(run);           // 5
  nc_detail::check_naming(run);                               // 6
  nc_detail::check_common_responsibility_points(run);         // 7
  nc_detail::check_border_link_usage(run);                    // 8
  nc_detail::check_power_schedule_rules(run);                 // 9 to 17
  nc_detail::check_security_analysis_results(run);            // 18 to 22
  nc_detail::check_power_bid_time_points(run);                // 23
  nc_detail::check_dangling_references(run);                  // 24
  return findings;
}

}  // namespace wren::validation
