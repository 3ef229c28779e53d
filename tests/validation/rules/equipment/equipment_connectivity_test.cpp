// EQ rules on connectivity, voltage limits and regions.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rule_test_support.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;
using testing::run_rule;
using testing::sorted_foci;

// --- Terminal of a regulating control ----------------------------------------------------

constexpr std::string_view control_key = "equ:RegulatingControl-terminalConnectivityNode";

// A finding needs a reference that resolves to a Terminal which itself has no node. A dangling
// reference, one that lands on a Breaker and a control with no reference are all passed over, so
// only the two controls pointing at t_bare remain.
TEST(ControlTerminalNode, TerminalWithoutConnectivityNode) {
  ModelBuilder b = builder();
  b.add("Terminal", "t_cn", {{"Terminal.ConnectivityNode", {ref("cn")}}});
  b.add("Terminal", "t_bare");
  b.add("Breaker", "not_a_terminal");
  b.add("RegulatingControl", "rc_bare", {{"RegulatingControl.Terminal", {ref("#t_bare")}}});
  b.add("RegulatingControl", "rc_cn", {{"RegulatingControl.Terminal", {ref("t_cn")}}});
  b.add("RegulatingControl", "rc_missing", {{"RegulatingControl.Terminal", {ref("gone")}}});
  b.add("RegulatingControl", "rc_other", {{"RegulatingControl.Terminal", {ref("not_a_terminal")}}});
  b.add("RegulatingControl", "rc_none");
  b.add("TapChangerControl", "tcc_bare", {{"RegulatingControl.Terminal", {ref("t_bare")}}});
  b.add("TapChangerControl", "tcc_cn", {{"RegulatingControl.Terminal", {ref("t_cn")}}});
  const Findings found = run_rule(b.take(), control_key);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (FindingTexts{"rc_bare", std::string(control_key), "RegulatingControl", "RegulatingControl.Terminal",
                               "The Terminal referenced by the RegulatingControl is not associated with a "
                               "ConnectivityNode.",
                               "sh:Violation", "C:301:EQ:RegulatingControl:terminalConnectivityNode", ""}));
  EXPECT_EQ(found[1].focus, "tcc_bare");
  // The finding names RegulatingControl even though the object is a TapChangerControl: the class
  // reported is the one the rule targets, not the object's own.
  EXPECT_EQ(found[1].focus_class, "RegulatingControl");
}

// --- PATL type on a voltage limit ------------------------------------------------------------

TEST(VoltageLimitPatl, KindComparedUnchanged) {
  struct Case {
    const char* limit_class;
    const char* kind;  // null: no kind
    bool found;
  };
  // Only the exact text LimitKind.patl on a VoltageLimit is reported. A leading # or a trailing
  // blank makes the kind a different value, and a CurrentLimit may carry the PATL type.
  const Case cases[] = {
      {"VoltageLimit", "LimitKind.patl", true},   {"VoltageLimit", "LimitKind.tatl", false},
      {"VoltageLimit", "#LimitKind.patl", false}, {"VoltageLimit", "LimitKind.patl ", false},
      {"VoltageLimit", nullptr, false},           {"CurrentLimit", "LimitKind.patl", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.limit_class) + " " + (c.kind ? c.kind : "(none)"));
    ModelBuilder b = builder();
    std::vector<Prop> type_props;
    if (c.kind != nullptr) type_props.push_back({"OperationalLimitType.kind", {ref(c.kind)}});
    b.add("OperationalLimitType", "olt", type_props);
    // Unlike the kind, this reference is normalised: #olt must still find olt, or the first case
    // would give nothing.
    b.add(c.limit_class, "lim", {{"OperationalLimit.OperationalLimitType", {ref("#olt")}}});
    const Findings found = run_rule(b.take(), "equ:LimitKind.patl-allowedType");
    if (!c.found) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"lim", "equ:LimitKind.patl-allowedType", "VoltageLimit",
                                 "OperationalLimit.OperationalLimitType", "PATL type is provided for VoltageLimit.",
                                 "sh:Violation", "C:301:EQ:LimitKind.patl:allowedType", ""}));
  }
}

TEST(VoltageLimitPatl, MissingOrForeignTypePassedOver) {
  ModelBuilder b = builder();
  // Carries the PATL kind on an object of the wrong class, so limit b stays silent only if the
  // rule checks the class of what it finds and not just the kind.
  b.add("Terminal", "not_a_type", {{"OperationalLimitType.kind", {ref("LimitKind.patl")}}});
  b.add("VoltageLimit", "a", {{"OperationalLimit.OperationalLimitType", {ref("gone")}}});
  b.add("VoltageLimit", "b", {{"OperationalLimit.OperationalLimitType", {ref("not_a_type")}}});
  b.add("VoltageLimit", "c");
  EXPECT_TRUE(run_rule(b.take(), "equ:LimitKind.patl-allowedType").empty());
}

