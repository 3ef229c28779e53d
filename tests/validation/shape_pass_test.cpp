/*
 * Tests validate_shapes by building object models with ModelBuilder and shapes with ShapeRows,
 * running a CGMES or an NC pass over them, and checking the findings. The helper run joins a
 * pass's findings into one list and dump turns that list into text, so the expected strings fix
 * both which findings appear and their order. Many tests share the model made by grid, so changing
 * one of its objects can move the expectations of several tests. The later tests use larger models
 * and compare whole results across worker counts and with class_focus_memo switched off. Shapes
 * are passed by pointer, so the ShapeRows that made them must outlive the runs.
 */
#include <gtest/gtest.h>

#include "model_builder.h"
#include "schema/vocabulary_source.h"
#include "shape_rows.h"
#include "validation/bag.h"
#include "finding_texts.h"

namespace wren::validation {
namespace {

using testing::lit;
using testing::ModelBuilder;
using testing::ref;
using testing::ShapeRows;
using K = schema::shacl::ConstraintKind;
using L = schema::shacl::LogicalKind;

// "focus|shape|class|path" per finding, one per line.
std::string dump(const Findings& findings) {
  // Findings are written in the order they arrive, without sorting, so a comparison with an
  // expected string also fails when the order changes. No findings give an empty string.
  std::string out;
  for (const Finding& f : findings) out += f.focus + "|" + std::string(f.shape()) + "|" + f.focus_class + "|" + f.path + "\n";
  return out;
}

Findings run(const model::ModelIndex& m, std::vector<const NodeShape*> shapes, bool is_cgmes = true,
             std::size_t workers = 0) {
  // joined() flattens the result into the single list the tests index and compare. Left at its
  // default, is_cgmes selects the CGMES pass, so a test on NC objects has to pass false.
  return validate_shapes(m, is_cgmes, shapes, {.workers = workers}).joined();
}

model::ModelIndex grid() {
  // The gaps matter as much as the values. v2 has no name, l2 has neither mRID, length nor
  // terminals, and its container is nc9, an object of the other family. l1 has two terminals, a
  // negative length and a reference from nc9. Tests below count on exactly these facts, for
  // example on s1, v1 and nc9 being the three objects with a name.
  ModelBuilder b;
  b.add("Substation", "s1", {{"IdentifiedObject.name", {lit("North")}}});
  b.add("VoltageLevel", "v1", {{"VoltageLevel.Substation", {ref("s1")}}, {"IdentifiedObject.name", {lit("380")}}});
  b.add("VoltageLevel", "v2", {{"VoltageLevel.Substation", {ref("s1")}}});
  b.add("ACLineSegment", "l1",
        {{"Equipment.EquipmentContainer", {ref("v1")}},
         {"IdentifiedObject.mRID", {lit("l1")}},
         {"Conductor.length", {lit("-2")}}});
  b.add("Terminal", "t1", {{"Terminal.ConductingEquipment", {ref("l1")}}});
  b.add("Terminal", "t2", {{"Terminal.ConductingEquipment", {ref("l1")}}});
  b.add("ACLineSegment", "l2", {{"Equipment.EquipmentContainer", {ref("nc9")}}}, true);
  b.add("nc:AssessedElement", "nc9",
        {{"nc:AssessedElement.ref", {ref("l1")}}, {"IdentifiedObject.name", {lit("nc")}}, {"extra", {lit("x")}}});
  return b.take();
}

TEST(ShapePass, EmptyListsAndShapesWithoutTargetsGiveNothing) {
  ShapeRows r;
  const model::ModelIndex m = grid();
  EXPECT_TRUE(run(m, {}).empty());
  // No object in grid has a property "absent", so this MinCount 1 would fail on whatever focus
  // node it met. An empty result therefore shows that a shape without targets selects nothing.
  const auto* no_targets = r.shape({}, {r.property(r.predicate("absent"), {r.constraint(K::MinCount, "k", 1)})});
  EXPECT_TRUE(run(m, {no_targets}).empty());
  // The reverse case: l1 and l2 are selected, but there is no constraint to test them against.
  const auto* no_properties = r.shape({r.class_target({"ACLineSegment"})}, {});
  EXPECT_TRUE(run(m, {no_properties}).empty());
}

TEST(ShapePass, FindingCarriesEveryText) {
  ShapeRows r;
  const model::ModelIndex m = grid();
  // The length of l1 is "-2", which is below the inclusive minimum 0.0. l2 has no length at all,
  // and a value constraint has nothing to test there, so one finding is expected and not two.
  const auto* s = r.shape({r.class_target({"ACLineSegment"})},
                          {r.property(r.predicate("Conductor.length"), {r.constraint(K::MinInclusive, "len", 0, 0.0)})});
  const Findings f = run(m, {s});
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], (FindingTexts{"l1", "len", "ACLineSegment", "Conductor.length", "len failed", "sh:Violation", "rule:len",
                           "about len"}));
}

