// EQ rules on regulating control modes, rotating machines and capability
// curves, on small in-memory models.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rule_test_support.h"
#include "validation/rules/equipment/equipment.h"
#include "validation/rules/families.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::lit;
using testing::maybe_lit;
using testing::ModelBuilder;
using testing::of_rule;
using testing::Prop;
using testing::ref;
using testing::run_rule;

// --- Regulating control modes ----------------------------------------------------

struct ModeCase {
  // Concrete class the equipment is added under. It also decides which property carries the
  // reference to the control, through control_reference_of.
  const char* equipment_class;
  // Class of the control object. The table needs it because most kinds look at one control class,
  // while the StaticVarCompensator rule accepts a control of any class.
  const char* control_class;  // null: the reference names no object
  const char* mode;           // null: the control has no mode
  // Stores the mode as a literal instead of a resource reference. The rows with this set expect no
  // finding even for a refused mode, since the rule reads the mode as a reference.
  bool mode_as_literal;
  // Spelled as in a file, with or without leading hashes; the test derives the control's id from
  // it.
  const char* reference;  // the equipment's reference text
  // When set, just this one of the five control mode rules may report; the other four must stay
  // silent on the same model.
  const char* key;        // null: no finding
};

// Chooses by substring, so PhaseTapChangerTabular, PhaseTapChangerLinear and RatioTapChanger all
// get the tap changer property, while machines, static var compensators and shunt compensators get
// the other one. The result is used both to build the model and as the expected path.
std::string_view control_reference_of(std::string_view equipment_class) {
  return equipment_class.find("TapChanger") != std::string_view::npos ? "TapChanger.TapChangerControl"
                                                                      : "RegulatingCondEq.RegulatingControl";
}

// The message names the kind of the rule, not the object's own class: a finding on a
// PhaseTapChangerTabular reads "for a PhaseTapChanger". A key that matches no line falls through
// to ShuntCompensator, so a new rule needs its own line here.
std::string_view message_subject(std::string_view key) {
  if (key == "eq452:SynchronousMachine-controlMode") return "SynchronousMachine";
  if (key == "eq452:StaticVarCompensator-controlMode") return "StaticVarCompensator";
  if (key == "eq452:PhaseTapChanger-controlModeP") return "PhaseTapChanger";
  if (key == "eq452:RatioTapChanger-controlMode") return "RatioTapChanger";
  return "ShuntCompensator";
}

// Has the same fallthrough as message_subject, and the two must be extended together. Note that
// the "P" at the end of controlModeP is part of both the key and the rule name.
std::string rule_name_of(std::string_view key) {
  if (key == "eq452:SynchronousMachine-controlMode") return "C:452:EQ:SynchronousMachine:controlMode";
  if (key == "eq452:StaticVarCompensator-controlMode") return "C:452:EQ:StaticVarCompensator:controlMode";
  if (key == "eq452:PhaseTapChanger-controlModeP") return "C:452:EQ:PhaseTapChanger:controlModeP";
  if (key == "eq452:RatioTapChanger-controlMode") return "C:452:EQ:RatioTapChanger:controlMode";
  return "C:452:EQ:ShuntCompensator:controlMode";
}

