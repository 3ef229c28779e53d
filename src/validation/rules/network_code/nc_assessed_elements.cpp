// NC rules on base-case current limits, exclusive temporal dependencies and
// power bid time points.

#include "validation/rules/network_code/nc_internal.h"

#include <array>
#include <string>
#include <string_view>

#include "model/base.h"
#include "util/text.h"
#include "validation/rules/network_code/nc.h"

namespace wren::validation::nc_detail {
namespace {

// Namespace-scope constants give these descriptors static storage, which the record pointers kept
// in findings depend on.
constexpr RuleDescriptor limit_assessed_element = {
    "aec:OperationalLimit.AssessedElement-required",
    "C:NC:AE:OperationalLimit.AssessedElement:required",
    "rdf:type",
    "BaseCaseCurrentLimit is not associated with an AssessedElement with AssessedElement.inBaseCase set to true.",
    "sh:Violation",
};

constexpr RuleDescriptor power_bid_attributes = {
    "sisc:PowerBidScheduleTimePoint-attributes",
    "C:NC:SIS:PowerBidScheduleTimePoint:attributes",
    "rdf:type",
    "PowerBidScheduleTimePoint does not have one of the following combinations of optional attributes: 1) "
    "activationCost, 2) shutdownCost or 3) any of the following p, minimumActivationP, price, reservePrice, "
    "stepIncrementP.",
    "sh:Violation",
};

// Shared by the three dependency rows, which differ only in class, shape and rule id.
constexpr std::string_view dependency_message =
    "Some of the following attributes are defined: PeerTemporalDependency.overlap, "
    "PeerTemporalDependency.startToStartLag, PeerTemporalDependency.finishToStartLag, "
    "PeerTemporalDependency.finishToFinishLag when PeerTemporalDependency.constraintKind is set to "
    "DependencyConstraintKind.exclusive.";

// Pairs a class with the descriptor for its findings. RuleDescriptor cannot be copied, so neither
// can a row: the constructor builds the descriptor in place, and loops over the rows must bind by
// reference.
struct DependencyRow {
  constexpr DependencyRow(std::string_view class_key, std::string_view shape, std::string_view rule)
      : class_key(class_key), descriptor(shape, rule, "rdf:type", dependency_message, "sh:Violation") {}

  std::string_view class_key;
  RuleDescriptor descriptor;
};

constexpr std::array<DependencyRow, 3> dependency_rows = {{
    {"nc:OutageDependency", "asc:PeerTemporalDependency.constraintKind-exclusive",
     "C:NC:AS:PeerTemporalDependency.constraintKind:exclusive"},
    {"nc:ThermalGeneratingUnitDependency", "erc:PeerTemporalDependency.constraintKind-exclusive",
     "C:NC:ER:PeerTemporalDependency.constraintKind:exclusive"},
    {"nc:PowerBidDependency", "sisc:PeerTemporalDependency.constraintKind-exclusive",
     "C:NC:SIS:PeerTemporalDependency.constraintKind:exclusive"},
}};

// Presence of one of these keys is enough to conflict with the exclusive kind; the value is not
// looked at.
constexpr std::array<std::string_view, 4> lag_properties = {
    "PeerTemporalDependency.overlap",
    "PeerTemporalDependency.startToStartLag",
    "PeerTemporalDependency.finishToStartLag",
    "PeerTemporalDependency.finishToFinishLag",
};

// Suffixes only: has_value_attribute puts the class name in front of them before the lookup.
constexpr std::array<std::string_view, 5> value_attributes = {"p", "minimumActivationP", "price", "reservePrice",
                                                              "stepIncrementP"};

// One matching value is enough. Surrounding whitespace is trimmed, but the rest must be exactly
// "true", so "True" or "1" does not count; an element without the property is not in the base
// case.
bool in_base_case(const NcObject& element) {
  for (const std::string_view text : literals(*element.object, "AssessedElement.inBaseCase")) {
    if (util::trim_unicode(text) == "true") return true;
  }
  return false;
}

// Needs both halves: some constraintKind reference equal to the exclusive kind, and at least one
// lag property. An exclusive dependency without lags, or lags under another kind, gives false. The
// kind is compared as stored, so a value with a prefix such as "#" would not match.
bool exclusive_with_lag(const model::CimObject& dependency) {
  bool exclusive = false;
  for (const std::string_view kind : refs(dependency, "PeerTemporalDependency.constraintKind")) {
    exclusive = exclusive || kind == "DependencyConstraintKind.exclusive";
  }
  if (!exclusive) return false;
  for (const std::string_view lag : lag_properties) {
    if (has(dependency, lag)) return true;
  }
  return false;
}

bool has_value_attribute(const model::CimObject& point) {
  std::string name;
  for (const std::string_view attribute : value_attributes) {
    name.assign("PowerBidScheduleTimePoint.").append(attribute);
    if (has(point, name)) return true;
  }
  return false;
}

}  // namespace

// The association is stored on the AssessedElement, so it is followed backwards through the index.
// A limit passes when at least one referring element is in the base case; one with no referring
// element keeps passes at false and is reported.
void check_operational_limit_assessed_elements(const NcRun& run) {
  for (const NcObject& limit : run.objects_of({"nc:BaseCaseCurrentLimit"})) {
    bool passes = false;
    for (const NcObject& element : referrers(run.index, "AssessedElement.OperationalLimit", limit.id)) {
      passes = passes || in_base_case(element);
    }
    if (!passes) run.report(limit, limit_assessed_element);
  }
}

void check_peer_temporal_dependencies(const NcRun& run) {
  for (const DependencyRow& row : dependency_rows) {
    // The one-element span views the row's own class key, which lets a row's class be looked up
    // without building a list.
    for (const NcObject& dependency :
         objects_of_classes(run.model, run.registry, std::span<const std::string_view>(&row.class_key, 1))) {
      if (dependency.object->properties.empty()) continue;
      if (exclusive_with_lag(*dependency.object)) run.report(dependency, row.descriptor);
    }
  }
}

void check_power_bid_time_points(const NcRun& run) {
  for (const NcObject& point : run.objects_of({"nc:PowerBidScheduleTimePoint"})) {
    // Counts how many of the three alternative groups the point uses. The five value attributes
    // form a single group: p with price counts 1 and passes, while activationCost with price
    // counts 2 and is reported. A point with none of them counts 0 and passes.
    const int groups = int{has(*point.object, "PowerBidScheduleTimePoint.activationCost")} +
                       int{has(*point.object, "PowerBidScheduleTimePoint.shutdownCost")} +
                       int{has_value_attribute(*point.object)};
    if (groups >= 2) run.report(point, power_bid_attributes);
  }
}

}  // namespace wren::validation::nc_detail
