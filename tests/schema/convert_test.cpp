// Conversion of parsed shape files into rows: targets, closed shapes,
// refused constraints, logical branches and group keys.

#include "schema/shacl/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "schema/shacl/import.h"
#include "schema/shacl/simplify.h"
#include "shacl_fixtures.h"

namespace wren::schema::shacl {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Declares the prefixes that the test bodies rely on, so a body can hold shapes alone.
// convert_text puts it in front of each body, and the cut test adds it by hand.
constexpr std::string_view prefixes_ttl =
    "@prefix sh: <http://www.w3.org/ns/shacl#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
    "@prefix cim: <http://iec.ch/TC57/CIM100#> .\n"
    "@prefix nc: <https://cim4.eu/ns/nc#> .\n"
    "@prefix ex: <http://example.org/shapes#> .\n";

// The rows of one shape file (stem "S") grouped under "EQ".
std::vector<ImportedShape> convert_text(std::string_view body, bool grouped = true) {
  // The process id and test name keep the directory apart from those of other test processes and
  // other tests running at the same time.
  const fs::path dir = fs::temp_directory_path() /
                       ("wren-convert-" + std::to_string(::getpid()) + "-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::create_directories(dir);
  const fs::path file = dir / "S.ttl";
  // The stream is a temporary, destroyed at the end of this statement. That flushes and closes the
  // file before import_ttl_file opens it.
  std::ofstream(file, std::ios::binary) << prefixes_ttl << body;
  util::Result<ShapesFile> read = import_ttl_file(file);
  // The directory goes as soon as the file has been read, ahead of any check, so a failing test
  // leaves nothing behind.
  fs::remove_all(dir);
  // ASSERT_TRUE cannot be used here because it returns without a value, and this function returns
  // rows.
  EXPECT_TRUE(read.ok());
  std::vector<ShapesFile> files;
  files.push_back(std::move(read.value()));
  // Simplification edits the files in place and has to run before convert_shapes, which reads the
  // edited constraints.
  simplify_constraints(files);
  GroupMap groups;
  // The map key must equal the file's stem, "S" for S.ttl. With grouped false the map stays empty,
  // so the file belongs to no group.
  if (grouped) groups["S"] = {"EQ"};
  const RdfsSchema own = testing::cgmes_schema();
  const RdfsSchema nc = testing::nc_schema();
  const RdfsSchema* others[] = {&nc};
  return convert_shapes(own, others, files, groups);
}

// Flattens the targets of a row into text, so that one comparison checks their number, order and
// content. A class target becomes its type keys joined by commas, such as "Breaker,Line", and any
// other kind is written as "subjectsOf" with its property.
Lines target_keys(const ImportedShape& row) {
  Lines out;
  for (const ImportedTarget& t : row.targets) {
    std::string s;
    for (const std::string& k : t.type_keys) s += (s.empty() ? "" : ",") + k;
    out.push_back(t.kind == TargetKind::TargetClass ? s : "subjectsOf " + t.property);
  }
  return out;
}

// A property shape that converts without loss, used where a test needs a node shape to yield at
// least one row.
constexpr std::string_view name_property =
    "ex:name a sh:PropertyShape ; sh:path cim:IdentifiedObject.name ; sh:maxCount 1 ; sh:name \"N\" ;"
    " sh:description \"D\" .\n";

TEST(ConvertShapes, Targets) {
  const auto rows = convert_text(std::string(name_property) +
                                 "ex:a a sh:NodeShape ; sh:targetClass cim:Equipment ; sh:property ex:name .\n"
                                 "ex:b a sh:NodeShape ; sh:targetClass cim:Switch ; sh:property ex:name .\n"
                                 "ex:c a sh:NodeShape ; sh:targetObjectsOf cim:Line.x ; sh:property ex:name .\n"
                                 "ex:d a sh:NodeShape ; sh:targetClass nc:Action ; sh:property ex:name .\n"
                                 "ex:e a sh:NodeShape ; sh:targetSubjectsOf cim:IdentifiedObject.name ;"
                                 " sh:property ex:name .\n");
  // Five node shapes give three rows. ex:c, which uses sh:targetObjectsOf, and ex:d, which targets
  // a class of the other family, leave none.
  ASSERT_EQ(rows.size(), 3u);
  // cim:Equipment is abstract, so its target is spread over the four concrete classes below it.
  // cim:Switch is itself concrete and stays a single key in the next row, although Breaker and
  // Disconnector lie below it.
  EXPECT_EQ(target_keys(rows[0]), (Lines{"Breaker,Disconnector,Line,Switch"}));
  EXPECT_EQ(target_keys(rows[1]), (Lines{"Switch"}));
  EXPECT_EQ(target_keys(rows[2]), (Lines{"subjectsOf IdentifiedObject.name"}));
  const ImportedConstraint& c = rows[0].properties.at(0).constraints.at(0);
  EXPECT_EQ(c.shape, "ex:name");
  EXPECT_EQ(c.rule_name, "N");
  EXPECT_EQ(c.description, "D");
  // A property constraint without sh:message keeps an empty message even though it has a
  // description. The message of a closed check, by contrast, is filled from the description.
  EXPECT_EQ(c.message, "");
  // The shape names no severity, so the default sh:Violation applies.
  EXPECT_EQ(c.severity, "sh:Violation");
  EXPECT_EQ(rows[0].keys, Lines{"EQ"});
  EXPECT_EQ(rows[0].source, "S");
  EXPECT_FALSE(rows[0].closed);
}

TEST(ConvertShapes, ClosedShapesOnAClassAndItsSubclass) {
  const auto rows = convert_text(std::string(name_property) +
                                 "ex:x a sh:NodeShape ; sh:targetClass cim:Equipment ; sh:property ex:name ;"
                                 " sh:closed true ; sh:ignoredProperties ( rdf:type cim:IdentifiedObject.name ) ;"
                                 " sh:name \"PropertyNotInProfile\" ; sh:description \"only these\" .\n"
                                 "ex:y a sh:NodeShape ; sh:targetClass cim:Switch ; sh:closed true ;"
                                 " sh:ignoredProperties ( rdf:type ) .\n");
  // ex:x gives two rows, one for its properties and one for its closed check, in that order. ex:y
  // has no properties and gives the closed row alone.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(target_keys(rows[0]), (Lines{"Breaker,Disconnector,Line,Switch"}));
  EXPECT_FALSE(rows[0].closed);
  ASSERT_TRUE(rows[1].closed);
  EXPECT_TRUE(rows[1].properties.empty());
  EXPECT_EQ(target_keys(rows[1]), (Lines{"Line"}));  // Switch and below fall under ex:y
  EXPECT_EQ(rows[1].closed->shape, "ex:x");
  EXPECT_EQ(rows[1].closed->rule_name, "PropertyNotInProfile");
  EXPECT_EQ(rows[1].closed->message, "only these");
  EXPECT_EQ(rows[1].closed->description, "only these");
  // ex:x states no sh:severity, yet its closed check is expected as sh:Info and not as the
  // sh:Violation that property constraints default to.
  EXPECT_EQ(rows[1].closed->severity, "sh:Info");
  // Allowed properties are held without a prefix, so cim:IdentifiedObject.name must lose its
  // "cim:", and rdf:type may not appear in that written form.
  for (const std::string& allowed : rows[1].closed->allowed) EXPECT_EQ(allowed.find(':'), std::string::npos);
  ASSERT_TRUE(rows[2].closed);
  EXPECT_EQ(target_keys(rows[2]), (Lines{"Switch"}));
}

TEST(ConvertShapes, RefusedConstraintsAndEmptyBranches) {
  const auto rows = convert_text(
      "ex:p a sh:PropertyShape ; sh:path cim:IdentifiedObject.name ; sh:pattern \"^a\" ; sh:datatype xsd:string .\n"
      "ex:q a sh:PropertyShape ; sh:path cim:IdentifiedObject.name ; sh:pattern \"^a\" .\n"
      "ex:a a sh:NodeShape ; sh:targetClass cim:Line ; sh:property ex:p , ex:q ;"
      " sh:or ( [ sh:property [ sh:path cim:Line.x ; sh:minCount 1 ] ] [ sh:property [ sh:path cim:Line.r ;"
      " sh:maxCount -1 ] ] ) .\n");
  ASSERT_EQ(rows.size(), 1u);
  // sh:pattern is refused. ex:p survives through its sh:datatype, while ex:q had nothing but the
  // pattern and disappears as a whole.
  ASSERT_EQ(rows[0].properties.size(), 1u);
  for (const ImportedConstraint& c : rows[0].properties[0].constraints) {
    EXPECT_TRUE(c.check.kind == ConstraintKind::Datatype || c.check.kind == ConstraintKind::NodeKind);
  }
  ASSERT_EQ(rows[0].logical.size(), 1u);
  EXPECT_EQ(rows[0].logical[0].kind, LogicalKind::Or);
  EXPECT_EQ(rows[0].logical[0].severity, "sh:Violation");
  // The negative sh:maxCount is refused, which leaves the second branch without properties, but
  // the branch itself must stay. If it were removed, the Or would demand cim:Line.x of every node,
  // although the shape offers an alternative.
  ASSERT_EQ(rows[0].logical[0].branches.size(), 2u);
  EXPECT_EQ(rows[0].logical[0].branches[0].properties.size(), 1u);
  EXPECT_TRUE(rows[0].logical[0].branches[1].properties.empty());
}

// A node-level sh:not becomes an And of one negated branch, with the node
// shape's texts. Unlike a branch of sh:or, it is left out whole when a
// constraint of its inner shape cannot be represented: the negation of part
// of the shape would report nodes that do not conform to all of it.
TEST(ConvertShapes, NodeLevelNot) {
  // sh:minCount 0 demands nothing and leaves no constraint. In the second case sh:maxCount 1 still
  // keeps the property, giving 1, while in the third nothing is left, giving 0. The last three
  // cases hold something that cannot be represented: a pattern, a negative count and a sequence
  // path.
  struct Case {
    const char* inner;
    int properties;  // of the one negated branch; -1: no logical constraint
  } cases[] = {
      {"[ sh:path cim:IdentifiedObject.name ; sh:minCount 1 ]", 1},
      {"[ sh:path cim:IdentifiedObject.name ; sh:minCount 0 ; sh:maxCount 1 ]", 1},
      {"[ sh:path cim:IdentifiedObject.name ; sh:minCount 0 ]", 0},  // conforms always: fails every node
      {"[ sh:path cim:IdentifiedObject.name ; sh:minCount 1 ; sh:pattern \"^a\" ]", -1},
      {"[ sh:path cim:IdentifiedObject.name ; sh:maxCount -1 ]", -1},
      {"[ sh:path ( rdf:type cim:IdentifiedObject.name ) ; sh:minCount 1 ]", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner);
    // ex:name is attached in each case so that the node shape yields a row even when its sh:not is
    // left out. The test can then tell a missing logical constraint from a missing row.
    const auto rows = convert_text(std::string(name_property) +
                                   "ex:n a sh:NodeShape ; sh:targetClass cim:Line ; sh:property ex:name ;"
                                   " sh:name \"R\" ; sh:description \"D\" ; sh:message \"M\" ; sh:severity sh:Info ;"
                                   " sh:not " + c.inner + " .\n");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].properties.size(), 1u);  // ex:name only
    if (c.properties < 0) {
      // The row itself survives with its ordinary property, and the sh:not alone is gone.
      EXPECT_TRUE(rows[0].logical.empty());
      continue;
    }
    ASSERT_EQ(rows[0].logical.size(), 1u);
    const ImportedLogical& l = rows[0].logical[0];
    EXPECT_EQ(l.kind, LogicalKind::And);
    ASSERT_EQ(l.branches.size(), 1u);
    // The negation is carried by the branch, not by the kind of the logical constraint, so code
    // that reads the kind alone would take this for a plain And.
    EXPECT_TRUE(l.branches[0].negated);
    EXPECT_EQ(l.branches[0].properties.size(), static_cast<std::size_t>(c.properties));
    EXPECT_EQ(l.shape, "ex:n");
    EXPECT_EQ(l.rule_name, "R");
    EXPECT_EQ(l.message, "M");
    EXPECT_EQ(l.description, "D");
    EXPECT_EQ(l.severity, "sh:Info");
  }
}