// Each row builds a model with one piece of equipment and at most one control, runs the whole
// family once, and then checks all five keys, so a rule that picks up equipment of another kind is
// caught as well.
TEST(ControlMode, ModesPerEquipmentKind) {
  constexpr const char* sm = "eq452:SynchronousMachine-controlMode";
  constexpr const char* svc = "eq452:StaticVarCompensator-controlMode";
  constexpr const char* ptc = "eq452:PhaseTapChanger-controlModeP";
  constexpr const char* rtc = "eq452:RatioTapChanger-controlMode";
  constexpr const char* shunt = "eq452:ShuntCompensator-controlMode";
  constexpr const char* rc = "RegulatingControl";
  constexpr const char* tcc = "TapChangerControl";
  // The modes "" and "age" guard the direction of the comparison: both are tails of "voltage", so
  // a test that asked whether an allowed mode ends with the given text would let them pass. Rows
  // with a control of the other class show which rules look at the class, for example a
  // RatioTapChanger with a RegulatingControl, which stays silent on a mode it refuses from a
  // TapChangerControl.
  const ModeCase cases[] = {
      {"SynchronousMachine", rc, "RegulatingControlModeKind.voltage", false, "rc", nullptr},
      {"SynchronousMachine", rc, "RegulatingControlModeKind.reactivePower", false, "rc", nullptr},
      {"SynchronousMachine", rc, "RegulatingControlModeKind.powerFactor", false, "rc", nullptr},
      {"SynchronousMachine", rc, "RegulatingControlModeKind.activePower", false, "rc", sm},
      {"SynchronousMachine", rc, "RegulatingControlModeKind.activePower", false, "##rc", sm},
      {"SynchronousMachine", rc, "RegulatingControlModeKind.Voltage", false, "rc", sm},  // case-sensitive
      {"SynchronousMachine", rc, "", false, "rc", sm},
      {"SynchronousMachine", rc, "age", false, "rc", sm},
      {"SynchronousMachine", tcc, "RegulatingControlModeKind.activePower", false, "rc", nullptr},
      {"SynchronousMachine", rc, "RegulatingControlModeKind.activePower", true, "rc", nullptr},
      {"SynchronousMachine", rc, nullptr, false, "rc", nullptr},
      {"SynchronousMachine", nullptr, nullptr, false, "rc", nullptr},
      {"StaticVarCompensator", rc, "RegulatingControlModeKind.voltage", false, "rc", nullptr},
      {"StaticVarCompensator", rc, "RegulatingControlModeKind.reactivePower", false, "rc", nullptr},
      {"StaticVarCompensator", rc, "RegulatingControlModeKind.powerFactor", false, "rc", svc},
      {"StaticVarCompensator", tcc, "RegulatingControlModeKind.powerFactor", false, "rc", svc},  // any class
      {"StaticVarCompensator", "Terminal", "RegulatingControlModeKind.Voltage", false, "#rc", svc},
      {"StaticVarCompensator", rc, "RegulatingControlModeKind.voltage", true, "rc", nullptr},
      {"StaticVarCompensator", nullptr, nullptr, false, "rc", nullptr},
      {"PhaseTapChangerTabular", tcc, "RegulatingControlModeKind.reactivePower", false, "tc", nullptr},
      {"PhaseTapChangerTabular", tcc, "RegulatingControlModeKind.currentFlow", false, "tc", ptc},
      {"PhaseTapChangerAsymmetrical", tcc, "RegulatingControlModeKind.activePower", false, "tc", nullptr},
      {"PhaseTapChangerLinear", tcc, "RegulatingControlModeKind.voltage", false, "tc", nullptr},
      {"PhaseTapChangerSymmetrical", tcc, "RegulatingControlModeKind.powerFactor", false, "tc", ptc},
      {"PhaseTapChangerLinear", rc, "RegulatingControlModeKind.currentFlow", false, "tc", nullptr},
      {"RatioTapChanger", tcc, "RegulatingControlModeKind.voltage", false, "tc", nullptr},
      {"RatioTapChanger", tcc, "RegulatingControlModeKind.powerFactor", false, "tc", nullptr},
      {"RatioTapChanger", tcc, "RegulatingControlModeKind.activePower", false, "#tc", rtc},
      {"RatioTapChanger", rc, "RegulatingControlModeKind.activePower", false, "tc", nullptr},
      {"RatioTapChanger", tcc, "RegulatingControlModeKind.activePower", true, "tc", nullptr},
      {"LinearShuntCompensator", rc, "RegulatingControlModeKind.reactivePower", false, "rc", nullptr},
      {"LinearShuntCompensator", rc, "RegulatingControlModeKind.activePower", false, "rc", shunt},
      {"NonlinearShuntCompensator", rc, "RegulatingControlModeKind.currentFlow", false, "rc", shunt},
      {"NonlinearShuntCompensator", tcc, "RegulatingControlModeKind.currentFlow", false, "rc", nullptr},
  };
  const char* const keys[] = {sm, svc, ptc, rtc, shunt};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(std::string(c.equipment_class) + " " + (c.control_class ? c.control_class : "(none)") + " " +
                 (c.mode ? c.mode : "(no mode)") + (c.mode_as_literal ? " literal" : "") + " via " + c.reference);
    ModelBuilder b = builder();
    // Adds the control under the id that the reference text resolves to. "rc" and "##rc" therefore
    // meet the same object, and a row can vary the spelling without leaving the reference dangling
    // by accident.
    const std::string_view control_id = reference_id(c.reference);
    // With a null class no control is added, and the equipment's reference names an object that
    // does not exist. The rules must pass over it without a finding.
    if (c.control_class != nullptr) {
      std::vector<Prop> props;
      if (c.mode != nullptr) {
        props.push_back({"RegulatingControl.mode", {c.mode_as_literal ? lit(c.mode) : ref(c.mode)}});
      }
      b.add(c.control_class, control_id, props);
    }
    b.add(c.equipment_class, "eq", {{control_reference_of(c.equipment_class), {ref(c.reference)}}});
    // The family runs once for a row and of_rule picks the findings by key afterwards, so the five
    // keys are judged on the same result.
    const Findings all = check_equipment_rules(b.take());
    for (const char* key : keys) {
      const Findings found = of_rule(all, key);
      // Also keeps null modes away from the std::string built below: the rows that expect a
      // finding all carry a mode.
      if (c.key == nullptr || std::string_view(key) != c.key) {
        EXPECT_TRUE(found.empty()) << key;
        continue;
      }
      ASSERT_EQ(found.size(), 1u) << key;
      const std::string path(control_reference_of(c.equipment_class));
      // Class and message differ on purpose in what they name. For a NonlinearShuntCompensator the
      // focus class is that concrete class, while the message ends in "for a ShuntCompensator."
      EXPECT_EQ(found[0], (FindingTexts{"eq", key, c.equipment_class, path,
                                   "Unallowed regulating control mode '" + std::string(c.mode) + "' for a " +
                                       std::string(message_subject(key)) + ".",
                                   "sh:Violation", rule_name_of(key), ""}));
    }
  }
}

// The StaticVarCompensator rule can give up to three findings for one object: the refused mode
// first, then one for each of two attributes. The attribute findings depend on a control with a
// mode being reached; without the reference, or without the mode, both attributes are left alone.
TEST(ControlMode, StaticVarCompensatorAttributes) {
  struct Case {
    const char* mode;  // null: control without mode
    bool with_control;
    // The size of this list is the expected number of findings, so an empty list means the rule
    // must be silent.
    std::vector<const char*> paths;  // of the findings, in order
  };
  const Case cases[] = {
      {"RegulatingControlModeKind.voltage", true,
       {"StaticVarCompensator.sVCControlMode", "StaticVarCompensator.voltageSetPoint"}},
      {"RegulatingControlModeKind.powerFactor", true,
       {"RegulatingCondEq.RegulatingControl", "StaticVarCompensator.sVCControlMode",
        "StaticVarCompensator.voltageSetPoint"}},
      {nullptr, true, {}},
      {"RegulatingControlModeKind.voltage", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode ? c.mode : "(no mode)") + (c.with_control ? "" : " no control"));
    ModelBuilder b = builder();
    std::vector<Prop> control;
    if (c.mode != nullptr) control.push_back({"RegulatingControl.mode", {ref(c.mode)}});
    b.add("RegulatingControl", "rc", control);
    // The set point is text that is no number, yet it is reported. The presence of the attribute
    // is what counts, so the rule must not drop it because parsing fails.
    std::vector<Prop> props = {{"StaticVarCompensator.sVCControlMode", {ref("SVCControlMode.reactivePower")}},
                               {"StaticVarCompensator.voltageSetPoint", {lit("not a number")}}};
    // The control itself is in the model in all rows; the last row leaves out just this reference,
    // which shows that an unrelated control does not trigger the attribute findings.
    if (c.with_control) props.push_back({"RegulatingCondEq.RegulatingControl", {ref("rc")}});
    b.add("StaticVarCompensator", "svc", props);
    const Findings found = run_rule(b, "eq452:StaticVarCompensator-controlMode");
    // Fatal, because the loop below indexes c.paths with the positions of `found`.
    ASSERT_EQ(found.size(), c.paths.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].path, c.paths[i]);
      EXPECT_EQ(found[i].focus, "svc");
      EXPECT_EQ(found[i].focus_class, "StaticVarCompensator");
      EXPECT_EQ(found[i].severity_text(), "sh:Violation");
      EXPECT_EQ(found[i].rule_name(), "C:452:EQ:StaticVarCompensator:controlMode");
      EXPECT_EQ(found[i].description(), "");
    }
    // The messages are checked on the row with all three findings, where positions are fixed: the
    // mode message comes first and the attribute messages follow.
    if (c.paths.size() == 3) {
      EXPECT_EQ(found[0].message,
                "Unallowed regulating control mode 'RegulatingControlModeKind.powerFactor' for a "
                "StaticVarCompensator.");
      EXPECT_EQ(found[1].message, "StaticVarCompensator.sVCControlMode attribute is not allowed.");
      EXPECT_EQ(found[2].message, "StaticVarCompensator.voltageSetPoint attribute is not allowed.");
    }
  }
}

