/*
 * Exercises the SSH not-solved rules on small models built in memory: objects and properties go
 * into a ModelBuilder, take() yields the index, a rule function or the whole family runs on it,
 * and the findings are compared with exact texts. Most tests loop over a table in which a null
 * property value leaves that property out. Tests that call the whole family depend on the model
 * holding little beyond what one rule reads, so that the other steps stay silent. The last test
 * does the opposite and fires many steps at once to pin their order.
 */
#include "validation/rules/steady_state_hypothesis/ssh_not_solved_mas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rule_test_support.h"
#include "validation/rules/families.h"
#include "validation/rules/steady_state_hypothesis/ssh.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::keyed;
using testing::lit;
using testing::maybe_lit;
using testing::messages;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;

using Lines = std::vector<std::string>;

// --- Section ranges -------------------------------------------------------------

TEST(ShuntSections, LinearRange) {
  // Sections is given in each case because the trace text builds a std::string from it, which must
  // not be null. The maximum may be null.
  struct Case {
    const char* sections;
    const char* maximum;
    const char* message;  // null: no finding
  };
  // The maximum is reduced to a 64-bit integer while sections stays a floating-point number. So
  // 3.7 is shown as 3, 1e30 and -1e30 stop at the ends of the integer range, and NaN becomes 0,
  // whereas -1.5 sections is shown in full. NaN sections gives no finding, -0 counts as zero, and
  // a maximum that is absent or not a number switches the check off.
  const Case cases[] = {
      {"0", "3", nullptr},
      {"3", "3", nullptr},
      {"-0", "3", nullptr},
      {"-1", "3", "The value (-1) is not between zero and ShuntCompensator.maximumSections (3)."},
      {"5", "3.7", "The value (5) is not between zero and ShuntCompensator.maximumSections (3)."},
      {"4", "1e30", nullptr},
      {"-2", "1e30", "The value (-2) is not between zero and ShuntCompensator.maximumSections (9223372036854775807)."},
      {"-2", "nan", "The value (-2) is not between zero and ShuntCompensator.maximumSections (0)."},
      {"nan", "3", nullptr},
      {"-1.5", "-1e30",
       "The value (-1.5) is not between zero and ShuntCompensator.maximumSections (-9223372036854775808)."},
      {"-1", nullptr, nullptr},
      {"-1", "many", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sections) + " / " + (c.maximum ? c.maximum : "(absent)"));
    std::vector<Prop> props;
    maybe_lit(props, "ShuntCompensator.sections", c.sections);
    maybe_lit(props, "ShuntCompensator.maximumSections", c.maximum);
    ModelBuilder b = builder();
    b.add("LinearShuntCompensator", "sc", props);
    const model::ModelIndex m = b.take();
    const Findings out = check_linear_shunt_sections(m);
    if (c.message == nullptr) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    // ASSERT rather than EXPECT, because out[0] is read next and must exist.
    ASSERT_EQ(out.size(), 1u);
    // The texts are, in order, the focus object, the key, its class, the path, the message, the
    // severity and the rule name, followed by one that is empty here.
    EXPECT_EQ(out[0], (FindingTexts{"sc", "sshn301:ShuntCompensator.sections-valueLinear", "LinearShuntCompensator",
                               "ShuntCompensator.sections", c.message, "sh:Violation",
                               "C:301:SSH:ShuntCompensator.sections:valueLinear", ""}));
  }
}