// sh:minCount 1 with sh:maxCount 1 checks both bounds: the upper one right
// after the lower one, with the same texts, as the shape's sh:maxCount would.
TEST(ConvertShapes, RequiredChecksBothBounds) {
  const auto rows = convert_text(
      "ex:p a sh:PropertyShape ; sh:path cim:IdentifiedObject.name ; sh:minCount 1 ; sh:maxCount 1 ;"
      " sh:datatype xsd:string ; sh:name \"N\" ; sh:message \"M\" ; sh:severity sh:Warning .\n"
      "ex:q a sh:PropertyShape ; sh:path cim:IdentifiedObject.name ; sh:minCount 1 ; sh:maxCount 2 .\n"
      "ex:a a sh:NodeShape ; sh:targetClass cim:Line ; sh:property ex:p , ex:q .\n");
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].properties.size(), 2u);
  Lines kinds;
  for (const auto& p : rows[0].properties) {
    for (const ImportedConstraint& c : p.constraints) {
      // Writing kind, count, shape, rule name, message and severity into one line lets a single
      // comparison cover the order of the constraints as well as their fields.
      kinds.push_back(std::string(constraint_kind_name(c.check.kind)) + " " + std::to_string(c.check.count) + " " +
                      c.shape + " " + c.rule_name + " " + c.message + " " + c.severity);
    }
  }
  // ex:p requires exactly one value and still gives two count checks, both ahead of its datatype
  // check, whose count stays 0. ex:q has neither name nor message, and these two empty fields
  // account for the three spaces in a row.
  EXPECT_EQ(kinds, (Lines{"MinCount 1 ex:p N M sh:Warning", "MaxCount 1 ex:p N M sh:Warning",
                          "Datatype 0 ex:p N M sh:Warning",
                          "MinCount 1 ex:q   sh:Violation", "MaxCount 2 ex:q   sh:Violation"}));
}