// Rules walk the id lists of their classes, and an id can stand in a list that does not match its
// object's class. The test settles three things: which entries are visited, which class the
// finding names, and in which order the lists are walked.
TEST(ControlMode, ClassOfTheWalkedListAndListOrder) {
  ModelBuilder b = builder();
  // currentFlow is refused for all the kinds used here, so a missing finding can be put down to
  // the list handling and not to an allowed mode.
  b.add("RegulatingControl", "rc", {{"RegulatingControl.mode", {ref("RegulatingControlModeKind.currentFlow")}}});
  b.add("TapChangerControl", "tcc", {{"RegulatingControl.mode", {ref("RegulatingControlModeKind.currentFlow")}}});
  const std::vector<Prop> to_rc = {{"RegulatingCondEq.RegulatingControl", {ref("rc")}}};
  const std::vector<Prop> to_tcc = {{"TapChanger.TapChangerControl", {ref("tcc")}}};
  b.add("NonlinearShuntCompensator", "nl", to_rc);
  b.add("LinearShuntCompensator", "l", to_rc);
  // Listed under a walked class of the rule that is not its own: visited there too.
  b.list_only("LinearShuntCompensator", "nl");
  // Listed under a walked class of another kind: passed over.
  b.add("SynchronousMachine", "sm", to_rc);
  b.list_only("LinearShuntCompensator", "sm");
  // Placed in the ratio list before the object itself is added as a PhaseTapChangerTabular. The
  // ratio rule must pass over it, and the phase rule must still find it through its own list.
  b.list_only("RatioTapChanger", "pt");
  b.add("PhaseTapChangerTabular", "pt", to_tcc);
  b.add("PhaseTapChangerLinear", "pl", to_tcc);
  // The reverse of the entry above for "sm": a shunt compensator in the machine list, which the
  // machine rule must not report.
  b.list_only("SynchronousMachine", "l");
  const Findings all = check_equipment_rules(b.take());

  // The linear list holds l, nl and sm, the nonlinear list holds nl. With sm passed over, that
  // leaves l, nl and nl again. The second finding on nl shows that focus_class comes from the list
  // being walked, not from the object.
  const Findings shunts = of_rule(all, "eq452:ShuntCompensator-controlMode");
  ASSERT_EQ(shunts.size(), 3u);
  EXPECT_EQ(shunts[0].focus, "l");
  EXPECT_EQ(shunts[0].focus_class, "LinearShuntCompensator");
  EXPECT_EQ(shunts[1].focus, "nl");
  EXPECT_EQ(shunts[1].focus_class, "LinearShuntCompensator");
  EXPECT_EQ(shunts[2].focus, "nl");
  EXPECT_EQ(shunts[2].focus_class, "NonlinearShuntCompensator");

  // pt was added before pl, so the expected order comes from the order of the class lists and not
  // from the order in which the objects were added.
  const Findings phase = of_rule(all, "eq452:PhaseTapChanger-controlModeP");
  ASSERT_EQ(phase.size(), 2u);
  EXPECT_EQ(phase[0].focus, "pl");  // the linear list comes before the tabular one
  EXPECT_EQ(phase[0].focus_class, "PhaseTapChangerLinear");
  EXPECT_EQ(phase[1].focus, "pt");
  EXPECT_EQ(phase[1].focus_class, "PhaseTapChangerTabular");

  EXPECT_TRUE(of_rule(all, "eq452:RatioTapChanger-controlMode").empty());
  const Findings machines = of_rule(all, "eq452:SynchronousMachine-controlMode");
  ASSERT_EQ(machines.size(), 1u);
  EXPECT_EQ(machines[0].focus, "sm");
}

// --- Machine and unit aggregate flags ----------------------------------------------

TEST(MachineAggregate, FlagsOfMachineAndUnit) {
  // Both flags are raw text. The table is run for synchronous and asynchronous machines alike,
  // with the class name, key and rule name taken from `kinds`.
  struct Case {
    const char* machine;  // null: absent
    const char* unit;
    const char* shown;  // "(a) ... (b)" of the message; null: no finding
  };
  // The text counts as true only when it is "true" after surrounding blanks are trimmed. "1" and
  // "True" read as false, so against a unit flag of "false" they agree and give no finding, while
  // "0" on the unit also reads as false and clashes with " true ". A flag missing on either side
  // ends the check.
  const Case cases[] = {
      {"true", "false", "(true) is not consistent with associated GeneratingUnit (false)"},
      {"false", "true", "(false) is not consistent with associated GeneratingUnit (true)"},
      {" true ", "0", "(true) is not consistent with associated GeneratingUnit (false)"},
      {"1", "false", nullptr},
      {"True", "false", nullptr},
      {"true", "true", nullptr},
      {"false", "false", nullptr},
      {nullptr, "true", nullptr},
      {"true", nullptr, nullptr},
      {nullptr, nullptr, nullptr},
  };
  struct Kind {
    const char* machine_class;
    const char* key;
    const char* rule_name;
  };
  const Kind kinds[] = {
      {"SynchronousMachine", "eq452:SynchronousMachine-aggregate", "C:452:EQ:SynchronousMachine:aggregate"},
      {"AsynchronousMachine", "eq452:AsynchronousMachine-aggregate", "C:452:EQ:AsynchronousMachine:aggregate"},
  };
  for (const Kind& k : kinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.machine_class) + " " + (c.machine ? c.machine : "-") + "/" + (c.unit ? c.unit : "-"));
      ModelBuilder b = builder();
      std::vector<Prop> unit;
      // With a null value maybe_lit leaves the attribute out, so "-" in the trace text stands for
      // a unit or machine that has no flag.
      maybe_lit(unit, "Equipment.aggregate", c.unit);
      b.add("ThermalGeneratingUnit", "gu", unit);
      std::vector<Prop> machine = {{"RotatingMachine.GeneratingUnit", {ref("#gu")}}};
      maybe_lit(machine, "Equipment.aggregate", c.machine);
      b.add(k.machine_class, "m", machine);
      const Findings found = run_rule(b, k.key);
      if (c.shown == nullptr) {
        EXPECT_TRUE(found.empty());
        continue;
      }
      ASSERT_EQ(found.size(), 1u);
      // The message is put together from the class name and `shown`, which holds the flags as
      // parsed: the input " true " against "0" must print as (true) and (false).
      EXPECT_EQ(found[0], (FindingTexts{"m", k.key, k.machine_class, "Equipment.aggregate",
                                   std::string(k.machine_class) + " aggregate flag " + c.shown + ".", "sh:Violation",
                                   k.rule_name, ""}));
    }
  }
}

