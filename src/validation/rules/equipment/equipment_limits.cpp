// EQ rules on converter units and limit type usage: a DC converter unit with a
// current-source converter holds a power transformer; PATL and TC limit types
// are used once per limit set and described as the profile requires.

#include "validation/rules/equipment/equipment_internal.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/base.h"
#include "util/hash.h"
#include "validation/accessors.h"

namespace wren::validation {

namespace {

constexpr RuleRow csc_transformer_rule{"equ:DCConverterUnit-cscPowerTransformer",
                                       "C:301:EQ:DCConverterUnit:cscPowerTransformer", "DCConverterUnit",
                                       "Equipment.EquipmentContainer", sh_violation};
constexpr std::string_view csc_transformer_message =
    "A DCConverterUnit that contains CsConverter does not contain a PowerTransformer.";

constexpr RuleRow patl_count_rule{"equ:LimitKind.patl-numberOfLimitType", "C:301:EQ:LimitKind.patl:numberOfLimitType",
                                  "OperationalLimitType", "OperationalLimitType.kind", sh_violation};
constexpr std::string_view patl_count_message =
    "Either there is more than one PATL defined for a given OperationalLimitSet or "
    "OperationalLimitType.isInfiniteDuration is not set to true for PATL type. The "
    "OperationalLimitType.isInfiniteDuration is: {}.";

constexpr RuleRow tc_duration_rule{"equ:LimitKind.tc-duration", "C:301:EQ:LimitKind.tc:duration",
                                   "OperationalLimitType", "OperationalLimitType.kind", sh_violation};
constexpr std::string_view tc_duration_message =
    "Either OperationalLimitType.acceptableDuration is present and different than 0 or there is more than one limit "
    "with TC type. The OperationalLimitType.acceptableDuration is: {}.";

constexpr std::string_view patl_limit_classes[] = {"ApparentPowerLimit", "ActivePowerLimit", "CurrentLimit"};
constexpr std::string_view tc_limit_classes[] = {"ApparentPowerLimit", "ActivePowerLimit", "CurrentLimit",
                                                 "VoltageLimit"};

// Limit types of one kind in first-seen order, each with the value the rule
// reports, and how the limits of the listed classes use them.
template <class T>
struct KindTypes {
  std::vector<std::pair<std::string_view, T>> types;
  util::TextMap<std::size_t> index;  // type id -> position in types
};

// The kind is compared as stored: a leading '#' or blanks make another kind.
template <class T, class Read>
KindTypes<T> types_of_kind(const model::ModelIndex& model, std::string_view kind, Read read) {
  KindTypes<T> out;
  for_each_object_of_class(model, "OperationalLimitType", [&](const model::CimObject& type) {
    if (object_ref(type, "OperationalLimitType.kind") != kind) return;
    const std::optional<T> value = read(type);
    if (!value) return;
    const auto [at, added] = out.index.try_emplace(type.id, out.types.size());
    if (added) {
      out.types.emplace_back(type.id, *value);
    } else {
      out.types[at->second].second = *value;
    }
  });
  return out;
}

struct TypeUsage {
  bool used = false;             // some limit of the type names a set
  bool repeated_in_set = false;  // some set holds two or more such limits
};

// Usage of each type (by position) by the limits of the classes, each limit
// object once however often its id is listed (a limit listed twice is still
// one limit of its set).
std::vector<TypeUsage> type_usage(const model::ModelIndex& model, std::span<const std::string_view> limit_classes,
                                  const util::TextMap<std::size_t>& index) {
  std::vector<std::pair<std::size_t, std::string_view>> uses;  // (type position, set id)
  ObjectMarks seen(model);
  for_each_listed_object_of_classes(model, limit_classes, [&](const model::CimObject& limit) {
    if (!seen.first_time(limit) || limit.properties.empty()) return;
    const auto type_id = object_ref_id(limit, "OperationalLimit.OperationalLimitType");
    if (!type_id) return;
    const auto set_id = object_ref_id(limit, "OperationalLimit.OperationalLimitSet");
    if (!set_id) return;
    const auto at = index.find(*type_id);
    if (at != index.end()) uses.emplace_back(at->second, *set_id);
  });
  // Sorted, equal neighbours are one set holding the type twice.
  std::sort(uses.begin(), uses.end());
  std::vector<TypeUsage> usage(index.size());
  for (std::size_t k = 0; k < uses.size(); ++k) {
    TypeUsage& u = usage[uses[k].first];
    u.used = true;
    if (k > 0 && uses[k] == uses[k - 1]) u.repeated_in_set = true;
  }
  return usage;
}

}  // namespace

void pass_csc_power_transformer(const RuleContext& run, Findings& out) {
  util::TextSet transformer_containers;
  for_each_object_of_class(run.model, "PowerTransformer", [&](const model::CimObject& transformer) {
    if (const auto container = object_ref_id(transformer, "Equipment.EquipmentContainer")) {
      transformer_containers.insert(*container);
    }
  });
  util::TextSet reported;
  for_each_object_of_class(run.model, "CsConverter", [&](const model::CimObject& converter) {
    const auto unit_id = object_ref_id(converter, "Equipment.EquipmentContainer");
    if (!unit_id) return;
    if (object_of_class(run.model, *unit_id, "DCConverterUnit") == nullptr) return;
    if (transformer_containers.contains(*unit_id)) return;
    if (!reported.insert(*unit_id).second) return;
    out.push_back(make_finding(csc_transformer_rule, *unit_id, std::string(csc_transformer_message)));
  });
}

void pass_patl_limit_count(const RuleContext& run, Findings& out) {
  // A PATL type without isInfiniteDuration is not entered, so never reported.
  const KindTypes<bool> patl =
      types_of_kind<bool>(run.model, "LimitKind.patl", [](const model::CimObject& type) -> std::optional<bool> {
        const Flag infinite = object_attr_is_true(type, "OperationalLimitType.isInfiniteDuration");
        if (infinite == Flag::Absent) return std::nullopt;
        return infinite == Flag::True;
      });
  if (patl.types.empty()) return;
  const std::vector<TypeUsage> usage = type_usage(run.model, patl_limit_classes, patl.index);
  for (std::size_t k = 0; k < patl.types.size(); ++k) {
    const auto& [type_id, infinite] = patl.types[k];
    if (!usage[k].used) continue;
    if (usage[k].repeated_in_set || !infinite) {
      out.push_back(
          make_finding(patl_count_rule, type_id, fill_message(patl_count_message, {infinite ? "true" : "false"})));
    }
  }
}

void pass_tc_duration(const RuleContext& run, Findings& out) {
  // Every TC type is entered; its duration may be absent.
  using Duration = std::optional<double>;
  const KindTypes<Duration> tc =
      types_of_kind<Duration>(run.model, "LimitKind.tc", [](const model::CimObject& type) -> std::optional<Duration> {
        return std::optional<Duration>(std::in_place, object_attr_f64(type, "OperationalLimitType.acceptableDuration"));
      });
  if (tc.types.empty()) return;
  const std::vector<TypeUsage> usage = type_usage(run.model, tc_limit_classes, tc.index);
  for (std::size_t k = 0; k < tc.types.size(); ++k) {
    const auto& [type_id, duration] = tc.types[k];
    if (!usage[k].used) continue;
    // A NaN duration counts as different from 0.
    if (usage[k].repeated_in_set || (duration && !(*duration == 0.0))) {
      const std::string value = duration ? format_number(*duration) : std::string("absent");
      out.push_back(make_finding(tc_duration_rule, type_id, fill_message(tc_duration_message, {value})));
    }
  }
}

}  // namespace wren::validation