TEST(ShapePass, InverseAndAlternativePathsCountReferringObjectsOnce) {
  ShapeRows r;
  const model::ModelIndex m = grid();
  // l1 is referred to by t1 and t2, so its inverse count is 2: above the maximum of 1, yet enough
  // for the minimum. Repeating the same step three times in an alternative still gives 2, not 6,
  // so "alt-max2" passes. Adding the length as another alternative gives 2 + 1 = 3, and
  // "alt-max2b" fails. l2 has no referrers and fails only the minimum. For an alternative, the
  // finding's path text shows the first step.
  const auto inv = r.inverse_step("Terminal.ConductingEquipment");
  const auto* s = r.shape(
      {r.class_target({"ACLineSegment"})},
      {r.property(r.inverse("Terminal.ConductingEquipment"), {r.constraint(K::MaxCount, "inv-max1", 1),
                                                               r.constraint(K::MinCount, "inv-min1", 1)}),
       r.property(r.alternative({inv, inv, inv}), {r.constraint(K::MaxCount, "alt-max2", 2)}),
       r.property(r.alternative({inv, r.step("Conductor.length")}), {r.constraint(K::MaxCount, "alt-max2b", 2)})});
  EXPECT_EQ(dump(run(m, {s})),
            "l1|inv-max1|ACLineSegment|^Terminal.ConductingEquipment\n"
            "l1|alt-max2b|ACLineSegment|^Terminal.ConductingEquipment\n"
            "l2|inv-min1|ACLineSegment|^Terminal.ConductingEquipment\n");
}

TEST(ShapePass, ObjectsOfTheOtherFamilyAreNeverFocusNodesNorReferrers) {
  ShapeRows r;
  const model::ModelIndex m = grid();
  // The NC object refers to l1, but a CGMES pass does not count it.
  const auto* cgmes = r.shape({r.class_target({"ACLineSegment"})},
                              {r.property(r.inverse("nc:AssessedElement.ref"), {r.constraint(K::MinCount, "k", 1)})});
  // l1 is reported even though nc9 points at it; had that reference been counted, the minimum of 1
  // would be met and only l2 would remain.
  EXPECT_EQ(dump(run(m, {cgmes})), "l1|k|ACLineSegment|^nc:AssessedElement.ref\nl2|k|ACLineSegment|^nc:AssessedElement.ref\n");
  // The target also lists a CGMES class, but an NC pass takes its focus nodes from NC objects
  // alone. The name "nc" has two characters, one over the maximum.
  const auto* nc = r.shape({r.class_target({"nc:AssessedElement", "ACLineSegment"})},
                           {r.property(r.predicate("IdentifiedObject.name"), {r.constraint(K::MaxLength, "n", 1)})});
  EXPECT_EQ(dump(run(m, {nc}, false)), "nc9|n|nc:AssessedElement|IdentifiedObject.name\n");
  // The same subjects target is run in both passes. Three objects hold a name, and the pass
  // decides which of them are seen: nc9 in the NC pass, s1 and v1 in the CGMES pass.
  const auto* subjects = r.shape({r.subjects_of("IdentifiedObject.name")},
                                 {r.property(r.predicate("IdentifiedObject.name"), {r.constraint(K::MaxLength, "n", 1)})});
  EXPECT_EQ(dump(run(m, {subjects}, false)), "nc9|n|nc:AssessedElement|IdentifiedObject.name\n");
  EXPECT_EQ(dump(run(m, {subjects}, true)),
            "s1|n|Substation|IdentifiedObject.name\nv1|n|VoltageLevel|IdentifiedObject.name\n");
}