// Machines are counted for each unit within their own class. "two" has two synchronous machines
// and is skipped; "mixed" has one of each class, so each rule sees a single machine there and both
// report.
TEST(MachineAggregate, OnlyUnitsWithOneMachineOfTheClass) {
  ModelBuilder b = builder();
  const std::vector<Prop> unit_false = {{"Equipment.aggregate", {lit("false")}}};
  b.add("HydroGeneratingUnit", "two", unit_false);
  b.add("HydroGeneratingUnit", "mixed", unit_false);
  b.add("Substation", "odd", unit_false);  // the unit's class is not tested
  // Gives each machine the flag true while the units carry false. All pairs with an existing unit
  // would therefore clash, and silence on s1 and s2 can come just from the count of machines.
  auto machine = [&](const char* cls, const char* id, const char* unit) {
    b.add(cls, id, {{"RotatingMachine.GeneratingUnit", {ref(unit)}}, {"Equipment.aggregate", {lit("true")}}});
  };
  machine("SynchronousMachine", "s1", "two");
  machine("SynchronousMachine", "s2", "two");
  machine("SynchronousMachine", "s3", "mixed");
  machine("AsynchronousMachine", "a1", "mixed");
  machine("SynchronousMachine", "s4", "odd");
  machine("SynchronousMachine", "s5", "gone");  // names no object
  const Findings all = check_equipment_rules(b.take());
  const Findings sync = of_rule(all, "eq452:SynchronousMachine-aggregate");
  // s3 and s4 are left in list order: s1 and s2 share a unit, and the unit of s5 does not exist.
  ASSERT_EQ(sync.size(), 2u);
  EXPECT_EQ(sync[0].focus, "s3");
  EXPECT_EQ(sync[1].focus, "s4");
  const Findings async = of_rule(all, "eq452:AsynchronousMachine-aggregate");
  ASSERT_EQ(async.size(), 1u);
  EXPECT_EQ(async[0].focus, "a1");
}

// A machine whose id stands twice in its class's list: its unit still has
// one machine.
TEST(MachineAggregate, MachineListedTwiceIsOneMachine) {
  // If the repeated entry were counted, the unit would seem to have two machines and the rule
  // would skip it, giving no finding. If the entry were visited twice, there would be two
  // findings. The expected count of one rules out both.
  for (const char* cls : {"SynchronousMachine", "AsynchronousMachine"}) {
    SCOPED_TRACE(cls);
    ModelBuilder b = builder();
    b.add("ThermalGeneratingUnit", "gu", {{"Equipment.aggregate", {lit("false")}}});
    b.add(cls, "m", {{"RotatingMachine.GeneratingUnit", {ref("gu")}}, {"Equipment.aggregate", {lit("true")}}});
    b.list_again("m");
    const Findings found = run_rule(b, std::string("eq452:") + cls + "-aggregate");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].focus, "m");
  }
}

// --- Condenser with a generating unit ------------------------------------------------

TEST(CondenserWithUnit, TypeEndingAndUnitReference) {
  // The type must be a reference whose text ends in "condenser" in lower case.
  // generatorOrCondenser and motorOrCondenser end in "Condenser" with a capital and so do not
  // match, while the bare word "condenser" does.
  struct Case {
    const char* type;
    bool type_as_literal;
    // Reference text of the unit. An id that names no object still makes the finding due, so the
    // presence of the reference is enough.
    const char* unit;  // the reference; null: none
    bool due;
  };
  const Case cases[] = {
      {"SynchronousMachineKind.condenser", false, "gone", true},  // the unit is not looked up
      {"SynchronousMachineKind.condenser", false, "gu", true},
      {"SynchronousMachineKind.condenser", false, nullptr, false},
      {"SynchronousMachineKind.generatorOrCondenser", false, "gu", false},
      {"SynchronousMachineKind.motorOrCondenser", false, "gu", false},
      {"SynchronousMachineKind.Condenser", false, "gu", false},
      {"SynchronousMachineKind.condenser", true, "gu", false},
      {"condenser", false, "gu", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.type_as_literal ? " literal" : "") + " unit " + (c.unit ? c.unit : "-"));
    ModelBuilder b = builder();
    b.add("ThermalGeneratingUnit", "gu");
    std::vector<Prop> props = {{"SynchronousMachine.type", {c.type_as_literal ? lit(c.type) : ref(c.type)}}};
    if (c.unit != nullptr) props.push_back({"RotatingMachine.GeneratingUnit", {ref(c.unit)}});
    b.add("SynchronousMachine", "sm", props);
    const Findings found = run_rule(b, "eq452:SynchronousMachine.type-condenser");
    if (!c.due) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    // Severity is sh:Info here, unlike the other rules in these tests, which report sh:Violation.
    EXPECT_EQ(found[0], (FindingTexts{"sm", "eq452:SynchronousMachine.type-condenser", "SynchronousMachine",
                                 "SynchronousMachine.type",
                                 "SynchronousMachine of type condenser with associated GeneratingUnit.", "sh:Info",
                                 "C:452:EQ:SynchronousMachine.type:condenser", ""}));
  }
}

// --- Operating range by machine type --------------------------------------------------

