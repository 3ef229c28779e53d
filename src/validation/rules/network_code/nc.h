#pragma once
// What the two Network Code families share (entry points in families.h): the
// dataset metadata rules per NC profile of a file, and the NC rules on the
// merged model.
// Reads the model only; safe to run on any thread.
//
// Unlike the CGMES families, the NC rules use references as stored (no
// leading '#' removed), decide presence by the property's key alone and
// compare texts exactly.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/hash.h"
#include "validation/finding.h"

namespace wren::model {
class ModelIndex;
struct CimObject;
struct ClassDef;
struct LanguageTag;
struct TypeRegistry;
}  // namespace wren::model

namespace wren::validation {

// The fixed texts of one NC rule. Its findings point at its record, so a
// descriptor lives as long as the process and is never copied.
struct RuleDescriptor {
  constexpr RuleDescriptor(std::string_view shape, std::string_view rule, std::string_view path,
                           std::string_view message, std::string_view severity)
      : record(shape, rule, {}, severity), path(path), message(message) {}
  RuleDescriptor(const RuleDescriptor&) = delete;

  RuleRecord record;  // the key, the rule id and the severity
  std::string_view path;
  std::string_view message;
};

// A finding on the focus object: class = its primary class's type key, empty description.
Finding nc_finding(std::string_view focus, const RuleDescriptor& descriptor, const model::ClassDef& focus_class,
                   std::string message);

// One object of the model: its id and the object, both borrowed from the model.
struct NcObject {
  std::string_view id;
  const model::CimObject* object;
};

// The objects of each class key in argument order: a concrete class alone,
// an abstract one through its concrete subclasses in byte order; unknown keys
// give nothing; a type key reached twice (an abstract class listed beside its
// subclasses) is visited once, at its first position; an id listed twice
// under one key comes twice.
std::vector<NcObject> objects_of_classes(const model::ModelIndex& model, std::span<const std::string_view> class_keys);
std::vector<NcObject> objects_of_classes(const model::ModelIndex& model, const model::TypeRegistry& registry,
                                         std::span<const std::string_view> class_keys);

// The associations the NC rules follow backwards, indexed once per run.
inline constexpr std::array<std::string_view, 11> indexed_associations = {
    "AssessedElement.OperationalLimit",
    "BoundaryPointBorderLink.BoundaryPoint",
    "DCPole.DCTieCorridor",
    "HydroGeneratingUnit.HydroPowerPlant",
    "HydroPump.HydroPowerPlant",
    "PowerSchedule.DCPole",
    "PowerSchedule.SchedulingArea",
    "PowerScheduleAction.PowerSchedule",
    "PowerTimePoint.PowerSchedule",
    "RemedialActionScheduleDependency.RemedialActionScheduleGroup",
    "RotatingMachine.GeneratingUnit",
};

// Per indexed association: referenced id -> the objects that reference it.
struct ReferrerIndex {
  std::array<util::TextMap<std::vector<NcObject>>, indexed_associations.size()> by_association;
};

ReferrerIndex build_referrer_index(const model::ModelIndex& model);

// The objects referencing the target through the association; empty when the
// association is not indexed or nothing references the target.
std::span<const NcObject> referrers(const ReferrerIndex& index, std::string_view association, std::string_view target);

// Every (from zone, to zone) combination of the border's zone references;
// empty when the id names no object or either side is missing.
std::vector<std::pair<std::string_view, std::string_view>> bidding_zone_pairs(const model::ModelIndex& model,
                                                                              std::string_view border);

// A schedule without currency one of whose time points has a price.
bool priced_without_currency(const model::ModelIndex& model, const ReferrerIndex& index, std::string_view schedule_id,
                             const model::CimObject& schedule);

// The number of the property's language tags that are exactly "en".
std::size_t count_en_literals(std::span<const model::LanguageTag> tags, std::string_view property);

}  // namespace wren::validation