// The identifier-length shapes, written as SPARQL constraints, become length
// checks with the constraint node's message.
TEST(ConvertShapes, StringLengthSparqlConstraint) {
  // The query selects the values that break the rule, those with STRLEN above 128, so the longest
  // accepted value has 128 characters and the check becomes MaxLength 128. The query of ex:otherq
  // has another form and is not converted. As ex:other holds nothing else, ex:b yields no row.
  const auto rows = convert_text(
      "ex:len a sh:PropertyShape ; sh:path cim:IdentifiedObject.name ; sh:sparql ex:lenq ; sh:name \"N\" ;"
      " sh:description \"D\" ; sh:severity sh:Violation .\n"
      "ex:lenq a sh:SPARQLConstraint ; sh:message \"too long\" ;"
      " sh:select \"SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?value)>128) . }\" .\n"
      "ex:other a sh:PropertyShape ; sh:path cim:IdentifiedObject.name ; sh:sparql ex:otherq .\n"
      "ex:otherq a sh:SPARQLConstraint ; sh:select \"SELECT $this WHERE { $this $PATH ?v . FILTER (?v = 1) }\" .\n"
      "ex:a a sh:NodeShape ; sh:targetSubjectsOf cim:IdentifiedObject.name ; sh:property ex:len .\n"
      "ex:b a sh:NodeShape ; sh:targetClass cim:Line ; sh:property ex:other .\n");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(target_keys(rows[0]), (Lines{"subjectsOf IdentifiedObject.name"}));
  ASSERT_EQ(rows[0].properties.size(), 1u);
  ASSERT_EQ(rows[0].properties[0].constraints.size(), 1u);
  const ImportedConstraint& c = rows[0].properties[0].constraints[0];
  EXPECT_EQ(c.check.kind, ConstraintKind::MaxLength);
  EXPECT_EQ(c.check.count, 128u);
  EXPECT_EQ(c.shape, "ex:len");
  EXPECT_EQ(c.rule_name, "N");
  // The message comes from the constraint node ex:lenq, whereas shape, rule name and description
  // come from the property shape ex:len that refers to it.
  EXPECT_EQ(c.message, "too long");
  EXPECT_EQ(c.description, "D");
}