TEST(ShuntSections, NonlinearPoints) {
  // One NonlinearShuntCompensatorPoint to store. The reference text goes in as written, so a case
  // can add '#' signs or name another shunt.
  struct Point {
    const char* shunt;   // the reference text
    const char* number;  // null: no section number
  };
  struct Case {
    const char* name;
    const char* sections;
    std::vector<Point> points;
    const char* shown;  // null: no finding
  };
  // Numbers are compared by value, so 2.0 matches 2 and 0 matches -0. One point without a number
  // silences the rule even though 1 and 3 do not match 2, and so does having no points at all. The
  // "##ns" case fires only because the signs are stripped: were the point not counted for ns, the
  // shunt would have no points and stay silent. NaN equals nothing, so it fires.
  const Case cases[] = {
      {"no match", "2", {{"ns", "1"}, {"ns", "3"}}, "2"},
      {"a point 2.0", "2", {{"ns", "1"}, {"ns", "3"}, {"ns", "2.0"}}, nullptr},
      {"a point without a number", "2", {{"ns", "1"}, {"ns", "3"}, {"ns", nullptr}}, nullptr},
      {"no point", "2", {}, nullptr},
      {"points of another shunt", "2", {{"other", "1"}}, nullptr},
      {"reference with '#'", "2", {{"##ns", "1"}}, "2"},
      {"matching point with '#'", "2", {{"#ns", "2"}}, nullptr},
      {"NaN sections", "nan", {{"ns", "1"}}, "NaN"},
      {"-0 against 0", "-0", {{"ns", "0"}}, nullptr},
      {"no sections", nullptr, {{"ns", "1"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    std::vector<Prop> props;
    maybe_lit(props, "ShuntCompensator.sections", c.sections);
    b.add("NonlinearShuntCompensator", "ns", props);
    // Numbers the points p0, p1 and so on, so that each gets an id of its own within the model.
    int i = 0;
    for (const Point& p : c.points) {
      std::vector<Prop> point = {{"NonlinearShuntCompensatorPoint.NonlinearShuntCompensator", {ref(p.shunt)}}};
      maybe_lit(point, "NonlinearShuntCompensatorPoint.sectionNumber", p.number);
      b.add("NonlinearShuntCompensatorPoint", "p" + std::to_string(i++), point);
    }
    const model::ModelIndex m = b.take();
    const Findings out = check_nonlinear_shunt_sections(m);
    if (c.shown == nullptr) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], (FindingTexts{"ns", "sshn301:ShuntCompensator.sections-valueNonLinear", "NonlinearShuntCompensator",
                               "ShuntCompensator.sections",
                               "The value (" + std::string(c.shown) +
                                   ") does not equal one of the NonlinearShuntCompenstorPoint.sectionNumber.",
                               "sh:Violation", "C:301:SSH:ShuntCompensator.sections:valueNonLinear", ""}));
  }
}

// Section number 1 does not match 2, so the rule would fire if this point counted for ns. The
// empty result shows that a reference held as a list is passed over, which leaves ns without
// points, even though both entries name the same shunt.
TEST(ShuntSections, PointReferencingAListCountsForNone) {
  ModelBuilder b = builder();
  b.add("NonlinearShuntCompensator", "ns", {{"ShuntCompensator.sections", {lit("2")}}});
  b.add("NonlinearShuntCompensatorPoint", "p",
        {{"NonlinearShuntCompensatorPoint.NonlinearShuntCompensator", {ref("ns"), ref("ns")}, true},
         {"NonlinearShuntCompensatorPoint.sectionNumber", {lit("1")}}});
  const model::ModelIndex m = b.take();
  EXPECT_TRUE(check_nonlinear_shunt_sections(m).empty());
}

// --- Integer positions -------------------------------------------------------------

TEST(IntegerPositions, TapStep) {
  // Two rules read the same step: the first needs a discrete control, the second needs that
  // control to be enabled as well. Whatever fires the second therefore fires the first too.
  struct Case {
    const char* step;
    const char* discrete;
    const char* enabled;
    Lines expected;  // messages
  };
  const auto rule1 = [](const char* v) {
    return "Non-integer value (" + std::string(v) + ") for a discrete TapChangerControl.";
  };
  const auto rule2 = [](const char* v) {
    return "Non-integer value (" + std::string(v) + ") for an active (enabled) discrete TapChangerControl.";
  };
  // The step is judged by value, so 3.0 and 3e0 are integers. NaN counts as non-integer, infinity
  // gives no finding, and "2,5" is not a number and is passed over. Numbers and flags are trimmed,
  // but the flag's case matters: " true " is true and "True" is not. The message shows the parsed
  // number, not the stored text, so 1e-7 appears as 0.0000001.
  const Case cases[] = {
      {"2.5", "true", "true", {rule1("2.5"), rule2("2.5")}},
      {"2.5", "true", "false", {rule1("2.5")}},
      {"2.5", "true", nullptr, {rule1("2.5")}},
      {"3", "true", "true", {}},
      {"3.0", "true", "true", {}},
      {"3e0", "true", "true", {}},
      {"-0", "true", "true", {}},
      {"0.5", "true", nullptr, {rule1("0.5")}},
      {"nan", "true", nullptr, {rule1("NaN")}},
      {"inf", "true", "true", {}},
      {" 2.5 ", "true", nullptr, {rule1("2.5")}},
      {"2,5", "true", "true", {}},
      {"1e-7", "true", nullptr, {rule1("0.0000001")}},
      {"2.5", "True", "true", {}},
      {"2.5", " true ", "true", {rule1("2.5"), rule2("2.5")}},
      {"2.5", nullptr, "true", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " " + (c.discrete ? c.discrete : "-") + " " + (c.enabled ? c.enabled : "-"));
    std::vector<Prop> control;
    maybe_lit(control, "RegulatingControl.discrete", c.discrete);
    maybe_lit(control, "RegulatingControl.enabled", c.enabled);
    ModelBuilder b = builder();
    b.add("TapChangerControl", "tcc", control);
    // The reference is written with '#' and the control's id without it, so these cases also
    // depend on the sign being stripped when the control is looked up.
    b.add("PhaseTapChangerTabular", "tc",
          {{"TapChanger.step", {lit(c.step)}}, {"TapChanger.TapChangerControl", {ref("#tcc")}}});
    const model::ModelIndex m = b.take();
    // The control has no mode and the model has no shunt or converter, so only the two tap step
    // rules can speak although the whole family runs.
    const Findings out = check_ssh_not_solved_mas_rules(m);
    EXPECT_EQ(messages(out), c.expected);
    // The index is enough to tell the rules apart: the 301 finding comes first, and the 456
    // finding does not occur without it.
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].focus_class, "PhaseTapChangerTabular");
      EXPECT_EQ(out[i].path, "TapChanger.step");
      EXPECT_EQ(out[i].shape(), i == 0 ? "sshn301:TapChanger.step-valueType" : "sshn456:TapChanger.step-value");
      EXPECT_EQ(out[i].rule_name(), i == 0 ? "C:301:SSH:TapChanger.step:valueType" : "C:456:SSH:TapChanger.step:value");
    }
  }
}

