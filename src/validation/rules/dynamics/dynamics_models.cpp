// Rules of the dynamics family that depend on an object's model kind: the
// GovHydro4 gate and blade parameters, and the coefficients a LoadStatic
// carries for its static load model.

#include "validation/rules/dynamics/dynamics.h"

#include <optional>
#include <string>

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/dynamics/dynamics_internal.h"
#include "validation/rules/rule_helpers.h"

namespace wren::validation::dynamics_detail {

namespace {

// One GovHydro4 attribute with its whole texts, so that each key and rule
// name can be found in the sources.
struct GovHydro4Attribute {
  // The short name serves the messages and the gv5 test in check_one_gov_hydro4; values are read
  // through property.
  std::string_view name;
  std::string_view property;  // also the path
  RuleRecord rule;  // key and rule id; its findings point at it
};

// These have to be 0 or absent for the simple and francisPelton kinds. For kaplan they are not
// examined.
constexpr GovHydro4Attribute blade_list[] = {
    {"bmax", "GovHydro4.bmax", {"dyu:GovHydro4.bmax-valueRange", "C:302:DY:GovHydro4.bmax:valueRange"}},
    {"bgv0", "GovHydro4.bgv0", {"dyu:GovHydro4.bgv0-valueRange", "C:302:DY:GovHydro4.bgv0:valueRange"}},
    {"bgv1", "GovHydro4.bgv1", {"dyu:GovHydro4.bgv1-valueRange", "C:302:DY:GovHydro4.bgv1:valueRange"}},
    {"bgv2", "GovHydro4.bgv2", {"dyu:GovHydro4.bgv2-valueRange", "C:302:DY:GovHydro4.bgv2:valueRange"}},
    {"bgv3", "GovHydro4.bgv3", {"dyu:GovHydro4.bgv3-valueRange", "C:302:DY:GovHydro4.bgv3:valueRange"}},
    {"bgv4", "GovHydro4.bgv4", {"dyu:GovHydro4.bgv4-valueRange", "C:302:DY:GovHydro4.bgv4:valueRange"}},
    {"bgv5", "GovHydro4.bgv5", {"dyu:GovHydro4.bgv5-valueRange", "C:302:DY:GovHydro4.bgv5:valueRange"}},
};

// These have to be 0 or absent for the simple kind only. Keep gv0 first: gate_pairs takes the
// address of entry 0 as the gate before gv1, so another order would compare gv1 with a different
// attribute.
constexpr GovHydro4Attribute zero_list[] = {
    {"gv0", "GovHydro4.gv0", {"dyu:GovHydro4.gv0-valueRange", "C:302:DY:GovHydro4.gv0:valueRange"}},
    {"pgv0", "GovHydro4.pgv0", {"dyu:GovHydro4.pgv0-valueRange", "C:302:DY:GovHydro4.pgv0:valueRange"}},
    {"pgv1", "GovHydro4.pgv1", {"dyu:GovHydro4.pgv1-valueRange", "C:302:DY:GovHydro4.pgv1:valueRange"}},
    {"pgv2", "GovHydro4.pgv2", {"dyu:GovHydro4.pgv2-valueRange", "C:302:DY:GovHydro4.pgv2:valueRange"}},
    {"pgv3", "GovHydro4.pgv3", {"dyu:GovHydro4.pgv3-valueRange", "C:302:DY:GovHydro4.pgv3:valueRange"}},
    {"pgv4", "GovHydro4.pgv4", {"dyu:GovHydro4.pgv4-valueRange", "C:302:DY:GovHydro4.pgv4:valueRange"}},
    {"pgv5", "GovHydro4.pgv5", {"dyu:GovHydro4.pgv5-valueRange", "C:302:DY:GovHydro4.pgv5:valueRange"}},
};

// Each gate opening with the one before it (gv0 is the zero list's first).
struct GatePair {
  // A copy, so a finding made from this pair points at the rule inside gate_pairs. The previous
  // member points at a constant that has static storage as well.
  GovHydro4Attribute attribute;
  const GovHydro4Attribute* previous;
};

constexpr GovHydro4Attribute gv1{"gv1", "GovHydro4.gv1",
                                 {"dyu:GovHydro4.gv1-valueRange", "C:302:DY:GovHydro4.gv1:valueRange"}};
constexpr GovHydro4Attribute gv2{"gv2", "GovHydro4.gv2",
                                 {"dyu:GovHydro4.gv2-valueRange", "C:302:DY:GovHydro4.gv2:valueRange"}};
constexpr GovHydro4Attribute gv3{"gv3", "GovHydro4.gv3",
                                 {"dyu:GovHydro4.gv3-valueRange", "C:302:DY:GovHydro4.gv3:valueRange"}};
constexpr GovHydro4Attribute gv4{"gv4", "GovHydro4.gv4",
                                 {"dyu:GovHydro4.gv4-valueRange", "C:302:DY:GovHydro4.gv4:valueRange"}};
constexpr GovHydro4Attribute gv5{"gv5", "GovHydro4.gv5",
                                 {"dyu:GovHydro4.gv5-valueRange", "C:302:DY:GovHydro4.gv5:valueRange"}};

// Five pairs chain the six gates from gv0 to gv5. Each gate is compared with its direct
// predecessor, so a finding lands on the gate where the rise fails.
constexpr GatePair gate_pairs[] = {
    {gv1, &zero_list[0]}, {gv2, &gv1}, {gv3, &gv2}, {gv4, &gv3}, {gv5, &gv4},
};

enum class HydroKind { Simple, FrancisPelton, Kaplan, Other };

HydroKind hydro_kind(std::string_view ref) {
  if (ref == "GovHydro4ModelKind.simple") return HydroKind::Simple;
  if (ref == "GovHydro4ModelKind.francisPelton") return HydroKind::FrancisPelton;
  if (ref == "GovHydro4ModelKind.kaplan") return HydroKind::Kaplan;
  // A reference that matches none of the three kinds ends up here, and nothing is reported for it.
  return HydroKind::Other;
}

constexpr std::string_view simple_nonzero_message = "The value is not 0 when GovHydro4.model is simple.";
constexpr std::string_view francis_pelton_nonzero_message = "The value is not 0 when GovHydro4.model is francisPelton.";
// The braces are filled with the short name of the preceding gate, such as gv2 when the finding is
// on gv3.
constexpr std::string_view gate_order_message =
    "The value is not greater than GovHydro4.{} when GovHydro4.model is francisPelton or kaplan.";
constexpr std::string_view gv5_message =
    "The value is either not greater than GovHydro4.gv4 or it is not less than 1 when GovHydro4.model is "
    "francisPelton or kaplan.";

// The message may be a temporary, since dynamics_finding copies it. The attribute has to be one of
// the constants, since its rule is kept by address.
void push_hydro(const model::CimObject& object, const GovHydro4Attribute& attribute, std::string_view message,
                Findings& out) {
  out.push_back(dynamics_finding(object.id, attribute.rule, "GovHydro4", attribute.property,
                                 message));
}

// A missing number passes; NaN counts as other than 0.
bool nonzero_if_present(const model::CimObject& object, std::string_view property) {
  const std::optional<double> v = object_attr_f64(object, property);
  return v && *v != 0.0;
}

// Works in three stages, the blade attributes, the zero list and the gate pairs, and findings come
// out in that order. Nothing stops at the first failure, so one object can yield several findings.
void check_one_gov_hydro4(const model::CimObject& object, Findings& out) {
  const std::optional<std::string_view> model_ref = object_ref(object, "GovHydro4.model");
  if (!model_ref) return;
  const HydroKind kind = hydro_kind(*model_ref);
  // Two kinds share the blade test and differ in the message alone. A bmax of 0.5 is reported for
  // both, and an absent bmax passes.
  if (kind == HydroKind::Simple || kind == HydroKind::FrancisPelton) {
    const std::string_view message = kind == HydroKind::Simple ? simple_nonzero_message : francis_pelton_nonzero_message;
    for (const GovHydro4Attribute& a : blade_list) {
      if (nonzero_if_present(object, a.property)) push_hydro(object, a, message, out);
    }
  }
  if (kind == HydroKind::Simple) {
    for (const GovHydro4Attribute& a : zero_list) {
      if (nonzero_if_present(object, a.property)) push_hydro(object, a, simple_nonzero_message, out);
    }
  }
  for (const GatePair& pair : gate_pairs) {
    const std::optional<double> v = object_attr_f64(object, pair.attribute.property);
    const std::optional<double> p = object_attr_f64(object, pair.previous->property);
    // Both numbers of a pair must be present before any test on it, whatever the kind.
    if (!v || !p) continue;
    switch (kind) {
      case HydroKind::Simple:
        // gv1 to gv5 are not in zero_list, so their test against 0 sits here; gv0 is in that list
        // and is not tested again.
        if (*v != 0.0) push_hydro(object, pair.attribute, simple_nonzero_message, out);
        break;
      case HydroKind::FrancisPelton:
      case HydroKind::Kaplan:
        if (pair.attribute.name == "gv5") {
          // The last gate has an upper bound as well. With gv4 = 0.8, a gv5 of 0.9 passes, while
          // 1.0 and 0.8 are both reported; one finding covers either cause.
          if (*v >= 1.0 || *v <= *p) push_hydro(object, pair.attribute, gv5_message, out);
        } else if (*v <= *p) {
          // Equal openings count as a failure: with gv1 and gv2 both 0.4, gv2 is reported. NaN on
          // either side compares false and stays silent.
          push_hydro(object, pair.attribute, fill_message(gate_order_message, {pair.previous->name}), out);
        }
        break;
      case HydroKind::Other:
        break;
    }
  }
}

// The key lists and the required counts belong together. The lists hold 4, 4, 6 and 2 names, so
// each number in static_load_rules is either a full list or 0; a name added to a list means
// raising the counts that ask for all of it.
constexpr std::string_view p_keys[] = {"kp1", "kp2", "kp3", "kpf"};
constexpr std::string_view q_keys[] = {"kq1", "kq2", "kq3", "kqf"};
constexpr std::string_view e_keys[] = {"ep1", "ep2", "ep3", "eq1", "eq2", "eq3"};
constexpr std::string_view k4_keys[] = {"kp4", "kq4"};

// One count for each key list, in the order p_keys, q_keys, e_keys, k4_keys. The rule rows fill it
// by position.
struct LoadCounts {
  int p, q, e, k4;
};

struct StaticLoadRule {
  std::string_view kind;
  LoadCounts required;
  RuleRecord rule;  // key and rule id; its findings point at it
  std::string_view message;
};

// The checks stop at the first failing requirement, so one finding at most
// per load; comparing all four counts at once gives the same answer.
constexpr StaticLoadRule static_load_rules[] = {
    {"StaticLoadModelKind.zIP1",
     {4, 4, 0, 0},
     {"dyu:LoadStatic.staticLoadModelType-zIP1",
      "C:302:DY:StaticLoadModelKind.zIP1:requiredAttributes"},
     "Required properties (attributes) for zIP1 model type are not defined or there are unnecessary properties "
     "defined."},
    {"StaticLoadModelKind.zIP2",
     {4, 4, 0, 2},
     {"dyu:LoadStatic.staticLoadModelType-zIP2",
      "C:302:DY:StaticLoadModelKind.zIP2:requiredAttributes"},
     "Required properties (attributes) for zIP2 model type are not defined or there are unnecessary properties "
     "defined."},
    // The key's word lacks an 'i' unlike the rule name: the key is what users
    // silence and filter on, so it stays as published.
    {"StaticLoadModelKind.exponential",
     {4, 4, 6, 0},
     {"dyu:LoadStatic.staticLoadModelType-exponental",
      "C:302:DY:StaticLoadModelKind.exponential:requiredAttributes"},
     "Required properties (attributes) for exponential model type are not defined or there are unnecessary "
     "properties defined."},
    {"StaticLoadModelKind.constantZ",
     {0, 0, 0, 0},
     {"dyu:LoadStatic.staticLoadModelType-constantZ",
      "C:302:DY:StaticLoadModelKind.constantZ:requiredAttributes"},
     "The load is represented as a constant impedance but other properties (attributes) are defined."},
};

void check_one_load_static(const model::CimObject& object, Findings& out) {
  const std::optional<std::string_view> kind = object_ref(object, "LoadStatic.staticLoadModelType");
  if (!kind) return;
  for (const StaticLoadRule& rule : static_load_rules) {
    // Kinds are matched by exact text, and one without a row gets no finding.
    if (*kind != rule.kind) continue;
    // Counting presence catches both missing and surplus attributes. A zIP1 load with its eight p
    // and q keys plus ep1 gives 4, 4, 1, 0 against the required 4, 4, 0, 0 and is reported.
    const LoadCounts have{count_present_keys(object, p_keys), count_present_keys(object, q_keys),
                          count_present_keys(object, e_keys), count_present_keys(object, k4_keys)};
    const LoadCounts& want = rule.required;
    if (have.p != want.p || have.q != want.q || have.e != want.e || have.k4 != want.k4) {
      out.push_back(
          dynamics_finding(object.id, rule.rule, "LoadStatic", "LoadStatic.staticLoadModelType", rule.message));
    }
    // Each kind has one row, so no later row can match.
    return;
  }
}

}  // namespace

void check_gov_hydro4(const model::ModelIndex& model, Findings& out) {
  for_each_object_of_class(model, "GovHydro4",
                           [&](const model::CimObject& object) { check_one_gov_hydro4(object, out); });
}

void check_load_static(const model::ModelIndex& model, Findings& out) {
  for_each_object_of_class(model, "LoadStatic",
                           [&](const model::CimObject& object) { check_one_load_static(object, out); });
}

}  // namespace wren::validation::dynamics_detail
