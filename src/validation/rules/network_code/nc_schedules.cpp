// NC rules on power schedules and remedial-action schedules.

#include "validation/rules/network_code/nc_internal.h"

#include <string>
#include <string_view>

#include "model/base.h"
#include "validation/rules/network_code/nc.h"

namespace wren::validation {

// True when a time point of the schedule carries a price and the schedule itself names no
// currency. The points hold the reference, so they are found backwards through the referrer index,
// and the first priced one decides. Both tests go by key alone: a price of 0 counts as a price,
// and a schedule without time points gives false.
bool priced_without_currency(const model::ModelIndex& model, const ReferrerIndex& index, std::string_view schedule_id,
                             const model::CimObject& schedule) {
  (void)model;
  if (nc_detail::has(schedule, "PowerSchedule.currency")) return false;
  for (const NcObject& point : referrers(index, "PowerTimePoint.PowerSchedule", schedule_id)) {
    if (nc_detail::has(*point.object, "PowerTimePoint.price")) return true;
  }
  return false;
}

namespace nc_detail {
namespace {

constexpr RuleDescriptor corridor_schedule = {
    "psc:DCTieCorridor-powerSchedule", "C:NC:PS:PowerSchedule:dc-associations", "rdf:type",
    "The PowerSchedule associated with the DCTieCorridor is not defined through its SchedulingArea or one of its "
    "DCPole instances.",
    "sh:Violation"};
constexpr RuleDescriptor ps_currency = {
    "psc:PowerSchedule-currency-property", "C:NC:RAS:PowerSchedule:currency", "PowerSchedule.currency",
    "PowerSchedule.currency is not provided but a PowerTimePoint.price is provided.", "sh:Violation"};
constexpr RuleDescriptor group_kind = {
    "rasc:RemedialActionScheduleDependency.kind-cardinality",
    "C:NC:RAS:RemedialActionScheduleDependency.kind:cardinality", "rdf:type",
    "RemedialActionScheduleDependency.kind is not provided for RemedialActionScheduleDependency objects part of a "
    "RemedialActionScheduleGroup.",
    "sh:Violation"};
constexpr RuleDescriptor dependency_kind = {
    "rasc:RemedialActionScheduleDependency.kind-applicability",
    "C:NC:RAS:RemedialActionScheduleDependency.kind:applicability", "rdf:type",
    "RemedialActionScheduleDependency.kind is provided for RemedialActionScheduleDependency objects not part of a "
    "RemedialActionScheduleGroup.",
    "sh:Violation"};
constexpr RuleDescriptor refused_reason_kind = {
    "rasc:RemedialActionScheduleResponse.rejectionReasonKind-required",
    "C:NC:RAS:RemedialActionScheduleResponse.rejectionReasonKind:required", "rdf:type",
    "RemedialActionScheduleResponse.rejectionReasonKind is missing when RemedialActionScheduleResponse.kind equals "
    "RemedialActionScheduleResponseKind.refused.",
    "sh:Violation"};
constexpr RuleDescriptor other_reason = {
    "rasc:RemedialActionScheduleResponse.rejectionReason-applicability",
    "C:NC:RAS:RemedialActionScheduleResponse.rejectionReason:applicability", "rdf:type",
    "RemedialActionScheduleResponse.rejectionReason is missing when RemedialActionScheduleResponse.rejectionReasonKind "
    "equals RejectionReasonKind.other.",
    "sh:Warning"};
constexpr RuleDescriptor currency_consistency = {
    "rasc:PowerSchedule-currencyConsistency", "C:NC:RAS:PowerSchedule:currencyConsistency", "PowerSchedule.currency",
    "Currency is missing. If PowerTimePoint.price is provided, currency shall be provided either on PowerSchedule or "
    "on the associated PowerScheduleAction.",
    "sh:Violation"};
// Same property and wording as ps_currency, under another shape and rule id.
// check_priced_schedules judges the same schedules for both, so one schedule can get a finding
// from each row.
constexpr RuleDescriptor ras_currency = {
    "rasc:PowerSchedule-currency-property", "C:NC:RAS:PowerSchedule:currency", "PowerSchedule.currency",
    "PowerSchedule.currency is not provided but a PowerTimePoint.price is provided.", "sh:Violation"};
constexpr RuleDescriptor action_currency = {
    "rasc:PowerScheduleAction-currency-property", "C:NC:RAS:PowerScheduleAction:currency",
    "PowerScheduleAction.currency",
    "PowerScheduleAction.currency is not provided but a PowerScheduleAction.energyPrice is provided.",
    "sh:Violation"};

// The value is matched against the reference texts exactly as stored. A literal with the same text
// does not match, because refs returns nothing for it.
bool has_ref_value(const model::CimObject& object, std::string_view name, std::string_view value) {
  for (const std::string_view v : refs(object, name)) {
    if (v == value) return true;
  }
  return false;
}

// A corridor is reported when schedules reach it by both routes, its scheduling area and one of
// its poles. One route alone, or none, gives no finding.
void check_corridors(const NcRun& run) {
  // Asked once for the whole run: without any schedule in the model the area lookups below can be
  // left out.
  const bool any_schedule = !run.model.ids_of_class("nc:PowerSchedule").empty();
  for (const NcObject& corridor : run.objects_of({"nc:DCTieCorridor"})) {
    bool through_area = false;
    if (any_schedule && !corridor.object->properties.empty()) {
      for (const std::string_view area : refs(*corridor.object, "DCTieCorridor.SchedulingArea")) {
        // The corridor points at its area and the schedule points at the same area, so the link is
        // closed through the index. Once true, the flag short-circuits and no further lookup is
        // made.
        through_area = through_area || !referrers(run.index, "PowerSchedule.SchedulingArea", area).empty();
      }
    }
    bool through_pole = false;
    // Poles point at the corridor and schedules at the poles, so both steps go backwards through
    // the index; the first pole with a schedule settles it.
    for (const NcObject& pole : referrers(run.index, "DCPole.DCTieCorridor", corridor.id)) {
      if (!referrers(run.index, "PowerSchedule.DCPole", pole.id).empty()) {
        through_pole = true;
        break;
      }
    }
    if (through_area && through_pole) run.report(corridor, corridor_schedule);
  }
}

void check_priced_schedules(const NcRun& run, const RuleDescriptor& descriptor) {
  for (const NcObject& schedule : run.objects_of({"nc:PowerSchedule"})) {
    if (priced_without_currency(run.model, run.index, schedule.id, *schedule.object)) run.report(schedule, descriptor);
  }
}

}  // namespace

void check_dc_tie_corridor_schedules(const NcRun& run) { check_corridors(run); }

void check_power_schedule_currency(const NcRun& run) { check_priced_schedules(run, ps_currency); }

void check_schedule_group_dependency_kinds(const NcRun& run) {
  for (const NcObject& group : run.objects_of({"nc:RemedialActionScheduleGroup"})) {
    // Stays false for a group that no dependency references, so an empty group is reported too.
    // One dependency with a kind is enough: of three, two without a kind cause no finding.
    bool kind = false;
    for (const NcObject& dependency :
         referrers(run.index, "RemedialActionScheduleDependency.RemedialActionScheduleGroup", group.id)) {
      kind = kind || has(*dependency.object, "RemedialActionScheduleDependency.kind");
    }
    if (!kind) run.report(group, group_kind);
  }
}

void check_schedule_dependency_kind_outside_group(const NcRun& run) {
  for (const NcObject& dependency : run.objects_of({"nc:RemedialActionScheduleDependency"})) {
    // Only the presence of the group reference counts; whether the group exists in the model is
    // not looked up.
    if (has(*dependency.object, "RemedialActionScheduleDependency.kind") &&
        !has(*dependency.object, "RemedialActionScheduleDependency.RemedialActionScheduleGroup")) {
      run.report(dependency, dependency_kind);
    }
  }
}

void check_refused_response_reason_kind(const NcRun& run) {
  for (const NcObject& response : run.objects_of({"nc:RemedialActionScheduleResponse"})) {
    if (has_ref_value(*response.object, "RemedialActionScheduleResponse.kind",
                      "RemedialActionScheduleResponseKind.refused") &&
        !has(*response.object, "RemedialActionScheduleResponse.rejectionReasonKind")) {
      run.report(response, refused_reason_kind);
    }
  }
}

void check_other_response_reason(const NcRun& run) {
  for (const NcObject& response : run.objects_of({"nc:RemedialActionScheduleResponse"})) {
    // Starts from the reason kind alone and does not ask whether the response is refused; a
    // response lacking the reason kind passes here.
    if (has_ref_value(*response.object, "RemedialActionScheduleResponse.rejectionReasonKind",
                      "RejectionReasonKind.other") &&
        !has(*response.object, "RemedialActionScheduleResponse.rejectionReason")) {
      run.report(response, other_reason);
    }
  }
}

void check_schedule_action_currency_consistency(const NcRun& run) {
  for (const NcObject& schedule : run.objects_of({"nc:PowerSchedule"})) {
    // Only schedules that already fail the price test go on, so an action without a currency is no
    // finding while the schedule has one or has no priced point.
    if (!priced_without_currency(run.model, run.index, schedule.id, *schedule.object)) continue;
    for (const NcObject& action : referrers(run.index, "PowerScheduleAction.PowerSchedule", schedule.id)) {
      const std::string_view key = action.object->primary_class->type_key;
      // Actions of other classes are ignored, and a schedule with no action of these two classes
      // gets no finding here.
      if ((key == "nc:RedispatchScheduleAction" || key == "nc:CountertradeScheduleAction") &&
          !has(*action.object, "PowerScheduleAction.currency")) {
        run.report(schedule, currency_consistency);
        // One finding per schedule: two actions without a currency would otherwise report the same
        // schedule twice.
        break;
      }
    }
  }
}

void check_remedial_action_schedule_currency(const NcRun& run) { check_priced_schedules(run, ras_currency); }

void check_schedule_action_currency(const NcRun& run) {
  for (const NcObject& action : run.objects_of({"nc:CountertradeScheduleAction", "nc:RedispatchScheduleAction"})) {
    // Looks at the action alone; a currency on the schedule it refers to does not make up for a
    // missing one.
    if (has(*action.object, "PowerScheduleAction.energyPrice") && !has(*action.object, "PowerScheduleAction.currency")) {
      run.report(action, action_currency);
    }
  }
}

}  // namespace nc_detail
}  // namespace wren::validation