// Both tap changers have a step of 2.5, which fires when the control qualifies. One points at a
// plain RegulatingControl with both flags set, the other at an id that no object has, and neither
// gives a finding.
TEST(IntegerPositions, TapStepControlMustBeATapChangerControl) {
  ModelBuilder b = builder();
  const std::vector<Prop> flags = {{"RegulatingControl.discrete", {lit("true")}},
                                   {"RegulatingControl.enabled", {lit("true")}}};
  b.add("RegulatingControl", "rc", flags);
  b.add("RatioTapChanger", "tc", {{"TapChanger.step", {lit("2.5")}}, {"TapChanger.TapChangerControl", {ref("rc")}}});
  b.add("RatioTapChanger", "lost", {{"TapChanger.step", {lit("2.5")}}, {"TapChanger.TapChangerControl", {ref("x")}}});
  const model::ModelIndex m = b.take();
  EXPECT_TRUE(check_ssh_not_solved_mas_rules(m).empty());
  // The flag table itself leaves out the plain RegulatingControl, so the class is already decided
  // when the table is built.
  EXPECT_TRUE(tap_control_flags(m).empty());
}

// Unlike the tap step rules, this one accepts a RegulatingControl as well as a TapChangerControl,
// and it has no variant for a control that is discrete but not enabled.
TEST(IntegerPositions, ShuntSectionsAgainstAControlOfAnyClass) {
  struct Case {
    const char* control_class;
    const char* sections;
    const char* discrete;
    const char* enabled;
    bool fires;
  };
  // Both flags must be true: leaving out either one silences the rule for 1.5 sections. NaN is a
  // number that is not an integer and fires, while "abc" is no number and does not.
  const Case cases[] = {
      {"RegulatingControl", "1.5", "true", "true", true},   {"TapChangerControl", "1.5", "true", "true", true},
      {"RegulatingControl", "1.5", "true", nullptr, false}, {"RegulatingControl", "1.5", nullptr, "true", false},
      {"RegulatingControl", "2", "true", "true", false},    {"RegulatingControl", "nan", "true", "true", true},
      {"RegulatingControl", "abc", "true", "true", false},
  };
  for (const std::string_view shunt_class : {"LinearShuntCompensator", "NonlinearShuntCompensator"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(shunt_class) + " " + c.control_class + " " + c.sections);
      std::vector<Prop> control;
      maybe_lit(control, "RegulatingControl.discrete", c.discrete);
      maybe_lit(control, "RegulatingControl.enabled", c.enabled);
      ModelBuilder b = builder();
      b.add(c.control_class, "rc", control);
      // The shunt has neither maximumSections nor points, which keeps the two section range rules
      // silent. That is why a firing case gives exactly one finding.
      b.add(shunt_class, "sc",
            {{"ShuntCompensator.sections", {lit(c.sections)}}, {"RegulatingCondEq.RegulatingControl", {ref("#rc")}}});
      const model::ModelIndex m = b.take();
      const Findings out = check_ssh_not_solved_mas_rules(m);
      if (!c.fires) {
        EXPECT_TRUE(out.empty());
        continue;
      }
      ASSERT_EQ(out.size(), 1u);
      // The message prints the parsed value, so "nan" comes back as "NaN". The string_view makes
      // the comparison one of characters, not of pointers.
      const std::string shown = std::string_view(c.sections) == "nan" ? "NaN" : c.sections;
      EXPECT_EQ(out[0], (FindingTexts{"sc", "sshn456:ShuntCompensator.sections-value", std::string(shunt_class),
                                 "ShuntCompensator.sections",
                                 "The value (" + shown + ") is not integer for an active discrete regulating control.",
                                 "sh:Violation", "C:456:SSH:ShuntCompensator.sections:value", ""}));
    }
  }
}

