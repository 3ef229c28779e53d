/*
 * Checks how SHACL shapes written in Turtle become constraints, paths, targets and closed lists. A
 * test writes a short Turtle body, graph() puts the shared prefixes in front and parses it, and a
 * reader such as read_property_shape or read_node_shape is called with the subject's compact name.
 * The show() overloads flatten the constraints into one-line strings, so one comparison covers
 * component, path and parameters. Severity, message, name and shape are not in those strings and
 * are checked field by field. Later tests cover the limits on nested branch shapes.
 */
#include "schema/shacl/shape_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace wren::schema::shacl {
namespace {

using Lines = std::vector<std::string>;

// Declared ahead because the two overloads call each other: a Shapes parameter holds whole
// constraints, and those hold parameters again.
std::string show(const ParsedConstraint& c);

std::string show(const ParamValue& v) {
  switch (v.tag()) {
    case ParamTag::Text: return *v.text();
    case ParamTag::Integer: return std::to_string(*v.integer());
    case ParamTag::Float: {
      char buf[64];
      // The trailing "f" keeps a float apart from an integer of the same value: minInclusive 0
      // shows as "0f", while minCount 0 shows as "0".
      std::snprintf(buf, sizeof buf, "%gf", *v.number());
      return buf;
    }
    case ParamTag::Texts: {
      std::string out = "[";
      // The comma depends on the position only, so empty entries stay visible: two empty datatypes
      // followed by "integer" give "[,,integer]".
      for (std::size_t i = 0; i < v.texts()->size(); ++i) out += (i ? "," : "") + (*v.texts())[i];
      return out + "]";
    }
    // The outer list holds branches, joined by " | "; the inner list holds the constraints of one
    // branch, joined by "; ". An expectation can thus tell two branches of one constraint from one
    // branch of two.
    case ParamTag::Shapes: {
      std::string out = "{";
      for (std::size_t i = 0; i < v.shapes()->size(); ++i) {
        out += i ? " | " : "";
        const auto& branch = (*v.shapes())[i];
        for (std::size_t j = 0; j < branch.size(); ++j) out += (j ? "; " : "") + show(branch[j]);
      }
      return out + "}";
    }
  }
  // Reached only when the tag matches none of the cases above.
  return "?";
}

// "Component(path) name=value ..." with the "ConstraintComponent" suffix and
// "sh:" prefix dropped, parameters by name.
std::string show(const ParsedConstraint& c) {
  std::string name = c.component;
  if (name.starts_with("sh:")) name = name.substr(3);
  // 19 is the length of "ConstraintComponent", so "sh:MinCountConstraintComponent" ends up as
  // "MinCount". A component without that suffix keeps its full name.
  if (name.ends_with("ConstraintComponent")) name.resize(name.size() - 19);
  std::string out = name + "(";
  for (std::size_t i = 0; i < c.path.size(); ++i) out += (i ? "/" : "") + c.path[i];
  out += ")";
  // Sorts a copy, since the constraint is const. Expected strings therefore list parameters
  // alphabetically ("flags" before "pattern") and do not depend on the order in which the reader
  // stored them.
  auto params = c.parameters;
  std::sort(params.begin(), params.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [k, v] : params) out += " " + k + "=" + show(v);
  return out;
}

// Keeps the order of the constraints, so comparing the result also checks the order in which the
// reader emits them.
Lines shows(const std::vector<ParsedConstraint>& cs) {
  Lines out;
  for (const auto& c : cs) out.push_back(show(c));
  return out;
}

// xsd is not declared here, yet the cases use names such as xsd:float and expect them back as
// written.
constexpr const char* prefixes =
    "@prefix sh: <http://www.w3.org/ns/shacl#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix ex: <http://example.org/> .\n";

TurtleGraph graph(const std::string& body) { return parse_turtle(std::string(prefixes) + body); }

// The constraints of the one property shape `ex:P`.
Lines property_constraints(const std::string& body) {
  const TurtleGraph g = graph("ex:P sh:path ex:a ; " + body + " .");
  auto ps = read_property_shape(g, "ex:P");
  return ps ? shows(ps->constraints) : Lines{"<none>"};
}

// The order of the output is the reader's own, not the file's: maxLength, length, minLength come
// back as Length, MinLength, MaxLength. Counts of exactly 1 and 1 merge into a single Required,
// while 1 and 2 stay two constraints. Values of the wrong kind are ignored: minCount 1.0, maxCount
// "2" and a datatype given as a string leave nothing to keep, so no shape results.
TEST(ShapeGraph, PropertyShapeConstraints) {
  // For sh:in, "in" holds the member texts, "literals" repeats those that were plain strings, and
  // "datatypes" runs parallel to "in". From ( ex:x "y" 3 ) come in=[ex:x,y,3], literals=[y] and
  // datatypes=[,,integer]. Without a number or boolean among the members, "datatypes" is absent,
  // as the branch tests further down show.
  struct Case {
    const char* body;
    // A sh:sparql value without a readable sh:select still gives a SPARQL constraint, only without
    // the "select" parameter. A qualified value shape from which nothing can be read removes the
    // qualified count as well.
    Lines constraints;
  } cases[] = {
      {"sh:minCount 1 ; sh:maxCount 1", {"Required(ex:a) maxCount=1 minCount=1"}},
      {"sh:minCount 1 ; sh:maxCount 2", {"MinCount(ex:a) minCount=1", "MaxCount(ex:a) maxCount=2"}},
      {"sh:minCount 0", {"MinCount(ex:a) minCount=0"}},
      {"sh:maxCount 3", {"MaxCount(ex:a) maxCount=3"}},
      {"sh:minCount 1.0 ; sh:maxCount \"2\"", {"<none>"}},
      {"sh:datatype \"xsd:string\"", {"<none>"}},
      {"sh:datatype xsd:float ; sh:nodeKind sh:Literal",
       {"Datatype(ex:a) datatype=xsd:float", "NodeKind(ex:a) nodeKind=sh:Literal"}},
      {"sh:class ex:A , ex:B", {"Class(ex:a) class=ex:A", "Class(ex:a) class=ex:B"}},
      // Numbers and booleans are members too, as written and with their datatypes.
      {"sh:in ( 1 2 )", {"In(ex:a) datatypes=[integer,integer] in=[1,2] literals=[]"}},
      {"sh:in ( ex:x \"y\" 3 )", {"In(ex:a) datatypes=[,,integer] in=[ex:x,y,3] literals=[y]"}},
      {"sh:in ( false true 01 -1.50 1E3 \"7\"^^xsd:int )",
       {"In(ex:a) datatypes=[boolean,boolean,integer,decimal,double,int] in=[false,true,01,-1.50,1E3,7]"
        " literals=[]"}},
      {"sh:hasValue \"v\"", {"HasValue(ex:a) hasValue=v literals=[v]"}},
      {"sh:hasValue ex:v", {"HasValue(ex:a) hasValue=ex:v literals=[]"}},
      {"sh:pattern \"^a\" ; sh:flags \"i\"", {"Pattern(ex:a) flags=i pattern=^a"}},
      {"sh:maxLength 5 ; sh:length 2 ; sh:minLength 1",
       {"Length(ex:a) length=2", "MinLength(ex:a) minLength=1", "MaxLength(ex:a) maxLength=5"}},
      {"sh:minInclusive 0 ; sh:maxExclusive 2.5 ; sh:maxInclusive \"3\"",
       {"MaxExclusive(ex:a) maxExclusive=2.5f", "MinInclusive(ex:a) minInclusive=0f"}},
      {"sh:or ( [ sh:class ex:A ] [ sh:class ex:B ] )", {"OrClass(ex:a) classes=[ex:A,ex:B]"}},
      {"sh:or ( [ sh:path ex:b ] )", {"OrInversePath(ex:a) complex=sh:or+inversePath"}},
      {"sh:lessThan ex:b ; sh:lessThanOrEquals ex:c",
       {"LessThan(ex:a) lessThan=ex:b", "LessThanOrEquals(ex:a) lessThanOrEquals=ex:c"}},
      {"sh:not [ sh:class ex:N ]", {"NotClass(ex:a) class=ex:N"}},
      {"sh:sparql [ sh:select \"x\" ]", {"SPARQL(ex:a) select=x"}},
      {"sh:sparql [ sh:ask \"x\" ]", {"SPARQL(ex:a)"}},
      {"sh:sparql \"x\"", {"SPARQL(ex:a)"}},
      {"sh:qualifiedMinCount 1 ; sh:qualifiedValueShape [ sh:hasValue ex:K ]",
       {"QualifiedMinCount(ex:a) qualifiedMinCount=1 shape={HasValue() hasValue=ex:K literals=[]}"}},
      {"sh:qualifiedMinCount 1 ; sh:qualifiedValueShape [ sh:class ex:K ]", {"<none>"}},
      {"sh:name \"only a name\"", {"<none>"}},
  };
  for (const Case& c : cases) {
    // Names the failing body, since the loop gives the same source position for every case.
    SCOPED_TRACE(c.body);
    EXPECT_EQ(property_constraints(c.body), c.constraints);
  }
}

// ex:P checks that the shape's texts are copied onto its constraint, ex:Q the choice among several
// severities and the empty default message, and ex:R and ex:T what makes a subject count as a
// property shape.
TEST(ShapeGraph, PropertyShapeTexts) {
  const TurtleGraph g = graph(
      "ex:P sh:path ex:a ; sh:name \"n\" ; sh:description \"d\" ; sh:message \"m\" ; sh:severity sh:Warning ;"
      " sh:minCount 2 ; sh:deactivated true .\n"
      "ex:Q sh:path ex:a ; sh:severity 3 , sh:Info ; sh:maxCount 1 .\n"
      "ex:R sh:maxCount 1 .\n"
      "ex:T a sh:PropertyShape ; sh:maxCount 1 .\n");
  auto p = read_property_shape(g, "ex:P");
  ASSERT_TRUE(p);
  // A deactivated shape is still returned with its constraints; the flag only records the state,
  // so code using the result has to look at it.
  EXPECT_TRUE(p->deactivated);
  ASSERT_EQ(p->constraints.size(), 1u);
  const ParsedConstraint& c = p->constraints[0];
  EXPECT_EQ(c.severity, "sh:Warning");
  EXPECT_EQ(c.message, "m");
  EXPECT_EQ(c.name, "n");
  EXPECT_EQ(c.description, "d");
  EXPECT_EQ(c.shape, "ex:P");
  auto q = read_property_shape(g, "ex:Q");
  ASSERT_TRUE(q);
  // The integer 3 comes first in the list but is no resource, so it is passed over.
  EXPECT_EQ(q->constraints[0].severity, "sh:Info");  // the first resource severity
  EXPECT_EQ(q->constraints[0].message, "");
  EXPECT_FALSE(read_property_shape(g, "ex:R"));  // no path, no type, not blank
  // The explicit sh:PropertyShape type is enough here, even though ex:T has no sh:path.
  EXPECT_TRUE(read_property_shape(g, "ex:T"));
}

// A SPARQL constraint's results carry the message of the constraint node; the
// property shape's own message serves when the node has none.
TEST(ShapeGraph, SparqlConstraintMessage) {
  const TurtleGraph g = graph(
      "ex:P sh:path ex:a ; sh:message \"shape\" ; sh:sparql ex:Q .\n"
      "ex:Q a sh:SPARQLConstraint ; sh:message \"own\" ; sh:select \"SELECT $this ?value WHERE { }\" .\n"
      "ex:R sh:path ex:a ; sh:message \"shape\" ; sh:sparql [ sh:select \"q\" ] .\n");
  auto p = read_property_shape(g, "ex:P");
  ASSERT_TRUE(p);
  // The message fallback works on a single constraint, so the count is settled before index 0 is
  // used.
  ASSERT_EQ(p->constraints.size(), 1u);
  EXPECT_EQ(p->constraints[0].message, "own");
  EXPECT_EQ(show(p->constraints[0]), "SPARQL(ex:a) select=SELECT $this ?value WHERE { }");
  auto r = read_property_shape(g, "ex:R");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->constraints[0].message, "shape");
}

