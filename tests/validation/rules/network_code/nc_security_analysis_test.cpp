/*
 * Builds small in-memory models and compares what check_nc_rules reports for them, both which rule
 * fires on which object and in what sequence. A tiny hand-written class table becomes the registry
 * that the builder and the check share. Each test adds objects, takes the finished model, runs the
 * check once and compares the findings as joined key and focus strings. One finding is also
 * compared field by field.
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
constexpr std::string_view profiles[] = {"SAR"};

// Sorted by name.
constexpr model::ClassDef nc[] = {
    {std::nullopt, ncn, "ActivePowerLimit", "nc:ActivePowerLimit", {}, profiles, "", true},
    {std::nullopt, ncn, "BaseCasePowerFlowResult", "nc:BaseCasePowerFlowResult", {}, profiles, "", true},
    {std::nullopt, ncn, "ContingencyPowerFlowResult", "nc:ContingencyPowerFlowResult", {}, profiles, "", true},
    {std::nullopt, ncn, "CurrentLimit", "nc:CurrentLimit", {}, profiles, "", true},
    {std::nullopt, ncn, "GridStateRemedialAction", "nc:GridStateRemedialAction", {}, profiles, "", true},
    {std::nullopt, ncn, "RemedialActionApplied", "nc:RemedialActionApplied", {}, profiles, "", true},
    {std::nullopt, ncn, "SchemeRemedialAction", "nc:SchemeRemedialAction", {}, profiles, "", true},
    {std::nullopt, ncn, "VoltageLimit", "nc:VoltageLimit", {}, profiles, "", true},
};

// Built on the first call and kept until the program ends, so the returned reference stays valid
// for builders and checks alike. The first vocabulary is empty, and the classes come from the nc
// table in the second.
const model::TypeRegistry& registry() {
  static const model::TypeRegistry r = model::build_type_registry(model::Vocabulary{}, model::Vocabulary{nc, {}, {}, {}});
  return r;
}

// Keeps the findings in reported order, so comparing the result checks the sequence as well as the
// content.
std::vector<std::string> keys_and_foci(const Findings& all) {
  std::vector<std::string> out;
  for (const Finding& f : all) out.push_back(std::string(f.shape()) + " " + f.focus);
  return out;
}

using Lines = std::vector<std::string>;

TEST(NcSecurityAnalysis, PowerFlowResults) {
  ModelBuilder b(registry());
  b.add("nc:CurrentLimit", "cl");
  b.add("nc:VoltageLimit", "vl");
  b.add("nc:ActivePowerLimit", "al");
  // The limit "ghost" is not in the model, yet naming it without absoluteValue is enough for the
  // PowerFlowResult.value finding. No limit-specific finding follows, because there is no object
  // whose class could select one.
  b.add("nc:BaseCasePowerFlowResult", "b_value_only",
        {{"PowerFlowResult.OperationalLimit", {ref("ghost")}}, {"PowerFlowResult.value", {lit("1")}}});
  // The counterpart without findings: value and absoluteValue accompany the limit, and valueA
  // matches its CurrentLimit class.
  b.add("nc:BaseCasePowerFlowResult", "b_both",
        {{"PowerFlowResult.OperationalLimit", {ref("cl")}},
         {"PowerFlowResult.value", {lit("1")}},
         {"PowerFlowResult.absoluteValue", {lit("1")}},
         {"PowerFlowResult.valueA", {lit("1")}}});
  // valueAngle without valueV is reported, while b_v_node below has valueV without valueAngle and
  // stays silent.
  b.add("nc:BaseCasePowerFlowResult", "b_angle",
        {{"PowerFlowResult.valueAngle", {lit("1")}}, {"PowerFlowResult.ACDCTerminal", {ref("t")}}});
  b.add("nc:BaseCasePowerFlowResult", "b_v_node",
        {{"PowerFlowResult.valueV", {lit("1")}}, {"PowerFlowResult.TopologicalNode", {ref("n")}}});
  // valueW together with a TopologicalNode is reported, whereas valueV with the same node is
  // accepted. The node "n" is not in the model, so the finding does not depend on resolving it.
  b.add("nc:BaseCasePowerFlowResult", "b_w_node",
        {{"PowerFlowResult.valueW", {lit("1")}}, {"PowerFlowResult.TopologicalNode", {ref("n")}}});
  // Two limits of different classes on one result are judged separately. With neither valueV nor
  // valueW present, this object yields both a VoltageLimit and an ActivePowerLimit finding.
  b.add("nc:ContingencyPowerFlowResult", "c_two",
        {{"PowerFlowResult.OperationalLimit", {ref("vl"), ref("al")}},
         {"PowerFlowResult.value", {lit("1")}},
         {"PowerFlowResult.absoluteValue", {lit("1")}}});
  b.add("nc:ContingencyPowerFlowResult", "c_current",
        {{"PowerFlowResult.OperationalLimit", {ref("cl")}},
         {"PowerFlowResult.value", {lit("1")}},
         {"PowerFlowResult.absoluteValue", {lit("1")}}});
  const Findings all = check_nc_rules(b.take(), registry());
  // Findings are grouped by rule, not by object: c_two appears, then c_current, then c_two again.
  EXPECT_EQ(keys_and_foci(all), (Lines{"sarc:PowerFlowResult.value b_value_only",
                                       "sarc:PowerFlowResult-ActivePowerLimit c_two",
                                       "sarc:PowerFlowResult-CurrentLimit c_current",
                                       "sarc:PowerFlowResult-VoltageLimit c_two",
                                       "sarc:PowerFlowResult-voltageAndAngle b_angle",
                                       "sarc:PowerFlowResult-topologicalNode b_w_node"}));
  // Fatal on purpose, since the lines below index into the findings.
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[2], (FindingTexts{"c_current", "sarc:PowerFlowResult-CurrentLimit", "nc:ContingencyPowerFlowResult",
                             "PowerFlowResult.valueA", "PowerFlowResult.valueA is not provided for CurrentLimit.",
                             "sh:Violation", "C:NC:SAR:PowerFlowResult:CurrentLimit", ""}));
  EXPECT_EQ(all[0].message,
            "PowerFlowResult is associated with OperationalLimit but PowerFlowResult.value and/or "
            "PowerFlowResult.absoluteValue are not provided.");
}

// A stage and a SchemeRemedialAction must come together: "stage_other" has a stage with another
// kind of action, "no_stage" a scheme without a stage, and both are reported under one key. The
// action of "ghost" is not in the model, so its class is unknown and nothing is reported.
TEST(NcSecurityAnalysis, AppliedActionStage) {
  ModelBuilder b(registry());
  b.add("nc:SchemeRemedialAction", "scheme");
  b.add("nc:GridStateRemedialAction", "grid");
  b.add("nc:RemedialActionApplied", "ok",
        {{"RemedialActionApplied.StageForRemedialActionScheme", {ref("s")}},
         {"RemedialActionApplied.RemedialAction", {ref("scheme")}}});
  b.add("nc:RemedialActionApplied", "stage_other",
        {{"RemedialActionApplied.StageForRemedialActionScheme", {ref("s")}},
         {"RemedialActionApplied.RemedialAction", {ref("grid")}}});
  b.add("nc:RemedialActionApplied", "no_stage", {{"RemedialActionApplied.RemedialAction", {ref("scheme")}}});
  b.add("nc:RemedialActionApplied", "ghost", {{"RemedialActionApplied.RemedialAction", {ref("nowhere")}}});
  const Findings all = check_nc_rules(b.take(), registry());
  EXPECT_EQ(keys_and_foci(all),
            (Lines{"sarc:RemedialActionApplied.StageForRemedialActionScheme-cardinality stage_other",
                   "sarc:RemedialActionApplied.StageForRemedialActionScheme-cardinality no_stage"}));
}

}  // namespace
}  // namespace wren::validation