TEST(TypeDependency, RangeByTypeEnding) {
  // The type picks a row of sign conditions that the unit's minimum and maximum must meet. The
  // machine is the focus of the finding, although the numbers come from the unit.
  struct Case {
    const char* type;
    const char* min_p;  // null: absent
    const char* max_p;
    // For a condenser the text is fixed; for the other types it repeats the full type text.
    // Numbers appear as parsed, so "1e3" is expected as 1000 and "nan" as NaN.
    const char* message;  // null: no finding
  };
  // The rows sit on the borders. A generator may have a minimum of 0, and "-0" equals 0; a
  // generatorOrMotor may not, since its minimum must be below 0. A motor may have a maximum of 0.
  // NaN meets no condition and is reported, whereas a limit that is missing or does not parse,
  // such as "x", ends the check without a finding.
  const Case cases[] = {
      {"SynchronousMachineKind.condenser", "0", "0", nullptr},
      {"SynchronousMachineKind.condenser", "-0", "0.0", nullptr},
      {"SynchronousMachineKind.condenser", "0", "10",
       "For condenser type, min/max operating P must be 0 (found min: 0, max: 10)."},
      {"SynchronousMachineKind.condenser", "NaN", "0",
       "For condenser type, min/max operating P must be 0 (found min: NaN, max: 0)."},
      {"SynchronousMachineKind.generator", "0", "100", nullptr},
      {"SynchronousMachineKind.generator", "-0", "100", nullptr},
      {"SynchronousMachineKind.generator", "-5", "100",
       "For SynchronousMachineKind.generator type, minP >= 0 and maxP > 0 (found min: -5, max: 100)."},
      {"SynchronousMachineKind.generator", "nan", "100",
       "For SynchronousMachineKind.generator type, minP >= 0 and maxP > 0 (found min: NaN, max: 100)."},
      {"SynchronousMachineKind.generatorOrCondenser", "0", "50", nullptr},
      {"SynchronousMachineKind.generatorOrCondenser", "-1", "50",
       "For SynchronousMachineKind.generatorOrCondenser type, minP >= 0 and maxP > 0 (found min: -1, max: 50)."},
      {"SynchronousMachineKind.motor", "-10", "0", nullptr},
      {"SynchronousMachineKind.motor", "-10", "5",
       "For SynchronousMachineKind.motor type, minP < 0 and maxP <= 0 (found min: -10, max: 5)."},
      {"SynchronousMachineKind.motorOrCondenser", "-1", "0", nullptr},
      {"SynchronousMachineKind.motorOrCondenser", "0.5", "1e3",
       "For SynchronousMachineKind.motorOrCondenser type, minP < 0 and maxP <= 0 (found min: 0.5, max: 1000)."},
      {"SynchronousMachineKind.generatorOrMotor", "-10", "10", nullptr},
      {"SynchronousMachineKind.generatorOrMotor", "0", "10",
       "For SynchronousMachineKind.generatorOrMotor type, minP < 0 and maxP > 0 (found min: 0, max: 10)."},
      {"SynchronousMachineKind.generatorOrCondenserOrMotor", "-10", "10", nullptr},
      {"SynchronousMachineKind.generatorOrCondenserOrMotor", "-10", "-1",
       "For SynchronousMachineKind.generatorOrCondenserOrMotor type, minP < 0 and maxP > 0 (found min: -10, max: "
       "-1)."},
      {"SynchronousMachineKind.Generator", "-5", "100", nullptr},  // fits no row: case-sensitive
      {"SynchronousMachineKind.other", "1", "-1", nullptr},
      {"SynchronousMachineKind.generator", "-5", nullptr, nullptr},
      {"SynchronousMachineKind.generator", nullptr, "100", nullptr},
      {"SynchronousMachineKind.generator", "x", "100", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + (c.min_p ? c.min_p : "-") + " " + (c.max_p ? c.max_p : "-"));
    ModelBuilder b = builder();
    std::vector<Prop> unit;
    maybe_lit(unit, "GeneratingUnit.minOperatingP", c.min_p);
    maybe_lit(unit, "GeneratingUnit.maxOperatingP", c.max_p);
    b.add("GeneratingUnit", "gu", unit);
    // The unit is named as "#gu" but stored as "gu", so the limits are found just when the hash is
    // dropped.
    b.add("SynchronousMachine", "sm", {{"RotatingMachine.GeneratingUnit", {ref("#gu")}},
                                       {"SynchronousMachine.type", {ref(c.type)}}});
    const Findings found = run_rule(b, "eq452:GeneratingUnit-typeDependency");
    if (c.message == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"sm", "eq452:GeneratingUnit-typeDependency", "SynchronousMachine",
                                 "SynchronousMachine.type", c.message, "sh:Violation",
                                 "C:452:EQ:GeneratingUnit:typeDependency", ""}));
  }
}

// One range, -5 to 100, serves all four machines and breaks the generator condition that the
// minimum is at least 0. What keeps three of them silent is therefore the missing type, the
// missing unit object, or the type given as a literal.
TEST(TypeDependency, MachineWithoutTypeOrUnitObject) {
  ModelBuilder b = builder();
  const std::vector<Prop> bad_range = {{"GeneratingUnit.minOperatingP", {lit("-5")}},
                                       {"GeneratingUnit.maxOperatingP", {lit("100")}}};
  b.add("WindGeneratingUnit", "gu", bad_range);
  b.add("SynchronousMachine", "no_type", {{"RotatingMachine.GeneratingUnit", {ref("gu")}}});
  b.add("SynchronousMachine", "no_unit", {{"RotatingMachine.GeneratingUnit", {ref("gone")}},
                                          {"SynchronousMachine.type", {ref("SynchronousMachineKind.generator")}}});
  b.add("SynchronousMachine", "literal_type", {{"RotatingMachine.GeneratingUnit", {ref("gu")}},
                                               {"SynchronousMachine.type", {lit("SynchronousMachineKind.generator")}}});
  // The control case: same unit and type as its neighbours, with nothing left out. It shows that
  // the range does fail when all the parts are present.
  b.add("SynchronousMachine", "reported", {{"RotatingMachine.GeneratingUnit", {ref("gu")}},
                                           {"SynchronousMachine.type", {ref("SynchronousMachineKind.generator")}}});
  const Findings found = run_rule(b, "eq452:GeneratingUnit-typeDependency");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].focus, "reported");
}

// --- Reactive limits against the initial curve -----------------------------------------

struct Point {
  // The values are kept as text so that a case can hold NaN, a missing value or an exact decimal
  // spelling.
  const char* x;  // null: absent
  const char* y1;
  const char* y2;
};

// Adds the points in order under ids made of the prefix and an index that starts at 0 on each
// call. Two calls on the same builder need different prefixes, or their ids collide. `curve_ref`
// is stored as written, so a caller can pass "#one", "two", or an id that names no curve.
void add_points(ModelBuilder& b, std::string_view curve_ref, const std::vector<Point>& points,
                std::string_view prefix = "p") {
  int i = 0;
  for (const Point& p : points) {
    std::vector<Prop> props = {{"CurveData.Curve", {ref(curve_ref)}}};
    maybe_lit(props, "CurveData.xvalue", p.x);
    maybe_lit(props, "CurveData.y1value", p.y1);
    maybe_lit(props, "CurveData.y2value", p.y2);
    b.add("CurveData", std::string(prefix) + std::to_string(i++), props);
  }
}

