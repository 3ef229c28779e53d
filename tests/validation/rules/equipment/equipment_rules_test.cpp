/*
 * Builds small models in memory, runs check_equipment_rules over them and compares the findings of
 * a rule, picked out with of_rule, with the exact expected texts. A ModelBuilder is filled first
 * and then turned into a ModelIndex with take(), so everything a case needs must be added before
 * that call. The lookup helpers for terminals, transformer ends, sequence numbers and rated
 * voltages are also called directly, to pin down their key handling, order and treatment of bad
 * values. The table-driven tests build a fresh model per case, so no state passes from one case to
 * the next. The last test takes another path: it decodes an RDF/XML text and checks the order in
 * which the findings of the different rules come out.
 */
#include "validation/rules/equipment/equipment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/decode.h"
#include "rule_test_support.h"
#include "validation/rules/families.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::cgmes_registry;
using testing::lit;
using testing::messages;
using testing::ModelBuilder;
using testing::of_rule;
using testing::Prop;
using testing::ref;
using testing::sorted_foci;

// Adds a terminal of the equipment with an optional sequence number text
// and phase code.
void add_terminal(ModelBuilder& b, std::string_view id, std::string_view equipment, const char* number,
                  const char* phases = nullptr) {
  // A null number or phases pointer leaves the property out altogether, while an empty string adds
  // it with an empty value. The phase cases need both forms, because absent and empty are separate
  // inputs.
  std::vector<Prop> props = {{"Terminal.ConductingEquipment", {ref(equipment)}}};
  if (number != nullptr) props.push_back({"ACDCTerminal.sequenceNumber", {lit(number)}});
  if (phases != nullptr) props.push_back({"Terminal.phases", {ref(phases)}});
  b.add("Terminal", id, props);
}

// --- Terminal tables and two-terminal equipment --------------------------------

TEST(TerminalTables, KeysStrippedListsInOrderEachTerminalOnce) {
  ModelBuilder b = builder();
  b.add("Breaker", "br");
  // t1 writes the reference as #br and t2 as br. Both have to land under the key br, or the
  // equipment would split into two entries with one terminal each.
  add_terminal(b, "t1", "#br", "1");
  add_terminal(b, "t2", "br", "2");
  // This terminal has a node but no equipment, so it may show up in the node table alone. The
  // double hash and the blanks around the 3 test key stripping and number parsing at once.
  b.add("Terminal", "t3", {{"Terminal.ConnectivityNode", {ref("##cn")}}, {"ACDCTerminal.sequenceNumber", {lit(" 3 ")}}});
  // Lists t1 a second time without adding a second object. The tables have to keep one record for
  // it, which the size of 2 for br checks below.
  b.list_again("t1");
  const model::ModelIndex m = b.take();

  const TerminalTables tables = build_terminal_tables(m);
  ASSERT_EQ(tables.by_equipment.size(), 1u);
  const std::span<const TerminalInfo> br = *tables.by_equipment.find("br");
  ASSERT_EQ(br.size(), 2u);
  EXPECT_EQ(br[0].id, "t1");
  EXPECT_EQ(br[0].sequence_number, 1);
  EXPECT_EQ(br[1].id, "t2");
  ASSERT_EQ(tables.by_node.size(), 1u);
  const std::span<const TerminalInfo> cn = *tables.by_node.find("cn");
  ASSERT_EQ(cn.size(), 1u);
  EXPECT_EQ(cn[0].connectivity_node, "##cn");  // kept unchanged in the record
  EXPECT_EQ(cn[0].sequence_number, 3);
  // The functions that build one table have to agree with the combined build on the number of
  // keys.
  EXPECT_EQ(terminals_by_equipment(m).size(), 1u);
  EXPECT_EQ(terminals_by_node(m).size(), 1u);
}

TEST(TwoTerminalEquipment, LastTerminalOfEachNumberOnTwoTerminalClassesOnly) {
  ModelBuilder b = builder();
  // Four breakers and transformers cover the ways to fail or pass: br has usable numbers, br13 has
  // 1 and 3 but no 2, pt is of a class that does not qualify, and lonely has no terminals. The id
  // nothing is used by terminals below but has no object.
  b.add("Breaker", "br").add("Breaker", "br13").add("PowerTransformer", "pt").add("Breaker", "lonely");
  add_terminal(b, "a1", "br", "1", "PhaseCode.A");
  add_terminal(b, "a2", "br", "2");
  // Repeats number 1 after a1 with another phase code. The later terminal replaces the earlier
  // one, so the pair for br is a3 and a2.
  add_terminal(b, "a3", "br", "1", "PhaseCode.C");
  add_terminal(b, "b1", "br13", "1");
  add_terminal(b, "b3", "br13", "3");
  add_terminal(b, "p1", "pt", "1");
  add_terminal(b, "p2", "pt", "2");
  add_terminal(b, "x1", "nothing", "1");
  add_terminal(b, "x2", "nothing", "2");
  const model::ModelIndex m = b.take();
  const KeyedLists<TerminalInfo> table = terminals_by_equipment(m);

  const auto pair = is_two_terminal_equipment(m, table, "br");
  ASSERT_TRUE(pair.has_value());
  // The pair is ordered by sequence number and not by position in the list: a3 comes first with
  // number 1 although a2 was added before it.
  EXPECT_EQ(pair->first.id, "a3");
  EXPECT_EQ(pair->first.phases, "PhaseCode.C");
  EXPECT_EQ(pair->second.id, "a2");
  // A terminal without the phases property gives an empty optional here, which is kept apart from
  // an empty code.
  EXPECT_EQ(pair->second.phases, std::nullopt);
  EXPECT_FALSE(is_two_terminal_equipment(m, table, "br13"));
  EXPECT_FALSE(is_two_terminal_equipment(m, table, "pt"));
  EXPECT_FALSE(is_two_terminal_equipment(m, table, "lonely"));   // no terminals
  EXPECT_FALSE(is_two_terminal_equipment(m, table, "nothing"));  // no object
}

// --- Terminal numbering -----------------------------------------------------------

TEST(TerminalNumbering, CasesOfSequenceNumbers) {
  struct Case {
    std::vector<const char*> numbers;
    // True when exactly one finding is expected for the breaker, false when none is.
    bool due;
  };
  // The numbers 1, 3 and 1, 2, 4 are reported for their gap, while 1, 3, 4, 5 is expected to pass,
  // so a gap is accepted once there are four numbers. The set 0, 1, 2, 3 is reported although it
  // holds a 1 and no duplicate. Order does not matter, as 3, 1, 2 passes. The text +1 has to be
  // read as 1, since a lone 2 would be reported.
  const Case cases[] = {
      {{"1", "2", "3", "4"}, false}, {{"1", "3", "4", "5"}, false}, {{"1", "3"}, true},
      {{"2", "3"}, true},            {{"1", "1"}, true},            {{"1", "2", "2"}, true},
      {{"1"}, false},                {{"2"}, true},                 {{"1", "2", "3"}, false},
      {{"1", "2", "4"}, true},       {{"1.0", "x"}, false},         {{"3", "1", "2"}, false},
      {{"+1", " 2 "}, false},        {{"0", "1", "2", "3"}, true},
  };
  for (const Case& c : cases) {
    // All cases run inside one test, so the joined numbers are attached to a failure message to
    // tell which case broke.
    std::string trace;
    for (const char* n : c.numbers) trace += std::string(n) + ",";
    SCOPED_TRACE(trace);
    ModelBuilder b = builder();
    b.add("Breaker", "br");
    int i = 0;
    // Ids come from the running index and not from the number. Two terminals with the same number,
    // as in 1, 1, thus stay two objects and count as a duplicate.
    for (const char* n : c.numbers) add_terminal(b, "t" + std::to_string(i++), "br", n);
    const Findings found = of_rule(check_equipment_rules(b.take()), "equ:ACDCTerminal.sequenceNumber-numbering");
    EXPECT_EQ(found.size(), c.due ? 1u : 0u);
  }
}