// --- Regulating controls -------------------------------------------------------------

TEST(RegulatingControls, PowerFactorLimits) {
  struct Case {
    const char* mode;  // "lit:" prefix stores a literal; null: absent
    bool min;
    bool max;
    bool fires;
  };
  // One missing limit is enough to fire, despite the word "Both" in the message; only giving the
  // two together silences the rule. The mode has to be a reference whose text matches exactly: a
  // literal, another letter case or a leading '#' is not taken as powerFactor. The '#' case
  // differs from references to objects, where the sign is stripped.
  const Case cases[] = {
      {"RegulatingControlModeKind.powerFactor", true, false, true},
      {"RegulatingControlModeKind.powerFactor", false, true, true},
      {"RegulatingControlModeKind.powerFactor", false, false, true},
      {"RegulatingControlModeKind.powerFactor", true, true, false},
      {"lit:RegulatingControlModeKind.powerFactor", false, false, false},
      {"RegulatingControlModeKind.PowerFactor", false, false, false},
      {"#RegulatingControlModeKind.powerFactor", false, false, false},
      {"RegulatingControlModeKind.reactivePower", false, false, false},
      {nullptr, false, false, false},
  };
  for (const std::string_view cls : {"RegulatingControl", "TapChangerControl"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(cls) + " " + (c.mode ? c.mode : "-") + std::to_string(c.min) + std::to_string(c.max));
      std::vector<Prop> props;
      if (c.mode != nullptr) {
        const std::string_view mode = c.mode;
        // Dropping the four characters of "lit:" leaves the same text as in the reference cases,
        // so the two differ in nothing but the kind of value stored.
        props.push_back({"RegulatingControl.mode", {mode.starts_with("lit:") ? lit(mode.substr(4)) : ref(mode)}});
      }
      // Non-numeric limits count as given.
      if (c.min) props.push_back({"RegulatingControl.minAllowedTargetValue", {lit("low")}});
      if (c.max) props.push_back({"RegulatingControl.maxAllowedTargetValue", {lit("high")}});
      ModelBuilder b = builder();
      b.add(cls, "rc", props);
      const model::ModelIndex m = b.take();
      const Findings out = check_ssh_not_solved_mas_rules(m);
      if (!c.fires) {
        EXPECT_TRUE(out.empty());
        continue;
      }
      ASSERT_EQ(out.size(), 1u);
      // The class reported is the stored one, so a TapChangerControl is named as such, while key,
      // path and message speak of RegulatingControl for both classes.
      EXPECT_EQ(out[0], (FindingTexts{"rc", "sshn301:RegulatingControl-requiredAttributes", std::string(cls),
                                 "RegulatingControl.mode",
                                 "Both minAllowedTargetValue and maxAllowedTargetValue are not provided for "
                                 "RegulatingControl in mode powerFactor.",
                                 "sh:Violation", "C:301:SSH:RegulatingControl:requiredAttributes", ""}));
    }
  }
}