// The same shape does give a row when its file has a group, so the empty result here is due to the
// missing map entry alone.
TEST(ConvertShapes, FileWithoutGroupKeysGivesNothing) {
  EXPECT_TRUE(convert_text(std::string(name_property) +
                               "ex:a a sh:NodeShape ; sh:targetClass cim:Line ; sh:property ex:name .\n",
                           false)
                  .empty());
}

// Shape text cut at every byte: reading, simplification and conversion give
// rows or none, never a crash.
TEST(ConvertShapes, TextCutAtEveryByte) {
  // The prefix declarations are part of the text, so cuts also fall inside them and leave later
  // names unbound. The body brings together a closed check, an sh:or, a sequence path and an sh:in
  // list, to reach many reading paths.
  const std::string text =
      std::string(prefixes_ttl) + std::string(name_property) +
      "ex:x a sh:NodeShape ; sh:targetClass cim:Equipment ; sh:property ex:name ; sh:closed true ;"
      " sh:ignoredProperties ( rdf:type ) ; sh:or ( [ sh:property [ sh:path cim:Line.x ; sh:minCount 1 ] ]"
      " [ sh:property [ sh:path ( cim:Line.r rdf:type ) ; sh:in ( cim:Line cim:Switch ) ] ] ) .\n";
  const RdfsSchema own = testing::cgmes_schema();
  GroupMap groups;
  groups["S"] = {"EQ"};
  std::size_t with_rows = 0;
  // The bound is inclusive: the first round parses empty text and the last one the whole text.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    const TurtleGraph graph = parse_turtle(std::string_view(text).substr(0, cut));
    std::vector<ShapesFile> files(1);
    files[0].stem = "S";
    // From here the steps build a ShapesFile in memory instead of going through import_ttl_file,
    // which spares a file write for each cut. Sorting gives the shapes a fixed order.
    std::vector<std::string> subjects = node_shape_subjects(graph);
    std::sort(subjects.begin(), subjects.end());
    for (const std::string& subject : subjects) {
      // A subject whose shape cannot be read from the cut graph is left out, and the remaining
      // ones are still converted.
      if (auto shape = read_node_shape(graph, subject)) files[0].node_shapes.push_back(std::move(*shape));
    }
    files[0].prefixes = graph.prefixes;
    simplify_constraints(files);
    with_rows += convert_shapes(own, {}, files, groups).empty() ? 0 : 1;
  }
  // Guards the test against being hollow: if no cut led to rows, the loop would pass without
  // conversion ever having had anything to convert.
  EXPECT_GT(with_rows, 0u);
}

}  // namespace
}  // namespace wren::schema::shacl