// Covers the exact texts of the numbering finding and what happens when one id is misnumbered both
// as conducting equipment and as DC equipment.
TEST(TerminalNumbering, FindingTextsAndOneFindingPerEquipment) {
  ModelBuilder b = builder();
  b.add("Breaker", "br");
  add_terminal(b, "t1", "br", "2");
  // The same id as DC equipment, misnumbered as well: reported once.
  b.add("DCTerminal", "d1", {{"DCTerminal.DCConductingEquipment", {ref("#br")}}, {"ACDCTerminal.sequenceNumber", {lit("5")}}});
  b.add("DCTerminal", "d2", {{"DCTerminal.DCConductingEquipment", {ref("dc")}}, {"ACDCTerminal.sequenceNumber", {lit("1")}}});
  // Second terminal of dc with number 1, so dc fails for a duplicate, whereas br fails because its
  // number 1 is missing. Both faults share one message.
  b.add("DCTerminal", "d3", {{"DCTerminal.DCConductingEquipment", {ref("dc")}}, {"ACDCTerminal.sequenceNumber", {lit("1")}}});
  b.add("DCTerminal", "d4", {{"DCTerminal.DCConductingEquipment", {ref("dc")}}});  // no number: not counted
  const Findings found = of_rule(check_equipment_rules(b.take()), "equ:ACDCTerminal.sequenceNumber-numbering");
  // Two findings and not three: br is misnumbered through t1 and again through d1 but is reported
  // once, and dc adds the other.
  ASSERT_EQ(found.size(), 2u);
  // The class in the finding is ConductingEquipment although br is a Breaker. It belongs to the
  // rule and is not read from the object, unlike in the base voltage rule further down.
  EXPECT_EQ(found[0], (FindingTexts{"br", "equ:ACDCTerminal.sequenceNumber-numbering", "ConductingEquipment",
                               "ACDCTerminal.sequenceNumber",
                               "There is no terminal with sequenceNumber=1 or the numbering is not unique.",
                               "sh:Violation", "C:301:EQ:ACDCTerminal.sequenceNumber:numbering", ""}));
  // No object with the id dc exists in the model. The finding rests on the references of the
  // terminals, so a missing equipment object does not silence it.
  EXPECT_EQ(found[1].focus, "dc");
}

// Checks the raw list behind the numbering rule, before it is judged: an item per equipment for
// ordinary terminals, followed by the items for DC terminals.
TEST(TerminalNumbering, SequenceNumberListHasTerminalItemsThenDcItems) {
  ModelBuilder b = builder();
  // The text x is not a number. The equipment e1 still gets an item, but with an empty list, which
  // must not be mistaken for a missing number 1.
  add_terminal(b, "t1", "e1", "x");
  add_terminal(b, "t2", "e2", "2");
  add_terminal(b, "t3", "e2", "1");
  b.add("DCTerminal", "d1", {{"DCTerminal.DCConductingEquipment", {ref("e1")}}, {"ACDCTerminal.sequenceNumber", {lit("1")}}});
  const model::ModelIndex m = b.take();
  const std::vector<SequenceNumbers> items = equipment_sequence_numbers(m, terminals_by_equipment(m));
  // e1 occurs in both groups and is not merged here, hence three items for two ids. Bringing it
  // down to one finding per equipment is left to the rule, as the test before this one shows.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].equipment_id, "e1");
  EXPECT_TRUE(items[0].numbers.empty());
  // Numbers keep the list order of the terminals, 2 before 1, so code that uses them must not
  // expect them sorted.
  EXPECT_EQ(items[1].numbers, (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(items[2].equipment_id, "e1");
  EXPECT_EQ(items[2].numbers, std::vector<std::int64_t>{1});
}

// A file that describes a terminal twice lists it twice; its number must
// still count once, or a correctly numbered equipment reads as not unique.
TEST(TerminalNumbering, TerminalListedTwiceCountsOnce) {
  ModelBuilder b = builder();
  b.add("Breaker", "br");
  add_terminal(b, "t1", "br", "1");
  add_terminal(b, "t2", "br", "2");
  b.list_again("t1");
  // The same check for DC terminals. If d1 counted twice, dc would have the numbers 1, 1 and be
  // reported as not unique.
  b.add("DCTerminal", "d1", {{"DCTerminal.DCConductingEquipment", {ref("dc")}}, {"ACDCTerminal.sequenceNumber", {lit("1")}}});
  b.list_again("d1");
  const Findings found = check_equipment_rules(b.take());
  EXPECT_TRUE(of_rule(found, "equ:ACDCTerminal.sequenceNumber-numbering").empty());
}

// --- Phase codes of two-terminal equipment -------------------------------------------

TEST(TerminalPhases, DecisionOnTerminalOneThenTwo) {
  struct Case {
    const char* a;  // null: no phases
    const char* b;
    const char* message;  // null: no finding
  };
  // The code of terminal 1 decides what terminal 2 may have, so the pairs are not symmetric. ABC
  // accepts a missing or empty code, but ABCN reports one, and the message then ends in an empty
  // code before the full stop. N accepts N and ABCN and reports ABC. With no code on terminal 1,
  // or with AB there, nothing is reported in these cases.
  const Case cases[] = {
      {"PhaseCode.ABC", "PhaseCode.ABCN",
       "The phase codes for terminals of 2-terminal equipment are not consistent. Terminal 1 code:PhaseCode.ABC "
       "Terminal 2 code: PhaseCode.ABCN."},
      {"PhaseCode.N", "PhaseCode.ABCN", nullptr},
      {"PhaseCode.ABC", nullptr, nullptr},
      {"PhaseCode.ABC", "", nullptr},
      {"PhaseCode.ABC", "PhaseCode.ABC", nullptr},
      {"PhaseCode.ABCN", nullptr,
       "The phase codes for terminals of 2-terminal equipment are not consistent. Terminal 1 code:PhaseCode.ABCN "
       "Terminal 2 code: ."},
      {"PhaseCode.ABCN", "", 
       "The phase codes for terminals of 2-terminal equipment are not consistent. Terminal 1 code:PhaseCode.ABCN "
       "Terminal 2 code: ."},
      {"PhaseCode.N", "PhaseCode.ABC",
       "The phase codes for terminals of 2-terminal equipment are not consistent. Terminal 1 code:PhaseCode.N "
       "Terminal 2 code: PhaseCode.ABC."},
      {"PhaseCode.N", "PhaseCode.N", nullptr},
      {nullptr, "PhaseCode.ABC", nullptr},
      {"", "PhaseCode.ABC", nullptr},
      {"PhaseCode.AB", "PhaseCode.N", nullptr},
      {"#PhaseCode.ABC", "PhaseCode.ABCN", nullptr},  // compared unchanged: not the ABC code
  };
  for (const Case& c : cases) {
    // Building a std::string from a null pointer is undefined behaviour, so an absent code is
    // replaced by a marker. This also keeps absent and empty codes apart in the trace.
    SCOPED_TRACE(std::string(c.a ? c.a : "(none)") + " / " + (c.b ? c.b : "(none)"));
    ModelBuilder b = builder();
    b.add("Breaker", "br");
    add_terminal(b, "t1", "br", "1", c.a);
    add_terminal(b, "t2", "br", "2", c.b);
    const Findings found = of_rule(check_equipment_rules(b.take()), "equ:Terminal.phases-consistencyEquipment");
    if (c.message == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    // ASSERT leaves the whole test on failure, so the remaining cases do not run. It is needed
    // here because found[0] would otherwise read past the end of an empty list.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"br", "equ:Terminal.phases-consistencyEquipment", "ConductingEquipment",
                                 "Terminal.phases", c.message, "sh:Violation",
                                 "C:301:EQ:Terminal.phases:consistencyEquipment", ""}));
  }
}