TEST(RegulatingControls, VoltageTargetValue) {
  struct Case {
    const char* mode;
    const char* target;
    bool fires;
  };
  const char* voltage = "RegulatingControlModeKind.voltage";
  // The rule fires for a number at or below zero, so 0, -0 and -inf fire and 0.001 does not. NaN
  // is not at or below zero, and a target that is absent or not numeric is passed over. The mode
  // must match to the letter: "Voltage" with -1 stays silent.
  const Case cases[] = {
      {voltage, "0", true},
      {voltage, "-0", true},
      {voltage, "-1.5", true},
      {voltage, "-inf", true},
      {voltage, " -2 ", true},
      {voltage, "0.001", false},
      {voltage, "nan", false},
      {voltage, "abc", false},
      {voltage, nullptr, false},
      {"RegulatingControlModeKind.Voltage", "-1", false},
      {"RegulatingControlModeKind.reactivePower", "-1", false},
  };
  for (const std::string_view cls : {"RegulatingControl", "TapChangerControl"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(cls) + " " + c.mode + " " + (c.target ? c.target : "-"));
      std::vector<Prop> props = {{"RegulatingControl.mode", {ref(c.mode)}}};
      maybe_lit(props, "RegulatingControl.targetValue", c.target);
      ModelBuilder b = builder();
      b.add(cls, "rc", props);
      const model::ModelIndex m = b.take();
      const Findings out = check_regulating_target_value(m);
      if (!c.fires) {
        EXPECT_TRUE(out.empty());
        continue;
      }
      ASSERT_EQ(out.size(), 1u);
      // The path is the bare "targetValue", without the class prefix that the paths of the other
      // rules in these tests carry.
      EXPECT_EQ(out[0], (FindingTexts{"rc", "sshn456:RegulatingControl.targetValue-value", std::string(cls), "targetValue",
                                 "RegulatingControl.targetValue shall be positive value in cases where the "
                                 "RegulatingControl.mode is set to voltage.",
                                 "sh:Violation", "C:456:SSH:RegulatingControl.targetValue:value", ""}));
    }
  }
  // A literal mode is no mode.
  ModelBuilder b = builder();
  // A target of -1 would fire if the mode were a reference, so the empty result comes from the
  // literal alone.
  b.add("RegulatingControl", "rc",
        {{"RegulatingControl.mode", {lit(voltage)}}, {"RegulatingControl.targetValue", {lit("-1")}}});
  const model::ModelIndex m = b.take();
  EXPECT_TRUE(check_regulating_target_value(m).empty());
}

// --- Converter angle targets ----------------------------------------------------------------

struct ConverterSetup {
  // The defaults describe a converter that the alpha rule accepts: a rectifier whose "#t" leads to
  // Terminal t, from there to the transformer pt, with a continuous TapChangerControl at the same
  // terminal. A case names just the links it changes, and a change to a default shifts the meaning
  // of many cases at once.
  const char* name;
  const char* mode = "CsOperatingModeKind.rectifier";  // null: absent; "lit:" a literal
  const char* pcc = "#t";                              // null: absent
  const char* terminal_class = "Terminal";             // null: no object under "t"
  const char* equipment = "pt";                        // the terminal's equipment reference; null: absent
  const char* equipment_class = "PowerTransformer";
  const char* regulating_discrete = nullptr;  // a RegulatingControl at the terminal; "" without the flag
  const char* tap_discrete = "false";         // a TapChangerControl at the terminal; "" without the flag
  bool fires = false;
};

// Builds the model for one setup. The target argument is the name of the property to store, so the
// same setup serves the alpha and the gamma pass.
model::ModelIndex converter_model(const ConverterSetup& s, const char* target) {
  ModelBuilder b = builder();
  // The value is not a number on purpose: the rule asks whether the target is given, not what it
  // is.
  std::vector<Prop> props = {{target, {lit("x")}}};
  if (s.mode != nullptr) {
    const std::string_view mode = s.mode;
    props.push_back({"CsConverter.operatingMode", {mode.starts_with("lit:") ? lit(mode.substr(4)) : ref(mode)}});
  }
  if (s.pcc != nullptr) props.push_back({"ACDCConverter.PccTerminal", {ref(s.pcc)}});
  b.add("CsConverter", "c", props);
  if (s.terminal_class != nullptr) {
    std::vector<Prop> terminal;
    if (s.equipment != nullptr) terminal.push_back({"Terminal.ConductingEquipment", {ref(s.equipment)}});
    b.add(s.terminal_class, "t", terminal);
  }
  // The equipment is stored even when there is no terminal or the terminal does not refer to it,
  // so those cases test a broken link and not a missing object.
  b.add(s.equipment_class, "pt");
  // Three states in one pointer: null stores no control, an empty text stores a control without
  // the discrete flag, and other text becomes the flag's value. A control without a flag and no
  // control at all are thus separate cases.
  const auto control = [&](std::string_view cls, std::string_view id, const char* discrete) {
    if (discrete == nullptr) return;
    std::vector<Prop> props = {{"RegulatingControl.Terminal", {ref("t")}}};
    if (*discrete != '\0') props.push_back({"RegulatingControl.discrete", {lit(discrete)}});
    b.add(cls, id, props);
  };
  // Stored tap changer control first: the class decides, not the order.
  control("TapChangerControl", "tcc", s.tap_discrete);
  control("RegulatingControl", "rc", s.regulating_discrete);
  return b.take();
}