// --- Phase codes at a connectivity node ---------------------------------------------------------

constexpr std::string_view node_key = "equ:Terminal.phases-consistencyConnectivityNode";

// Terminal ids follow list position, t0, t1 and so on, which is what the expected messages refer
// to. A null entry leaves Terminal.phases out instead of writing an empty code.
void add_node_terminals(ModelBuilder& b, std::string_view node, const std::vector<const char*>& phases) {
  for (std::size_t k = 0; k < phases.size(); ++k) {
    std::vector<Prop> props = {{"Terminal.ConnectivityNode", {ref(node)}}};
    if (phases[k] != nullptr) props.push_back({"Terminal.phases", {ref(phases[k])}});
    b.add("Terminal", "t" + std::to_string(k), props);
  }
}

// The order of the arguments matters: the first terminal is the one whose code makes the demand,
// the second the one that fails it. An absent code is passed as an empty string.
std::string node_message(const std::string& a, const std::string& pa, const std::string& b, const std::string& pb) {
  return "The phase codes for the connected terminals are not consistent. Terminal " + a + " code: " + pa +
         ", Terminal " + b + " code: " + pb + ".";
}

TEST(NodePhases, FirstFailingOrderedPair) {
  constexpr const char* abc = "PhaseCode.ABC";
  constexpr const char* abcn = "PhaseCode.ABCN";
  constexpr const char* n = "PhaseCode.N";
  constexpr const char* ab = "PhaseCode.AB";
  struct Case {
    std::vector<const char*> phases;
    std::optional<std::string> message;
  };
  // Pairs are ordered, so the terminal named first need not be the first in the list. For AB, ABC
  // nothing fails from t0's side, because AB demands nothing; t1 with ABC then fails against t0,
  // and the message starts with t1.
  const std::vector<Case> cases = {
      {{abc, abc}, std::nullopt},
      {{abc, nullptr}, std::nullopt},
      {{abc, ab}, node_message("t0", abc, "t1", ab)},
      {{ab, abc}, node_message("t1", abc, "t0", ab)},
      {{n, abcn}, std::nullopt},
      {{abc, abcn}, node_message("t0", abc, "t1", abcn)},
      {{abcn, nullptr}, node_message("t0", abcn, "t1", "")},
      {{nullptr, abcn}, node_message("t1", abcn, "t0", "")},
      {{ab, nullptr}, std::nullopt},
      {{abcn}, std::nullopt},
      // Three terminals, two failing pairs: the first in (i, j) order only.
      {{nullptr, abcn, ab}, node_message("t1", abcn, "t0", "")},
      {{ab, abc, n}, node_message("t1", abc, "t0", ab)},
      // Codes are compared unchanged.
      {{"#PhaseCode.ABC", abcn}, node_message("t1", abcn, "t0", "#PhaseCode.ABC")},
      {{"#PhaseCode.ABC", ab}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const char* p : c.phases) trace += std::string(p ? p : "(none)") + " ";
    SCOPED_TRACE(trace);
    ModelBuilder b = builder();
    add_node_terminals(b, "cn", c.phases);
    const Findings found = run_rule(b.take(), node_key);
    if (!c.message) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"cn", std::string(node_key), "ConnectivityNode", "Terminal.phases", *c.message,
                                 "sh:Violation", "C:301:EQ:Terminal.phases:consistencyConnectivityNode", ""}));
  }
}

// The pair loop as written out: i over the entries, j over the entries, i != j.
std::optional<std::string> first_failing_pair(const std::vector<const char*>& phases) {
  // An absent code becomes an empty string, the same text the expected message shows for it.
  auto code = [](const char* p) { return std::string(p ? p : ""); };
  auto neutral = [](const std::string& p) { return p == "PhaseCode.ABCN" || p == "PhaseCode.N"; };
  for (std::size_t i = 0; i < phases.size(); ++i) {
    for (std::size_t j = 0; j < phases.size(); ++j) {
      if (i == j) continue;
      const std::string a = code(phases[i]);
      const std::string b = code(phases[j]);
      // The two demands differ on absent codes. ABCN or N needs the other side to be ABCN or N as
      // well, so an absent code fails it; ABC fails only against a code that is present and
      // different. For ABC, ABCN the second part already fails at i = 0, j = 1, so t0 is named
      // first.
      const bool fails = (neutral(a) && !neutral(b)) || (a == "PhaseCode.ABC" && !b.empty() && b != "PhaseCode.ABC");
      if (fails) return node_message("t" + std::to_string(i), a, "t" + std::to_string(j), b);
    }
  }
  return std::nullopt;
}

