// EQ rules on load response characteristics and shunt compensators: which of
// the two load models a characteristic describes, the point count of a
// non-linear compensator, and a compensator's rated voltage against its
// voltage level.

#include "validation/rules/equipment/equipment_internal.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/base.h"
#include "util/hash.h"
#include "validation/accessors.h"

namespace wren::validation {

namespace {

// The three load-response rules share one key.
constexpr RuleRow coefficient_sum_rule{"equ:LoadResponseCharacteristic.exponentModel-exponentCoefficient",
                                       "C:301:EQ:LoadResponseCharacteristic.exponentModel:coefficientSum",
                                       "LoadResponseCharacteristic", "LoadResponseCharacteristic.exponentModel",
                                       sh_violation};
constexpr RuleRow exponent_rule{"equ:LoadResponseCharacteristic.exponentModel-exponentCoefficient",
                                "C:301:EQ:LoadResponseCharacteristic.exponentModel:exponent",
                                "LoadResponseCharacteristic", "LoadResponseCharacteristic.exponentModel", sh_violation};
constexpr RuleRow coefficient_rule{"equ:LoadResponseCharacteristic.exponentModel-exponentCoefficient",
                                   "C:301:EQ:LoadResponseCharacteristic.exponentModel:coefficient",
                                   "LoadResponseCharacteristic", "LoadResponseCharacteristic.exponentModel",
                                   sh_violation};
constexpr std::string_view coefficient_sum_message = "The sum of coefficients does not equal 1 (P sum: {}, Q sum: {}).";
constexpr std::string_view exponent_message =
    "Missing required properties (attributes) for the exponential voltage dependency model, or there is a mixture "
    "with coefficient model attributes.";
constexpr std::string_view coefficient_message =
    "Missing required properties (attributes) for the coefficient model, or there is a mixture with exponential "
    "model attributes.";

// These are tested for presence only; their values play no part in choosing between the load
// models.
constexpr std::string_view exponent_properties[] = {
    "LoadResponseCharacteristic.pFrequencyExponent",
    "LoadResponseCharacteristic.pVoltageExponent",
    "LoadResponseCharacteristic.qFrequencyExponent",
    "LoadResponseCharacteristic.qVoltageExponent",
};

constexpr RuleRow point_count_rule{"equ:ShuntCompensator.maximumSections-numberOfInstances",
                                   "C:301:EQ:NonlinearShuntCompensatorPoint:numberOfInstances",
                                   "NonlinearShuntCompensator", "ShuntCompensator.maximumSections", sh_violation};
constexpr std::string_view point_count_message =
    "The number of NonlinearShuntCompenstorPoint instances ({}) does not equal to maximumSections ({}).";

constexpr RuleRow nominal_voltage_rule{"equ:ShuntCompensator.nomU-nominalVoltageDifference",
                                       "C:301:EQ:ShuntCompensator.nomU:nominalVoltageDifference", "ShuntCompensator",
                                       "ShuntCompensator.nomU", sh_warning};
constexpr std::string_view nominal_voltage_message =
    "The value nomU ({}) differs with more than 10% of the nominal voltage ({}).";

// The inputs of the nominal-voltage rule, by class, in the order walked.
struct ShuntClassRow {
  // The class name selects the list to walk, while the two function pointers read the values from
  // each object found there. A further class needs a row here and a pair of extractors.
  std::string_view class_name;
  std::optional<double> (*nominal_voltage)(const model::CimObject&);
  std::optional<std::string> (*container)(const model::CimObject&);
};
// Row order is the order of the findings: linear compensators come before non-linear ones.
constexpr ShuntClassRow shunt_class_table[] = {
    {"LinearShuntCompensator", &linear_shunt_nominal_voltage, &linear_shunt_container},
    {"NonlinearShuntCompensator", &nonlinear_shunt_nominal_voltage, &nonlinear_shunt_container},
};

// The test is on the primary class, so an object that stands in a class list but has another
// primary class yields nothing and drops out of the rule.
std::optional<double> nominal_voltage_of(const model::CimObject& object, std::string_view type_key) {
  if (object.primary_class->type_key != type_key) return std::nullopt;
  return object_attr_f64(object, "ShuntCompensator.nomU");
}

// Returns an owned string, so the result does not depend on the lifetime of the text it was read
// from. A wrong class and a missing container both give nullopt.
std::optional<std::string> container_of(const model::CimObject& object, std::string_view type_key) {
  if (object.primary_class->type_key != type_key) return std::nullopt;
  const auto container = object_ref_id(object, "Equipment.EquipmentContainer");
  if (!container) return std::nullopt;
  return std::string(*container);
}

enum class LoadModelFault { None, CoefficientSum, Exponent, Coefficient };

// The sums are filled only for CoefficientSum. For the other outcomes they stay 0 and must not be
// read as results.
struct LoadModelDecision {
  LoadModelFault fault = LoadModelFault::None;
  double p_sum = 0.0;
  double q_sum = 0.0;
};

// The presence of pConstantCurrent decides which branch is taken, and the flag is then checked
// against it. At most one fault is returned, so a characteristic gets one finding even if several
// things are wrong with it.
LoadModelDecision decide_load_model(const model::CimObject& lrc, bool exponent_model) {
  const auto p_current = object_attr_f64(lrc, "LoadResponseCharacteristic.pConstantCurrent");
  const auto p_impedance = object_attr_f64(lrc, "LoadResponseCharacteristic.pConstantImpedance");
  const auto p_power = object_attr_f64(lrc, "LoadResponseCharacteristic.pConstantPower");
  const auto q_current = object_attr_f64(lrc, "LoadResponseCharacteristic.qConstantCurrent");
  const auto q_impedance = object_attr_f64(lrc, "LoadResponseCharacteristic.qConstantImpedance");
  const auto q_power = object_attr_f64(lrc, "LoadResponseCharacteristic.qConstantPower");
  bool any_exponent = false;
  bool all_exponents = true;
  for (const std::string_view name : exponent_properties) {
    const bool present = has_property(lrc, name);
    any_exponent = any_exponent || present;
    all_exponents = all_exponents && present;
  }
  // Not opposites: if only some of the five coefficients are present, both are false, and neither
  // model is complete.
  const bool others_all = p_impedance && p_power && q_current && q_impedance && q_power;
  const bool others_none = !p_impedance && !p_power && !q_current && !q_impedance && !q_power;

  if (p_current) {
    // A coefficient is present although the flag asks for the exponential model, so this is a
    // mixture whatever the other attributes are.
    if (exponent_model) return {LoadModelFault::Exponent};
    // The sums below dereference all five remaining coefficients, so this test must come before
    // them. One exponent beside a complete set of coefficients is enough to fail.
    if (!others_all || any_exponent) return {LoadModelFault::Coefficient};
    // Added in this order: the sum's last bit depends on it.
    const double p = (*p_impedance + *p_current) + *p_power;
    const double q = (*q_impedance + *q_current) + *q_power;
    // P and Q are checked separately, and either can fail the pair. P parts of 0.5, 0.3 and 0.1
    // sum to 0.9, which is 0.1 away from 1 and is reported with both sums. The tolerance covers
    // rounding in the addition.
    if (std::fabs(p - 1.0) > 1e-6 || std::fabs(q - 1.0) > 1e-6) return {LoadModelFault::CoefficientSum, p, q};
    return {};
  }
  // pConstantCurrent is known to be absent from here on, so the coefficient model cannot be
  // complete and needs no further test.
  if (!exponent_model) return {LoadModelFault::Coefficient};
  // The exponential model needs all four exponents and none of the coefficients. Three exponents,
  // or four with one stray coefficient, give the Exponent fault.
  if (others_none && all_exponents) return {};
  return {LoadModelFault::Exponent};
}

// Counts by key in first-seen order; keys are texts of the model.
struct KeyedCount {
  // A view, not a copy: the model must outlive the counts.
  std::string_view key;
  std::uint64_t count;
};

}  // namespace

// The four extractors below fix the class for the shared helpers, which gives them the plain
// signature that the table's function pointers need.
std::optional<double> linear_shunt_nominal_voltage(const model::CimObject& object) {
  return nominal_voltage_of(object, "LinearShuntCompensator");
}

std::optional<double> nonlinear_shunt_nominal_voltage(const model::CimObject& object) {
  return nominal_voltage_of(object, "NonlinearShuntCompensator");
}

std::optional<std::string> linear_shunt_container(const model::CimObject& object) {
  return container_of(object, "LinearShuntCompensator");
}

std::optional<std::string> nonlinear_shunt_container(const model::CimObject& object) {
  return container_of(object, "NonlinearShuntCompensator");
}

void pass_load_response_model(const RuleContext& run, Findings& out) {
  for_each_object_of_class(run.model, "LoadResponseCharacteristic", [&](const model::CimObject& lrc) {
    const Flag exponent_model = object_attr_is_true(lrc, "LoadResponseCharacteristic.exponentModel");
    // Without the flag there is no claimed model to check the attributes against, so an absent
    // flag is not treated as false.
    if (exponent_model == Flag::Absent) return;
    const LoadModelDecision d = decide_load_model(lrc, exponent_model == Flag::True);
    switch (d.fault) {
      case LoadModelFault::None:
        return;
      case LoadModelFault::CoefficientSum:
        out.push_back(
            make_finding(coefficient_sum_rule, lrc.id,
                         fill_message(coefficient_sum_message, {format_number(d.p_sum), format_number(d.q_sum)})));
        return;
      case LoadModelFault::Exponent:
        out.push_back(make_finding(exponent_rule, lrc.id, std::string(exponent_message)));
        return;
      case LoadModelFault::Coefficient:
        out.push_back(make_finding(coefficient_rule, lrc.id, std::string(coefficient_message)));
        return;
    }
  });
}

void pass_nonlinear_point_count(const RuleContext& run, Findings& out) {
  // The vector keeps the compensators in the order their first point was met, and the findings
  // follow it. The map serves only for lookup, so its own order never shows in the output.
  std::vector<KeyedCount> counts;
  util::TextMap<std::size_t> slot_of;  // compensator id -> its index in counts
  // A point whose id stands twice in the list is one point.
  ObjectMarks seen(run.model);
  for_each_object_of_class(run.model, "NonlinearShuntCompensatorPoint", [&](const model::CimObject& point) {
    if (!seen.first_time(point)) return;
    const auto compensator = object_ref_id(point, "NonlinearShuntCompensatorPoint.NonlinearShuntCompensator");
    if (!compensator) return;
    // counts.size() is the index the next entry will get, so a new id is mapped to the slot that
    // push_back fills just below. The two must stay together. Indexes are stored because pointers
    // would dangle when the vector grows.
    const auto [at, added] = slot_of.try_emplace(*compensator, counts.size());
    if (added) {
      counts.push_back({*compensator, 1});
    } else {
      ++counts[at->second].count;
    }
  });
  // Only compensators that at least one point refers to have an entry here.
  for (const KeyedCount& c : counts) {
    const model::CimObject* compensator = object_of_class(run.model, c.key, "NonlinearShuntCompensator");
    if (compensator == nullptr) continue;
    const auto sections = object_attr_is_integer(*compensator, "ShuntCompensator.maximumSections");
    if (!sections) continue;
    // The sign is tested before the cast, since a negative value would turn into a huge unsigned
    // number. A negative maximumSections therefore never matches and is reported, as are 2 points
    // against a maximumSections of 3.
    if (*sections >= 0 && static_cast<std::uint64_t>(*sections) == c.count) continue;
    out.push_back(
        make_finding(point_count_rule, c.key,
                     fill_message(point_count_message, {std::to_string(c.count), format_integer(*sections)})));
  }
}

void pass_shunt_nominal_voltage(const RuleContext& run, Findings& out) {
  for (const ShuntClassRow& row : shunt_class_table) {
    // The extractors make the class test; the container only matters once
    // there is a voltage to compare.
    for_each_listed_object(run.model, row.class_name, [&](const model::CimObject& shunt) {
      const std::optional<double> u = row.nominal_voltage(shunt);
      if (!u) return;
      const std::optional<std::string> container = row.container(shunt);
      if (!container) return;
      // The container must be a VoltageLevel. A compensator held by another kind of container has
      // no nominal voltage to compare with and is skipped.
      const model::CimObject* level = object_of_class(run.model, *container, "VoltageLevel");
      if (level == nullptr) return;
      const auto nominal = base_voltage_nominal(run.model, *level, "VoltageLevel.BaseVoltage");
      if (!nominal) return;
      // The band is taken from the nominal voltage, not from nomU. For a nominal 110 it runs from
      // about 99 to 121, so 98 and 125 are reported and 115 is not. NaN fails both comparisons and
      // gives no finding.
      if (*nominal * 0.9 > *u || *u > *nominal * 1.1) {
        out.push_back(
            make_finding(nominal_voltage_rule, shunt.id,
                         fill_message(nominal_voltage_message, {format_number(*u), format_number(*nominal)})));
      }
    });
  }
}

}  // namespace wren::validation