TEST(ConverterTargets, DecisionSteps) {
  // An inverter is rejected for alpha whatever else holds; a missing or literal mode is not. After
  // that, a break in the chain from converter to terminal to PowerTransformer to control fires,
  // and the control must state discrete as false, since a missing flag fires too. Where both kinds
  // of control sit at the terminal, the TapChangerControl decides. Designated initializers must
  // follow the order in which the members are declared.
  const ConverterSetup cases[] = {
      {.name = "regulated by a continuous tap changer control", .fires = false},
      {.name = "rejected mode", .mode = "CsOperatingModeKind.inverter", .fires = true},
      {.name = "no mode", .mode = nullptr, .fires = false},
      {.name = "mode as literal", .mode = "lit:CsOperatingModeKind.inverter", .fires = false},
      {.name = "no pcc", .pcc = nullptr, .fires = true},
      {.name = "pcc names nothing", .terminal_class = nullptr, .fires = true},
      {.name = "pcc not a terminal", .terminal_class = "ConnectivityNode", .fires = true},
      {.name = "terminal without equipment", .equipment = nullptr, .fires = true},
      {.name = "equipment a line", .equipment_class = "ACLineSegment", .fires = true},
      {.name = "equipment with '#'", .equipment = "##pt", .fires = false},
      {.name = "discrete tap control", .tap_discrete = "true", .fires = true},
      {.name = "tap control without flag", .tap_discrete = "", .fires = true},
      {.name = "no control", .tap_discrete = nullptr, .fires = true},
      {.name = "continuous regulating control only",
       .regulating_discrete = "false",
       .tap_discrete = nullptr,
       .fires = false},
      {.name = "tap control overrides", .regulating_discrete = "false", .tap_discrete = "true", .fires = true},
      {.name = "tap control overrides the other way",
       .regulating_discrete = "true",
       .tap_discrete = "false",
       .fires = false},
      {.name = "pcc without '#'", .pcc = "t", .fires = false},
  };
  for (const ConverterSetup& s : cases) {
    SCOPED_TRACE(s.name);
    const model::ModelIndex alpha_model = converter_model(s, "CsConverter.targetAlpha");
    const Findings alpha = check_cs_converter_target_applicability(alpha_model, true);
    // The flag picks the target, true for alpha and false for gamma. This model stores no gamma
    // target, so the second pass must stay silent even in the cases where alpha fires.
    EXPECT_TRUE(check_cs_converter_target_applicability(alpha_model, false).empty());
    if (s.fires) {
      ASSERT_EQ(alpha.size(), 1u);
      EXPECT_EQ(alpha[0],
                (FindingTexts{"c", "sshn301:CsConverter.targetAlpha-applicability", "CsConverter", "CsConverter.targetAlpha",
                         "CsConverter.targetAlpha is provided for an inverter or discrete tap changer "
                         "control is used or RegulatingControl is not provided.",
                         "sh:Violation", "C:301:SSH:CsConverter.targetAlpha:applicability", ""}));
    } else {
      EXPECT_TRUE(alpha.empty());
    }
  }
  // The gamma pass rejects rectifiers.
  ConverterSetup rectifier{.name = "rectifier"};
  // The setup is the default one that the alpha pass accepts, so the rectifier mode is the sole
  // reason for the gamma finding.
  const model::ModelIndex m = converter_model(rectifier, "CsConverter.targetGamma");
  const Findings gamma = check_cs_converter_target_applicability(m, false);
  ASSERT_EQ(gamma.size(), 1u);
  EXPECT_EQ(gamma[0],
            (FindingTexts{"c", "sshn301:CsConverter.targetGamma-applicability", "CsConverter", "CsConverter.targetGamma",
                     "CsConverter.targetGamma is provided for a rectifier or discrete tap changer control "
                     "is used or RegulatingControl is not provided.",
                     "sh:Violation", "C:301:SSH:CsConverter.targetGamma:applicability", ""}));
}

// Reads the table behind the converter rule directly. It is keyed by terminal id without '#', so
// "#t1" and "t1" share one entry, and the size of 2 would be 3 if the sign were kept.
TEST(ConverterTargets, TerminalStatesStripReferences) {
  ModelBuilder b = builder();
  b.add("RegulatingControl", "rc1",
        {{"RegulatingControl.Terminal", {ref("#t1")}}, {"RegulatingControl.discrete", {lit("true")}}});
  // The text "1" reads as false here, not as true. Since rc1 says true, the state found for t1
  // shows which of the two controls was kept.
  b.add("RegulatingControl", "rc2",
        {{"RegulatingControl.Terminal", {ref("t1")}}, {"RegulatingControl.discrete", {lit("1")}}});
  // A control without the flag still makes an entry, with the state Absent, which differs from a
  // terminal that has no entry at all.
  b.add("TapChangerControl", "tcc", {{"RegulatingControl.Terminal", {ref("t2")}}});
  const model::ModelIndex m = b.take();
  const auto states = terminal_control_states(m);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states.at("t1"), Flag::False);  // the later RegulatingControl decides
  EXPECT_EQ(states.at("t2"), Flag::Absent);
}

