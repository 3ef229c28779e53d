// EQ rules on rotating machines and their generating units: the aggregate
// flag of a unit's only machine agrees with the unit's, a condenser with a
// unit is noted, and the unit's operating range suits the machine's type.

#include "validation/rules/equipment/equipment_internal.h"

#include "model/base.h"
#include "validation/accessors.h"

namespace wren::validation {

namespace {

// Shared by every rule here, for synchronous and asynchronous machines alike.
constexpr std::string_view generating_unit_ref = "RotatingMachine.GeneratingUnit";
// Read on the machine and on its unit, and also used as the property path of both aggregate rows.
constexpr std::string_view aggregate_flag = "Equipment.aggregate";

// What differs between the two aggregate checks. The row's class and machine_class must name the
// same class, since one labels the finding and the other selects the machines walked.
struct AggregateRule {
  RuleRow row;
  std::string_view machine_class;
  // Has two holes, filled in order with the machine's flag and the unit's flag.
  std::string_view message;
};

constexpr AggregateRule synchronous_aggregate_rule{
    {"eq452:SynchronousMachine-aggregate", "C:452:EQ:SynchronousMachine:aggregate", "SynchronousMachine",
     aggregate_flag, sh_violation},
    "SynchronousMachine",
    "SynchronousMachine aggregate flag ({}) is not consistent with associated GeneratingUnit ({})."};

constexpr AggregateRule asynchronous_aggregate_rule{
    {"eq452:AsynchronousMachine-aggregate", "C:452:EQ:AsynchronousMachine:aggregate", "AsynchronousMachine",
     aggregate_flag, sh_violation},
    "AsynchronousMachine",
    "AsynchronousMachine aggregate flag ({}) is not consistent with associated GeneratingUnit ({})."};

// Reported as sh_info: a condenser with a unit is worth noting but breaks no rule, unlike the
// other rows here, which are violations.
constexpr RuleRow condenser_rule{"eq452:SynchronousMachine.type-condenser",
                                 "C:452:EQ:SynchronousMachine.type:condenser", "SynchronousMachine",
                                 "SynchronousMachine.type", sh_info};
constexpr std::string_view condenser_message = "SynchronousMachine of type condenser with associated GeneratingUnit.";

constexpr RuleRow type_dependency_rule{"eq452:GeneratingUnit-typeDependency",
                                       "C:452:EQ:GeneratingUnit:typeDependency", "SynchronousMachine",
                                       "SynchronousMachine.type", sh_violation};

// The operating range each machine type needs, by the ending of the type.
// The endings are case-sensitive, so at most one row fits a type.
enum class RangeTest { Zero, Generator, Motor, Both };

struct TypeRow {
  // An empty second ending marks an unused slot, which type_row skips.
  std::string_view endings[2];
  RangeTest test;
  std::string_view message;  // a condenser's has no hole for the type
};

// The number of holes in a message depends on the test: the Zero row takes min and max, the others
// take the type first. pass_generating_unit_type_dependency picks its arguments by the test, so a
// new row must keep to this.
constexpr TypeRow type_rows[] = {
    {{"condenser", ""},
     RangeTest::Zero,
     "For condenser type, min/max operating P must be 0 (found min: {}, max: {})."},
    {{"generator", "generatorOrCondenser"},
     RangeTest::Generator,
     "For {} type, minP >= 0 and maxP > 0 (found min: {}, max: {})."},
    {{"motor", "motorOrCondenser"}, RangeTest::Motor, "For {} type, minP < 0 and maxP <= 0 (found min: {}, max: {})."},
    {{"generatorOrMotor", "generatorOrCondenserOrMotor"},
     RangeTest::Both,
     "For {} type, minP < 0 and maxP > 0 (found min: {}, max: {})."},
};

// Finds the row by suffix, so a prefix before the kind name does not matter. A type ending in
// "generatorOrCondenser" misses the "condenser" row because of its capital C and lands on the
// Generator row. A type that fits no row gives null and is left unchecked.
const TypeRow* type_row(std::string_view type) {
  for (const TypeRow& row : type_rows) {
    for (const std::string_view ending : row.endings) {
      // Every string ends with the empty string, so without the emptiness test the condenser row
      // would take every type.
      if (!ending.empty() && type.ends_with(ending)) return &row;
    }
  }
  return nullptr;
}

// NaN fails every comparison, and so the range.
bool range_fits(RangeTest test, double min_p, double max_p) {
  switch (test) {
    case RangeTest::Zero:
      return min_p == 0.0 && max_p == 0.0;
    case RangeTest::Generator:
      // The upper bound is strict: a range of 0 to 0 fails here and fits only Zero, while 0 to 50
      // passes.
      return min_p >= 0.0 && max_p > 0.0;
    case RangeTest::Motor:
      // A range of -50 to 0 fits here but fails Both, which needs a positive maximum.
      return min_p < 0.0 && max_p <= 0.0;
    case RangeTest::Both:
      return min_p < 0.0 && max_p > 0.0;
  }
  // Reached only by a value outside the enumerators; it counts as fitting, so no finding follows.
  return true;
}

// Absent would also read "false", so callers must rule it out first, as run_aggregate_rule does.
std::string_view flag_text(Flag flag) { return flag == Flag::True ? "true" : "false"; }

// Groups the machines of one class by unit, then compares flags where the group has exactly one
// machine. The count covers rule.machine_class only; machines of another class on the same unit do
// not enter it.
void run_aggregate_rule(const model::ModelIndex& model, const AggregateRule& rule, Findings& out) {
  // Unit id -> its machines. A machine whose id stands twice in the list is
  // taken once, or the unit would look like one with two machines.
  KeyedLists<const model::CimObject*> machines_by_unit;
  ObjectMarks seen(model);
  for_each_object_of_class(model, rule.machine_class, [&](const model::CimObject& machine) {
    if (!seen.first_time(machine)) return;
    if (const auto unit = object_ref_id(machine, generating_unit_ref)) machines_by_unit.add(*unit, &machine);
  });
  for (const auto& entry : machines_by_unit.entries()) {
    // With two or more machines the unit's flag cannot be set against a single machine's, so the
    // unit is passed over.
    if (entry.values.size() != 1) continue;
    const model::CimObject& machine = *entry.values.front();
    const model::CimObject* unit = model.find_object(entry.key);  // any class
    if (unit == nullptr) continue;
    const Flag a = object_attr_is_true(machine, aggregate_flag);
    const Flag b = object_attr_is_true(*unit, aggregate_flag);
    // A finding needs both flags present and different: machine true and unit false is reported,
    // machine true and unit without the flag is not.
    if (a == Flag::Absent || b == Flag::Absent || a == b) continue;
    out.push_back(make_finding(rule.row, machine.id, fill_message(rule.message, {flag_text(a), flag_text(b)})));
  }
}

}  // namespace

void pass_synchronous_machine_aggregate(const RuleContext& run, Findings& out) {
  run_aggregate_rule(run.model, synchronous_aggregate_rule, out);
}

void pass_asynchronous_machine_aggregate(const RuleContext& run, Findings& out) {
  run_aggregate_rule(run.model, asynchronous_aggregate_rule, out);
}

// The lower-case suffix limits this to pure condensers; a type ending in "generatorOrCondenser" is
// not noted.
void pass_condenser_with_unit(const RuleContext& run, Findings& out) {
  for_each_object_of_class(run.model, "SynchronousMachine", [&](const model::CimObject& machine) {
    const auto type = object_ref(machine, "SynchronousMachine.type");
    if (!type || !type->ends_with("condenser")) return;
    // Only the reference counts: the unit itself is not looked up.
    if (!object_ref(machine, generating_unit_ref)) return;
    out.push_back(make_finding(condenser_rule, machine.id, std::string(condenser_message)));
  });
}

// Judges the unit's operating range by the machine's type, so the finding falls on the machine
// although the numbers come from the unit. Without a type, a unit in the model, or either of the
// two limits, there is nothing to compare and the machine is skipped.
void pass_generating_unit_type_dependency(const RuleContext& run, Findings& out) {
  for_each_object_of_class(run.model, "SynchronousMachine", [&](const model::CimObject& machine) {
    const auto unit_id = object_ref_id(machine, generating_unit_ref);
    if (!unit_id) return;
    const auto type = object_ref(machine, "SynchronousMachine.type");
    if (!type) return;
    const model::CimObject* unit = run.model.find_object(*unit_id);
    if (unit == nullptr) return;
    const auto max_p = object_attr_f64(*unit, "GeneratingUnit.maxOperatingP");
    const auto min_p = object_attr_f64(*unit, "GeneratingUnit.minOperatingP");
    if (!max_p || !min_p) return;
    const TypeRow* row = type_row(*type);
    if (row == nullptr || range_fits(row->test, *min_p, *max_p)) return;
    const std::string min_text = format_number(*min_p);
    const std::string max_text = format_number(*max_p);
    // The condenser message has no hole for the type, so passing it would shift min and max by one
    // place. A generator with limits 0 and 0 gets all three values: its type, then the two limits.
    std::string message = row->test == RangeTest::Zero ? fill_message(row->message, {min_text, max_text})
                                                       : fill_message(row->message, {*type, min_text, max_text});
    out.push_back(make_finding(type_dependency_rule, machine.id, std::move(message)));
  });
}

}  // namespace wren::validation
