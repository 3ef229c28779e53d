/*
 * Runs the NC rules on a merged model and collects their findings. check_nc_rules wraps the model,
 * a type registry and default options in a RuleContext and hands it to run_family with nc_rows,
 * whose order is the order of the findings. Each row goes through nc_block, which packs the
 * context, the referrer index and the output list into an NcRun for one rule block. Blocks get
 * their focus objects from objects_of_classes, follow references backwards through referrers, and
 * have findings built by nc_finding. Overloads without a registry use schema::type_registry().
 */
#include "validation/rules/network_code/nc.h"

#include "model/base.h"
#include "model/type_registry.h"
#include "schema/vocabulary_source.h"
#include "validation/rules/families.h"
#include "validation/rules/network_code/nc_internal.h"
#include "validation/rules/rule_helpers.h"
#include "validation/rules/rule_context.h"
#include "validation/options.h"

#include <algorithm>

namespace wren::validation {

using nc_detail::NcRun;

// Takes the message apart from the descriptor because some rules fill in values per finding; the
// descriptor's own message is not read here.
Finding nc_finding(std::string_view focus, const RuleDescriptor& descriptor, const model::ClassDef& focus_class,
                   std::string message) {
  Finding f;
  f.focus.assign(focus);
  f.focus_class.assign(focus_class.type_key);
  f.path.assign(descriptor.path);
  f.message = std::move(message);
  // The finding keeps a pointer into the descriptor, so a descriptor built as an ordinary local
  // would leave it dangling; callers use constexpr descriptors with static storage.
  f.rule = &descriptor.record;
  return f;
}

std::vector<NcObject> objects_of_classes(const model::ModelIndex& model, std::span<const std::string_view> class_keys) {
  return objects_of_classes(model, schema::type_registry(), class_keys);
}

// Works in two passes: first the class keys are resolved to distinct concrete type keys, then the
// model's ids under those keys are turned into objects. With an abstract class A, its concrete
// subclasses B and C, and the keys {A, C}, the walk covers B and C, and C is not added again.
std::vector<NcObject> objects_of_classes(const model::ModelIndex& model, const model::TypeRegistry& registry,
                                         std::span<const std::string_view> class_keys) {
  // A rule lists an abstract class beside some of its concrete subclasses;
  // each type key is visited once, at its first position, and the keys are
  // walked as one group, so that a rule reports an object at most once.
  std::vector<std::string_view> visited;
  const auto add_key = [&](std::string_view key) {
    if (std::find(visited.begin(), visited.end(), key) == visited.end()) visited.push_back(key);
  };
  for (const std::string_view key : class_keys) {
    const model::ClassDef* cls = model::class_by_key(registry, key);
    // An unknown key is skipped without an error, so a misspelt class key makes a rule quietly
    // find nothing.
    if (cls == nullptr) continue;
    if (cls->concrete) {
      add_key(cls->type_key);
      continue;
    }
    // The abstract key itself is not added, only its concrete subclasses.
    for (const std::string_view sub : model::concrete_subclasses(registry, key)) add_key(sub);
  }
  std::vector<NcObject> out;
  for (const std::string_view id : class_walk_ids(model, visited))
    out.push_back(NcObject{id, &listed_object(model, id)});
  return out;
}

// Inverts the stored references: for each indexed association, every target id gets the list of
// objects pointing at it, in the model's object order. The entries hold pointers into the model,
// so the index must not outlive it. An object naming the same target twice through one association
// is entered twice.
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

// The position of a name in indexed_associations is also its slot in by_association, so
// "HydroPump.HydroPowerPlant" reads slot 4. An association absent from that array gives the same
// empty result as a target without referrers; a rule that follows a new one backwards must add it
// there first. The span points into the index and is valid only while the index lives unchanged.
std::span<const NcObject> referrers(const ReferrerIndex& index, std::string_view association, std::string_view target) {
  for (std::size_t a = 0; a < indexed_associations.size(); ++a) {
    if (indexed_associations[a] != association) continue;
    const auto it = index.by_association[a].find(target);
    if (it == index.by_association[a].end()) return {};
    return it->second;
  }
  return {};
}

namespace {

// A block of NC rules as a row: it reports through the run view of its row.
template <void (*Block)(const NcRun&)>
void nc_block(const RuleContext& context, Findings& out) {
  // The NcRun is a temporary that ends with this call, so a block must not keep a reference to it.
  Block(NcRun{context.model, context.registry, context.referrer_index(), out});
}

// In the order of the family's findings.
constexpr FamilyRow nc_rows[] = {
    {"assessed elements of operational limits", &nc_block<nc_detail::check_operational_limit_assessed_elements>},
    {"peer temporal dependencies", &nc_block<nc_detail::check_peer_temporal_dependencies>},
    {"hydro power plant modes", &nc_block<nc_detail::check_hydro_power_plant_modes>},
    {"cross-zonal borders", &nc_block<nc_detail::check_cross_zonal_borders>},
    {"boundary point associations", &nc_block<nc_detail::check_boundary_point_association>},
    {"naming", &nc_block<nc_detail::check_naming>},
    {"common responsibility points", &nc_block<nc_detail::check_common_responsibility_points>},
    {"border link usage", &nc_block<nc_detail::check_border_link_usage>},
    {"DCTieCorridor schedule through area or pole, not both", &nc_block<nc_detail::check_dc_tie_corridor_schedules>},
    {"priced PowerSchedule has a currency (power schedules)", &nc_block<nc_detail::check_power_schedule_currency>},
    {"schedule group dependencies have a kind", &nc_block<nc_detail::check_schedule_group_dependency_kinds>},
    {"no dependency kind outside a schedule group",
     &nc_block<nc_detail::check_schedule_dependency_kind_outside_group>},
    {"refused schedule response has a rejection reason kind",
     &nc_block<nc_detail::check_refused_response_reason_kind>},
    {"rejection reason kind other has a reason", &nc_block<nc_detail::check_other_response_reason>},
    {"priced PowerSchedule's actions carry the missing currency",
     &nc_block<nc_detail::check_schedule_action_currency_consistency>},
    {"priced PowerSchedule has a currency (remedial action schedules)",
     &nc_block<nc_detail::check_remedial_action_schedule_currency>},
    {"PowerScheduleAction with an energy price has a currency", &nc_block<nc_detail::check_schedule_action_currency>},
    {"PowerFlowResult of an OperationalLimit has value and absoluteValue",
     &nc_block<nc_detail::check_result_limit_values>},
    {"PowerFlowResult value of the referenced limit's class", &nc_block<nc_detail::check_result_values_by_limit_class>},
    {"RemedialActionApplied stage only for scheme actions", &nc_block<nc_detail::check_applied_remedial_action_stages>},
    {"PowerFlowResult voltage and angle at terminals and corridors",
     &nc_block<nc_detail::check_result_voltage_and_angle>},
    {"PowerFlowResult power and current at TopologicalNodes",
     &nc_block<nc_detail::check_result_topological_node_values>},
    {"power bid time points", &nc_block<nc_detail::check_power_bid_time_points>},
    {"dangling references", &nc_block<nc_detail::check_dangling_references>},
};

}  // namespace

FamilyRows nc_family() { return nc_rows; }

Findings check_nc_rules(const model::ModelIndex& model) { return check_nc_rules(model, schema::type_registry()); }

Findings check_nc_rules(const model::ModelIndex& model, const model::TypeRegistry& registry) {
  // A named local, so that the options outlive the context used by the whole run.
  const ValidationOptions options;
  return run_family(RuleContext(model, registry, options), nc_rows);
}

}  // namespace wren::validation