// --- The step order ------------------------------------------------------------------------------

TEST(SshNotSolvedFamily, StepOrder) {
  // One model that sets off many steps, with the objects wired together so that one object can
  // serve several rules. A change to a shared object such as rcv, tcc or ei can therefore add or
  // drop findings far from it in the list.
  ModelBuilder b = builder();
  const std::vector<Prop> on = {{"RegulatingControl.discrete", {lit("true")}},
                                {"RegulatingControl.enabled", {lit("true")}}};
  // Stored in an order unlike the steps, so the steps alone give the order.
  b.add("RegulatingControl", "rcv",
        {{"RegulatingControl.mode", {ref("RegulatingControlModeKind.voltage")}},
         {"RegulatingControl.targetValue", {lit("-1")}},
         {"RegulatingControl.discrete", {lit("true")}},
         {"RegulatingControl.enabled", {lit("true")}}});
  // The alpha finding comes from the inverter mode, the gamma finding from the missing
  // PccTerminal, so one converter fires both passes.
  b.add("CsConverter", "cs",
        {{"CsConverter.targetAlpha", {lit("1")}},
         {"CsConverter.targetGamma", {lit("1")}},
         {"CsConverter.operatingMode", {ref("CsOperatingModeKind.inverter")}}});
  // Stored before the RatioTapChanger but expected after it, so the order of classes within the
  // tap step decides. The findings stay grouped by tap changer, with 301 before 456 for each.
  b.add("PhaseTapChangerLinear", "ptl",
        {{"TapChanger.step", {lit("1.5")}}, {"TapChanger.TapChangerControl", {ref("tcc")}}});
  b.add("RatioTapChanger", "rtc", {{"TapChanger.step", {lit("1.5")}}, {"TapChanger.TapChangerControl", {ref("tcc")}}});
  // The control is stored after the two tap changers that refer to it, so the lookup must not
  // depend on storage order.
  b.add("TapChangerControl", "tcc", on);
  // Neither control gives a limit, so both fire. The TapChangerControl is stored first and yet
  // expected second.
  b.add("TapChangerControl", "tpf", {{"RegulatingControl.mode", {ref("RegulatingControlModeKind.powerFactor")}}});
  b.add("RegulatingControl", "rpf", {{"RegulatingControl.mode", {ref("RegulatingControlModeKind.powerFactor")}}});
  // Fires twice: 1.5 matches no point, since the one point has number 1, and it is not an integer
  // while rcv is discrete and enabled.
  b.add("NonlinearShuntCompensator", "ns",
        {{"ShuntCompensator.sections", {lit("1.5")}}, {"RegulatingCondEq.RegulatingControl", {ref("rcv")}}});
  b.add("NonlinearShuntCompensatorPoint", "nsp",
        {{"NonlinearShuntCompensatorPoint.NonlinearShuntCompensator", {ref("ns")}},
         {"NonlinearShuntCompensatorPoint.sectionNumber", {lit("1")}}});
  // Fires twice as well: -1.5 lies below zero, and it is not an integer under rcv. It is expected
  // ahead of ns in both shunt steps although it is stored later.
  b.add("LinearShuntCompensator", "ls",
        {{"ShuntCompensator.sections", {lit("-1.5")}},
         {"ShuntCompensator.maximumSections", {lit("3")}},
         {"RegulatingCondEq.RegulatingControl", {ref("rcv")}}});
  // The power of -10 lies outside 0 to 5 with either sign, so this finding does not hang on the
  // sign convention. The same numbers are used for sm with gu and for ei.
  b.add("ExternalNetworkInjection", "eni",
        {{"ExternalNetworkInjection.p", {lit("-10")}},
         {"ExternalNetworkInjection.minP", {lit("0")}},
         {"ExternalNetworkInjection.maxP", {lit("5")}}});
  // Fires three rules: p against the limits of its generating unit, q of 50 against -30 to 30, and
  // the operating mode motor against the type generator.
  b.add("SynchronousMachine", "sm",
        {{"Equipment.inService", {lit("true")}},
         {"RotatingMachine.p", {lit("-10")}},
         {"RotatingMachine.q", {lit("50")}},
         {"SynchronousMachine.minQ", {lit("-30")}},
         {"SynchronousMachine.maxQ", {lit("30")}},
         {"RotatingMachine.GeneratingUnit", {ref("gu")}},
         {"SynchronousMachine.operatingMode", {ref("SynchronousMachineOperatingMode.motor")}},
         {"SynchronousMachine.type", {ref("SynchronousMachineKind.generator")}}});
  // Holds the active power limits for sm and is itself the focus of the single slack finding, so
  // removing it would cost more than one expected line.
  b.add("GeneratingUnit", "gu",
        {{"GeneratingUnit.minOperatingP", {lit("0")}},
         {"GeneratingUnit.maxOperatingP", {lit("5")}},
         {"GeneratingUnit.normalPF", {lit("0")}}});
  // Appears twice in the expected list, with other objects between, which shows that findings are
  // ordered by step and not gathered by object. It is also the equipment behind the tie flow
  // below.
  b.add("EquivalentInjection", "ei",
        {{"EquivalentInjection.regulationCapability", {lit("true")}},
         {"EquivalentInjection.p", {lit("-10")}},
         {"EquivalentInjection.minP", {lit("0")}},
         {"EquivalentInjection.maxP", {lit("5")}}});
  // The area states a net interchange of 1. Its tie flow leads through terminal tei to ei, whose p
  // is -10, on the node cn that the boundary point names. Neither -10 nor 10 equals 1.
  b.add("ControlArea", "ca",
        {{"ControlArea.type", {ref("ControlAreaTypeKind.Interchange")}}, {"ControlArea.netInterchange", {lit("1")}}});
  b.add("TieFlow", "tf", {{"TieFlow.ControlArea", {ref("ca")}}, {"TieFlow.Terminal", {ref("tei")}}});
  b.add("Terminal", "tei", {{"Terminal.ConnectivityNode", {ref("cn")}}, {"Terminal.ConductingEquipment", {ref("ei")}}});
  b.add("BoundaryPoint", "bp", {{"BoundaryPoint.ConnectivityNode", {ref("cn")}}});
  // A second machine, without unit, type or operating mode, so that it adds only the capability
  // curve finding. The curve has a single point at 0, far from a p of -250.
  b.add("SynchronousMachine", "smc",
        {{"SynchronousMachine.InitialReactiveCapabilityCurve", {ref("curve")}}, {"RotatingMachine.p", {lit("-250")}}});
  b.add("CurveData", "cd", {{"CurveData.Curve", {ref("curve")}}, {"CurveData.xvalue", {lit("0")}}});
  const model::ModelIndex m = b.take();
  // The lists are compared element by element, so order and number both count, and a new step
  // needs its line at the right place. Here rcv, the first object stored, comes last because its
  // target value step runs last.
  EXPECT_EQ(keyed(check_ssh_not_solved_mas_rules(m)), (Lines{
                                                          "ls sshn301:ShuntCompensator.sections-valueLinear",
                                                          "ns sshn301:ShuntCompensator.sections-valueNonLinear",
                                                          "ls sshn456:ShuntCompensator.sections-value",
                                                          "ns sshn456:ShuntCompensator.sections-value",
                                                          "rpf sshn301:RegulatingControl-requiredAttributes",
                                                          "tpf sshn301:RegulatingControl-requiredAttributes",
                                                          "rtc sshn301:TapChanger.step-valueType",
                                                          "rtc sshn456:TapChanger.step-value",
                                                          "ptl sshn301:TapChanger.step-valueType",
                                                          "ptl sshn456:TapChanger.step-value",
                                                          "cs sshn301:CsConverter.targetAlpha-applicability",
                                                          "cs sshn301:CsConverter.targetGamma-applicability",
                                                          "ca sshn301:ControlArea-netInterchangeCalculation",
                                                          "ei sshn456:EquivalentInjection-regulation",
                                                          "sm sshn456:RotatingMachine.p-limits",
                                                          "sm sshn456:RotatingMachine.q-limits",
                                                          "sm sshn456:SynchronousMachine.operatingMode-matchType",
                                                          "gu sshn456:GeneratingUnit-singleActivePowerSlack",
                                                          "eni sshn456:ExternalNetworkInjection.p-limits",
                                                          "ei sshn456:EquivalentInjection.p-limits",
                                                          "smc sshn456:RotatingMachine-pAndQcapabilityCurveP",
                                                          "rcv sshn456:RegulatingControl.targetValue-value",
                                                      }));
  // The counterpart: a model that has objects, but none of a class these rules look for, gives no
  // findings. Calling the lambda on the spot keeps its builder out of the test's scope and lets
  // the index be const.
  const model::ModelIndex unrelated = [] {
    ModelBuilder u = builder();
    u.add("Substation", "s").add("ACLineSegment", "l");
    return u.take();
  }();
  EXPECT_TRUE(check_ssh_not_solved_mas_rules(unrelated).empty());
}

}  // namespace
}  // namespace wren::validation
