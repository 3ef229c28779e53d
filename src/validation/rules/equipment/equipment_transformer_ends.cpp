// EQ rules on transformer ends and limit types: end numbering and voltage
// order, the terminal of an end, the duration attributes of a limit type, and
// winding 2 of a two-winding transformer.

#include "validation/rules/equipment/equipment_internal.h"

#include <cmath>

#include "model/base.h"
#include "validation/accessors.h"

namespace wren::validation {

namespace {

// Serves both findings of pass_end_number_unique; the message tells a repeated number from a first
// end that is not the highest.
constexpr RuleRow end_number_rule{"equ:TransformerEnd.endNumber-unique", "C:301:EQ:TransformerEnd.endNumber:unique",
                                  "PowerTransformer", "TransformerEnd.endNumber", sh_violation};
constexpr std::string_view end_number_not_unique = "The PowerTransformer has TransformerEnd.endNumber which is not unique.";
constexpr std::string_view end_one_not_highest =
    "The PowerTransformerEnd with endNumber 1 is not the highest voltage winding.";

constexpr RuleRow end_terminal_rule{"equ:PowerTransformerEnd-terminalConsistency",
                                    "C:301:EQ:PowerTransformerEnd:terminalConsistency", "PowerTransformerEnd",
                                    "TransformerEnd.Terminal", sh_violation};
constexpr std::string_view end_terminal_message =
    "The Terminal referenced by TransformerEnd.Terminal points to a PowerTransformer which is different than the "
    "referenced element via PowerTransformerEnd.PowerTransformer.";

constexpr RuleRow acceptable_duration_rule{
    "equ:OperationalLimitType.acceptableDuration-usage", "C:301:EQ:OperationalLimitType.acceptableDuration:usage",
    "OperationalLimitType", "OperationalLimitType.acceptableDuration", sh_violation};
constexpr std::string_view acceptable_duration_message =
    "The attribute acceptableDuration is present and isInfiniteDuration is set to true.";
// Points at acceptableDuration like the row before it, because that is the attribute found missing
// when the flag is false.
constexpr RuleRow infinite_duration_rule{
    "equ:OperationalLimitType.isInfiniteDuration-usage", "C:301:EQ:OperationalLimitType.isInfiniteDuration:usage",
    "OperationalLimitType", "OperationalLimitType.acceptableDuration", sh_violation};
constexpr std::string_view infinite_duration_message =
    "The attribute acceptableDuration is not present when isInfiniteDuration is set to false.";

// The last name is no single attribute, as the finding rests on four values together.
constexpr RuleRow second_winding_rule{"equ:PowerTransformerEnd-secondWindingValues",
                                      "C:301:EQ:PowerTransformerEnd:secondWindingValues", "PowerTransformer",
                                      "PowerTransformerEnd-secondWindingValues", sh_violation};
constexpr std::string_view second_winding_message =
    "Non-zero values for the PowerTransformerEnd with TransformerEnd.endNumber=2 (R={}, R0={}, X={}, X0={}) for a "
    "two Terminal PowerTransformer.";

}  // namespace

// Pairs the number and rated voltage of each end, in the order of the ids. An end that cannot be
// found or lacks either value is dropped, so the result can be shorter than the input.
std::vector<EndNumberRatedU> end_number_rated_u(const model::ModelIndex& model,
                                                std::span<const std::string_view> end_ids) {
  std::vector<EndNumberRatedU> pairs;
  for (const std::string_view id : end_ids) {
    const model::CimObject* end = object_of_class(model, id, "PowerTransformerEnd");
    if (end == nullptr) continue;
    const auto number = object_attr_is_integer(*end, "TransformerEnd.endNumber");
    const auto rated_u = object_attr_f64(*end, "PowerTransformerEnd.ratedU");
    if (number && rated_u) pairs.push_back({*number, *rated_u});
  }
  return pairs;
}

// Checks uniqueness first and the voltage order second, with at most one finding per transformer.
// Ends 1 at 220 and 2 at 110 pass; ends 1 at 110 and 2 at 220 are reported. Since it works on the
// pairs from end_number_rated_u, an end without a rated voltage takes no part in either check.
void pass_end_number_unique(const RuleContext& run, Findings& out) {
  const KeyedLists<std::string_view> transformers = transformer_ends_by_transformer(run.model);
  std::vector<double> rated;
  for (const auto& entry : transformers.entries()) {
    const std::vector<EndNumberRatedU> pairs = end_number_rated_u(run.model, entry.values);
    if (pairs.empty()) continue;
    bool unique = true;
    // Compares each pair of ends once; the flag in the loop condition ends the outer loop after
    // the first repeat.
    for (std::size_t i = 0; i < pairs.size() && unique; ++i) {
      for (std::size_t j = i + 1; j < pairs.size(); ++j) {
        if (pairs[i].end_number == pairs[j].end_number) {
          unique = false;
          break;
        }
      }
    }
    if (!unique) {
      out.push_back(make_finding(end_number_rule, entry.key, std::string(end_number_not_unique)));
      // With repeated numbers the first end would be ambiguous, so the voltage order is not
      // examined.
      continue;
    }
    // The smallest end number stands in for end 1, whatever it is.
    const EndNumberRatedU* first = &pairs.front();
    // The buffer is shared by all transformers and must be emptied, or voltages of an earlier one
    // would raise the maximum.
    rated.clear();
    for (const EndNumberRatedU& p : pairs) {
      if (p.end_number < first->end_number) first = &p;
      rated.push_back(p.rated_u);
    }
    // A NaN at another end is passed over in the maximum, but one at the first end equals nothing
    // and is reported. Equal voltages at several ends pass.
    const double top = max_skip_nan(rated);
    if (!(first->rated_u == top)) {
      out.push_back(make_finding(end_number_rule, entry.key, std::string(end_one_not_highest)));
    }
  }
}

// Compares two routes from an end to its transformer: the direct reference, and the equipment of
// the terminal it names. An end of TR1 whose terminal belongs to TR2 is reported.
void pass_end_terminal_consistency(const RuleContext& run, Findings& out) {
  for_each_object_of_class(run.model, "PowerTransformerEnd", [&](const model::CimObject& end) {
    const auto terminal_id = object_ref_id(end, "TransformerEnd.Terminal");
    const auto transformer = object_ref_id(end, "PowerTransformerEnd.PowerTransformer");
    if (!terminal_id || !transformer) return;
    const model::CimObject* terminal = object_of_class(run.model, *terminal_id, "Terminal");
    if (terminal == nullptr) return;
    const auto equipment = object_ref_id(*terminal, "Terminal.ConductingEquipment");
    if (!equipment) return;
    // The ids alone are compared, so neither the transformer nor the terminal's equipment has to
    // be found in the model.
    if (*equipment != *transformer) {
      out.push_back(make_finding(end_terminal_rule, end.id, std::string(end_terminal_message)));
    }
  });
}

// The flag and the duration must exclude each other: true with a duration and false without one
// are reported, the other two combinations pass.
void pass_limit_type_duration(const RuleContext& run, Findings& out) {
  for_each_object_of_class(run.model, "OperationalLimitType", [&](const model::CimObject& type) {
    const Flag infinite = object_attr_is_true(type, "OperationalLimitType.isInfiniteDuration");
    // Without the flag there is nothing to hold the duration against, whether or not it is given.
    if (infinite == Flag::Absent) return;
    // Tests for presence, not for a readable value.
    const bool present = has_property(type, "OperationalLimitType.acceptableDuration");
    if (infinite == Flag::True && present) {
      out.push_back(make_finding(acceptable_duration_rule, type.id, std::string(acceptable_duration_message)));
    } else if (infinite == Flag::False && !present) {
      out.push_back(make_finding(infinite_duration_rule, type.id, std::string(infinite_duration_message)));
    }
  });
}

// Reports end 2 of a transformer that has no end 3 when any of its four values differs from zero,
// for example R=0, R0=0, X=12.5, X0=0. The finding is filed on the transformer, not on the end.
void pass_second_winding_values(const RuleContext& run, Findings& out) {
  const KeyedLists<std::string_view> transformers = transformer_ends_by_transformer(run.model);
  for (const auto& entry : transformers.entries()) {
    const std::vector<const model::CimObject*> ends = transformer_end_objects(run.model, entry.values);
    bool three_winding = false;
    for (const model::CimObject* end : ends) {
      // The end number decides, not the count of ends: ends 1, 2 and 4 would still be checked. A
      // missing number does not equal 3 and exempts nothing. This loop has to finish first, since
      // end 3 may come after end 2.
      if (object_attr_is_integer(*end, "TransformerEnd.endNumber") == 3) three_winding = true;
    }
    if (three_winding) continue;
    for (const model::CimObject* end : ends) {
      // A missing number also differs from 2, so such an end is skipped.
      if (object_attr_is_integer(*end, "TransformerEnd.endNumber") != 2) continue;
      const auto r = object_attr_f64(*end, "PowerTransformerEnd.r");
      const auto r0 = object_attr_f64(*end, "PowerTransformerEnd.r0");
      const auto x = object_attr_f64(*end, "PowerTransformerEnd.x");
      const auto x0 = object_attr_f64(*end, "PowerTransformerEnd.x0");
      // All four values are needed for the message, so an end that lacks one is passed over even
      // if another is not zero.
      if (!r || !r0 || !x || !x0) continue;
      // A NaN counts as not zero.
      if (*r == 0.0 && *r0 == 0.0 && *x == 0.0 && *x0 == 0.0) continue;
      out.push_back(make_finding(second_winding_rule, entry.key,
                                 fill_message(second_winding_message, {format_number(*r), format_number(*r0),
                                                                       format_number(*x), format_number(*x0)})));
    }
  }
}

}  // namespace wren::validation
