/*
 * Exercises the schedule rules that check_nc_rules runs: corridor schedules, currencies, and the
 * groups, dependencies and responses of remedial actions. The tests build a model on the local
 * registry, run the whole rule set once per model and compare the unfiltered result, so an
 * unexpected finding from another rule also fails them. The models therefore contain objects that
 * must stay silent beside those that must be reported. Expected lists are in the order in which
 * the findings are returned.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/type_registry.h"
#include "model/vocabulary.h"
#include "model_builder.h"
#include "validation/rules/families.h"
#include "validation/rules/network_code/nc.h"
#include "finding_texts.h"

namespace wren::validation {
namespace {

using testing::lit;
using testing::ModelBuilder;
using testing::ref;

constexpr std::string_view ncn = "http://example.org/nc#";
constexpr std::string_view profiles[] = {"RAS"};

// Sorted by name.
constexpr model::ClassDef nc[] = {
    {std::nullopt, ncn, "CountertradeScheduleAction", "nc:CountertradeScheduleAction", {}, profiles, "", true},
    {std::nullopt, ncn, "DCPole", "nc:DCPole", {}, profiles, "", true},
    {std::nullopt, ncn, "DCTieCorridor", "nc:DCTieCorridor", {}, profiles, "", true},
    {std::nullopt, ncn, "OtherSchedule", "nc:OtherSchedule", {}, profiles, "", true},
    {std::nullopt, ncn, "PowerSchedule", "nc:PowerSchedule", {}, profiles, "", true},
    {std::nullopt, ncn, "PowerTimePoint", "nc:PowerTimePoint", {}, profiles, "", true},
    {std::nullopt, ncn, "RedispatchScheduleAction", "nc:RedispatchScheduleAction", {}, profiles, "", true},
    {std::nullopt, ncn, "RemedialActionScheduleDependency", "nc:RemedialActionScheduleDependency", {}, profiles, "",
     true},
    {std::nullopt, ncn, "RemedialActionScheduleGroup", "nc:RemedialActionScheduleGroup", {}, profiles, "", true},
    {std::nullopt, ncn, "RemedialActionScheduleResponse", "nc:RemedialActionScheduleResponse", {}, profiles, "", true},
};

// The first vocabulary is left empty, so the classes known here are those of the nc table. The
// registry is built once and shared by the tests.
const model::TypeRegistry& registry() {
  static const model::TypeRegistry r = model::build_type_registry(model::Vocabulary{}, model::Vocabulary{nc, {}, {}, {}});
  return r;
}

// Reduces a finding to its shape and focus, joined by a blank and kept in order, so that one
// comparison covers which rules fired, on which objects and in which sequence.
std::vector<std::string> keys_and_foci(const Findings& all) {
  std::vector<std::string> out;
  for (const Finding& f : all) out.push_back(std::string(f.shape()) + " " + f.focus);
  return out;
}

using Lines = std::vector<std::string>;

TEST(NcSchedules, Corridors) {
  struct Case {
    const char* name;
    bool area;
    bool pole;
    const char* schedule_class;
    bool expected;
  };
  // The finding appears when PowerSchedule objects reach the corridor by both routes, its
  // scheduling area and one of its poles. Either route alone passes. In the last case both routes
  // are present, but the schedules are of another class and don't count.
  const Case cases[] = {
      {"area and pole", true, true, "nc:PowerSchedule", true},
      {"area only", true, false, "nc:PowerSchedule", false},
      {"pole only", false, true, "nc:PowerSchedule", false},
      {"area schedule of another class", true, true, "nc:OtherSchedule", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b(registry());
    b.add("nc:DCTieCorridor", "cor", {{"DCTieCorridor.SchedulingArea", {ref("area")}}});
    // The pole exists in each case, so "area only" tests a pole without a schedule and not a
    // corridor without a pole.
    b.add("nc:DCPole", "pole", {{"DCPole.DCTieCorridor", {ref("cor")}}});
    // The currency keeps the schedule clear of the currency rules, as with_currency shows in the
    // next test; a finding from those would break the checks for an empty or single result.
    if (c.area) b.add(c.schedule_class, "sa", {{"PowerSchedule.SchedulingArea", {ref("area")}}, {"PowerSchedule.currency", {lit("EUR")}}});
    if (c.pole) b.add(c.schedule_class, "sp", {{"PowerSchedule.DCPole", {ref("pole")}}, {"PowerSchedule.currency", {lit("EUR")}}});
    const Findings all = check_nc_rules(b.take(), registry());
    if (!c.expected) {
      EXPECT_TRUE(all.empty());
      continue;
    }
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], (FindingTexts{"cor", "psc:DCTieCorridor-powerSchedule", "nc:DCTieCorridor", "rdf:type",
                               "The PowerSchedule associated with the DCTieCorridor is not defined through its "
                               "SchedulingArea or one of its DCPole instances.",
                               "sh:Violation", "C:NC:PS:PowerSchedule:dc-associations", ""}));
  }
}

TEST(NcSchedules, Currency) {
  ModelBuilder b(registry());
  // This schedule has no currency, while a time point with a price and two actions with an energy
  // price refer to it. It draws three findings of different shapes. The schedule with_currency has
  // a priced time point too and draws none.
  b.add("nc:PowerSchedule", "priced");
  b.add("nc:PowerSchedule", "with_currency", {{"PowerSchedule.currency", {lit("EUR")}}});
  b.add("nc:PowerTimePoint", "t1", {{"PowerTimePoint.PowerSchedule", {ref("priced")}}, {"PowerTimePoint.price", {lit("1")}}});
  b.add("nc:PowerTimePoint", "t2",
        {{"PowerTimePoint.PowerSchedule", {ref("with_currency")}}, {"PowerTimePoint.price", {lit("1")}}});
  b.add("nc:RedispatchScheduleAction", "ra",
        {{"PowerScheduleAction.PowerSchedule", {ref("priced")}}, {"PowerScheduleAction.energyPrice", {lit("2")}}});
  // Unlike ra, this action states its own currency, so it is not reported. That doesn't clear the
  // schedule it refers to, which still appears under the consistency shape.
  b.add("nc:CountertradeScheduleAction", "ca",
        {{"PowerScheduleAction.PowerSchedule", {ref("priced")}}, {"PowerScheduleAction.currency", {lit("EUR")}},
         {"PowerScheduleAction.energyPrice", {lit("2")}}});
  const Findings all = check_nc_rules(b.take(), registry());
  EXPECT_EQ(keys_and_foci(all), (Lines{"psc:PowerSchedule-currency-property priced",
                                       "rasc:PowerSchedule-currencyConsistency priced",
                                       "rasc:PowerSchedule-currency-property priced",
                                       "rasc:PowerScheduleAction-currency-property ra"}));
  // The first and third findings share this rule name and differ in shape, so the rule name alone
  // doesn't identify the check that produced a finding.
  EXPECT_EQ(all[0].rule_name(), "C:NC:RAS:PowerSchedule:currency");
  EXPECT_EQ(all[2].rule_name(), "C:NC:RAS:PowerSchedule:currency");
  EXPECT_EQ(all[0].path, "PowerSchedule.currency");
  EXPECT_EQ(all[1].message,
            "Currency is missing. If PowerTimePoint.price is provided, currency shall be provided either on "
            "PowerSchedule or on the associated PowerScheduleAction.");
  EXPECT_EQ(all[3].message,
            "PowerScheduleAction.currency is not provided but a PowerScheduleAction.energyPrice is provided.");
}

TEST(NcSchedules, GroupsDependenciesResponses) {
  ModelBuilder b(registry());
  // A group needs at least one dependency that has a kind. g_kind passes through d1 even though d2
  // has none, g_none fails because d3 has no kind, and g_empty fails because no dependency refers
  // to it.
  b.add("nc:RemedialActionScheduleGroup", "g_kind");
  b.add("nc:RemedialActionScheduleGroup", "g_none");
  b.add("nc:RemedialActionScheduleGroup", "g_empty");
  b.add("nc:RemedialActionScheduleDependency", "d1",
        {{"RemedialActionScheduleDependency.RemedialActionScheduleGroup", {ref("g_kind")}},
         {"RemedialActionScheduleDependency.kind", {ref("K.a")}}});
  b.add("nc:RemedialActionScheduleDependency", "d2",
        {{"RemedialActionScheduleDependency.RemedialActionScheduleGroup", {ref("g_kind")}}});
  b.add("nc:RemedialActionScheduleDependency", "d3",
        {{"RemedialActionScheduleDependency.RemedialActionScheduleGroup", {ref("g_none")}}});
  // The opposite case: a kind without a group is reported on the dependency itself.
  b.add("nc:RemedialActionScheduleDependency", "d_loose", {{"RemedialActionScheduleDependency.kind", {ref("K.a")}}});
  b.add("nc:RemedialActionScheduleResponse", "r_refused",
        {{"RemedialActionScheduleResponse.kind", {ref("RemedialActionScheduleResponseKind.refused")}}});
  // The same text as in r_refused, but as a literal. The rule compares references, so this
  // response is not treated as refused and is missing from the expected list.
  b.add("nc:RemedialActionScheduleResponse", "r_refused_literal",
        {{"RemedialActionScheduleResponse.kind", {lit("RemedialActionScheduleResponseKind.refused")}}});
  // Having a reason kind satisfies the rule that r_refused breaks. The kind "other" in turn asks
  // for a written reason, which is missing here and present in r_other_reason.
  b.add("nc:RemedialActionScheduleResponse", "r_other",
        {{"RemedialActionScheduleResponse.kind", {ref("RemedialActionScheduleResponseKind.refused")}},
         {"RemedialActionScheduleResponse.rejectionReasonKind", {ref("RejectionReasonKind.other")}}});
  b.add("nc:RemedialActionScheduleResponse", "r_other_reason",
        {{"RemedialActionScheduleResponse.rejectionReasonKind", {ref("RejectionReasonKind.other")}},
         {"RemedialActionScheduleResponse.rejectionReason", {lit("why")}}});
  const Findings all = check_nc_rules(b.take(), registry());
  EXPECT_EQ(keys_and_foci(all),
            (Lines{"rasc:RemedialActionScheduleDependency.kind-cardinality g_none",
                   "rasc:RemedialActionScheduleDependency.kind-cardinality g_empty",
                   "rasc:RemedialActionScheduleDependency.kind-applicability d_loose",
                   "rasc:RemedialActionScheduleResponse.rejectionReasonKind-required r_refused",
                   "rasc:RemedialActionScheduleResponse.rejectionReason-applicability r_other"}));
  // Severity belongs to the individual rule: the missing written reason is a warning, while the
  // missing reason kind is a violation.
  EXPECT_EQ(all[4].severity_text(), "sh:Warning");
  EXPECT_EQ(all[3].severity_text(), "sh:Violation");
}

}  // namespace
}  // namespace wren::validation
