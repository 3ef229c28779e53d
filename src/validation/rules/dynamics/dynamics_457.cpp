// The IEC 61970-457 model rules of the dynamics family: an exciter on a
// simplified machine, the attributes a machine model type needs, and a
// governor's MW base against its machine's rating.

#include "validation/rules/dynamics/dynamics_internal.h"

#include <cmath>
#include <optional>
#include <string>

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/dynamics/dynamics.h"
#include "validation/rules/rule_helpers.h"

namespace wren::validation::dynamics_detail {

namespace {

// Each class is listed by its exact name, and the walk hands that name on as the finding's focus
// class. An exciter class that is not listed here is not checked.
constexpr std::string_view exciter_class_table[] = {
    "ExcAC1A",     "ExcAC2A",     "ExcAC3A",     "ExcAC4A",     "ExcAC5A",     "ExcAC6A",     "ExcAC8B",
    "ExcANS",      "ExcAVR1",     "ExcAVR2",     "ExcAVR3",     "ExcAVR4",     "ExcAVR5",     "ExcAVR7",
    "ExcBBC",      "ExcCZ",       "ExcDC1A",     "ExcDC2A",     "ExcDC3A",     "ExcDC3A1",    "ExcELIN1",
    "ExcELIN2",    "ExcHU",       "ExcIEEEAC1A", "ExcIEEEAC2A", "ExcIEEEAC3A", "ExcIEEEAC4A", "ExcIEEEAC5A",
    "ExcIEEEAC6A", "ExcIEEEAC7B", "ExcIEEEAC8B", "ExcIEEEDC1A", "ExcIEEEDC2A", "ExcIEEEDC3A", "ExcIEEEDC4B",
    "ExcIEEEST1A", "ExcIEEEST2A", "ExcIEEEST3A", "ExcIEEEST4B", "ExcIEEEST5B", "ExcIEEEST6B", "ExcIEEEST7B",
    "ExcNI",       "ExcOEX3T",    "ExcPIC",      "ExcREXS",     "ExcRQB",      "ExcSCRX",     "ExcSEXS",
    "ExcSK",       "ExcST1A",     "ExcST2A",     "ExcST3A",     "ExcST4B",     "ExcST6B",     "ExcST7B",
    "ExcitationSystemUserDefined",
};
// Guards the length of the list: a missing comma would join two neighbouring literals into one
// name and lower the count. Adding or removing a class means changing this number too.
static_assert(std::size(exciter_class_table) == 57);

// Each name here also forms the attribute the check reads, as in GovHydro1.mwbase, so an entry has
// to be spelled exactly as in the data.
constexpr std::string_view governor_class_table[] = {
    "GovCT1",        "GovCT2",        "GovGAST",      "GovGAST1",      "GovGAST2",     "GovGASTWD",    "GovHydro1",
    "GovHydro2",     "GovHydro3",     "GovHydro4",    "GovHydroDD",    "GovHydroIEEE0", "GovHydroIEEE2", "GovHydroPID",
    "GovHydroPID2",  "GovHydroR",     "GovHydroWEH",  "GovHydroWPID",  "GovSteam0",    "GovSteam1",    "GovSteamCC",
    "GovSteamEU",    "GovSteamFV2",   "GovSteamFV3",  "GovSteamIEEE1", "GovSteamSGO",
};
static_assert(std::size(governor_class_table) == 26);

// All six must be present on a subtransient round rotor machine. Their values are not examined.
constexpr std::string_view round_rotor_attribute_table[] = {
    "SynchronousMachineDetailed.saturationFactorQAxis",
    "SynchronousMachineDetailed.saturationFactor120QAxis",
    "RotatingMachineDynamics.saturationFactor",
    "RotatingMachineDynamics.saturationFactor120",
    "SynchronousMachineTimeConstantReactance.xQuadTrans",
    "SynchronousMachineTimeConstantReactance.tpqo",
};

// The object a reference names in this file, '#' prefixes removed.
const model::CimObject* follow(const model::ModelIndex& model, const model::CimObject& object,
                               std::string_view property) {
  // Null covers two cases that the callers treat alike: the object has no such reference, or its
  // target is not found in this model.
  const std::optional<std::string_view> id = object_ref_id(object, property);
  return id ? model.find_object(*id) : nullptr;
}

// A missing number passes; NaN counts as other than 0.
bool nonzero_if_present(const model::CimObject& object, std::string_view property) {
  const std::optional<double> v = object_attr_f64(object, property);
  return v && *v != 0.0;
}

// Rules of this type are namespace constants, because broken_model_type returns their address and
// the finding keeps the address of the record inside.
struct ModelTypeRule {
  RuleRecord rule;  // key and rule id; its findings point at it
  std::string_view message;
};

constexpr ModelTypeRule round_rotor_rule{
    {"dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientRoundRotor",
     "C:457:DY:RotatingMachineDynamics:modelType-SubtransientRoundRotor"},
    "Missing attributes or default values not provided according to 61970-457 Annex A (subtransient/roundRotor)."};
constexpr ModelTypeRule salient_pole_rule{
    {"dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientSalientPole",
     "C:457:DY:RotatingMachineDynamics:modelType-SubtransientSalientPole"},
    "Missing attributes or default values not provided according to 61970-457 Annex A (subtransient/salientPole)."};
constexpr ModelTypeRule simplified_round_rotor_rule{
    {"dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientRoundRotorSimplified",
     "C:457:DY:RotatingMachineDynamics:modelType-SubtransientRoundRotorSimplified"},
    "Missing attributes or default values not provided according to 61970-457 Annex A "
    "(subtransientSimplified/roundRotor)."};

// Which rule of the machine's model and rotor type fires, if any.
const ModelTypeRule* broken_model_type(const model::CimObject& object) {
  // The pair of model type and rotor type selects at most one rule, as the pairs do not overlap. A
  // machine that lacks either reference, or has a pair not handled below, is not judged.
  const std::optional<std::string_view> model_type =
      object_ref(object, "SynchronousMachineTimeConstantReactance.modelType");
  const std::optional<std::string_view> rotor_type =
      object_ref(object, "SynchronousMachineTimeConstantReactance.rotorType");
  if (!model_type || !rotor_type) return nullptr;
  if (*model_type == "SynchronousMachineModelKind.subtransient" && *rotor_type == "RotorKind.roundRotor") {
    // The first absent attribute settles the result, so a machine lacking several still gets one
    // finding, and the message does not say which is missing.
    for (const std::string_view property : round_rotor_attribute_table) {
      if (!has_property(object, property)) return &round_rotor_rule;
    }
    return nullptr;
  }
  if (*model_type == "SynchronousMachineModelKind.subtransient" && *rotor_type == "RotorKind.salientPole") {
    // Here the attributes may be absent, unlike for the subtransient round rotor, but a stated
    // value has to be 0. A saturationFactorQAxis of 0.1 fires the rule.
    const bool fires = nonzero_if_present(object, "SynchronousMachineDetailed.saturationFactorQAxis") ||
                       nonzero_if_present(object, "SynchronousMachineDetailed.saturationFactor120QAxis");
    return fires ? &salient_pole_rule : nullptr;
  }
  if (*model_type == "SynchronousMachineModelKind.subtransientSimplified" && *rotor_type == "RotorKind.roundRotor") {
    const std::optional<double> resistance = object_attr_f64(object, "RotatingMachineDynamics.statorResistance");
    // A missing resistance ends the check with no verdict, before the saturation factors are
    // looked at.
    if (!resistance) return nullptr;
    // Any one of the three being other than 0 is enough. Resistance 0 with a saturationFactorQAxis
    // of 0.1 fires, while resistance 0 with both factors absent passes.
    const bool fires = *resistance != 0.0 ||
                       nonzero_if_present(object, "SynchronousMachineDetailed.saturationFactorQAxis") ||
                       nonzero_if_present(object, "SynchronousMachineDetailed.saturationFactor120QAxis");
    return fires ? &simplified_round_rotor_rule : nullptr;
  }
  return nullptr;
}

constexpr RuleRecord exciter_machine_rule{
    "dy457:ExcitationSystemDynamics.SynchronousMachineDynamicsSynchronousMachineSimplified-valueType",
    "C:457:DY:ExcitationSystemDynamics.SynchronousMachineDynamics:reference"};
constexpr RuleRecord mwbase_rule{"dyn457:TurbineGovernorDynamics-mbaseEquation", "C:457:DY:mwbase:equation"};

}  // namespace

void check_exciter_machine_reference(const model::ModelIndex& model, Findings& out) {
  for_each_object_of_classes(model, exciter_class_table, [&](const model::CimObject& object, std::string_view cls) {
    const model::CimObject* machine = follow(model, object, "ExcitationSystemDynamics.SynchronousMachineDynamics");
    // Only the target's primary class name is compared. An exciter whose reference is missing or
    // leads out of this model is passed over as well.
    if (machine == nullptr || machine->primary_class->type_key != "SynchronousMachineSimplified") return;
    out.push_back(dynamics_finding(
        object.id, exciter_machine_rule, cls, "ExcitationSystemDynamics.SynchronousMachineDynamics",
        "The association ExcitationSystemDynamics.SynchronousMachineDynamics points to an object of type "
        "SynchronousMachineSimplified."));
  });
}

void check_machine_model_types(const model::ModelIndex& model, Findings& out) {
  for_each_object_of_class(model, "SynchronousMachineTimeConstantReactance", [&](const model::CimObject& object) {
    const ModelTypeRule* rule = broken_model_type(object);
    if (rule == nullptr) return;
    // The path is modelType whichever attribute broke the rule. The rule record and its message
    // come as a pair from broken_model_type.
    out.push_back(dynamics_finding(object.id, rule->rule, "SynchronousMachineTimeConstantReactance",
                                   "SynchronousMachineTimeConstantReactance.modelType", rule->message));
  });
}

// Two references lead from the governor to its rating: first to the machine dynamics object, then
// to the machine, which holds ratedS and ratedPowerFactor. A break in either step ends the check
// for that governor without a finding.
void check_governor_mwbase(const model::ModelIndex& model, Findings& out) {
  // Captured by reference and assigned anew for each governor before it is read, so no name
  // carries over from one class to the next.
  std::string mwbase_property;
  for_each_object_of_classes(model, governor_class_table, [&](const model::CimObject& governor, std::string_view cls) {
    mwbase_property = fill_message("{}.mwbase", {cls});
    const model::CimObject* dynamics = follow(model, governor, "TurbineGovernorDynamics.SynchronousMachineDynamics");
    if (dynamics == nullptr) return;
    const model::CimObject* machine = follow(model, *dynamics, "SynchronousMachineDynamics.SynchronousMachine");
    if (machine == nullptr) return;
    const std::optional<double> pf = object_attr_f64(*machine, "RotatingMachine.ratedPowerFactor");
    const std::optional<double> s = object_attr_f64(*machine, "RotatingMachine.ratedS");
    // An incomplete rating is reported before mwbase is read, so a governor without a mwbase can
    // still get this finding.
    if (!pf || !s) {
      out.push_back(dynamics_finding(
          governor.id, mwbase_rule, cls, "mwbase",
          "Either both or one of RotatingMachine.ratedPowerFactor and RotatingMachine.ratedS are not defined."));
      return;
    }
    const std::optional<double> mw = object_attr_f64(governor, mwbase_property);
    if (!mw) return;
    // With ratedS 100 and ratedPowerFactor 0.9 the expected base is 90. A mwbase of 90.0005 lies
    // within the tolerance; 90.01 is reported, with both numbers in the message.
    const double expected = *s * *pf;
    // An absolute tolerance; a NaN difference compares false and stays silent.
    if (std::fabs(*mw - expected) > 0.001) {
      out.push_back(dynamics_finding(
          governor.id, mwbase_rule, cls, "mwbase",
          fill_message("The value {} does not equal RotatingMachine.ratedPowerFactor * RotatingMachine.ratedS ({}).",
                       {format_number(*mw), format_number(expected)})));
    }
  });
}

}  // namespace wren::validation::dynamics_detail
