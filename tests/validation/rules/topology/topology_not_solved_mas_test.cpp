/*
 * Checks three rules about terminals and topological nodes: phase codes that disagree at one node,
 * a retained switch with both sides on the same node, and a controlled terminal that has no node.
 * Tables of small models go through check_topology_not_solved_mas_rules, which runs all three
 * rules, so each model is shaped to keep the other rules silent. The helpers phase_codes_conflict
 * and terminal_topological_node are also called directly. A further test compares the phase search
 * with a plain loop over all ordered pairs, and the last ones cover the order of the rules and an
 * empty model.
 */
#include "validation/rules/topology/topology_not_solved_mas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rule_test_support.h"
#include "validation/rules/families.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::keyed_messages;
using testing::lit;
using testing::ModelBuilder;
using testing::Prop;
using testing::rf;

using Lines = std::vector<std::string>;

constexpr const char* phase_n = "PhaseCode.N";
constexpr const char* phase_abcn = "PhaseCode.ABCN";
constexpr const char* phase_abc = "PhaseCode.ABC";
constexpr const char* phase_a = "PhaseCode.A";
constexpr const char* phase_b = "PhaseCode.B";

TEST(TopologyNotSolvedMas, PhaseCodesConflict) {
  struct Case {
    const char* a;
    const char* b;
    bool conflict;
  };
  // The order of the arguments matters. N or ABCN in first place accepts only N or ABCN beside it,
  // so even an empty code conflicts. ABC in first place accepts ABC or an empty code. The other
  // first codes listed, including the empty one, raise nothing. So ABC with A conflicts while A
  // with ABC does not, and a caller has to try both orders.
  const Case cases[] = {
      {"", phase_abc, false},
      {"", "", false},
      {phase_n, phase_abcn, false},
      {phase_abcn, phase_n, false},
      {phase_n, phase_n, false},
      {phase_n, phase_abc, true},
      {phase_abcn, "", true},
      {phase_n, phase_a, true},
      {phase_abc, phase_abc, false},
      {phase_abc, "", false},
      {phase_abc, phase_abcn, true},
      {phase_abc, phase_a, true},
      {phase_a, phase_abc, false},
      {phase_a, phase_b, false},
      {phase_a, "", false},
      {"phasecode.n", phase_abc, false},
      {"PhaseCode.ABC ", phase_a, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(phase_codes_conflict(c.a, c.b), c.conflict);
  }
}

// One Terminal of a test model. A null phases or node leaves that property out of the model
// altogether.
struct NodeTerminal {
  const char* id;
  const char* phases;  // null: absent
  const char* node;    // the TopologicalNode reference
};

// Adds the terminals in the given order, which decides both the order of the nodes and which
// terminal a message names first. No TopologicalNode object is added, so the phase rule has to
// group by the reference alone.
model::ModelIndex node_model(const std::vector<NodeTerminal>& terminals) {
  ModelBuilder b = builder();
  for (const NodeTerminal& t : terminals) {
    std::vector<Prop> props;
    if (t.node != nullptr) props.push_back({"Terminal.TopologicalNode", {rf(t.node)}});
    if (t.phases != nullptr) props.push_back({"Terminal.phases", {rf(t.phases)}});
    b.add("Terminal", t.id, props);
  }
  return b.take();
}

TEST(TopologyNotSolvedMas, PhasesAtNode) {
  // The start of an expected line after the node id: the rule key, a colon and the fixed part of
  // the message. A row adds the node in front and the two terminals behind.
  const std::string key =
      " tpn301:Terminal.phases-consistencyTopologicalNode: The phase codes for the connected "
      "terminals are not consistent. ";
  struct Case {
    const char* name;
    std::vector<NodeTerminal> terminals;
    Lines want;
  };
  // A node gives at most one finding, for the first conflicting ordered pair. In "A then ABC", t1
  // with t2 is no conflict but t2 with t1 is, so the message names t2 first. In "several
  // conflicts", t1 already conflicts with t2, so t3 and t4 are not mentioned. An absent code
  // prints as nothing before the full stop. References "tn" and "#tn" mean the same node, and
  // nodes are reported in the order in which terminals first name them.
  const Case cases[] = {
      {"one terminal", {{"t1", phase_abc, "tn"}}, {}},
      {"ABC then ABCN",
       {{"t1", phase_abc, "tn"}, {"t2", phase_abcn, "#tn"}},
       {"tn" + key + "Terminal t1 code: PhaseCode.ABC, Terminal t2 code: PhaseCode.ABCN."}},
      {"ABCN then ABC",
       {{"t1", phase_abcn, "tn"}, {"t2", phase_abc, "tn"}},
       {"tn" + key + "Terminal t1 code: PhaseCode.ABCN, Terminal t2 code: PhaseCode.ABC."}},
      {"ABC with an absent code", {{"t1", phase_abc, "tn"}, {"t2", nullptr, "tn"}}, {}},
      {"absent code then ABCN",
       {{"t1", nullptr, "tn"}, {"t2", phase_abcn, "tn"}},
       {"tn" + key + "Terminal t2 code: PhaseCode.ABCN, Terminal t1 code: ."}},
      {"N with an absent code",
       {{"t1", phase_n, "tn"}, {"t2", nullptr, "tn"}},
       {"tn" + key + "Terminal t1 code: PhaseCode.N, Terminal t2 code: ."}},
      {"N with ABCN", {{"t1", phase_n, "tn"}, {"t2", phase_abcn, "tn"}}, {}},
      {"A with B", {{"t1", phase_a, "tn"}, {"t2", phase_b, "tn"}}, {}},
      {"A then ABC",
       {{"t1", phase_a, "tn"}, {"t2", phase_abc, "tn"}},
       {"tn" + key + "Terminal t2 code: PhaseCode.ABC, Terminal t1 code: PhaseCode.A."}},
      {"several conflicts, one finding",
       {{"t1", phase_abc, "tn"}, {"t2", phase_a, "tn"}, {"t3", phase_n, "tn"}, {"t4", phase_b, "tn"}},
       {"tn" + key + "Terminal t1 code: PhaseCode.ABC, Terminal t2 code: PhaseCode.A."}},
      {"the first conflicting second position",
       {{"t1", phase_a, "tn"}, {"t2", phase_abcn, "tn"}, {"t3", phase_n, "tn"}, {"t4", phase_abc, "tn"}},
       {"tn" + key + "Terminal t2 code: PhaseCode.ABCN, Terminal t1 code: PhaseCode.A."}},
      {"nodes in first-met order",
       {{"t1", phase_abc, "b"}, {"t2", phase_abc, "a"}, {"t3", phase_n, "a"}, {"t4", phase_a, "b"}},
       {"b" + key + "Terminal t1 code: PhaseCode.ABC, Terminal t4 code: PhaseCode.A.",
        "a" + key + "Terminal t2 code: PhaseCode.ABC, Terminal t3 code: PhaseCode.N."}},
      {"no node", {{"t1", phase_abc, nullptr}, {"t2", phase_n, nullptr}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const model::ModelIndex m = node_model(c.terminals);
    EXPECT_EQ(keyed_messages(check_topology_not_solved_mas_rules(m)), c.want);
  }
}

// The first conflicting ordered pair, tried first-major as written.
std::string pair_loop(const std::vector<std::string_view>& codes) {
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // Starts at 0 and not at i + 1 because the conflict test is not symmetric. For the codes A,
    // ABC the pair 0,1 passes and the answer is "1,0".
    for (std::size_t j = 0; j < codes.size(); ++j) {
      if (i != j && phase_codes_conflict(codes[i], codes[j])) return std::to_string(i) + "," + std::to_string(j);
    }
  }
  return "";
}

// The one-scan search finds the same pair as the loop over all ordered pairs,
// on every list of up to five codes.
TEST(TopologyNotSolvedMas, PhasesSearchMatchesPairLoop) {
  // Holds the empty code, both codes with N, ABC and one single phase, so that each branch seen in
  // the PhaseCodesConflict table can occur at any position of a list.
  const std::vector<std::string_view> alphabet = {"", phase_n, phase_abcn, phase_abc, phase_a};
  // Each id is a single character equal to its position, which lets the code below read a position
  // back from the message by taking one character.
  const std::string ids[] = {"0", "1", "2", "3", "4"};
  std::size_t tried = 0;
  for (std::size_t len = 2; len <= 5; ++len) {
    // Ends as 5 to the power of len, the number of different lists of that length; length 2 gives
    // 25.
    std::size_t combos = 1;
    for (std::size_t k = 0; k < len; ++k) combos *= alphabet.size();
    for (std::size_t n = 0; n < combos; ++n) {
      std::vector<std::string_view> codes;
      ModelBuilder b = builder();
      // Reads n as a number in base 5 whose lowest digit picks the first code. For length 2 and n
      // = 7, the digits are 2 and 1, which gives ABCN followed by N. Counting n up to combos
      // therefore visits each list exactly once.
      for (std::size_t k = 0, rest = n; k < len; ++k, rest /= alphabet.size()) {
        codes.push_back(alphabet[rest % alphabet.size()]);
        std::vector<Prop> props = {{"Terminal.TopologicalNode", {rf("tn")}}};
        // An empty code is modelled by leaving the property out, the same way a terminal without
        // phases appears in node_model.
        if (!codes.back().empty()) props.push_back({"Terminal.phases", {rf(codes.back())}});
        b.add("Terminal", ids[k], props);
      }
      const model::ModelIndex m = b.take();
      const Findings out = check_topology_not_solved_mas_rules(m);
      const std::string want = pair_loop(codes);
      // Stays empty without a finding, which is also what pair_loop returns when no pair
      // conflicts.
      std::string got;
      if (!out.empty()) {
        const std::string& msg = out[0].message;
        // Skips the 9 characters of "Terminal " to reach the first id. The fixed text before it
        // has only "terminals" in lower case, so the search can't stop too early. The second id
        // follows ", Terminal ", which is 11 characters long.
        const std::size_t first = msg.find("Terminal ") + 9;
        const std::size_t second = msg.find(", Terminal ") + 11;
        got = msg.substr(first, 1) + "," + msg.substr(second, 1);
      }
      // Stops at the first mismatch. Lengths are tried in rising order, so the list reported is
      // among the shortest that fail, and the printed number gives its codes back through the base
      // 5 digits.
      ASSERT_EQ(got, want) << "list " << n << " of length " << len;
      ASSERT_LE(out.size(), 1u);
      ++tried;
    }
  }
  // Proves that the loops really covered all 3900 lists and did not pass by doing nothing.
  EXPECT_EQ(tried, 25u + 125u + 625u + 3125u);
}

TEST(TopologyNotSolvedMas, PhasesDirectNodeOnly) {
  ModelBuilder b = builder();
  // Leads from cn to tn. The other two rules follow this route to a node, but the phase rule must
  // not.
  b.add("ConnectivityNode", "cn", {{"ConnectivityNode.TopologicalNode", {rf("tn")}}});
  // The one terminal that takes part with a code. ABC conflicts with N and with A, so if any
  // object below were wrongly counted with such a code, a finding would appear.
  b.add("Terminal", "t1", {{"Terminal.TopologicalNode", {rf("tn")}}, {"Terminal.phases", {rf(phase_abc)}}});
  // Through a ConnectivityNode only: takes no part.
  b.add("Terminal", "t2", {{"Terminal.ConnectivityNode", {rf("cn")}}, {"Terminal.phases", {rf(phase_n)}}});
  // Two node references count as none.
  b.add("Terminal", "t3",
        {{"Terminal.TopologicalNode", {rf("tn"), rf("tn")}, true}, {"Terminal.phases", {rf(phase_n)}}});
  // A phase list is no phase code: the code is empty.
  b.add("Terminal", "t4", {{"Terminal.TopologicalNode", {rf("tn")}}, {"Terminal.phases", {rf(phase_a), rf(phase_b)}}});
  // Not a Terminal.
  b.add("ACLineSegment", "t5", {{"Terminal.TopologicalNode", {rf("tn")}}, {"Terminal.phases", {rf(phase_n)}}});
  // Only t1 and t4 are left at tn, and ABC beside an empty code is no conflict.
  const model::ModelIndex m = b.take();
  EXPECT_TRUE(check_topology_not_solved_mas_rules(m).empty());
}

TEST(TopologyNotSolvedMas, PhasesFindingFields) {
  const model::ModelIndex m = node_model({{"t1", phase_n, "tn"}, {"t2", phase_a, "tn"}});
  const Findings out = check_topology_not_solved_mas_rules(m);
  ASSERT_EQ(out.size(), 1u);
  // The finding is placed on the node, with TopologicalNode as its class, although the model holds
  // no object named tn.
  EXPECT_EQ(out[0],
            (FindingTexts{"tn", "tpn301:Terminal.phases-consistencyTopologicalNode", "TopologicalNode", "Terminal.phases",
                     "The phase codes for the connected terminals are not consistent. Terminal t1 code: "
                     "PhaseCode.N, Terminal t2 code: PhaseCode.A.",
                     "sh:Violation", "C:301:TP:Terminal.phases:consistencyTopologicalNode", ""}));
}

// --- Retained switches --------------------------------------------------------------------

struct SwitchTerminal {
  const char* id;
  const char* number;        // null: none
  const char* node;          // TopologicalNode reference; null: none
  // Null by default, so rows with three values describe a terminal without a ConnectivityNode.
  const char* cn = nullptr;  // ConnectivityNode reference
};

TEST(TopologyNotSolvedMas, RetainedSwitch) {
  struct Case {
    const char* name;
    const char* cls;
    const char* retained;
    std::vector<SwitchTerminal> terminals;
    bool want;
  };
  // The rule needs a terminal numbered 1 and one numbered 2 that resolve to the same node with a
  // non-empty id. "+2" and " 2 " are read as 2, but "2.0" is not, and numbers 0 and 1 do not form
  // a pair. For retained, blanks are trimmed while "True" is not accepted. If a number occurs
  // twice, the later terminal replaces the earlier one, even when it has no node: t3 removes the
  // finding in one row and creates it in the next.
  const Case cases[] = {
      {"breaker on one node", "Breaker", "true", {{"t1", "1", "tn"}, {"t2", "2", "#tn"}}, true},
      {"retained with blanks", "Disconnector", " true ", {{"t1", "1", "tn"}, {"t2", "2", "tn"}}, true},
      {"not retained", "Breaker", "false", {{"t1", "1", "tn"}, {"t2", "2", "tn"}}, false},
      {"retained True", "Breaker", "True", {{"t1", "1", "tn"}, {"t2", "2", "tn"}}, false},
      {"retained absent", "Breaker", nullptr, {{"t1", "1", "tn"}, {"t2", "2", "tn"}}, false},
      {"two nodes", "Breaker", "true", {{"t1", "1", "tn"}, {"t2", "2", "tm"}}, false},
      {"one terminal", "Breaker", "true", {{"t1", "1", "tn"}}, false},
      {"numbered 0 and 1", "Breaker", "true", {{"t1", "0", "tn"}, {"t2", "1", "tn"}}, false},
      {"terminal 2 unresolvable", "Breaker", "true", {{"t1", "1", "tn"}, {"t2", "2", nullptr}}, false},
      {"+2", "Switch", "true", {{"t1", "1", "tn"}, {"t2", "+2", "tn"}}, true},
      {"2 between blanks", "Fuse", "true", {{"t1", "1", "tn"}, {"t2", " 2 ", "tn"}}, true},
      {"2.0", "Jumper", "true", {{"t1", "1", "tn"}, {"t2", "2.0", "tn"}}, false},
      {"node 1 empty", "Cut", "true", {{"t1", "1", "#"}, {"t2", "2", "#"}}, false},
      {"through a ConnectivityNode", "LoadBreakSwitch", "true", {{"t1", "1", "tn"}, {"t2", "2", nullptr, "cn"}}, true},
      {"ConnectivityNode to another node", "Breaker", "true", {{"t1", "1", "tm"}, {"t2", "2", nullptr, "#cn"}}, false},
      {"a later terminal 1 that does not resolve",
       "Breaker",
       "true",
       {{"t1", "1", "tn"}, {"t2", "2", "tn"}, {"t3", "1", nullptr}},
       false},
      {"a later terminal 1 on the node",
       "Breaker",
       "true",
       {{"t1", "1", "tm"}, {"t2", "2", "tn"}, {"t3", "1", "tn"}},
       true},
      {"GroundDisconnector", "GroundDisconnector", "true", {{"t1", "1", "tn"}, {"t2", "2", "tn"}}, true},
      {"DisconnectingCircuitBreaker",
       "DisconnectingCircuitBreaker",
       "true",
       {{"t1", "1", "tn"}, {"t2", "2", "tn"}},
       true},
      {"not a switch class", "ACLineSegment", "true", {{"t1", "1", "tn"}, {"t2", "2", "tn"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    // Present in each model but used only by rows that name cn. The doubled "#" checks that all
    // leading marks are dropped from the node reference too, giving tn.
    b.add("ConnectivityNode", "cn", {{"ConnectivityNode.TopologicalNode", {rf("##tn")}}});
    std::vector<Prop> props;
    if (c.retained != nullptr) props.push_back({"Switch.retained", {lit(c.retained)}});
    b.add(c.cls, "sw", props);
    // The terminals carry no phases and no control refers to them, so the phase rule and the
    // controlled-terminal rule add nothing to the count checked below.
    for (const SwitchTerminal& t : c.terminals) {
      std::vector<Prop> tp = {{"Terminal.ConductingEquipment", {rf("#sw")}}};
      if (t.number != nullptr) tp.push_back({"ACDCTerminal.sequenceNumber", {lit(t.number)}});
      if (t.node != nullptr) tp.push_back({"Terminal.TopologicalNode", {rf(t.node)}});
      if (t.cn != nullptr) tp.push_back({"Terminal.ConnectivityNode", {rf(t.cn)}});
      b.add("Terminal", t.id, tp);
    }
    const model::ModelIndex m = b.take();
    const Findings out = check_topology_not_solved_mas_rules(m);
    if (!c.want) {
      // Comparing with an empty list instead of calling empty() makes a failure print the
      // unexpected findings.
      EXPECT_EQ(keyed_messages(out), Lines{});
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    // The class must be that of the switch object, such as Breaker, while the path is the bare
    // word retained without the Switch prefix used in the model.
    EXPECT_EQ(out[0], (FindingTexts{"sw", "tpn456:Switch-sameTopologicalNode", c.cls, "retained",
                               "Terminals of retained Switch connect to the same TopologicalNode.", "sh:Violation",
                               "C:456:TP:Terminal:switch", ""}));
  }
}

// Classes in their fixed order, ids in list order; an id listed twice is visited twice.
TEST(TopologyNotSolvedMas, RetainedSwitchOrder) {
  ModelBuilder b = builder();
  // Added in another order than the expected one, so the result shows that the rule goes by its
  // own list of classes: Switch, Disconnector, then Breaker.
  for (const char* cls : {"Breaker", "Switch", "Disconnector"}) {
    for (const char* n : {"1", "2"}) {
      const std::string id = std::string(cls) + n;
      b.add(cls, id, {{"Switch.retained", {lit("true")}}});
      for (const char* seq : {"1", "2"}) {
        // All terminals share tn, so each switch has both sides on one node and must be reported.
        // Without phases, the crowded node itself raises no finding.
        b.add("Terminal", id + "-" + seq,
              {{"Terminal.ConductingEquipment", {rf(id)}},
               {"ACDCTerminal.sequenceNumber", {lit(seq)}},
               {"Terminal.TopologicalNode", {rf("tn")}}});
      }
    }
  }
  // Puts Switch1 at the end of the Switch list again, which is why it follows Switch2 in the
  // expected order.
  b.list_again("Switch1");
  const model::ModelIndex m = b.take();
  std::vector<std::string> focus;
  for (const Finding& f : check_topology_not_solved_mas_rules(m)) focus.push_back(f.focus + " " + f.focus_class);
  EXPECT_EQ(focus, (std::vector<std::string>{"Switch1 Switch", "Switch2 Switch", "Switch1 Switch",
                                             "Disconnector1 Disconnector", "Disconnector2 Disconnector",
                                             "Breaker1 Breaker", "Breaker2 Breaker"}));
}

// --- Controlled terminals ------------------------------------------------------------------

TEST(TopologyNotSolvedMas, ControlledTerminal) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> controls;  // class, terminal reference
    // The properties of terminal t, which is the object the finding is about.
    std::vector<Prop> terminal;
    bool want;
  };
  // A direct node reference is enough even if the node object does not exist, as with "gone". A
  // ConnectivityNode has to exist and name a node itself, so cn0 and cn9 both lead to a finding.
  // Two direct references count as none. The finding belongs to the terminal, so two controls on t
  // still give one, and only the two control classes RegulatingControl and TapChangerControl lead
  // to it here.
  const Case cases[] = {
      {"no node", {{"RegulatingControl", "t"}}, {}, true},
      {"two controls, one finding", {{"RegulatingControl", "t"}, {"TapChangerControl", "#t"}}, {}, true},
      {"leading '#'", {{"TapChangerControl", "###t"}}, {}, true},
      {"a node reference to a missing object",
       {{"RegulatingControl", "t"}},
       {{"Terminal.TopologicalNode", {rf("gone")}}},
       false},
      {"a node reference", {{"RegulatingControl", "t"}}, {{"Terminal.TopologicalNode", {rf("tn")}}}, false},
      {"two node references",
       {{"RegulatingControl", "t"}},
       {{"Terminal.TopologicalNode", {rf("tn"), rf("tm")}, true}},
       true},
      {"through a ConnectivityNode", {{"RegulatingControl", "t"}}, {{"Terminal.ConnectivityNode", {rf("cn")}}}, false},
      {"a ConnectivityNode without a node",
       {{"RegulatingControl", "t"}},
       {{"Terminal.ConnectivityNode", {rf("cn0")}}},
       true},
      {"a ConnectivityNode that is missing",
       {{"RegulatingControl", "t"}},
       {{"Terminal.ConnectivityNode", {rf("cn9")}}},
       true},
      {"no control", {}, {}, false},
      {"a control of another class", {{"PhaseTapChangerLinear", "t"}}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelBuilder b = builder();
    b.add("ConnectivityNode", "cn", {{"ConnectivityNode.TopologicalNode", {rf("tn")}}});
    b.add("ConnectivityNode", "cn0");
    // Numbers the controls c0, c1 and so on, so that several controls in one row get different
    // ids.
    int k = 0;
    for (const auto& [cls, terminal] : c.controls) {
      b.add(cls, "c" + std::to_string(k++), {{"RegulatingControl.Terminal", {rf(terminal)}}});
    }
    b.add("Terminal", "t", c.terminal);
    // Has neither a node nor a control, and must stay unreported in each case: a missing node
    // alone is not a finding.
    b.add("Terminal", "u");
    const model::ModelIndex m = b.take();
    const Findings out = check_topology_not_solved_mas_rules(m);
    if (!c.want) {
      EXPECT_EQ(keyed_messages(out), Lines{});
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    // The text says RegulatingControl even when the reference comes from a TapChangerControl, as
    // in the row with the leading marks.
    EXPECT_EQ(out[0], (FindingTexts{"t", "tpn600:Terminal-EXCH8TopologicalNode", "Terminal", "TopologicalNode",
                               "The Terminal is referenced by a RegulatingControl but is not associated with a "
                               "TopologicalNode.",
                               "sh:Violation", "C:600:EQ:Terminal:EXCH8TopologicalNode", ""}));
  }
}

TEST(TopologyNotSolvedMas, TerminalTopologicalNode) {
  ModelBuilder b = builder();
  b.add("ConnectivityNode", "cn", {{"ConnectivityNode.TopologicalNode", {rf("#tn")}}});
  b.add("TopologicalNode", "cnx");
  // Both routes are open and lead to different nodes, tm directly and tn through cn; the direct
  // one must win.
  b.add("Terminal", "direct", {{"Terminal.TopologicalNode", {rf("##tm")}}, {"Terminal.ConnectivityNode", {rf("cn")}}});
  b.add("Terminal", "empty", {{"Terminal.TopologicalNode", {rf("#")}}});
  b.add("Terminal", "via", {{"Terminal.ConnectivityNode", {rf("#cn")}}});
  // The object exists but is a TopologicalNode, with no node reference of its own to follow.
  b.add("Terminal", "wrong", {{"Terminal.ConnectivityNode", {rf("cnx")}}});
  b.add("Terminal", "none");
  const model::ModelIndex m = b.take();
  // Dereferences the lookup result without a check, so it may be called only with ids added above.
  const auto node = [&](std::string_view id) { return terminal_topological_node(*m.find_object(id), m); };
  EXPECT_EQ(node("direct"), std::optional<std::string_view>("tm"));
  // An empty reference gives a present but empty id, which is different from no node at all.
  // Callers have to tell the two apart: the switch rule gives no finding when both sides are
  // empty.
  EXPECT_EQ(node("empty"), std::optional<std::string_view>(""));
  EXPECT_EQ(node("via"), std::optional<std::string_view>("tn"));
  EXPECT_EQ(node("wrong"), std::nullopt);
  EXPECT_EQ(node("none"), std::nullopt);
}

TEST(TopologyNotSolvedMas, RuleOrder) {
  ModelBuilder b = builder();
  // Rule 3: a controlled terminal without a node, first in the Terminal list.
  b.add("Terminal", "free");
  // With the control in place, free breaks the third rule. Its objects come first in the model,
  // yet its finding is expected last.
  b.add("RegulatingControl", "rc", {{"RegulatingControl.Terminal", {rf("free")}}});
  // Rule 2: a retained breaker on one node.
  b.add("Breaker", "br", {{"Switch.retained", {lit("true")}}});
  // The two breaker terminals serve two rules at once: they put both sides of br on tn, and their
  // codes ABC and A conflict there.
  b.add("Terminal", "b1",
        {{"Terminal.ConductingEquipment", {rf("br")}},
         {"ACDCTerminal.sequenceNumber", {lit("1")}},
         {"Terminal.TopologicalNode", {rf("tn")}},
         {"Terminal.phases", {rf(phase_abc)}}});
  b.add("Terminal", "b2",
        {{"Terminal.ConductingEquipment", {rf("br")}},
         {"ACDCTerminal.sequenceNumber", {lit("2")}},
         {"Terminal.TopologicalNode", {rf("tn")}},
         {"Terminal.phases", {rf(phase_a)}}});
  const model::ModelIndex m = b.take();
  std::vector<std::string> keys;
  for (const Finding& f : check_topology_not_solved_mas_rules(m)) keys.push_back(f.focus + " " + std::string(f.rule_name()));
  // The order is that of the rules, phases then switches then controlled terminals, whatever the
  // order of the objects in the model.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"tn C:301:TP:Terminal.phases:consistencyTopologicalNode",
                                      "br C:456:TP:Terminal:switch", "free C:600:EQ:Terminal:EXCH8TopologicalNode"}));
}

TEST(TopologyNotSolvedMas, EmptyModel) {
  // Constructed directly and not through a builder, so the rules have to cope with an index into
  // which nothing was ever loaded.
  const model::ModelIndex m;
  EXPECT_TRUE(check_topology_not_solved_mas_rules(m).empty());
}

}  // namespace
}  // namespace wren::validation