// Every list of up to four codes gives the pair that the full pair loop gives.
TEST(NodePhases, OnePassSearchAgreesWithThePairLoop) {
  // One value for each way the pair test can treat a code: absent, ABC, the two neutral codes, and
  // AB for a code that makes no demand of its own.
  const char* const alphabet[] = {nullptr, "PhaseCode.ABC", "PhaseCode.ABCN", "PhaseCode.N", "PhaseCode.AB"};
  // Starts at two because a single terminal has no partner to disagree with. The lengths give 25,
  // 125 and 625 lists, 775 models in all.
  for (std::size_t len = 2; len <= 4; ++len) {
    std::size_t total = 1;
    for (std::size_t k = 0; k < len; ++k) total *= std::size(alphabet);
    for (std::size_t code = 0; code < total; ++code) {
      std::vector<const char*> phases;
      // Reads code as a number in base 5, lowest digit first, so each value of code gives a
      // different list. With length 2, code 7 gives 7 % 5 = 2, then 7 / 5 = 1: ABCN, ABC.
      for (std::size_t k = 0, rest = code; k < len; ++k, rest /= std::size(alphabet)) {
        phases.push_back(alphabet[rest % std::size(alphabet)]);
      }
      ModelBuilder b = builder();
      add_node_terminals(b, "cn", phases);
      const Findings found = run_rule(b.take(), node_key);
      const std::optional<std::string> expected = first_failing_pair(phases);
      // Stops at the first mismatch, and the length and code printed are enough to rebuild the
      // failing list by the digit steps above.
      ASSERT_EQ(found.size(), expected ? 1u : 0u) << "length " << len << " code " << code;
      if (expected) {
        ASSERT_EQ(found[0].message, *expected) << "length " << len << " code " << code;
      }
    }
  }
}

TEST(NodePhases, NodesKeyedByStrippedReferenceOneFindingEach) {
  ModelBuilder b = builder();
  // a1 and a2 write the same node as #n1 and n1. Keyed by the raw text, each would be alone at its
  // node and n1 would give no finding.
  b.add("Terminal", "a1", {{"Terminal.ConnectivityNode", {ref("#n1")}}, {"Terminal.phases", {ref("PhaseCode.ABCN")}}});
  b.add("Terminal", "a2", {{"Terminal.ConnectivityNode", {ref("n1")}}});
  // ABC at b1 fails against both b2 and b3, yet n2 may be reported only once.
  b.add("Terminal", "b1", {{"Terminal.ConnectivityNode", {ref("n2")}}, {"Terminal.phases", {ref("PhaseCode.ABC")}}});
  b.add("Terminal", "b2", {{"Terminal.ConnectivityNode", {ref("n2")}}, {"Terminal.phases", {ref("PhaseCode.A")}}});
  b.add("Terminal", "b3", {{"Terminal.ConnectivityNode", {ref("n2")}}, {"Terminal.phases", {ref("PhaseCode.B")}}});
  // Without a node, a terminal takes no part.
  b.add("Terminal", "c1", {{"Terminal.phases", {ref("PhaseCode.ABCN")}}});
  // ABCN against A would fail if the two terminals without a node were grouped together, which
  // would add a third finding.
  b.add("Terminal", "c2", {{"Terminal.phases", {ref("PhaseCode.A")}}});
  const Findings found = run_rule(b.take(), node_key);
  // Foci are sorted before comparing, so this test does not fix the order in which nodes are
  // reported.
  EXPECT_EQ(sorted_foci(found), (std::vector<std::string>{"n1", "n2"}));
}

// --- Geographical regions -------------------------------------------------------------------------------

TEST(GeographicalRegions, MoreThanOneRegion) {
  // The finding is about the model as a whole: three regions still give one finding, and its focus
  // is the word global, not the id of a region.
  for (const int regions : {0, 1, 2, 3}) {
    SCOPED_TRACE(regions);
    ModelBuilder b = builder();
    for (int k = 0; k < regions; ++k) b.add("GeographicalRegion", "r" + std::to_string(k));
    const Findings found = run_rule(b.take(), "eq600:GeographicalRegion-EQ__4");
    if (regions < 2) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"global", "eq600:GeographicalRegion-EQ__4", "GeographicalRegion", "^rdf:type",
                                 "Muliple GeographicalRegion-s are present.", "sh:Violation",
                                 "C:600:EQ:GeographicalRegion:EQ__4", ""}));
  }
}

// A file that describes its one region twice lists it twice: still one region.
TEST(GeographicalRegions, RegionListedTwiceIsOneRegion) {
  ModelBuilder b = builder();
  b.add("GeographicalRegion", "r0");
  // Counting list entries instead of distinct regions would give two here and raise the finding.
  b.list_again("r0");
  EXPECT_TRUE(run_rule(b.take(), "eq600:GeographicalRegion-EQ__4").empty());
}

}  // namespace
}  // namespace wren::validation