TEST(ShapePass, SequencePaths) {
  ShapeRows r;
  const model::ModelIndex m = grid();
  // Container then its type: the container ids, whose classes TypeIn tests.
  const auto container_type = r.sequence({r.step("Equipment.EquipmentContainer"), r.type_step()});
  // Container, then its substation: through another object of the family.
  const auto container_sub =
      r.sequence({r.step("Equipment.EquipmentContainer"), r.step("VoltageLevel.Substation")});
  // Substation's voltage levels' names: an inverse step, then a literal.
  const auto levels_names = r.sequence({r.inverse_step("VoltageLevel.Substation"), r.step("IdentifiedObject.name")});
  // For l1 the type path yields VoltageLevel, which is not in the allowed list, and the substation
  // path yields s1 alone, one short of the minimum of 2.
  const auto* lines = r.shape(
      {r.class_target({"ACLineSegment"})},
      {r.property(container_type, {r.constraint(K::TypeIn, "type", 0, r.texts({"Substation"}))}),
       r.property(container_sub, {r.constraint(K::MinCount, "sub", 2)})});
  // From s1 the inverse step reaches v1 and v2, but only v1 has a name, so the path's values are
  // just "380". That is not "400", so HasValue fails, and a count of 1 exceeds the maximum of 0.
  // The path text in a finding shows only the first step of a sequence.
  const auto* subs = r.shape({r.class_target({"Substation"})},
                             {r.property(levels_names, {r.constraint(K::HasValue, "has", 0, std::string_view("400")),
                                                        r.constraint(K::MaxCount, "max", 0)})});
  // l1's container is a VoltageLevel with one substation. l2's container is
  // an NC object: a predicate followed by the type step reads the container
  // ids alone, so TypeIn still tests it; walking on through it is unresolved,
  // and that property shape's constraints pass.
  EXPECT_EQ(dump(run(m, {lines, subs})),
            "l1|type|ACLineSegment|Equipment.EquipmentContainer\n"
            "l1|sub|ACLineSegment|Equipment.EquipmentContainer\n"
            "l2|type|ACLineSegment|Equipment.EquipmentContainer\n"
            "s1|has|Substation|^VoltageLevel.Substation\n"
            "s1|max|Substation|^VoltageLevel.Substation\n");
}

TEST(ShapePass, LogicalConstraints) {
  ShapeRows r;
  const model::ModelIndex m = grid();
  // Branch property shapes are held by value.
  auto prop = [&](std::string_view p, K kind, std::uint32_t count) {
    // A failed logical constraint is reported under its own key, once per focus node, and the
    // constraints inside its branches give no findings of their own. Their keys are therefore left
    // blank.
    return *r.property(r.predicate(p), {r.constraint(kind, "", count)});
  };
  // For l2 this path would have to walk through nc9, which belongs to the other family. If the
  // name of nc9 were read anyway, the count would be 1 against a minimum of 5, both branches of
  // "or-unresolved" would fail and l2 would be reported. For l1 the mRID branch already satisfies
  // the Or.
  const auto unresolved_seq = r.sequence({r.step("Equipment.EquipmentContainer"), r.step("IdentifiedObject.name")});
  const schema::shacl::PropertyShape unresolved = *r.property(unresolved_seq, {r.constraint(K::MinCount, "", 5)});
  // l2 is an about-only object, yet its missing mRID still fails the branch here: if it were
  // exempt, the Or and the Xone would both pass for it. The empty lists follow the usual logic: an
  // And over no branches holds, an Or or Xone over none fails. A branch without property shapes
  // conforms, so "or-clean" is never reported.
  const auto* s = r.shape(
      {r.class_target({"ACLineSegment"})}, {},
      {r.logical(L::Or, "or-mrid-or-length", {r.branch({prop("IdentifiedObject.mRID", K::MinCount, 1)}),
                                             r.branch({prop("Conductor.length", K::MinCount, 1)})}),
       r.logical(L::Xone, "xone", {r.branch({prop("IdentifiedObject.mRID", K::MinCount, 1)}),
                                   r.branch({prop("Conductor.length", K::MinCount, 1)})}),
       r.logical(L::And, "and-not", {r.branch({prop("IdentifiedObject.mRID", K::MinCount, 1)}, true)}),
       r.logical(L::Or, "or-unresolved", {r.branch({prop("IdentifiedObject.mRID", K::MinCount, 1)}),
                                         r.branch({unresolved})}),
       r.logical(L::And, "and-empty", {}),
       r.logical(L::Or, "or-empty", {}),
       r.logical(L::Xone, "xone-empty", {}),
       r.logical(L::Or, "or-clean", {r.branch({})})});
  // l1 has both: Xone fails, the negated branch fails the And. l2 has
  // neither: Or and Xone fail; its "or-unresolved" meets an NC container
  // and is abandoned.
  EXPECT_EQ(dump(run(m, {s})),
            "l1|xone|ACLineSegment|rule:xone\n"
            "l1|and-not|ACLineSegment|rule:and-not\n"
            "l1|or-empty|ACLineSegment|rule:or-empty\n"
            "l1|xone-empty|ACLineSegment|rule:xone-empty\n"
            "l2|or-mrid-or-length|ACLineSegment|rule:or-mrid-or-length\n"
            "l2|xone|ACLineSegment|rule:xone\n"
            "l2|or-empty|ACLineSegment|rule:or-empty\n"
            "l2|xone-empty|ACLineSegment|rule:xone-empty\n");
}