// A machine with a curve must have exactly the curve's extremes as its limits; a machine without
// one must have both limits. A curve for which no point has both values gives no finding at all.
TEST(ReactiveLimits, LimitsAgainstCurveExtremes) {
  constexpr const char* required =
      "SynchronousMachine.minQ and maxQ are required without an InitialReactiveCapabilityCurve.";
  // The extremes are -50 for y1 and 60 for y2. The second point lies inside them, so a rule that
  // kept the last point instead of the extremes would fail the first row.
  const std::vector<Point> curve = {{"0", "-50", "60"}, {"10", "-40", "50"}};
  struct Case {
    std::vector<Point> points;
    // Points are added to "rcc" in all cases. A reference to "other" thus names a curve without
    // points, and null leaves the machine without a curve while "rcc" still exists.
    const char* curve_ref;  // null: the machine has no curve
    const char* min_q;
    const char* max_q;
    const char* message;
  };
  // The comparison is for equality, not for lying within the curve: -45 is inside -50 to 60 and is
  // still reported. In the row with y1 of -100 and no y2, counting that point would move the
  // minimum to -100 and make the limits -50 and 60 fail. Without a curve, "abc" counts as a
  // missing limit and gets the `required` message.
  const Case cases[] = {
      {curve, "rcc", "-50", "60", nullptr},
      {curve, "#rcc", "-45", "60",
       "SynchronousMachine.minQ (-45) and maxQ (60) are not the curve's lowest y1value (-50) and highest y2value "
       "(60)."},
      {curve, "rcc", "-50", "59.5",
       "SynchronousMachine.minQ (-50) and maxQ (59.5) are not the curve's lowest y1value (-50) and highest y2value "
       "(60)."},
      // A point without y2value takes part in neither extreme.
      {{{"0", "-50", "60"}, {"10", "-40", "50"}, {"5", "-100", nullptr}}, "rcc", "-50", "60", nullptr},
      // NaN values are passed over; a curve of NaN only keeps the starting extremes.
      {{{"0", "NaN", "60"}, {"10", "-50", "nan"}}, "rcc", "-50", "60", nullptr},
      {{{"0", "NaN", "NaN"}, {"10", "nan", "NaN"}}, "rcc", "-50", "60",
       "SynchronousMachine.minQ (-50) and maxQ (60) are not the curve's lowest y1value (inf) and highest y2value "
       "(-inf)."},
      {curve, "rcc", "NaN", "60",
       "SynchronousMachine.minQ (NaN) and maxQ (60) are not the curve's lowest y1value (-50) and highest y2value "
       "(60)."},
      {curve, "rcc", nullptr, "60", nullptr},
      {{{"0", "-50", nullptr}}, "rcc", "1", "2", nullptr},  // no point with both values
      {curve, "other", "1", "2", nullptr},
      {curve, nullptr, "-50", nullptr, required},
      {curve, nullptr, nullptr, "60", required},
      {curve, nullptr, "abc", "60", required},
      {curve, nullptr, "-50", "60", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.curve_ref ? c.curve_ref : "(no curve)") + " " + (c.min_q ? c.min_q : "-") + " " +
                 (c.max_q ? c.max_q : "-") + " points " + std::to_string(c.points.size()));
    ModelBuilder b = builder();
    b.add("ReactiveCapabilityCurve", "rcc");
    add_points(b, "rcc", c.points);
    std::vector<Prop> machine;
    maybe_lit(machine, "SynchronousMachine.minQ", c.min_q);
    maybe_lit(machine, "SynchronousMachine.maxQ", c.max_q);
    // The push happens last, after minQ and maxQ, and is skipped for null so that the machine has
    // no such property at all.
    if (c.curve_ref != nullptr) {
      machine.push_back({"SynchronousMachine.InitialReactiveCapabilityCurve", {ref(c.curve_ref)}});
    }
    b.add("SynchronousMachine", "sm", machine);
    const Findings found = run_rule(b, "eq452:SynchronousMachine-reactiveLimits");
    if (c.message == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    // The path is rdf:type because the finding concerns the machine as a whole and not one of its
    // two limits.
    EXPECT_EQ(found[0], (FindingTexts{"sm", "eq452:SynchronousMachine-reactiveLimits", "SynchronousMachine", "rdf:type",
                                 c.message, "sh:Violation", "C:452:EQ:SynchronousMachine:reactiveLimits", ""}));
  }
}

// --- VSC capability curves ---------------------------------------------------------------

TEST(VscCurvePointCount, CurvesWithZeroOneAndTwoPoints) {
  // The curve with no points is not reported, so the rule speaks up at exactly one point and is
  // satisfied from two on. The ReactiveCapabilityCurve with one point shows that other curve
  // classes are left out.
  ModelBuilder b = builder();
  b.add("VsCapabilityCurve", "none").add("VsCapabilityCurve", "one").add("VsCapabilityCurve", "two");
  b.add("VsCapabilityCurve", "twice").add("ReactiveCapabilityCurve", "rcc");
  // The four calls use the prefixes a, b, c and d. With the default prefix they would all start at
  // the id "p0", and points of different curves would share it.
  add_points(b, "#one", {{"0", "1", "2"}}, "a");
  add_points(b, "two", {{"0", "1", "2"}, {"1", "1", "2"}}, "b");
  add_points(b, "rcc", {{"0", "1", "2"}}, "c");
  // A point described twice is one point: its curve still has one.
  add_points(b, "twice", {{"0", "1", "2"}}, "d");
  // "d0" is the first and sole point of "twice". Counting list entries instead of objects would
  // give 2 and hide the finding expected below.
  b.list_again("d0");
  b.add("CurveData", "loose");
  const Findings found = run_rule(b, "eq452:VsCapabilityCurve-VsCapabilityCurveCount");
  ASSERT_EQ(found.size(), 2u);
  // The key speaks of VsCapabilityCurve while the rule name speaks of CurveData.Curve, so neither
  // text can be derived from the other.
  EXPECT_EQ(found[0], (FindingTexts{"one", "eq452:VsCapabilityCurve-VsCapabilityCurveCount", "VsCapabilityCurve",
                               "rdf:type", "Less than two instances of CurveData are associated (1 found).",
                               "sh:Violation", "C:452:EQ:CurveData.Curve:VsCapabilityCurveCount", ""}));
  EXPECT_EQ(found[1].focus, "twice");
  EXPECT_EQ(found[1].message, "Less than two instances of CurveData are associated (1 found).");
}