// Both pieces of equipment have the conflicting codes ABCN and ABC on terminals 1 and 2, so any
// difference in the result comes from the class or from the extra terminal.
TEST(TerminalPhases, ThirdTerminalIgnoredAndOtherClassesPassedOver) {
  ModelBuilder b = builder();
  b.add("Disconnector", "d").add("PowerTransformer", "pt");
  add_terminal(b, "d1", "d", "1", "PhaseCode.ABCN");
  add_terminal(b, "d2", "d", "2", "PhaseCode.ABC");
  // A third terminal neither takes part in the comparison nor disqualifies the equipment: d is
  // still judged on its terminals 1 and 2 and is reported.
  add_terminal(b, "d3", "d", "3", "PhaseCode.N");
  add_terminal(b, "p1", "pt", "1", "PhaseCode.ABCN");
  add_terminal(b, "p2", "pt", "2", "PhaseCode.ABC");
  const Findings found = of_rule(check_equipment_rules(b.take()), "equ:Terminal.phases-consistencyEquipment");
  EXPECT_EQ(sorted_foci(found), std::vector<std::string>{"d"});
}

// --- Base voltage of equipment in a voltage level --------------------------------------

TEST(BaseVoltageUsage, OnlyForEquipmentDirectlyInAVoltageLevel) {
  // Each object differs from the reported in_vl in one respect, so that a condition which gets
  // lost shows up as an extra finding.
  ModelBuilder b = builder();
  b.add("VoltageLevel", "vl").add("Bay", "bay").add("BaseVoltage", "bv");
  // The container is a bay and not a voltage level. The rule looks at the direct container alone,
  // so this breaker is not reported.
  b.add("Breaker", "in_bay", {{"ConductingEquipment.BaseVoltage", {ref("bv")}}, {"Equipment.EquipmentContainer", {ref("bay")}}});
  b.add("Breaker", "in_vl", {{"ConductingEquipment.BaseVoltage", {ref("#bv")}}, {"Equipment.EquipmentContainer", {ref("#vl")}}});
  // Has the same two references as in_vl, yet no finding is expected: a line segment is exempt by
  // its class.
  b.add("ACLineSegment", "line", {{"ConductingEquipment.BaseVoltage", {ref("bv")}}, {"Equipment.EquipmentContainer", {ref("vl")}}});
  // Holds the base voltage reference twice and is expected to give no finding, in contrast to the
  // single reference of in_vl.
  b.add("EnergyConsumer", "load", {{"ConductingEquipment.BaseVoltage", {ref("bv"), ref("bv")}, true},
                                   {"Equipment.EquipmentContainer", {ref("vl")}}});
  b.add("EnergyConsumer", "no_bv", {{"Equipment.EquipmentContainer", {ref("vl")}}});
  // The container id gone has no object, so it cannot be recognised as a voltage level and the
  // rule stays silent.
  b.add("EnergyConsumer", "elsewhere", {{"ConductingEquipment.BaseVoltage", {ref("bv")}}, {"Equipment.EquipmentContainer", {ref("gone")}}});
  // Any object with both references qualifies, conducting equipment or not.
  b.add("Substation", "odd", {{"ConductingEquipment.BaseVoltage", {ref("bv")}}, {"Equipment.EquipmentContainer", {ref("vl")}}});
  const Findings found = of_rule(check_equipment_rules(b.take()), "equ:ConductingEquipment.BaseVoltage-usage");
  ASSERT_EQ(found.size(), 2u);
  // Here the class is that of the object itself, Breaker, and for the second finding Substation.
  // The path names the container property, although the message is about the base voltage.
  EXPECT_EQ(found[0], (FindingTexts{"in_vl", "equ:ConductingEquipment.BaseVoltage-usage", "Breaker",
                               "Equipment.EquipmentContainer",
                               "The association ConductingEquipment.BaseVoltage is defined for a ConductingEquipment "
                               "contained in a VoltageLevel.",
                               "sh:Violation", "C:301:EQ:ConductingEquipment.BaseVoltage:usage", ""}));
  EXPECT_EQ(found[1].focus, "odd");
  EXPECT_EQ(found[1].focus_class, "Substation");
}

// --- Transformer ends ----------------------------------------------------------------------

struct End {
  // The values are kept as text and not as numbers, so that cases can hold input such as 1.0, NaN
  // or a missing value just as a model would give it.
  const char* id;
  const char* number;   // null: absent
  const char* rated_u;  // null: absent
};

void add_ends(ModelBuilder& b, std::string_view transformer, const std::vector<End>& ends) {
  // Ends are added in the order given, which fixes their list order. The transformer itself is not
  // added, so tests that use this helper alone also show that its rules work from the references
  // of the ends and need no transformer object.
  for (const End& e : ends) {
    std::vector<Prop> props = {{"PowerTransformerEnd.PowerTransformer", {ref(transformer)}}};
    if (e.number != nullptr) props.push_back({"TransformerEnd.endNumber", {lit(e.number)}});
    if (e.rated_u != nullptr) props.push_back({"PowerTransformerEnd.ratedU", {lit(e.rated_u)}});
    b.add("PowerTransformerEnd", e.id, props);
  }
}

// Checks the grouping of ends by transformer and the lookup of end objects by id.
TEST(TransformerEnds, TableStrippedInListOrderEachEndOnce) {
  ModelBuilder b = builder();
  add_ends(b, "#pt", {{"e1", "1", nullptr}});
  // An end of another transformer between the two ends of pt. The values of a key thus have to be
  // collected across the list and not just from neighbouring ends.
  add_ends(b, "pt2", {{"e2", "1", nullptr}});
  add_ends(b, "pt", {{"e3", "2", nullptr}});
  // An end without a transformer reference must not create a key, so the table stays at two
  // entries.
  b.add("PowerTransformerEnd", "loose");
  b.list_again("e1");
  const model::ModelIndex m = b.take();
  const KeyedLists<std::string_view> table = transformer_ends_by_transformer(m);
  ASSERT_EQ(table.size(), 2u);
  // Keys stand in the order of first appearance, so pt leads even though its second end comes
  // after that of pt2.
  EXPECT_EQ(table.entries()[0].key, "pt");
  EXPECT_EQ(testing::as_vector(table.entries()[0].values), (std::vector<std::string_view>{"e1", "e3"}));
  // Results follow the order of the ids asked for, not that of the model, and an unknown id is
  // skipped without leaving a null entry: three ids give two objects.
  const std::vector<std::string_view> ids = {"e3", "nothing", "e1"};
  const auto objects = transformer_end_objects(m, ids);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0]->id, "e3");
  EXPECT_EQ(objects[1]->id, "e1");
}

TEST(EndNumberUnique, CasesOfEndNumbersAndVoltages) {
  constexpr const char* not_unique = "The PowerTransformer has TransformerEnd.endNumber which is not unique.";
  constexpr const char* not_highest = "The PowerTransformerEnd with endNumber 1 is not the highest voltage winding.";
  struct Case {
    std::vector<End> ends;
    const char* message;
  };
  // With 1 at 220 and 2 at 400 the first end is lower, so it is reported. A duplicate number wins
  // over the voltage check: 1 at 220 and 1 at 400 give the not-unique message alone. Equal
  // voltages pass, and an end without a voltage takes no part. NaN is reported on end 1 but not on
  // end 2, so the form of the comparison matters and must not be turned round.
  const Case cases[] = {
      {{{"a", "1", "400"}, {"b", "2", "220"}}, nullptr},
      {{{"a", "1", "220"}, {"b", "2", "400"}}, not_highest},
      {{{"a", "2", "400"}, {"b", "1", "220"}}, not_highest},
      {{{"a", "1", "400"}, {"b", "1", "220"}}, not_unique},
      {{{"a", "1", "220"}, {"b", "1", "400"}}, not_unique},
      {{{"a", "2", "400"}, {"b", "3", "220"}}, nullptr},  // the smallest number stands in for end 1
      {{{"a", "3", "400"}, {"b", "2", "220"}}, not_highest},
      {{{"a", "1.0", "220"}, {"b", "2", "400"}}, nullptr},  // end a takes no part
      {{{"a", "1", nullptr}, {"b", "2", "400"}}, nullptr},
      {{{"a", "1", nullptr}, {"b", "2", nullptr}}, nullptr},
      {{{"a", "1", "NaN"}, {"b", "2", "220"}}, not_highest},
      {{{"a", "1", "400"}, {"b", "2", "NaN"}}, nullptr},
      {{{"a", "1", "400"}, {"b", "2", "400"}}, nullptr},
  };
  for (const Case& c : cases) {
    // Reads the first two ends and their numbers without a check, so every case in the table needs
    // at least two ends whose number is not null. The voltage may be null and is shown as a dash.
    SCOPED_TRACE(std::string(c.ends[0].number) + "/" + (c.ends[0].rated_u ? c.ends[0].rated_u : "-") + " " +
                 c.ends[1].number + "/" + (c.ends[1].rated_u ? c.ends[1].rated_u : "-"));
    ModelBuilder b = builder();
    add_ends(b, "pt", c.ends);
    const Findings found = of_rule(check_equipment_rules(b.take()), "equ:TransformerEnd.endNumber-unique");
    if (c.message == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"pt", "equ:TransformerEnd.endNumber-unique", "PowerTransformer",
                                 "TransformerEnd.endNumber", c.message, "sh:Violation",
                                 "C:301:EQ:TransformerEnd.endNumber:unique", ""}));
  }
}