TEST(ShapePass, LogicalKindOutOfRangeReadsAsAnd) {
  ShapeRows r;
  const model::ModelIndex m = grid();
  // Exactly one of the two branches conforms: "absent" is missing from s1, while the empty branch
  // has nothing to fail. Or and Xone would both pass on that, so a finding can only come from
  // reading the constraint as And.
  auto logical = r.logical(L::Or, "odd", {r.branch({*r.property(r.predicate("absent"), {r.constraint(K::MinCount, "", 1)})}),
                                         r.branch({})});
  // Overwrites the valid kind with a value outside the enumeration; r.logical hands back a copy,
  // which is then placed in the shape.
  logical.kind = 7;
  const auto* s = r.shape({r.class_target({"Substation"})}, {}, {logical});
  EXPECT_EQ(dump(run(m, {s})), "s1|odd|Substation|rule:odd\n");
}

TEST(ShapePass, ClosedShapeReportsDisallowedPropertiesSorted) {
  ShapeRows r;
  const model::ModelIndex m = grid();
  // nc9 holds three properties, added in the order nc:AssessedElement.ref, IdentifiedObject.name,
  // extra. Only the name is allowed, and the other two must come out sorted, with "extra" first,
  // which is the reverse of the order they were added in.
  const auto* s = r.shape({r.class_target({"nc:AssessedElement"})}, {}, {},
                          r.closed({"IdentifiedObject.name"}, "ae:AllowedProperties"));
  const Findings f = run(m, {s}, false);
  EXPECT_EQ(dump(f),
            "nc9|ae:AllowedProperties|nc:AssessedElement|extra\n"
            "nc9|ae:AllowedProperties|nc:AssessedElement|nc:AssessedElement.ref\n");
  // A finding from a closed shape takes its rule name, severity and description from the closed
  // row, as no single constraint stands behind it.
  EXPECT_EQ(f[0].rule_name(), "PropertyNotInProfile");
  EXPECT_EQ(f[0].severity_text(), "sh:Info");
  EXPECT_EQ(f[0].description(), "closed description");
}

TEST(ShapePass, AboutOnlyObjectsAreExemptFromRequiredMrid) {
  ShapeRows r;
  const model::ModelIndex m = grid();
  // l1 has an mRID and passes all three constraints, so the result depends on l2 alone. The
  // exemption covers every MinCount on the plain predicate path, hence the two keys, but not a
  // sequence, even one whose only step is the same property.
  const auto* s = r.shape({r.class_target({"ACLineSegment"})},
                          {r.property(r.predicate("IdentifiedObject.mRID"),
                                      {r.constraint(K::MinCount, "mrid-min", 1), r.constraint(K::MinCount, "mrid-min2", 1)}),
                           r.property(r.sequence({r.step("IdentifiedObject.mRID")}),
                                      {r.constraint(K::MinCount, "mrid-seq", 1)})});
  // l2 is about-only: no predicate-path MinCount finding; the sequence path still applies.
  EXPECT_EQ(dump(run(m, {s})), "l2|mrid-seq|ACLineSegment|IdentifiedObject.mRID\n");
}