// y2 must be strictly above y1: 5 against 5 is reported, 6 against 5 is not. A NaN or a missing
// value gives no finding.
TEST(VscCurveYValues, Y2AboveY1) {
  struct Case {
    const char* curve;
    const char* y1;
    const char* y2;
    const char* message;
  };
  // The curve reference decides whether a point is checked. The same pair 5 and 5 is reported on
  // "vsc" but not on "rcc", which has another class, nor on "gone", which is not in the model.
  const Case cases[] = {
      {"vsc", "5", "5", "CurveData.y2value (5) is not greater than CurveData.y1value (5) for VsCapabilityCurve."},
      {"#vsc", "5", "4.5", "CurveData.y2value (4.5) is not greater than CurveData.y1value (5) for VsCapabilityCurve."},
      {"vsc", "5", "6", nullptr},
      {"vsc", "NaN", "5", nullptr},
      {"vsc", "5", "NaN", nullptr},
      {"vsc", "5", nullptr, nullptr},
      {"rcc", "5", "5", nullptr},  // not a VSC curve
      {"gone", "5", "5", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.curve) + " " + c.y1 + " " + (c.y2 ? c.y2 : "-"));
    ModelBuilder b = builder();
    b.add("VsCapabilityCurve", "vsc").add("ReactiveCapabilityCurve", "rcc");
    add_points(b, c.curve, {{"0", c.y1, c.y2}});
    const Findings found = run_rule(b, "eq452:VsCapabilityCurve-yvalues");
    if (c.message == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    // The focus is the point, "p0", not the curve, because y2value belongs to the CurveData
    // object.
    EXPECT_EQ(found[0], (FindingTexts{"p0", "eq452:VsCapabilityCurve-yvalues", "CurveData", "CurveData.y2value", c.message,
                                 "sh:Violation", "C:452:EQ:CurveData.Curve:VsCapabilityCurve", ""}));
  }
}

// --- Curve points within the rated power ---------------------------------------------------