// Listing end a again must not turn the numbers 1, 2 into 1, 2, 1, which would read as a
// duplicate.
TEST(EndNumberUnique, EndListedTwiceIsNotADuplicateNumber) {
  ModelBuilder b = builder();
  add_ends(b, "pt", {{"a", "1", "400"}, {"b", "2", "220"}});
  b.list_again("a");
  EXPECT_TRUE(of_rule(check_equipment_rules(b.take()), "equ:TransformerEnd.endNumber-unique").empty());
}

TEST(EndNumberRatedU, PairsOfEndsWithBothValues) {
  ModelBuilder b = builder();
  // Just a and d survive: b lacks a number and the voltage x of c cannot be parsed. The blanks
  // around 220 are ignored, so a yields 2 and 220.
  add_ends(b, "pt", {{"a", "2", " 220 "}, {"b", nullptr, "400"}, {"c", "1", "x"}, {"d", "1", "400"}});
  b.add("Terminal", "t");
  const model::ModelIndex m = b.take();
  // Mixes in a terminal and an id with no object. Both have to be passed over without ending the
  // walk, since d comes after them and still has to be found.
  const std::vector<std::string_view> ids = {"a", "b", "c", "t", "missing", "d"};
  const std::vector<EndNumberRatedU> pairs = end_number_rated_u(m, ids);
  ASSERT_EQ(pairs.size(), 2u);
  // Pairs follow the order of the ids, giving number 2 before number 1. Finding the lowest number
  // is up to the caller.
  EXPECT_EQ(pairs[0].end_number, 2);
  EXPECT_EQ(pairs[0].rated_u, 220.0);
  EXPECT_EQ(pairs[1].end_number, 1);
}

// An end names its transformer directly and again through the equipment of its terminal. The rule
// reports the end when both paths can be followed and lead to different ids.
TEST(EndTerminalConsistency, TerminalOfAnotherTransformer) {
  ModelBuilder b = builder();
  add_terminal(b, "t_pt", "pt", "1");
  add_terminal(b, "t_other", "#other", "1");
  b.add("Breaker", "not_a_terminal");
  const std::vector<Prop> base = {{"PowerTransformerEnd.PowerTransformer", {ref("pt")}}};
  b.add("PowerTransformerEnd", "good", {base[0], {"TransformerEnd.Terminal", {ref("#t_pt")}}});
  // The double hash has to be stripped completely. If a hash were left, #pt would differ from pt
  // and this consistent end would be reported.
  b.add("PowerTransformerEnd", "hashes", {{"PowerTransformerEnd.PowerTransformer", {ref("##pt")}},
                                          {"TransformerEnd.Terminal", {ref("t_pt")}}});
  b.add("PowerTransformerEnd", "bad", {base[0], {"TransformerEnd.Terminal", {ref("t_other")}}});
  // In this end and the two that follow, one side of the comparison cannot be resolved: the target
  // is a breaker, does not exist, or no transformer is named. None of them counts as a mismatch.
  b.add("PowerTransformerEnd", "no_terminal_object", {base[0], {"TransformerEnd.Terminal", {ref("not_a_terminal")}}});
  b.add("PowerTransformerEnd", "missing", {base[0], {"TransformerEnd.Terminal", {ref("gone")}}});
  b.add("PowerTransformerEnd", "no_transformer", {{"TransformerEnd.Terminal", {ref("t_other")}}});
  const Findings found = of_rule(check_equipment_rules(b.take()), "equ:PowerTransformerEnd-terminalConsistency");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0],
            (FindingTexts{"bad", "equ:PowerTransformerEnd-terminalConsistency", "PowerTransformerEnd",
                     "TransformerEnd.Terminal",
                     "The Terminal referenced by TransformerEnd.Terminal points to a PowerTransformer which is "
                     "different than the referenced element via PowerTransformerEnd.PowerTransformer.",
                     "sh:Violation", "C:301:EQ:PowerTransformerEnd:terminalConsistency", ""}));
}

TEST(LimitTypeDuration, FlagAgainstPresenceOfDuration) {
  // The two keys cover opposite contradictions of the same pair of attributes. A limit type can
  // therefore break one of them at most.
  constexpr const char* present_key = "equ:OperationalLimitType.acceptableDuration-usage";
  constexpr const char* absent_key = "equ:OperationalLimitType.isInfiniteDuration-usage";
  struct Case {
    const char* infinite;  // null: absent
    bool duration;
    const char* key;       // null: no finding
  };
  // A flag of true together with a duration breaks one rule, and a flag that is not true without a
  // duration breaks the other. An absent flag is silent either way and is not taken as false.
  // Blanks are ignored, but TRUE and 1 do not count as true, so without a duration they are
  // reported like false.
  const Case cases[] = {
      {"true", true, present_key}, {"false", false, absent_key}, {"false", true, nullptr},
      {"true", false, nullptr},    {nullptr, false, nullptr},    {nullptr, true, nullptr},
      {" true ", true, present_key}, {"TRUE", false, absent_key}, {"1", false, absent_key},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.infinite ? c.infinite : "(none)") + (c.duration ? " with" : " without"));
    std::vector<Prop> props;
    if (c.infinite != nullptr) props.push_back({"OperationalLimitType.isInfiniteDuration", {lit(c.infinite)}});
    if (c.duration) props.push_back({"OperationalLimitType.acceptableDuration", {lit("60")}});
    ModelBuilder b = builder();
    b.add("OperationalLimitType", "olt", props);
    const Findings all = check_equipment_rules(b.take());
    const Findings a = of_rule(all, present_key);
    const Findings n = of_rule(all, absent_key);
    // Adding both counts also catches the wrong rule firing beside the right one, and with a null
    // key it demands that both stay silent.
    EXPECT_EQ(a.size() + n.size(), c.key == nullptr ? 0u : 1u);
    if (c.key == nullptr) continue;
    // The comparison goes through string_view so that it compares text and not pointers. Access
    // with at(0) throws if the other rule fired, instead of reading past the end.
    const Finding& f = c.key == std::string_view(present_key) ? a.at(0) : n.at(0);
    // Both rules name acceptableDuration as the path, including the one whose key and rule name
    // carry isInfiniteDuration.
    EXPECT_EQ(f.path, "OperationalLimitType.acceptableDuration");
    EXPECT_EQ(f.focus_class, "OperationalLimitType");
    if (c.key == std::string_view(present_key)) {
      EXPECT_EQ(f.message, "The attribute acceptableDuration is present and isInfiniteDuration is set to true.");
      EXPECT_EQ(f.rule_name(), "C:301:EQ:OperationalLimitType.acceptableDuration:usage");
    } else {
      EXPECT_EQ(f.message, "The attribute acceptableDuration is not present when isInfiniteDuration is set to false.");
      EXPECT_EQ(f.rule_name(), "C:301:EQ:OperationalLimitType.isInfiniteDuration:usage");
    }
  }
}