// One string is one step of the path. "^" marks an inverse step, and a leading "|" marks a step of
// alternatives, which may be inverse themselves: ( ex:a [ sh:inversePath ex:b ] ex:c ) under
// sh:alternativePath becomes the single step "|ex:a|^ex:b|ex:c". An empty result means that no
// step could be read.
TEST(ShapeGraph, Paths) {
  struct Case {
    const char* path;
    // An alternative list with a member that is no path gives no step at all, and so does an empty
    // one. In a sequence, only the unreadable members are left out, so ( ex:a 5 [
    // sh:zeroOrMorePath ex:b ] rdf:type ) keeps ex:a and rdf:type.
    Lines steps;
  } cases[] = {
      {"ex:a", {"ex:a"}},
      {"( ex:a [ sh:inversePath ex:b ] )", {"ex:a", "^ex:b"}},
      {"[ sh:inversePath ex:b ]", {"^ex:b"}},
      {"[ sh:alternativePath ( ex:a ex:b ) ]", {"|ex:a|ex:b"}},
      {"[ sh:alternativePath ( ex:a [ sh:inversePath ex:b ] ex:c ) ]", {"|ex:a|^ex:b|ex:c"}},
      {"[ sh:alternativePath ( ex:a \"x\" ) ]", {}},
      {"[ sh:alternativePath ( ) ]", {}},
      {"[ sh:zeroOrMorePath ex:a ]", {}},
      {"( ex:a 5 [ sh:zeroOrMorePath ex:b ] rdf:type )", {"ex:a", "rdf:type"}},
      {"\"literal\"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const TurtleGraph g = graph(std::string("ex:P sh:path ") + c.path + " .");
    EXPECT_EQ(read_shape_path(g, "ex:P"), c.steps);
  }
}

// Targets come out grouped by kind, not in file order. The literal "lit" is no class and is
// dropped, the repeated ex:p under sh:targetObjectsOf is kept once, and ex:U is left out because,
// unlike ex:T, nothing types it as a sh:SPARQLTarget. ex:A, given both as node and as class,
// appears only as a class.
TEST(ShapeGraph, NodeShapeTargets) {
  const TurtleGraph g = graph(
      "ex:S a sh:NodeShape ; sh:targetNode ex:A ; sh:targetClass ex:A , ex:B , \"lit\" ;"
      " sh:targetSubjectsOf ex:p ; sh:targetObjectsOf ex:p , ex:p ; sh:target ex:T , ex:U ;"
      " sh:property [ sh:path ex:a ; sh:minCount 1 ] .\n"
      "ex:T a sh:SPARQLTarget .\n"
      "ex:None a sh:NodeShape ; sh:property [ sh:path ex:a ; sh:minCount 1 ] .\n");
  auto s = read_node_shape(g, "ex:S");
  ASSERT_TRUE(s);
  Lines targets;
  // Kind and value are joined so that one list comparison covers the order, the duplicates and the
  // dropped entries together.
  for (const auto& t : s->targets) targets.push_back(t.kind + " " + t.value);
  EXPECT_EQ(targets, (Lines{"targetClass ex:A", "targetClass ex:B", "targetSubjectsOf ex:p",
                            "targetObjectsOf ex:p", "sparqlTarget ex:T"}));
  EXPECT_FALSE(read_node_shape(g, "ex:None"));  // no target: no record
  // A node that is also a target class is kept once, as a target class.
  auto only = read_node_shape(graph("ex:S sh:targetNode ex:A ; sh:targetClass ex:A ."), "ex:S");
  ASSERT_TRUE(only);
  ASSERT_EQ(only->targets.size(), 1u);
  EXPECT_EQ(only->targets[0].kind, "targetClass");
}

// Property shapes are gathered from a direct sh:property value, from a list under sh:property, and
// from a sh:or member typed sh:PropertyShape. ex:Nothing has a path but no constraint, so it gives
// no entry in the property list, though its path still counts for the closed list.
TEST(ShapeGraph, NodeShapePropertiesAndClosed) {
  const TurtleGraph g = graph(
      "ex:S sh:targetClass ex:C ; sh:name \"n\" ; sh:description \"d\" ; sh:closed true ;"
      " sh:ignoredProperties ( rdf:type ex:z ) ;"
      " sh:property ex:P1 , ( ex:P2 ex:Nothing ) ;"
      " sh:not [ sh:path ex:n ; sh:maxCount 0 ] ;"
      " sh:or ( ex:P3 ) .\n"
      "ex:P1 sh:path ex:b ; sh:minCount 1 .\n"
      "ex:P2 sh:path ( ex:a ex:c ) ; sh:maxCount 1 .\n"
      "ex:P3 a sh:PropertyShape ; sh:path ex:d ; sh:maxCount 2 .\n"
      "ex:Nothing sh:path ex:e .\n");
  auto s = read_node_shape(g, "ex:S");
  ASSERT_TRUE(s);
  Lines ids;
  for (const auto& p : s->properties) ids.push_back(p.id);
  EXPECT_EQ(ids, (Lines{"ex:P1", "ex:P2", "ex:P3"}));  // the shape under sh:not is no property shape
  EXPECT_EQ(s->name, "n");
  EXPECT_EQ(s->description, "d");
  // The closed list is optional, so its presence is asserted before it is dereferenced.
  ASSERT_TRUE(s->closed);
  // Sorted union of the sh:ignoredProperties members and the path steps of the shapes under
  // sh:property: ex:b from ex:P1, ex:a and ex:c from the sequence of ex:P2, ex:e from ex:Nothing,
  // then ex:z and rdf:type. Neither ex:d, reached through sh:or, nor ex:n, under sh:not, is in it.
  EXPECT_EQ(*s->closed, (Lines{"ex:a", "ex:b", "ex:c", "ex:e", "ex:z", "rdf:type"}));
  // One sh:or branch: dropped; sh:not: one negated branch.
  EXPECT_EQ(shows(s->constraints),
            (Lines{"Not() branches={MaxCount(ex:n) maxCount=0} negated=[0] unsupported=[]"}));
  EXPECT_FALSE(s->deactivated);
}

// The sh:xone has four members but only three branches: the one with nothing but sh:datatype
// yields no constraint and is dropped, while its predicate is still listed as unsupported.
// "negated" holds branch positions counted from 0, so [1] marks the branch that came from sh:not
// ex:B2. The sh:and has a single member and gives no constraint.
TEST(ShapeGraph, LogicalConstraints) {
  const TurtleGraph g = graph(
      "ex:S sh:targetClass ex:C ; sh:name \"rule\" ; sh:message \"msg\" ; sh:severity sh:Warning ;"
      " sh:or ( [ sh:path ex:a ; sh:minCount 1 ] [ sh:path ex:b ; sh:minCount 1 ] ) ;"
      " sh:xone ( ex:B1 [ sh:not ex:B2 ; sh:name \"x\" ] [ sh:path ex:c ; sh:datatype xsd:string ] ex:B3 ) ;"
      " sh:and ( [ sh:path ex:a ; sh:minCount 1 ] ) .\n"
      "ex:B1 sh:property [ sh:path ex:p ; sh:maxCount 1 ; sh:hasValue ex:V ] .\n"
      "ex:B2 sh:path ex:q ; sh:in ( ex:x \"y\" ) ; sh:pattern \"p\" .\n"
      "ex:B3 sh:path ex:r ; sh:qualifiedMinCount 2 ; sh:qualifiedValueShape [ sh:in ( ex:k ) ; sh:class ex:K ] .\n");
  auto s = read_node_shape(g, "ex:S");
  ASSERT_TRUE(s);
  // Xone comes before Or although the file writes sh:or first. The unsupported list is collected
  // over the branches and their inner shapes: sh:class from the qualified shape of ex:B3,
  // sh:datatype from the dropped member, sh:pattern from ex:B2.
  EXPECT_EQ(shows(s->constraints),
            (Lines{
                "Xone() branches={MaxCount(ex:p) maxCount=1; HasValue(ex:p) hasValue=ex:V literals=[]"
                " | In(ex:q) in=[ex:x,y] literals=[y]"
                " | QualifiedMinCount(ex:r) qualifiedMinCount=2 shape={In() in=[ex:k] literals=[]}}"
                " negated=[1] unsupported=[sh:class,sh:datatype,sh:pattern]",
                "Or() branches={MinCount(ex:a) minCount=1 | MinCount(ex:b) minCount=1} negated=[] unsupported=[]",
            }));
  // The texts are those of the node shape: the name is "rule", not the "x" given inside the
  // negated branch. The path is empty because the constraint applies to the node itself, and the
  // branches carry their own paths.
  const ParsedConstraint& x = s->constraints[0];
  EXPECT_EQ(x.severity, "sh:Warning");
  EXPECT_EQ(x.message, "msg");
  EXPECT_EQ(x.name, "rule");
  EXPECT_EQ(x.shape, "ex:S");
  EXPECT_TRUE(x.path.empty());
}

// A node-level sh:not is one negated branch, never a property shape of the
// node; an inner shape of which nothing can be read gives nothing.
TEST(ShapeGraph, NodeLevelNot) {
  struct Case {
    const char* body;
    Lines constraints;
  } cases[] = {
      {"sh:not [ sh:path ex:a ; sh:minCount 1 ]",
       {"Not() branches={MinCount(ex:a) minCount=1} negated=[0] unsupported=[]"}},
      {"sh:not ex:Inner", {"Not() branches={MaxCount(ex:b) maxCount=0} negated=[0] unsupported=[]"}},
      {"sh:not [ sh:path ex:a ; sh:minCount 1 ; sh:pattern \"^x\" ]",
       {"Not() branches={MinCount(ex:a) minCount=1} negated=[0] unsupported=[sh:pattern]"}},
      {"sh:not [ sh:path ex:a ; sh:in ( 1 ) ] , [ sh:path ex:c ; sh:maxCount 2 ]",
       {"Not() branches={In(ex:a) datatypes=[integer] in=[1] literals=[]} negated=[0] unsupported=[]",
        "Not() branches={MaxCount(ex:c) maxCount=2} negated=[0] unsupported=[]"}},
      {"sh:not [ sh:name \"nothing to read\" ]", {}},
      {"sh:not \"text\"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // ex:Inner is added to every graph but used only by the case that names it. It reaches its
    // constraint through sh:property, the other cases through a path on the negated shape itself.
    const TurtleGraph g = graph(std::string("ex:S sh:targetClass ex:C ; sh:name \"n\" ; ") + c.body +
                                " .\nex:Inner sh:property [ sh:path ex:b ; sh:maxCount 0 ] .\n");
    auto s = read_node_shape(g, "ex:S");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->properties.empty());
    EXPECT_EQ(shows(s->constraints), c.constraints);
    // Two sh:not values make two constraints, and both must carry the node's name and id. The
    // shape states no severity, so "sh:Violation" is the default. For the cases without a result
    // the loop body does not run.
    for (const ParsedConstraint& n : s->constraints) {
      EXPECT_EQ(n.shape, "ex:S");
      EXPECT_EQ(n.name, "n");
      EXPECT_EQ(n.severity, "sh:Violation");
    }
  }
}

// A branch shape that reaches itself through sh:property is read once, not
// without end; a chain deeper than the limit is cut.
TEST(ShapeGraph, SelfReachingBranchShapesAreBounded) {
  // The first branch reads ex:Loop, giving MinCount(ex:a), then follows sh:property to ex:Other
  // for MaxCount(ex:o). The links from either shape back to itself or to the other add nothing
  // more, so the branch ends with two constraints.
  const TurtleGraph g = graph(
      "ex:S sh:targetClass ex:C ;"
      " sh:or ( ex:Loop [ sh:path ex:b ; sh:minCount 1 ] ) .\n"
      "ex:Loop sh:path ex:a ; sh:minCount 1 ; sh:property ex:Loop , ex:Other .\n"
      "ex:Other sh:path ex:o ; sh:maxCount 1 ; sh:property ex:Loop , ex:Other .\n");
  auto s = read_node_shape(g, "ex:S");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->constraints.size(), 1u);
  EXPECT_EQ(show(s->constraints[0]),
            "Or() branches={MinCount(ex:a) minCount=1; MaxCount(ex:o) maxCount=1 | MinCount(ex:b) minCount=1}"
            " negated=[] unsupported=[]");

  // Each ex:N shape links twice to the next one, so a walk that followed every link would make 2^i
  // visits at level i. Over 100 levels that could not finish, which is why a limit on depth alone
  // would not do.
  std::string chain = "ex:T sh:targetClass ex:C ; sh:or ( ex:N0 ex:N0 ) .\n";
  for (int i = 0; i < 100; ++i) {
    chain += "ex:N" + std::to_string(i) + " sh:path ex:p ; sh:minCount 1 ; sh:property ex:N" +
             std::to_string(i + 1) + " , ex:N" + std::to_string(i + 1) + " .\n";
  }
  const TurtleGraph deep = graph(chain);
  const BranchShapes read = read_property_shapes(deep, "ex:N0");
  // The upper bound checks the cap on the total. The lower bound checks that the walk still goes
  // down to the depth limit, collecting at least one sh:minCount per level, and does not give up
  // early.
  EXPECT_LE(read.constraints.size(), max_branch_shapes);
  EXPECT_GE(read.constraints.size(), max_branch_depth);

  // Many branches over the same doubling chain share one budget: the first
  // one spends it, the others come out empty and are dropped, and with them
  // the logical constraint (fewer than two branches).
  std::string wide = chain + "ex:W sh:targetClass ex:C ; sh:xone (";
  for (int i = 0; i < 2000; ++i) wide += " ex:N0";
  wide += " ) .\n";
  auto w = read_node_shape(graph(wide), "ex:W");
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->constraints.empty());
}

