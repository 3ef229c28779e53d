// EQ rules on the values of power transformer ends: equal ratedS on both
// ends of a two-winding transformer, no negative resistance on a real
// transformer, positive and non-rising ratedU by end number.

#include "validation/rules/equipment/equipment_internal.h"

#include "model/base.h"
#include "validation/accessors.h"

namespace wren::validation {

namespace {

constexpr RuleRow rated_s_rule{"equ:PowerTransformerEnd.ratedS-valueRange2winding",
                               "C:301:EQ:PowerTransformerEnd.ratedS:valueRange2winding", "PowerTransformer",
                               "PowerTransformerEnd.ratedS", sh_violation};
constexpr std::string_view rated_s_message = "The RatedS value is different for a two-winding transformer. End 1: {}, End 2: {}.";

constexpr RuleRow r_range_rule{"equ:PowerTransformerEnd.r-valueRange", "C:301:EQ:PowerTransformerEnd.r:valueRange",
                               "PowerTransformerEnd", "PowerTransformerEnd.r", sh_violation};
constexpr std::string_view r_range_message = "The value is negative for a non-equivalent transformer.";

constexpr RuleRow rated_u_rule{"equ:PowerTransformerEnd.ratedU-valueRange",
                               "C:301:EQ:PowerTransformerEnd.ratedU:valueRange", "PowerTransformer",
                               "PowerTransformerEnd.ratedU", sh_violation};
constexpr std::string_view rated_u_message =
    "The ratedU of the ends by endNumber ({}) is not positive or not descending.";

// The first entry that is a PowerTransformerEnd with that end number.
const model::CimObject* end_numbered(const model::ModelIndex& model, std::span<const std::string_view> end_ids,
                                     std::int64_t number) {
  // Ids that do not resolve to a PowerTransformerEnd are passed over. An end without an integer
  // endNumber never equals the number, so it is passed over too. Where two ends share a number,
  // list order decides.
  for (const std::string_view id : end_ids) {
    const model::CimObject* end = object_of_class(model, id, "PowerTransformerEnd");
    if (end != nullptr && object_attr_is_integer(*end, "TransformerEnd.endNumber") == number) return end;
  }
  return nullptr;
}

}  // namespace

// The result is indexed by end number minus one: values[0] belongs to end 1. It is all or nothing,
// so a caller never sees voltages shifted by a missing end. An empty id list gives an empty
// vector, not nullopt.
std::optional<std::vector<double>> rated_voltages_by_end_number(std::span<const std::string_view> end_ids,
                                                                const model::ModelIndex& model) {
  std::vector<double> values;
  values.reserve(end_ids.size());
  // The numbers must run from 1 to the count of ids without a gap. Two ends numbered 1 and 3 give
  // nullopt, because k = 2 finds nothing; two ends both numbered 1 fail the same way.
  for (std::size_t k = 1; k <= end_ids.size(); ++k) {
    const model::CimObject* end = end_numbered(model, end_ids, static_cast<std::int64_t>(k));
    if (end == nullptr) return std::nullopt;
    const auto rated_u = object_attr_f64(*end, "PowerTransformerEnd.ratedU");
    if (!rated_u) return std::nullopt;
    values.push_back(*rated_u);
  }
  return values;
}

void pass_rated_s_two_winding(const RuleContext& run, Findings& out) {
  const KeyedLists<std::string_view> transformers = transformer_ends_by_transformer(run.model);
  for (const auto& entry : transformers.entries()) {
    // The count is of listed ends, before their numbers are looked at. The lookups below then need
    // both end 1 and end 2 to exist.
    if (entry.values.size() != 2) continue;
    const model::CimObject* end1 = end_numbered(run.model, entry.values, 1);
    if (end1 == nullptr) continue;
    const auto s1 = object_attr_f64(*end1, "PowerTransformerEnd.ratedS");
    if (!s1) continue;
    const model::CimObject* end2 = end_numbered(run.model, entry.values, 2);
    if (end2 == nullptr) continue;
    const auto s2 = object_attr_f64(*end2, "PowerTransformerEnd.ratedS");
    // The comparison is exact, with no tolerance: 100 against 100.001 is reported.
    if (!s2 || *s1 == *s2) continue;  // a NaN counts as different
    out.push_back(
        make_finding(rated_s_rule, entry.key, fill_message(rated_s_message, {format_number(*s1), format_number(*s2)})));
  }
}

void pass_end_r_range(const RuleContext& run, Findings& out) {
  for_each_object_of_class(run.model, "PowerTransformerEnd", [&](const model::CimObject& end) {
    const auto r = object_attr_f64(end, "PowerTransformerEnd.r");
    // Zero, negative zero and NaN are not below 0, so they leave here without a finding.
    if (!r || !(*r < 0.0)) return;
    if (const auto transformer_id = object_ref_id(end, "PowerTransformerEnd.PowerTransformer")) {
      const model::CimObject* transformer = object_of_class(run.model, *transformer_id, "PowerTransformer");
      // Only an explicit true for Equipment.aggregate excuses the negative value. If the flag is
      // false or absent, or the transformer reference is missing or does not resolve, the finding
      // is still made.
      if (transformer != nullptr && object_attr_is_true(*transformer, "Equipment.aggregate") == Flag::True) return;
    }
    out.push_back(make_finding(r_range_rule, end.id, std::string(r_range_message)));
  });
}

void pass_rated_u_range(const RuleContext& run, Findings& out) {
  const KeyedLists<std::string_view> transformers = transformer_ends_by_transformer(run.model);
  for (const auto& entry : transformers.entries()) {
    // Only two or three ends are compared; other counts are outside this rule.
    if (entry.values.size() < 2 || entry.values.size() > 3) continue;
    const auto v = rated_voltages_by_end_number(entry.values, run.model);
    if (!v) continue;
    bool due = false;
    for (std::size_t k = 0; k < v->size(); ++k) {
      // Equal neighbours pass, since only a rise counts. With 400, 110, 120 the third end exceeds
      // the second, so the transformer is due. The loop only sets a flag, which gives one finding
      // per transformer however many ends break the order.
      if ((*v)[k] <= 0.0 || (k > 0 && (*v)[k] > (*v)[k - 1])) due = true;
    }
    if (!due) continue;
    // The message lists every voltage in end order, not just the offending one, for example "400,
    // 110, 120".
    std::string list;
    for (std::size_t k = 0; k < v->size(); ++k) {
      if (k > 0) list += ", ";
      append_number(list, (*v)[k]);
    }
    out.push_back(make_finding(rated_u_rule, entry.key, fill_message(rated_u_message, {list})));
  }
}

}  // namespace wren::validation