TEST(SecondWindingValues, NonZeroImpedancesOfEndTwo) {
  struct Case {
    std::vector<const char*> numbers;            // end numbers, in list order
    std::vector<const char*> values;             // r, r0, x, x0 of every end numbered 2 (null: absent)
    std::vector<std::string> expected_messages;
  };
  const std::string prefix = "Non-zero values for the PowerTransformerEnd with TransformerEnd.endNumber=2 (";
  const std::string suffix = ") for a two Terminal PowerTransformer.";
  // A third end silences the rule, and so does a missing value, since all four are needed. NaN
  // counts as non-zero. Two ends numbered 2 give a finding each for the same transformer. The
  // message shows the parsed number and not the source text, so 0.0 is printed as 0, while -0
  // keeps its sign.
  const Case cases[] = {
      {{"1", "2"}, {"0", "0", "0", "0"}, {}},
      {{"1", "2"}, {"0.5", "0", "0.0", "-0"}, {prefix + "R=0.5, R0=0, X=0, X0=-0" + suffix}},
      {{"1", "2", "3"}, {"0.5", "0", "0", "0"}, {}},
      {{"1", "2"}, {"0.5", "0", "0", nullptr}, {}},
      {{"1", "2"}, {"NaN", "0", "0", "0"}, {prefix + "R=NaN, R0=0, X=0, X0=0" + suffix}},
      {{"2", "2"}, {"1", "2", "3", "4"}, {prefix + "R=1, R0=2, X=3, X0=4" + suffix, prefix + "R=1, R0=2, X=3, X0=4" + suffix}},
      {{"1", "x"}, {"1", "2", "3", "4"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numbers.size());
    ModelBuilder b = builder();
    int i = 0;
    for (const char* n : c.numbers) {
      std::vector<Prop> props = {{"PowerTransformerEnd.PowerTransformer", {ref("pt")}},
                                 {"TransformerEnd.endNumber", {lit(n)}}};
      const char* names[] = {"PowerTransformerEnd.r", "PowerTransformerEnd.r0", "PowerTransformerEnd.x",
                             "PowerTransformerEnd.x0"};
      // Every end of a case gets the same four values, whatever its number. In the case 1, 2 with
      // r at 0.5 both ends are non-zero, so the single expected finding shows that end 1 is
      // ignored. The loop indexes without a check, which is why values must hold four entries,
      // with null for an absent one.
      for (int k = 0; k < 4; ++k) {
        if (c.values[k] != nullptr) props.push_back({names[k], {lit(c.values[k])}});
      }
      b.add("PowerTransformerEnd", "e" + std::to_string(i++), props);
    }
    const Findings found = of_rule(check_equipment_rules(b.take()), "equ:PowerTransformerEnd-secondWindingValues");
    // Comparing the whole list checks number, order and text at once. For an empty expectation it
    // also proves that there is no finding, and the loop below then has nothing to do.
    EXPECT_EQ(messages(found), c.expected_messages);
    for (const Finding& f : found) {
      EXPECT_EQ(f.focus, "pt");
      // The path of this rule is a name made for the rule and not a single attribute, as four
      // attributes take part.
      EXPECT_EQ(f.path, "PowerTransformerEnd-secondWindingValues");
      EXPECT_EQ(f.rule_name(), "C:301:EQ:PowerTransformerEnd:secondWindingValues");
    }
  }
}

// --- Tap changers ------------------------------------------------------------------------------

TEST(TapChangerXMin, EndReactanceAgainstXMin) {
  ModelBuilder b = builder();
  // Written as 0.10 against an xMin of 0.1, so that same passes only if the values are compared as
  // numbers and not as text.
  b.add("PowerTransformerEnd", "end01", {{"PowerTransformerEnd.x", {lit("0.10")}}});
  b.add("PowerTransformerEnd", "end02", {{"PowerTransformerEnd.x", {lit("0.2")}}});
  b.add("PowerTransformerEnd", "end_nan", {{"PowerTransformerEnd.x", {lit("nan")}}});
  b.add("PowerTransformerEnd", "end_no_x");
  // Has a reactance of 0.2 that would conflict with 0.1, but it is not a transformer end, so a tap
  // changer that refers to it gives no finding.
  b.add("Breaker", "not_an_end", {{"PowerTransformerEnd.x", {lit("0.2")}}});
  // Adds a linear tap changer with its xMin and its end. The builder is captured by reference, so
  // the objects go into the same model as the ends above.
  const auto linear = [&](std::string_view id, const char* x_min, std::string_view end) {
    b.add("PhaseTapChangerLinear", id,
          {{"PhaseTapChangerLinear.xMin", {lit(x_min)}}, {"PhaseTapChanger.TransformerEnd", {ref(end)}}});
  };
  linear("same", "0.1", "#end01");
  linear("differs", "0.1", "end02");
  linear("nan", "0.1", "end_nan");
  linear("no_x", "0.1", "end_no_x");
  linear("foreign", "0.1", "not_an_end");
  linear("gone", "0.1", "missing");
  // The text abc counts as an absent xMin. There is nothing to compare, although end02 has a valid
  // reactance.
  linear("bad_x_min", "abc", "end02");
  b.add("PhaseTapChangerSymmetrical", "sym",
        {{"PhaseTapChangerNonLinear.xMin", {lit("0.5")}}, {"PhaseTapChanger.TransformerEnd", {ref("end02")}}});
  // Matches the 0.2 of end02, so the asymmetrical class is covered by a passing case beside the
  // two that are reported.
  b.add("PhaseTapChangerAsymmetrical", "asym",
        {{"PhaseTapChangerNonLinear.xMin", {lit("0.2")}}, {"PhaseTapChanger.TransformerEnd", {ref("end02")}}});
  b.add("PhaseTapChangerNonLinear", "nonlin",
        {{"PhaseTapChangerNonLinear.xMin", {lit("2")}}, {"PhaseTapChanger.TransformerEnd", {ref("end02")}}});
  b.add("PhaseTapChangerSymmetrical", "sym_linear_name",  // the linear attribute does not count here
        {{"PhaseTapChangerLinear.xMin", {lit("0.5")}}, {"PhaseTapChanger.TransformerEnd", {ref("end02")}}});
  const Findings all = check_equipment_rules(b.take());

  const Findings lin = of_rule(all, "equ:PhaseTapChangerLinear.xMin-valueRangePair");
  // Of the seven linear tap changers, differs fails with 0.1 against 0.2, and nan fails because
  // NaN equals no number. The others match or lack one side of the comparison.
  ASSERT_EQ(lin.size(), 2u);
  EXPECT_EQ(lin[0], (FindingTexts{"differs", "equ:PhaseTapChangerLinear.xMin-valueRangePair", "PhaseTapChangerLinear",
                             "PhaseTapChangerLinear.xMin",
                             "Inconsistency between PowerTransformerEnd.x (0.2) and PhaseTapChangerLinear.xMin (0.1).",
                             "sh:Violation", "C:301:EQ:PhaseTapChangerLinear.xMin:valueRangePair", ""}));
  EXPECT_EQ(lin[1].focus, "nan");
  // The reactance was written as nan in lower case but is printed as NaN, so the message comes
  // from the parsed value.
  EXPECT_EQ(lin[1].message, "Inconsistency between PowerTransformerEnd.x (NaN) and PhaseTapChangerLinear.xMin (0.1).");

  const Findings non = of_rule(all, "equ:PhaseTapChangerNonLinear.xMin-valueRangePair");
  ASSERT_EQ(non.size(), 2u);  // keys walked NonLinear, Asymmetrical, Symmetrical
  EXPECT_EQ(non[0], (FindingTexts{"nonlin", "equ:PhaseTapChangerNonLinear.xMin-valueRangePair", "PhaseTapChangerNonLinear",
                             "PhaseTapChangerNonLinear.xMin",
                             "Inconsistency between PowerTransformerEnd.x (0.2) and PhaseTapChangerNonLinear.xMin (2).",
                             "sh:Violation", "C:301:EQ:PhaseTapChangerNonLinear.xMin:valueRangePair", ""}));
  EXPECT_EQ(non[1].focus, "sym");
  // The object is a symmetrical tap changer, yet the finding carries the class the rule is written
  // for.
  EXPECT_EQ(non[1].focus_class, "PhaseTapChangerNonLinear");
}

TEST(TapChangerLtcFlag, ArtificialTapChangerWithControl) {
  struct Case {
    const char* flag;  // null: absent
    bool control;
    bool due;
  };
  // A flag text other than true counts as false, so yes is reported, while the blank before true
  // is ignored. An absent flag gives no finding even when a control is present.
  const Case cases[] = {
      {"false", true, true}, {"true", true, false},  {nullptr, true, false},
      {"false", false, false}, {"yes", true, true}, {" true", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.flag ? c.flag : "(none)") + (c.control ? " control" : ""));
    std::vector<Prop> props;
    if (c.flag != nullptr) props.push_back({"TapChanger.ltcFlag", {lit(c.flag)}});
    // No object with the id tcc exists in the model. The presence of the reference is enough for
    // the rule, and its target is not looked up.
    if (c.control) props.push_back({"TapChanger.TapChangerControl", {ref("tcc")}});
    ModelBuilder b = builder();
    b.add("PhaseTapChangerTabular", "tc", props);
    const Findings found = of_rule(check_equipment_rules(b.take()), "equ:TapChanger.ltcFlag-tapChangerControl");
    ASSERT_EQ(found.size(), c.due ? 1u : 0u);
    if (!c.due) continue;
    // The class is the general TapChanger although the object is a PhaseTapChangerTabular.
    EXPECT_EQ(found[0], (FindingTexts{"tc", "equ:TapChanger.ltcFlag-tapChangerControl", "TapChanger", "TapChanger.ltcFlag",
                                 "An artificial tap changer is used to simulate control behaviour in power flow "
                                 "(ltcFlag is false but TapChangerControl is present).",
                                 "sh:Violation", "C:301:EQ:TapChanger.ltcFlag:tapChangerControl", ""}));
  }
}