TEST(ShapePass, DuplicatesAndMixedTargets) {
  ShapeRows r;
  const model::ModelIndex m = grid();
  // Two sources of repetition at once: two constraints share the key "dup" and both fail, and the
  // shape itself is passed twice. The four failures on s1 must collapse into one finding.
  const auto* s = r.shape({r.class_target({"Substation"})},
                          {r.property(r.predicate("absent"),
                                      {r.constraint(K::MinCount, "dup", 1), r.constraint(K::MinCount, "dup", 2)})});
  EXPECT_EQ(dump(run(m, {s, s})), "s1|dup|Substation|absent\n");
  // s1 and v1 are selected both by class and by having a name, v2 by class only. Each is reported
  // once. nc9 also has a name but stays out of a CGMES pass.
  const auto* mixed = r.shape({r.class_target({"Substation", "VoltageLevel"}), r.subjects_of("IdentifiedObject.name")},
                              {r.property(r.predicate("absent"), {r.constraint(K::MinCount, "mixed", 1)})});
  EXPECT_EQ(dump(run(m, {mixed})),
            "s1|mixed|Substation|absent\nv1|mixed|VoltageLevel|absent\nv2|mixed|VoltageLevel|absent\n");
}

// Objects a later description lists under further classes: the shapes of
// every class an object holds apply to it, each once, whether its classes
// are unrelated, share a superclass or one is a superclass of the other;
// the finding names the object's primary class.
TEST(ShapePass, EveryClassOfAnObjectSelectsItOnce) {
  ShapeRows r;
  ModelBuilder b;
  // The first class given is the primary one; extra_class lists the same object under another.
  // Thus line is also a Substation, and t is a Terminal, a VoltageLevel and a Substation.
  b.add("Substation", "s");
  b.add("ACLineSegment", "line").extra_class("line", "Substation");
  b.add("ACLineSegment", "plain").extra_class("plain", "Conductor");
  b.add("Terminal", "t").extra_class("t", "VoltageLevel").extra_class("t", "Substation");
  const model::ModelIndex m = b.take();
  const auto required = [&](std::string_view key) {
    return r.property(r.predicate("absent"), {r.constraint(K::MinCount, key, 1)});
  };
  struct Case {
    const char* name;
    const NodeShape* shape;
    std::string expected;
  };
  // The expected order is part of each case. One target with several classes goes class by class:
  // line and plain from ACLineSegment come before s from Substation, and t is not repeated for its
  // other classes. With two targets the order is s, line, t, the order of the objects in the
  // model, even though the first target names VoltageLevel, which only t holds.
  const Case cases[] = {
      {"an unrelated further class", r.shape({r.class_target({"Substation"})}, {required("sub")}),
       "s|sub|Substation|absent\nline|sub|ACLineSegment|absent\nt|sub|Terminal|absent\n"},
      {"the primary class", r.shape({r.class_target({"ACLineSegment"})}, {required("line")}),
       "line|line|ACLineSegment|absent\nplain|line|ACLineSegment|absent\n"},
      // An abstract superclass targets its concrete subclasses.
      {"a superclass of two held classes",
       r.shape({r.class_target({"ACLineSegment", "Substation", "Terminal", "VoltageLevel"})}, {required("io")}),
       "line|io|ACLineSegment|absent\nplain|io|ACLineSegment|absent\ns|io|Substation|absent\n"
       "t|io|Terminal|absent\n"},
      {"two targets, each of a held class",
       r.shape({r.class_target({"VoltageLevel"}), r.class_target({"Substation"})}, {required("two")}),
       "s|two|Substation|absent\nline|two|ACLineSegment|absent\nt|two|Terminal|absent\n"},
      {"class and subject targets",
       r.shape({r.class_target({"VoltageLevel"}), r.subjects_of("IdentifiedObject.name")}, {required("mixed")}),
       "t|mixed|Terminal|absent\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dump(run(m, {c.shape})), c.expected);
    // The same case on three workers must give the same text, order included.
    EXPECT_EQ(dump(run(m, {c.shape}, true, 3)), c.expected);
  }
}

TEST(ShapePass, ListedIdsWithoutObjectsOrOfTheOtherFamilyAreSkipped) {
  ShapeRows r;
  ModelBuilder b;
  b.add("Substation", "s1");
  // "ghost" is listed under Substation without any object behind it, and "n1" is listed there
  // although its object is an NC one. Looking up either as a focus node must yield nothing in a
  // CGMES pass.
  b.list_only("Substation", "ghost");
  b.list_only("Substation", "n1");
  b.add("nc:AssessedElement", "n1");
  const model::ModelIndex m = b.take();
  const auto* s = r.shape({r.class_target({"Substation"})},
                          {r.property(r.predicate("absent"), {r.constraint(K::MinCount, "k", 1)})});
  EXPECT_EQ(dump(run(m, {s})), "s1|k|Substation|absent\n");
}

// A model large enough for every stage to run in parallel, with inverse
// paths, sequence inverse steps, subject targets and mixed targets.
model::ModelIndex large_model(int lines) {
  ModelBuilder b;
  b.add("Substation", "sub", {{"IdentifiedObject.name", {lit("S")}}});
  for (int i = 0; i < lines; ++i) {
    const std::string line = "line" + std::to_string(i);
    // Lengths cycle through -3 to 3, so three lines in every seven are negative. Every fifth line
    // refers to "nowhere", an id that no object has, and the rest to the one substation.
    std::vector<testing::Prop> props{{"Conductor.length", {lit(std::to_string(i % 7 - 3))}},
                                     {"Equipment.EquipmentContainer", {ref(i % 5 == 0 ? "nowhere" : "sub")}}};
    // Among the named lines, odd i gives a nine-character name and even i a single character, so a
    // length limit between the two splits them.
    if (i % 3 == 0) props.push_back({"IdentifiedObject.name", {lit(i % 2 ? "long name" : "n")}});
    b.add("ACLineSegment", line, props, i % 11 == 0);
    // The two terminal rules overlap to give zero, one or two referrers per line: line4 has none,
    // line1 has t1, line9 has t9 and u9, and line36 has only u36.
    if (i % 4 != 0) b.add("Terminal", "t" + std::to_string(i), {testing::Prop{"Terminal.ConductingEquipment", {testing::ref(line)}}});
    if (i % 9 == 0) b.add("Terminal", "u" + std::to_string(i), {testing::Prop{"Terminal.ConductingEquipment", {testing::ref(line)}}});
  }
  return b.take();
}

TEST(ShapePass, SameFindingsWhateverTheNumberOfThreads) {
  ShapeRows r;
  const model::ModelIndex m = large_model(12000);
  // Guards the size the test relies on: 1 substation, 12000 lines, 9000 "t" terminals and 1334 "u"
  // terminals make 22335 objects. Shrinking the model could leave the parallel stages untested.
  ASSERT_GE(m.object_count(), 20000u);
  const auto* lines = r.shape(
      {r.class_target({"ACLineSegment"})},
      {r.property(r.predicate("Conductor.length"), {r.constraint(K::MinInclusive, "len", 0, 0.0)}),
       r.property(r.inverse("Terminal.ConductingEquipment"),
                  {r.constraint(K::MinCount, "t-min", 1), r.constraint(K::MaxCount, "t-max", 1)}),
       r.property(r.predicate("IdentifiedObject.mRID"), {r.constraint(K::MinCount, "mrid", 1)}),
       r.property(r.sequence({r.step("Equipment.EquipmentContainer"), r.type_step()}),
                  {r.constraint(K::TypeIn, "container", 0, r.texts({"VoltageLevel"}))})});
  const auto* subs = r.shape(
      {r.class_target({"Substation"})},
      {r.property(r.sequence({r.inverse_step("Equipment.EquipmentContainer"), r.step("Conductor.length")}),
                  {r.constraint(K::MaxCount, "lengths", 3)})});
  const auto* named = r.shape({r.subjects_of("IdentifiedObject.name")},
                              {r.property(r.predicate("IdentifiedObject.name"), {r.constraint(K::MaxLength, "name", 4)})});
  const auto* mixed = r.shape({r.subjects_of("IdentifiedObject.name"), r.class_target({"Terminal"})},
                              {r.property(r.predicate("Terminal.ConductingEquipment"), {r.constraint(K::MinCount, "te", 1)})});
  // Class targets, subject targets and a mix of both go into one call, so the comparison covers
  // the order across shapes as well as within one.
  const std::vector<const NodeShape*> shapes{lines, subs, named, mixed};

  const Findings one = run(m, shapes, true, 1);
  const Findings automatic = run(m, shapes, true, 0);
  const Findings eight = run(m, shapes, true, 8);
  const Findings three = run(m, shapes, true, 3);
  // Keeps the equality checks from passing on small results. Two constraints are enough to clear
  // it: no line has an mRID, which gives 10909 findings once the 1091 about-only lines are left
  // out, and 9600 lines sit in a Substation where a VoltageLevel is required.
  ASSERT_GT(one.size(), 20000u);
  EXPECT_TRUE(one == automatic);
  EXPECT_TRUE(one == eight);
  EXPECT_TRUE(one == three);
}

TEST(ShapePass, ClassIdsAreValidatedInPiecesInTheirOrder) {
  ShapeRows r;
  ModelBuilder b;
  for (int i = 0; i < 5000; ++i) b.add("Terminal", "t" + std::to_string(i));
  const model::ModelIndex m = b.take();
  const auto* s = r.shape({r.class_target({"Terminal"})},
                          {r.property(r.predicate("absent"), {r.constraint(K::MinCount, "k", 1)})});
  for (std::size_t workers : {1u, 2u, 8u}) {
    SCOPED_TRACE(workers);
    const Findings f = run(m, {s}, true, workers);
    ASSERT_EQ(f.size(), 5000u);
    // Every Terminal lacks "absent", so finding i must belong to object i. Sampling at 0, 997,
    // 1994 and so on up to 4985 would show a piece of the id list joined in the wrong place.
    for (int i = 0; i < 5000; i += 997) EXPECT_EQ(f[i].focus, "t" + std::to_string(i));
  }
}


// One finding per focus node of the shape (every object lacks "absent"),
// keyed by the shape.
const NodeShape* mixed_shape(ShapeRows& r, std::initializer_list<testing::ShapeTarget> targets, std::string_view key) {
  // The key is a view. Callers that build one at run time pass it through r.keep, because the
  // temporary string is gone at the end of the statement while the shapes are run later.
  return r.shape(targets, {r.property(r.predicate("absent"), {r.constraint(K::MinCount, key, 1)})});
}

// The mixed stage with each class's focus nodes kept for the shapes after it
// and with them listed again for each target: the same findings, in the
// same order, on one thread and three, for models and shape lists that
// stress what is kept (a class in every shape and twice in one target,
// further classes, objects of the other family and ids without objects, ids
// listed twice, many classes drawn at random).
TEST(ShapePass, ClassFocusMemoGivesTheFindingsListedAgain) {
  // Declared before the cases, so that the shapes they point to are still there while they run.
  ShapeRows r;
  struct Case {
    std::string name;
    model::ModelIndex model;
    std::vector<const NodeShape*> shapes;
  };
  std::vector<Case> cases;
  {
    std::vector<const NodeShape*> shapes;
    // Terminal occurs three times in each shape, twice in one target and once in another, and
    // again in all six shapes, so its focus nodes are asked for repeatedly both within a shape and
    // between shapes.
    for (int i = 0; i < 6; ++i) {
      shapes.push_back(mixed_shape(r, {r.class_target({"Terminal", "VoltageLevel", "Terminal"}),
                                       r.subjects_of("IdentifiedObject.name"), r.class_target({"Terminal"})},
                                   r.keep("repeat" + std::to_string(i))));
    }
    cases.push_back({"one class in every shape", grid(), shapes});
  }
  {
    ModelBuilder b;
    b.add("Substation", "s", {{"IdentifiedObject.name", {lit("S")}}});
    b.add("ACLineSegment", "line").extra_class("line", "Substation").extra_class("line", "Terminal");
    b.add("Terminal", "t").extra_class("t", "VoltageLevel").extra_class("t", "Substation");
    b.add("VoltageLevel", "v", {{"IdentifiedObject.name", {lit("V")}}}).extra_class("v", "Terminal");
    b.add("nc:AssessedElement", "n", {{"IdentifiedObject.name", {lit("N")}}});
    // n is an NC object listed as a Substation, ghost has no object, and t and s each appear a
    // second time. None of these may add or repeat a finding, whether or not the lists are kept.
    b.list_only("Substation", "n").list_only("Terminal", "ghost").list_again("t").list_again("s");
    cases.push_back({"further classes, the other family, ghosts and ids listed twice", b.take(),
                     {mixed_shape(r, {r.class_target({"Substation"}), r.subjects_of("IdentifiedObject.name")}, "a"),
                      mixed_shape(r, {r.subjects_of("IdentifiedObject.name"), r.class_target({"Terminal", "Substation"})},
                                  "b"),
                      mixed_shape(r, {r.class_target({"nc:AssessedElement"}), r.class_target({"Terminal"})}, "c"),
                      mixed_shape(r, {r.class_target({"VoltageLevel", "Substation"}), r.subjects_of("absent")}, "d")}});
  }
  {
    // Classes of the program's vocabulary, objects of each, and shapes
    // drawing five of them each.
    std::vector<std::string_view> classes;
    for (const model::ClassDef& c : schema::type_registry().families.front().vocabulary.classes) {
      if (c.concrete) classes.push_back(c.type_key);
      // At most 150 classes are used, while the 80 shapes below draw 400 times, so some classes
      // must recur across shapes.
      if (classes.size() == 150) break;
    }
    ModelBuilder b(schema::type_registry());
    // A fixed seed makes the draws the same on every run. The unsigned multiplication wraps
    // around, and the shift takes the upper bits, since the low bits of such a generator repeat
    // with short periods.
    std::uint64_t seed = 7;
    const auto next = [&seed](std::size_t n) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      return static_cast<std::size_t>((seed >> 33) % n);
    };
    for (int i = 0; i < 3000; ++i) {
      const std::string id = "o" + std::to_string(i);
      std::vector<testing::Prop> props;
      if (i % 3 == 0) props.push_back({"IdentifiedObject.name", {lit("x")}});
      b.add(classes[next(classes.size())], id, props);
      if (i % 7 == 0) b.extra_class(id, classes[next(classes.size())]);
    }
    std::vector<const NodeShape*> shapes;
    for (int i = 0; i < 80; ++i) {
      const auto pick = [&] { return classes[next(classes.size())]; };
      // The picks stand in braced lists, whose elements are evaluated left to right, so the
      // sequence of draws does not depend on the compiler. The "absent" target selects no object;
      // it is there to make the shape a mixed one.
      shapes.push_back(mixed_shape(
          r, {r.class_target({pick(), pick(), pick()}), r.class_target({pick(), pick()}), r.subjects_of("absent")},
          r.keep("drawn" + std::to_string(i))));
    }
    cases.push_back({"many classes drawn at random", b.take(), shapes});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool is_cgmes : {true, false}) {
      SCOPED_TRACE(is_cgmes ? "CGMES pass" : "NC pass");
      // The reference result: one worker, with class_focus_memo left at its default.
      const Findings kept = validate_shapes(c.model, is_cgmes, c.shapes, {.workers = 1}).joined();
      if (is_cgmes) {
        // Two empty results would compare equal and prove nothing. This is asked of the CGMES pass
        // only, as a model need not hold NC objects.
        EXPECT_GT(kept.size(), 0u);
      }
      for (std::size_t workers : {1u, 3u}) {
        const Findings again =
            validate_shapes(c.model, is_cgmes, c.shapes, {.workers = workers, .class_focus_memo = false}).joined();
        // The sizes are printed on failure to tell lost or extra findings from a mere change of
        // order or content.
        EXPECT_TRUE(kept == again) << "workers " << workers << ": " << kept.size() << " against " << again.size();
      }
    }
  }
}

}  // namespace
}  // namespace wren::validation