TEST(CurveEquations, PointsAgainstRatedPower) {
  // Checks x squared plus y squared against ratedS squared, separately for y1 and y2, so a point
  // can give none, one or two findings.
  struct Case {
    Point point;
    std::vector<const char*> messages;  // y1 first, then y2
  };
  // ratedS is 100, so the bound is 10000 with 0.0001 to spare. With x of 60, a y of 80.0000006
  // gives about 10000.000096 and passes, while 80.0000007 gives about 10000.000112 and is
  // reported. Signs drop out by squaring. A missing x ends the check, and NaN is not greater than
  // the bound.
  const Case cases[] = {
      {{"60", "80", "-80"}, {}},  // 10000 is not above 10000.0001
      {{"60", "80.0000006", nullptr}, {}},
      {{"60", "80.0000007", nullptr}, {"x^2 + y1^2 (10000.000112000002) > ratedS^2 (10000)."}},
      {{"60", "80.01", nullptr}, {"x^2 + y1^2 (10001.6001) > ratedS^2 (10000)."}},
      {{"60", nullptr, "-80.01"}, {"x^2 + y2^2 (10001.6001) > ratedS^2 (10000)."}},
      {{"70", "-90", "90"},
       {"x^2 + y1^2 (13000) > ratedS^2 (10000).", "x^2 + y2^2 (13000) > ratedS^2 (10000)."}},
      {{nullptr, "-900", "900"}, {}},
      {{"NaN", "0", "0"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.point.x ? c.point.x : "-") + " " + (c.point.y1 ? c.point.y1 : "-") + " " +
                 (c.point.y2 ? c.point.y2 : "-"));
    ModelBuilder b = builder();
    b.add("ReactiveCapabilityCurve", "rcc");
    b.add("SynchronousMachine", "sm", {{"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("#rcc")}},
                                       {"RotatingMachine.ratedS", {lit("100")}}});
    add_points(b, "rcc", {c.point});
    const Findings all = check_equipment_rules(b.take());
    // The two equations are separate rules, so their findings are gathered into one list in the
    // order in which the family gives them; picking them by key would lose the order of y1 and y2.
    Findings found;
    for (const Finding& f : all) {
      if (f.shape() == "eq452:CurveData-equationY1" || f.shape() == "eq452:CurveData-equationY2") found.push_back(f);
    }
    ASSERT_EQ(found.size(), c.messages.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      // The start of the expected message tells which equation it belongs to, and the key, path
      // and rule name are all chosen from that.
      const bool y1 = std::string_view(c.messages[i]).starts_with("x^2 + y1^2");
      EXPECT_EQ(found[i], (FindingTexts{"p0", y1 ? "eq452:CurveData-equationY1" : "eq452:CurveData-equationY2", "CurveData",
                                   y1 ? "CurveData.y1value" : "CurveData.y2value", c.messages[i], "sh:Violation",
                                   y1 ? "C:452:EQ:CurveData.Curve:equationY1" : "C:452:EQ:CurveData.Curve:equationY2",
                                   ""}));
    }
  }
}

// When several machines name the same curve, the last one in the list with a ratedS sets the
// bound. The point has 60 squared plus 80.01 squared, or 10001.6001: above the 10000 of a machine
// rated 100, below the 14400 of one rated 120. Swapping the two machines therefore changes the
// outcome.
TEST(CurveEquations, LaterMachineDecidesAndPointsInOrder) {
  struct Case {
    std::vector<const char*> rated;  // of the machines on the curve, in list order; null: absent
    std::vector<std::string> shapes;
  };
  const Case cases[] = {
      {{"100", "120"}, {}},
      {{"120", "100"}, {"eq452:CurveData-equationY1"}},
      {{"120", nullptr}, {}},  // a machine without ratedS sets nothing
      {{nullptr}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rated.size()) + " machines, first " + (c.rated[0] ? c.rated[0] : "-"));
    ModelBuilder b = builder();
    b.add("ReactiveCapabilityCurve", "rcc");
    int i = 0;
    for (const char* s : c.rated) {
      std::vector<Prop> props = {{"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("rcc")}}};
      maybe_lit(props, "RotatingMachine.ratedS", s);
      // The index keeps the machine ids apart, and adding them in the order of `rated` sets their
      // order in the list, on which the result depends.
      b.add("SynchronousMachine", "sm" + std::to_string(i++), props);
    }
    // y2 is 0, so its sum is 3600 and stays below both bounds. At most the y1 equation can report,
    // which keeps the expected lists to one entry.
    add_points(b, "rcc", {{"60", "80.01", "0"}});
    const Findings all = check_equipment_rules(b.take());
    std::vector<std::string> shapes;
    for (const Finding& f : all) {
      if (f.shape().starts_with("eq452:CurveData-equation")) shapes.push_back(std::string(f.shape()));
    }
    EXPECT_EQ(shapes, c.shapes);
  }
}

// ratedS is 10, so the bound is 100 and the points at 60 and 80 exceed it clearly. They stay
// silent on "unused", which no machine names, and on "vsc", which a machine names but which is no
// ReactiveCapabilityCurve.
TEST(CurveEquations, OnlyReactiveCurvesNamedByAMachineWithRatedS) {
  ModelBuilder b = builder();
  b.add("ReactiveCapabilityCurve", "rcc").add("ReactiveCapabilityCurve", "unused").add("VsCapabilityCurve", "vsc");
  b.add("SynchronousMachine", "sm1", {{"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("rcc")}},
                                      {"RotatingMachine.ratedS", {lit("10")}}});
  b.add("SynchronousMachine", "sm2", {{"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("vsc")}},
                                      {"RotatingMachine.ratedS", {lit("10")}}});
  add_points(b, "unused", {{"60", "80", "80"}}, "u");
  add_points(b, "vsc", {{"60", "80", "80"}}, "v");
  // r0 gives 10000 for both values and r1 gives 2, so r1 passes. r2 has a y1 of 0 but an x of -60,
  // which alone makes 3600 and is reported; its y2 brings the sum to 10000.
  add_points(b, "rcc", {{"60", "80", "80"}, {"1", "1", "1"}, {"-60", "0", "-80"}}, "r");
  const Findings all = check_equipment_rules(b.take());
  std::vector<std::string> seen;
  for (const Finding& f : all) {
    if (f.shape().starts_with("eq452:CurveData-equation")) seen.push_back(f.focus + " " + f.path);
  }
  // Both findings of r0 come before those of r2, so the rule goes point by point with y1 before
  // y2, and does not finish all y1 values first.
  EXPECT_EQ(seen, (std::vector<std::string>{"r0 CurveData.y1value", "r0 CurveData.y2value", "r2 CurveData.y1value",
                                            "r2 CurveData.y2value"}));
}

// --- The passes in their places ----------------------------------------------------------

TEST(MachinePasses, KeysComeInPassOrder) {
  // Builds one model that breaks all the rules in `ours` at least once, so that the order of the
  // passes can be read from a single run.
  ModelBuilder b = builder();
  // The range 0 to 10 would suit a generator, but "sm" is a condenser and needs a maximum of 0.
  // This one unit also supplies the aggregate clash and the reference that a condenser should not
  // have.
  b.add("GeneratingUnit", "gu", {{"Equipment.aggregate", {lit("false")}},
                                 {"GeneratingUnit.minOperatingP", {lit("0")}},
                                 {"GeneratingUnit.maxOperatingP", {lit("10")}}});
  // The asynchronous machine gets a unit of its own, with a flag that clashes with the machine's.
  b.add("GeneratingUnit", "gu2", {{"Equipment.aggregate", {lit("false")}}});
  // activePower is refused for synchronous machines, static var compensators and shunt
  // compensators, so this one control serves three of the five mode rules. The TapChangerControl
  // below does the same for the two tap changer rules with currentFlow.
  b.add("RegulatingControl", "rc", {{"RegulatingControl.mode", {ref("RegulatingControlModeKind.activePower")}}});
  b.add("TapChangerControl", "tcc", {{"RegulatingControl.mode", {ref("RegulatingControlModeKind.currentFlow")}}});
  b.add("ReactiveCapabilityCurve", "rcc").add("VsCapabilityCurve", "vsc");
  // Fails several rules at once. Its limits 0 and 0 do not match the curve's -5 and 5, and with a
  // ratedS of 1 the bound is 1, while the curve's point gives 25 plus 25 for both y1 and y2.
  b.add("SynchronousMachine", "sm", {{"RotatingMachine.GeneratingUnit", {ref("gu")}},
                                     {"Equipment.aggregate", {lit("true")}},
                                     {"RegulatingCondEq.RegulatingControl", {ref("rc")}},
                                     {"SynchronousMachine.type", {ref("SynchronousMachineKind.condenser")}},
                                     {"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("rcc")}},
                                     {"SynchronousMachine.minQ", {lit("0")}},
                                     {"SynchronousMachine.maxQ", {lit("0")}},
                                     {"RotatingMachine.ratedS", {lit("1")}}});
  b.add("AsynchronousMachine", "am", {{"RotatingMachine.GeneratingUnit", {ref("gu2")}},
                                      {"Equipment.aggregate", {lit("true")}}});
  b.add("StaticVarCompensator", "svc", {{"RegulatingCondEq.RegulatingControl", {ref("rc")}}});
  b.add("PhaseTapChangerTabular", "ptc", {{"TapChanger.TapChangerControl", {ref("tcc")}}});
  b.add("RatioTapChanger", "rtc", {{"TapChanger.TapChangerControl", {ref("tcc")}}});
  b.add("LinearShuntCompensator", "sc", {{"RegulatingCondEq.RegulatingControl", {ref("rc")}}});
  add_points(b, "rcc", {{"5", "-5", "5"}}, "r");
  // A single point with equal values breaks both VSC curve rules: the curve has fewer than two
  // points, and y2 is not above y1.
  add_points(b, "vsc", {{"0", "5", "5"}}, "v");
  // The expected order of the passes. It also serves as the filter below, so a key taken off this
  // list is dropped from the comparison instead of failing it.
  const std::vector<std::string> ours = {
      "eq452:SynchronousMachine-aggregate",
      "eq452:AsynchronousMachine-aggregate",
      "eq452:SynchronousMachine-controlMode",
      "eq452:StaticVarCompensator-controlMode",
      "eq452:PhaseTapChanger-controlModeP",
      "eq452:RatioTapChanger-controlMode",
      "eq452:ShuntCompensator-controlMode",
      "eq452:SynchronousMachine-reactiveLimits",
      "eq452:SynchronousMachine.type-condenser",
      "eq452:VsCapabilityCurve-VsCapabilityCurveCount",
      "eq452:VsCapabilityCurve-yvalues",
      "eq452:GeneratingUnit-typeDependency",
      "eq452:CurveData-equationY1",
      "eq452:CurveData-equationY2",
  };
  // Other rules of the family may report on the same objects; only these keys count here.
  std::vector<std::string> keys;
  for (const Finding& f : check_equipment_rules(b.take())) {
    if (std::find(ours.begin(), ours.end(), f.shape()) == ours.end()) continue;
    // Only neighbouring repeats are folded into one entry. A rule whose findings were split by
    // those of another listed rule would appear twice in `keys` and fail the comparison, so this
    // also checks that the findings of a rule stay together.
    if (keys.empty() || keys.back() != f.shape()) keys.push_back(std::string(f.shape()));
  }
  EXPECT_EQ(keys, ours);
}

}  // namespace
}  // namespace wren::validation