TEST(TapChangerWindingAngle, MultiplesOfThirtyUpToOneFifty) {
  struct Case {
    const char* angle;
    bool due;
  };
  // Zero is a multiple of 30 but excluded with either sign, and 180 is a multiple outside the
  // range. The last digits of 150.00000000000003 make it the next double above 150, so no
  // tolerance is allowed. The text 1e400 is too large for a double but still counts as a present,
  // wrong value, unlike abc.
  const Case cases[] = {
      {"30", false},  {"-150", false}, {"150", false}, {"150.0", false}, {"-30", false}, {"120", false},
      {"0", true},    {"-0", true},    {"45", true},   {"30.5", true},   {"180", true},  {"-180", true},
      {"NaN", true},  {"inf", true},   {"1e400", true}, {"150.00000000000003", true},
      {"abc", false},  // not a number: counts as absent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    ModelBuilder b = builder();
    b.add("PhaseTapChangerAsymmetrical", "tc", {{"PhaseTapChangerAsymmetrical.windingConnectionAngle", {lit(c.angle)}}});
    const Findings found =
        of_rule(check_equipment_rules(b.take()), "equ:PhaseTapChangerAsymmetrical.windingConnectionAngle-valueRange");
    ASSERT_EQ(found.size(), c.due ? 1u : 0u);
    if (!c.due) continue;
    EXPECT_EQ(found[0],
              (FindingTexts{"tc", "equ:PhaseTapChangerAsymmetrical.windingConnectionAngle-valueRange",
                       "PhaseTapChangerAsymmetrical", "PhaseTapChangerAsymmetrical.windingConnectionAngle",
                       "The value is not a multiple of 30 degrees in the range of -150 to 150 degrees (excluding 0).",
                       "sh:Violation", "C:301:EQ:PhaseTapChangerAsymmetrical.windingConnectionAngle:valueRange", ""}));
  }
}

// The rule follows a chain from the tap changer to its end, to the transformer and to the
// container. Each tap changer that is not reported breaks that chain, or lacks the control, at one
// point.
TEST(TapChangerConverterUnit, ControlledTapChangerOfTransformerInConverterUnit) {
  ModelBuilder b = builder();
  b.add("DCConverterUnit", "dcu").add("Substation", "sub");
  b.add("PowerTransformer", "pt_dc", {{"Equipment.EquipmentContainer", {ref("#dcu")}}});
  b.add("PowerTransformer", "pt_sub", {{"Equipment.EquipmentContainer", {ref("sub")}}});
  b.add("PowerTransformerEnd", "end_dc", {{"PowerTransformerEnd.PowerTransformer", {ref("pt_dc")}}});
  b.add("PowerTransformerEnd", "end_sub", {{"PowerTransformerEnd.PowerTransformer", {ref("pt_sub")}}});
  b.add("RatioTapChanger", "rtc_dc", {{"TapChanger.TapChangerControl", {ref("tcc")}}, {"RatioTapChanger.TransformerEnd", {ref("end_dc")}}});
  b.add("RatioTapChanger", "rtc_sub", {{"TapChanger.TapChangerControl", {ref("tcc")}}, {"RatioTapChanger.TransformerEnd", {ref("end_sub")}}});
  // Sits on the transformer in the converter unit but has no control, so it is not reported.
  b.add("RatioTapChanger", "rtc_no_control", {{"RatioTapChanger.TransformerEnd", {ref("end_dc")}}});
  // The end is given under the property name for phase tap changers. A ratio tap changer is
  // followed through its own property alone, so the chain to the converter unit is not found.
  b.add("RatioTapChanger", "rtc_wrong_end_name", {{"TapChanger.TapChangerControl", {ref("tcc")}}, {"PhaseTapChanger.TransformerEnd", {ref("end_dc")}}});
  b.add("PhaseTapChangerTabular", "ptc_dc", {{"TapChanger.TapChangerControl", {ref("tcc")}}, {"PhaseTapChanger.TransformerEnd", {ref("end_dc")}}});
  const Findings found = of_rule(check_equipment_rules(b.take()), "equ:DCConverterUnit-tapChangerControl");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (FindingTexts{"rtc_dc", "equ:DCConverterUnit-tapChangerControl", "TapChanger",
                               "TapChanger.TapChangerControl",
                               "TapChangerControl is associated to a transformer contained in DCConverterUnit.",
                               "sh:Violation", "C:301:EQ:DCConverterUnit:tapChangerControl", ""}));
  // The phase tap changer comes after the ratio one and reaches its end through the
  // PhaseTapChanger property.
  EXPECT_EQ(found[1].focus, "ptc_dc");
}

// --- Power transformer ends ---------------------------------------------------------------------

TEST(RatedSTwoWinding, EndOneAgainstEndTwo) {
  struct EndS {
    const char* number;
    const char* rated_s;
  };
  struct Case {
    std::vector<EndS> ends;
    const char* message;
  };
  // The first two cases swap the list order but expect the same message, so the ends are matched
  // by number. 100 and 100.0 are equal as numbers. Nothing is reported if end 2 or a value is
  // missing, or if there is a third end. NaN differs from everything and is reported.
  const Case cases[] = {
      {{{"1", "100"}, {"2", "120"}}, "The RatedS value is different for a two-winding transformer. End 1: 100, End 2: 120."},
      {{{"2", "120"}, {"1", "100"}}, "The RatedS value is different for a two-winding transformer. End 1: 100, End 2: 120."},
      {{{"1", "100"}, {"2", "100.0"}}, nullptr},
      {{{"1", "100"}, {"1", "120"}}, nullptr},
      {{{"1", "100"}, {"2", nullptr}}, nullptr},
      {{{"1", nullptr}, {"2", "100"}}, nullptr},
      {{{"1", "100"}, {"2", "120"}, {"3", "150"}}, nullptr},
      {{{"1", "NaN"}, {"2", "100"}}, "The RatedS value is different for a two-winding transformer. End 1: NaN, End 2: 100."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message ? c.message : "none");
    ModelBuilder b = builder();
    int i = 0;
    for (const EndS& e : c.ends) {
      std::vector<Prop> props = {{"PowerTransformerEnd.PowerTransformer", {ref("pt")}},
                                 {"TransformerEnd.endNumber", {lit(e.number)}}};
      if (e.rated_s != nullptr) props.push_back({"PowerTransformerEnd.ratedS", {lit(e.rated_s)}});
      b.add("PowerTransformerEnd", "e" + std::to_string(i++), props);
    }
    const Findings found = of_rule(check_equipment_rules(b.take()), "equ:PowerTransformerEnd.ratedS-valueRange2winding");
    if (c.message == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"pt", "equ:PowerTransformerEnd.ratedS-valueRange2winding", "PowerTransformer",
                                 "PowerTransformerEnd.ratedS", c.message, "sh:Violation",
                                 "C:301:EQ:PowerTransformerEnd.ratedS:valueRange2winding", ""}));
  }
}

