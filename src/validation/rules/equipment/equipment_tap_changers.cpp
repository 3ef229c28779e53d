// EQ rules on tap changers: reactance limits against the end's reactance,
// artificial tap changers with a control, the winding connection angle, and
// controlled tap changers of transformers inside a DC converter unit.

#include "validation/rules/equipment/equipment_internal.h"

#include <cmath>

#include "model/base.h"
#include "validation/accessors.h"
#include "validation/rules/class_groups.h"

namespace wren::validation {

namespace {

constexpr RuleRow linear_x_min_rule{"equ:PhaseTapChangerLinear.xMin-valueRangePair",
                                    "C:301:EQ:PhaseTapChangerLinear.xMin:valueRangePair", "PhaseTapChangerLinear",
                                    "PhaseTapChangerLinear.xMin", sh_violation};
constexpr std::string_view linear_x_min_message =
    "Inconsistency between PowerTransformerEnd.x ({}) and PhaseTapChangerLinear.xMin ({}).";

// One class for the findings of all three classes the rule visits.
constexpr RuleRow non_linear_x_min_rule{"equ:PhaseTapChangerNonLinear.xMin-valueRangePair",
                                        "C:301:EQ:PhaseTapChangerNonLinear.xMin:valueRangePair",
                                        "PhaseTapChangerNonLinear", "PhaseTapChangerNonLinear.xMin", sh_violation};
constexpr std::string_view non_linear_x_min_message =
    "Inconsistency between PowerTransformerEnd.x ({}) and PhaseTapChangerNonLinear.xMin ({}).";

// The row names the general class TapChanger for findings on all the classes in the tap changer
// group.
constexpr RuleRow ltc_flag_rule{"equ:TapChanger.ltcFlag-tapChangerControl",
                                "C:301:EQ:TapChanger.ltcFlag:tapChangerControl", "TapChanger", "TapChanger.ltcFlag",
                                sh_violation};
constexpr std::string_view ltc_flag_message =
    "An artificial tap changer is used to simulate control behaviour in power flow (ltcFlag is false but "
    "TapChangerControl is present).";

constexpr RuleRow winding_angle_rule{"equ:PhaseTapChangerAsymmetrical.windingConnectionAngle-valueRange",
                                     "C:301:EQ:PhaseTapChangerAsymmetrical.windingConnectionAngle:valueRange",
                                     "PhaseTapChangerAsymmetrical",
                                     "PhaseTapChangerAsymmetrical.windingConnectionAngle", sh_violation};
constexpr std::string_view winding_angle_message =
    "The value is not a multiple of 30 degrees in the range of -150 to 150 degrees (excluding 0).";

constexpr RuleRow converter_unit_rule{"equ:DCConverterUnit-tapChangerControl",
                                      "C:301:EQ:DCConverterUnit:tapChangerControl", "TapChanger",
                                      "TapChanger.TapChangerControl", sh_violation};
constexpr std::string_view converter_unit_message =
    "TapChangerControl is associated to a transformer contained in DCConverterUnit.";

// The x_min check shared by both reactance rules.
void check_x_min(const model::ModelIndex& model, const model::CimObject& tap_changer, std::string_view x_min_name,
                 const RuleRow& row, std::string_view message, Findings& out) {
  // A missing limit, end or reactance ends the check without a finding, since there is then no
  // pair of values to compare.
  const auto x_min = object_attr_f64(tap_changer, x_min_name);
  if (!x_min) return;
  const auto end_id = object_ref_id(tap_changer, "PhaseTapChanger.TransformerEnd");
  if (!end_id) return;
  // The reactance is read from a PowerTransformerEnd, so a reference to an object of another class
  // stops here.
  const model::CimObject* end = object_of_class(model, *end_id, "PowerTransformerEnd");
  if (end == nullptr) return;
  const auto x = object_attr_f64(*end, "PowerTransformerEnd.x");
  if (!x) return;
  if (*x == *x_min) return;  // a NaN on either side counts as different
  // The comparison above has no tolerance: 12.5 against 12.5001 is reported. The end's x fills the
  // first placeholder and the limit the second, and the finding belongs to the tap changer, not to
  // the end.
  out.push_back(make_finding(row, tap_changer.id, fill_message(message, {format_number(*x), format_number(*x_min)})));
}

}  // namespace

// Leaves the whole decision to check_x_min and supplies just the class, the property name and the
// texts.
void pass_linear_x_min(const RuleContext& run, Findings& out) {
  for_each_object_of_class(run.model, "PhaseTapChangerLinear", [&](const model::CimObject& tc) {
    check_x_min(run.model, tc, "PhaseTapChangerLinear.xMin", linear_x_min_rule, linear_x_min_message, out);
  });
}

void pass_non_linear_x_min(const RuleContext& run, Findings& out) {
  for_each_listed_object_of_classes(run.model, class_groups::non_linear_phase_tap_changers,
                                    [&](const model::CimObject& tc) {
                                      // Being listed is not enough: the object's class name must
                                      // also be in the group. pass_ltc_flag_control walks its
                                      // group without this second test.
                                      if (!class_name_in(tc, class_groups::non_linear_phase_tap_changers)) return;
                                      // The limit is read under the PhaseTapChangerNonLinear name
                                      // whichever class of the group the object has.
                                      check_x_min(run.model, tc, "PhaseTapChangerNonLinear.xMin", non_linear_x_min_rule,
                                                  non_linear_x_min_message, out);
                                    });
}

void pass_ltc_flag_control(const RuleContext& run, Findings& out) {
  for_each_listed_object_of_classes(run.model, class_groups::tap_changers, [&](const model::CimObject& tc) {
    // The flag has a state for absent besides true and false. An explicit false is needed here; a
    // tap changer that leaves the flag out is not reported.
    if (object_attr_is_true(tc, "TapChanger.ltcFlag") != Flag::False) return;
    // The presence of the property is enough. The control it names is not looked up, so a
    // reference that leads nowhere counts as well.
    if (!has_property(tc, "TapChanger.TapChangerControl")) return;
    out.push_back(make_finding(ltc_flag_rule, tc.id, std::string(ltc_flag_message)));
  });
}

// Reports an angle that is given and not accepted; a missing angle passes. For instance -120
// passes, 45 fails because 45 % 30 is 15, 180 is out of range, and 30.5 truncates to 30 but fails
// because it differs from 30.
void pass_winding_connection_angle(const RuleContext& run, Findings& out) {
  for_each_object_of_class(run.model, "PhaseTapChangerAsymmetrical", [&](const model::CimObject& tc) {
    const auto a = object_attr_f64(tc, "PhaseTapChangerAsymmetrical.windingConnectionAngle");
    if (!a) return;
    // Taken before the range test, so truncate_to_i64 also receives NaN and very large values. The
    // range test stands first in the condition below, so n has no say for such values.
    const std::int64_t n = truncate_to_i64(*a);
    // Only -150, -120, ..., -30, 30, ..., 150 pass; NaN fails the first test.
    const bool accepted = std::fabs(*a) <= 150.0 && n % 30 == 0 && *a != 0.0 && *a == static_cast<double>(n);
    if (!accepted) out.push_back(make_finding(winding_angle_rule, tc.id, std::string(winding_angle_message)));
  });
}

// Follows the references from tap changer to end, transformer and container, and reports when that
// container is a DCConverterUnit. A broken link on the way ends the check for that tap changer
// without a finding.
void pass_converter_unit_tap_control(const RuleContext& run, Findings& out) {
  for_each_listed_object_of_classes(run.model, class_groups::tap_changers, [&](const model::CimObject& tc) {
    if (!class_name_in(tc, class_groups::tap_changers)) return;
    if (!object_ref(tc, "TapChanger.TapChangerControl")) return;
    // Ratio tap changers name their end under their own class; the other classes in the group use
    // the PhaseTapChanger property. A new class with a property of its own would need another case
    // here, or its end would not be found.
    const std::string_view end_name = tc.primary_class->name == "RatioTapChanger"
                                          ? std::string_view("RatioTapChanger.TransformerEnd")
                                          : std::string_view("PhaseTapChanger.TransformerEnd");
    const auto end_id = object_ref_id(tc, end_name);
    if (!end_id) return;
    const model::CimObject* end = object_of_class(run.model, *end_id, "PowerTransformerEnd");
    if (end == nullptr) return;
    // The transformer is reached through the end because the tap changer is read for its end
    // alone.
    const auto transformer_id = object_ref_id(*end, "PowerTransformerEnd.PowerTransformer");
    if (!transformer_id) return;
    const model::CimObject* transformer = object_of_class(run.model, *transformer_id, "PowerTransformer");
    if (transformer == nullptr) return;
    const auto container_id = object_ref_id(*transformer, "Equipment.EquipmentContainer");
    if (!container_id) return;
    // The direct container decides; containers further out are not followed.
    if (object_of_class(run.model, *container_id, "DCConverterUnit") == nullptr) return;
    // One finding per tap changer, so a transformer with two controlled tap changers in such a
    // unit gives two.
    out.push_back(make_finding(converter_unit_rule, tc.id, std::string(converter_unit_message)));
  });
}

}  // namespace wren::validation