// Predicates are reported in file order with repeats kept, so two sh:class triples give two
// entries. sh:path and sh:order are not reported. The optional third argument names predicates to
// leave out, and an entry there removes all its repeats.
TEST(ShapeGraph, UnrepresentedPredicatesAndPushConstraint) {
  const TurtleGraph g = graph("ex:B sh:path ex:a ; sh:class ex:X ; sh:class ex:Y ; sh:order 1 ; sh:not ex:N .");
  EXPECT_EQ(unrepresented_predicates(g, "ex:B"), (Lines{"sh:class", "sh:class", "sh:not"}));
  EXPECT_EQ(unrepresented_predicates(g, "ex:B", {"sh:not", "sh:class"}), Lines{});
  // The explicit std::int64_t selects the integer form of the parameter, which the tag check below
  // confirms. Only component, parameter and path are set; severity, texts and shape id stay empty.
  const ParsedConstraint c = push_constraint("sh:MinCountConstraintComponent", "minCount", ParamValue{std::int64_t{2}},
                                             {"ex:a"});
  EXPECT_EQ(show(c), "MinCount(ex:a) minCount=2");
  EXPECT_TRUE(c.severity.empty() && c.message.empty() && c.name.empty() && c.description.empty() && c.shape.empty());
  EXPECT_EQ(c.param("minCount")->tag(), ParamTag::Integer);
  // A parameter that is not there comes back as a null pointer, so a caller must test the result
  // before using it.
  EXPECT_EQ(c.param("other"), nullptr);
}

}  // namespace
}  // namespace wren::schema::shacl