// A negative resistance is accepted on a transformer marked as an aggregate. The cases vary the
// transformer first and then the resistance.
TEST(EndResistance, NegativeOnlyOnEquivalentTransformers) {
  ModelBuilder b = builder();
  // The blanks around true are ignored, so e_agg is exempt. Its reference is written with a hash
  // and has to be stripped to find this object.
  b.add("PowerTransformer", "agg", {{"Equipment.aggregate", {lit(" true ")}}});
  b.add("PowerTransformer", "real", {{"Equipment.aggregate", {lit("false")}}});
  b.add("PowerTransformer", "plain");
  // Marked as an aggregate but not a transformer, so it cannot exempt the end that refers to it,
  // and e_foreign is reported.
  b.add("Breaker", "not_a_transformer", {{"Equipment.aggregate", {lit("true")}}});
  const auto end = [&](std::string_view id, const char* r, const char* transformer) {
    std::vector<Prop> props = {{"PowerTransformerEnd.r", {lit(r)}}};
    if (transformer != nullptr) props.push_back({"PowerTransformerEnd.PowerTransformer", {ref(transformer)}});
    b.add("PowerTransformerEnd", id, props);
  };
  end("e_agg", "-0.1", "#agg");
  end("e_real", "-0.1", "real");
  end("e_plain", "-0.1", "plain");
  // The exemption has to be established. An end whose transformer is missing, or that names none,
  // is therefore reported like one on an ordinary transformer.
  end("e_gone", "-0.1", "gone");
  end("e_none", "-0.1", nullptr);
  end("e_foreign", "-0.1", "not_a_transformer");
  end("e_zero", "0", "real");
  // Negative zero is not less than zero and NaN compares false, so neither counts as negative.
  end("e_negzero", "-0", "real");
  end("e_nan", "NaN", "real");
  end("e_pos", "0.1", "real");
  end("e_text", "x", "real");
  const Findings found = of_rule(check_equipment_rules(b.take()), "equ:PowerTransformerEnd.r-valueRange");
  // The ids are sorted for the comparison, so this line checks which ends are reported and not
  // their order.
  EXPECT_EQ(sorted_foci(found), (std::vector<std::string>{"e_foreign", "e_gone", "e_none", "e_plain", "e_real"}));
  ASSERT_FALSE(found.empty());
  // The first finding is e_real, the first reported end in the order of adding, because e_agg
  // before it is exempt.
  EXPECT_EQ(found[0], (FindingTexts{"e_real", "equ:PowerTransformerEnd.r-valueRange", "PowerTransformerEnd",
                               "PowerTransformerEnd.r", "The value is negative for a non-equivalent transformer.",
                               "sh:Violation", "C:301:EQ:PowerTransformerEnd.r:valueRange", ""}));
}

TEST(RatedUByEndNumber, ListsAndRuleCases) {
  struct Case {
    std::vector<End> ends;
    // Empty when no list by end number can be built. Otherwise it holds the voltages of end 1, end
    // 2 and so on, whatever the list order of the ends.
    std::optional<std::vector<double>> voltages;
    // The middle part of the message, the listed voltages. The fixed text in p and s is put around
    // it when the finding is compared.
    const char* message;
  };
  const std::string p = "The ratedU of the ends by endNumber (";
  const std::string s = ") is not positive or not descending.";
  // Ends 2 at 400 and 1 at 110 give the list 110, 400, which rises and is reported. Equal values
  // pass, but 0 or -1 fails even when descending. No list is built if the numbers do not run from
  // 1 without a gap or a voltage is missing. The rule is silent for a list with NaN, and for four
  // ends although 1, 2, 3, 4 rises.
  const Case cases[] = {
      {{{"a", "1", "400"}, {"b", "2", "110"}}, std::vector<double>{400, 110}, nullptr},
      {{{"a", "2", "400"}, {"b", "1", "110"}}, std::vector<double>{110, 400}, "110, 400"},
      {{{"a", "1", "400"}, {"b", "2", "400"}}, std::vector<double>{400, 400}, nullptr},
      {{{"a", "1", "400"}, {"b", "2", "0"}}, std::vector<double>{400, 0}, "400, 0"},
      {{{"a", "1", "-1"}, {"b", "2", "-2"}}, std::vector<double>{-1, -2}, "-1, -2"},
      {{{"a", "1", "400"}, {"b", "2", "220"}, {"c", "3", "10.5"}}, std::vector<double>{400, 220, 10.5}, nullptr},
      {{{"a", "1", "400"}, {"b", "2", "220"}, {"c", "3", "380"}}, std::vector<double>{400, 220, 380}, "400, 220, 380"},
      {{{"a", "1", "400"}, {"b", "2", "220"}, {"c", "4", "10"}}, std::nullopt, nullptr},
      {{{"a", "1", "400"}, {"b", "2", nullptr}}, std::nullopt, nullptr},
      {{{"a", "0", "400"}, {"b", "1", "110"}}, std::nullopt, nullptr},
      {{{"a", "1", "NaN"}, {"b", "2", "110"}}, std::vector<double>{std::numeric_limits<double>::quiet_NaN(), 110}, nullptr},
      {{{"a", "1", "400"}, {"b", "1", "500"}, {"c", "2", "220"}}, std::nullopt, nullptr},  // no end 3
      {{{"a", "1", "1"}, {"b", "2", "2"}, {"c", "3", "3"}, {"d", "4", "4"}}, std::vector<double>{1, 2, 3, 4}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message ? c.message : "none");
    ModelBuilder b = builder();
    add_ends(b, "pt", c.ends);
    const model::ModelIndex m = b.take();
    const auto table = transformer_ends_by_transformer(m);
    // The model holds a single transformer, so the first entry of the table is pt.
    const auto v = rated_voltages_by_end_number(table.entries()[0].values, m);
    // Stops here if one side has a list and the other does not, since the code below dereferences
    // both.
    ASSERT_EQ(v.has_value(), c.voltages.has_value());
    if (v) {
      ASSERT_EQ(v->size(), c.voltages->size());
      for (std::size_t k = 0; k < v->size(); ++k) {
        // NaN is not equal to itself, so an equality check would fail even for the right result
        // and it has to be tested separately.
        if (std::isnan((*c.voltages)[k])) {
          EXPECT_TRUE(std::isnan((*v)[k]));
        } else {
          EXPECT_EQ((*v)[k], (*c.voltages)[k]);
        }
      }
    }
    const Findings found = of_rule(check_equipment_rules(m), "equ:PowerTransformerEnd.ratedU-valueRange");
    if (c.message == nullptr) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (FindingTexts{"pt", "equ:PowerTransformerEnd.ratedU-valueRange", "PowerTransformer",
                                 "PowerTransformerEnd.ratedU", p + c.message + s, "sh:Violation",
                                 "C:301:EQ:PowerTransformerEnd.ratedU:valueRange", ""}));
  }
}

// A default-constructed index has no objects and no lists. The rules have to cope with that and
// return an empty result.
TEST(EquipmentRules, EmptyModelGivesNothing) {
  EXPECT_TRUE(check_equipment_rules(model::ModelIndex()).empty());
}

// --- Pass order through the decoder ------------------------------------------------------------------

// Objects are written in the reverse of the pass order, so the order of the
// findings can only come from the passes.
constexpr std::string_view order_file = R"(<?xml version="1.0" encoding="utf-8"?>
<rdf:RDF xmlns:cim="http://iec.ch/TC57/CIM100#" xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <cim:DCConverterUnit rdf:ID="_dcu"/>
  <cim:PowerTransformer rdf:ID="_ptdc">
    <cim:Equipment.EquipmentContainer rdf:resource="#_dcu"/>
  </cim:PowerTransformer>
  <cim:PowerTransformerEnd rdf:ID="_enddc">
    <cim:PowerTransformerEnd.PowerTransformer rdf:resource="#_ptdc"/>
  </cim:PowerTransformerEnd>
  <cim:RatioTapChanger rdf:ID="_rtc">
    <cim:TapChanger.ltcFlag>false</cim:TapChanger.ltcFlag>
    <cim:TapChanger.TapChangerControl rdf:resource="#_tcc"/>
    <cim:RatioTapChanger.TransformerEnd rdf:resource="#_enddc"/>
  </cim:RatioTapChanger>
  <cim:PhaseTapChangerAsymmetrical rdf:ID="_ptca">
    <cim:PhaseTapChangerAsymmetrical.windingConnectionAngle>45</cim:PhaseTapChangerAsymmetrical.windingConnectionAngle>
    <cim:PhaseTapChangerNonLinear.xMin>0.3</cim:PhaseTapChangerNonLinear.xMin>
    <cim:PhaseTapChanger.TransformerEnd rdf:resource="#_e2"/>
  </cim:PhaseTapChangerAsymmetrical>
  <cim:PhaseTapChangerLinear rdf:ID="_ptcl">
    <cim:PhaseTapChangerLinear.xMin>0.25</cim:PhaseTapChangerLinear.xMin>
    <cim:PhaseTapChanger.TransformerEnd rdf:resource="#_e2"/>
  </cim:PhaseTapChangerLinear>
  <cim:OperationalLimitType rdf:ID="_olt">
    <cim:OperationalLimitType.isInfiniteDuration>false</cim:OperationalLimitType.isInfiniteDuration>
  </cim:OperationalLimitType>
  <cim:PowerTransformerEnd rdf:ID="_e2">
    <cim:TransformerEnd.endNumber>2</cim:TransformerEnd.endNumber>
    <cim:PowerTransformerEnd.ratedU>400</cim:PowerTransformerEnd.ratedU>
    <cim:PowerTransformerEnd.ratedS>120</cim:PowerTransformerEnd.ratedS>
    <cim:PowerTransformerEnd.r>-0.5</cim:PowerTransformerEnd.r>
    <cim:PowerTransformerEnd.r0>0</cim:PowerTransformerEnd.r0>
    <cim:PowerTransformerEnd.x>0.2</cim:PowerTransformerEnd.x>
    <cim:PowerTransformerEnd.x0>0</cim:PowerTransformerEnd.x0>
    <cim:PowerTransformerEnd.PowerTransformer rdf:resource="#_pt"/>
    <cim:TransformerEnd.Terminal rdf:resource="#_tbr1"/>
  </cim:PowerTransformerEnd>
  <cim:PowerTransformerEnd rdf:ID="_e1">
    <cim:TransformerEnd.endNumber>1</cim:TransformerEnd.endNumber>
    <cim:PowerTransformerEnd.ratedU>220</cim:PowerTransformerEnd.ratedU>
    <cim:PowerTransformerEnd.ratedS>100</cim:PowerTransformerEnd.ratedS>
    <cim:PowerTransformerEnd.PowerTransformer rdf:resource="#_pt"/>
  </cim:PowerTransformerEnd>
  <cim:PowerTransformer rdf:ID="_pt"/>
  <cim:VoltageLevel rdf:ID="_vl"/>
  <cim:Breaker rdf:ID="_br">
    <cim:ConductingEquipment.BaseVoltage rdf:resource="#_bv"/>
    <cim:Equipment.EquipmentContainer rdf:resource="#_vl"/>
  </cim:Breaker>
  <cim:Terminal rdf:ID="_tbr2">
    <cim:ACDCTerminal.sequenceNumber>2</cim:ACDCTerminal.sequenceNumber>
    <cim:Terminal.phases rdf:resource="http://iec.ch/TC57/CIM100#PhaseCode.ABC"/>
    <cim:Terminal.ConductingEquipment rdf:resource="#_br"/>
  </cim:Terminal>
  <cim:Terminal rdf:ID="_tbr1">
    <cim:ACDCTerminal.sequenceNumber>1</cim:ACDCTerminal.sequenceNumber>
    <cim:Terminal.phases rdf:resource="http://iec.ch/TC57/CIM100#PhaseCode.N"/>
    <cim:Terminal.ConductingEquipment rdf:resource="#_br"/>
  </cim:Terminal>
  <cim:DCTerminal rdf:ID="_dct">
    <cim:ACDCTerminal.sequenceNumber>3</cim:ACDCTerminal.sequenceNumber>
    <cim:DCTerminal.DCConductingEquipment rdf:resource="#_dcl"/>
  </cim:DCTerminal>
</rdf:RDF>
)";

TEST(EquipmentRules, PassOrderOnADecodedFile) {
  // The ids keep their underscore and the references carry a hash, so _br and #_br have to meet
  // after stripping. The phase codes are full URIs in the text but have to reach the rules as
  // PhaseCode.N and PhaseCode.ABC, because the phase rule compares codes unchanged.
  const auto decoded = model::decode_rdfxml(order_file, cgmes_registry());
  // The value may be read only after a successful decode, so a failure ends the test here and
  // prints the message of the decoder.
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  std::vector<std::pair<std::string, std::string>> got;
  // Keeps just the rule name and the focus. The other texts are checked by the tests above, and
  // this one is about order.
  for (const Finding& f : check_equipment_rules(decoded.value())) got.emplace_back(f.rule_name(), f.focus);
  // Some objects break several rules on purpose. End _e2 points to terminal _tbr1 of _br instead
  // of _pt, has r at -0.5, and its x of 0.2 differs from the xMin of both phase tap changers, 0.25
  // and 0.3. Transformer _pt has 220 against 400 for ratedU and 100 against 120 for ratedS. The
  // two rules on ratedU stand far apart, which shows that findings are grouped by pass and not by
  // object.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"C:301:EQ:ACDCTerminal.sequenceNumber:numbering", "_dcl"},
      {"C:301:EQ:Terminal.phases:consistencyEquipment", "_br"},
      {"C:301:EQ:ConductingEquipment.BaseVoltage:usage", "_br"},
      {"C:301:EQ:TransformerEnd.endNumber:unique", "_pt"},
      {"C:301:EQ:PowerTransformerEnd:terminalConsistency", "_e2"},
      {"C:301:EQ:OperationalLimitType.isInfiniteDuration:usage", "_olt"},
      {"C:301:EQ:PowerTransformerEnd:secondWindingValues", "_pt"},
      {"C:301:EQ:PhaseTapChangerLinear.xMin:valueRangePair", "_ptcl"},
      {"C:301:EQ:PhaseTapChangerNonLinear.xMin:valueRangePair", "_ptca"},
      {"C:301:EQ:PowerTransformerEnd.ratedS:valueRange2winding", "_pt"},
      {"C:301:EQ:PowerTransformerEnd.r:valueRange", "_e2"},
      {"C:301:EQ:TapChanger.ltcFlag:tapChangerControl", "_rtc"},
      {"C:301:EQ:PhaseTapChangerAsymmetrical.windingConnectionAngle:valueRange", "_ptca"},
      {"C:301:EQ:PowerTransformerEnd.ratedU:valueRange", "_pt"},
      {"C:301:EQ:DCConverterUnit:tapChangerControl", "_rtc"},
  };
  // Equality of the vectors covers number and order together, so an extra finding or two swapped
  // passes fail the test. A change in the order of the passes has to be made in this list as well.
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace wren::validation
