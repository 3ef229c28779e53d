/*
 * Checks how parsed SHACL paths and constraints turn into resolved checks, mostly through tables
 * that compare a one-line text form of the result. The show overloads write that text, and small
 * builders make the parsed constraints with parameters of a chosen type. Tests on the
 * ResolveComponent fixture share one way of building a class index from two small schemas, and may
 * add to the index before resolving. The Simplify tests begin with Turtle text instead: shapes are
 * read from the graph first, then changed in place by simplify_constraints, and only then
 * inspected.
 */
#include "schema/shacl/resolve.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "schema/shacl/simplify.h"
#include "shacl_fixtures.h"

namespace wren::schema::shacl {
namespace {

using namespace testing;
using Lines = std::vector<std::string>;

// Writes a path as one letter for its kind and then its properties. A single predicate or inverse
// returns at once with its one property; alternatives and sequences go on to list their steps, so
// "|cim:A.b|^cim:C.d" shows as "A A.b ^C.d".
std::string show(const OwnedShapePath& p) {
  // The return type is deduced, so every return has to be a std::string; this is why the bare
  // literals are wrapped.
  auto step = [](const OwnedPathStep& s) {
    switch (s.kind) {
      case PathStepKind::Predicate: return s.property;
      case PathStepKind::Inverse: return "^" + s.property;
      case PathStepKind::TypeStep: return std::string("type()");
    }
    // Reached only for a kind outside the three enumerators; without it the lambda could end
    // without a value.
    return std::string("?");
  };
  std::string out;
  switch (p.kind) {
    case PathKind::Predicate: return "P " + p.property;
    case PathKind::Inverse: return "I " + p.property;
    case PathKind::Alternative: out = "A"; break;
    case PathKind::Sequence: out = "S"; break;
  }
  for (const auto& s : p.steps) out += " " + step(s);
  return out;
}

// The rows fix the path syntax. Prefixes are dropped, a leading "^" means inverse, and a leading
// "|" opens a list of alternatives whose empty members are ignored, so "||x:a||b" gives a and b
// while "|||" has nothing left and is refused. rdf:type alone is an ordinary predicate; as the
// last step of a longer path it becomes a type step, and anywhere earlier it is an error.
TEST(ResolvePath, Table) {
  struct Case {
    Lines steps;
    std::string result;  // the path, or "error: <text>"
  } cases[] = {
      {{}, "error: shape has no resolvable path"},
      {{"cim:ACLineSegment.r"}, "P ACLineSegment.r"},
      {{"rdf:type"}, "P type"},
      {{"^cim:Terminal.ConductingEquipment"}, "I Terminal.ConductingEquipment"},
      {{"^rdf:type"}, "error: instance count of a class (`[ sh:inversePath rdf:type ]`), written by hand"},
      {{""}, "error: unsupported path form"},
      {{"|"}, "error: unsupported path form"},
      {{"|||"}, "error: unsupported path form"},
      {{"|cim:A.b|^cim:C.d"}, "A A.b ^C.d"},
      {{"||x:a||b"}, "A a b"},
      {{"cim:Terminal.ConductingEquipment", "rdf:type"}, "S Terminal.ConductingEquipment type()"},
      {{"^cim:A.b", "cim:C.d", "plain"}, "S ^A.b C.d plain"},
      {{"rdf:type", "cim:X.y"}, "error: rdf:type before the end of a sequence path"},
      {{"cim:X.y", "|cim:A.b"}, "error: alternative path inside a sequence path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    util::Result<OwnedShapePath> r = resolve_path(c.steps);
    // Success and failure are folded into one string, so a row that wrongly succeeds prints the
    // path it got.
    EXPECT_EQ(r.ok() ? show(r.value()) : "error: " + r.error().message, c.result);
    if (!r.ok()) {
      // Every refusal in the table carries this one code; only the message tells the reasons
      // apart.
      EXPECT_EQ(r.error().code, util::ErrorCode::Unsupported);
    }
  }
  // Type mode needs a sequence that ends in rdf:type. A sequence ending in another property does
  // not have it, and neither does rdf:type on its own.
  EXPECT_TRUE(is_type_mode(resolve_path(Lines{"cim:A.b", "rdf:type"}).value()));
  EXPECT_FALSE(is_type_mode(resolve_path(Lines{"cim:A.b", "cim:C.d"}).value()));
  EXPECT_FALSE(is_type_mode(resolve_path(Lines{"rdf:type"}).value()));
}

// Prints count and node_kind for every kind of check, also where the kind makes no use of them, so
// a stray value shows up as a difference. The last part is the operand: a number, a quoted text or
// a bracketed list. Checks that set no operand end in 0, as for "MinCount count=1 node_kind=0 0".
std::string show(const std::optional<ResolvedCheck>& r) {
  if (!r) return "refused";
  std::string out(constraint_kind_name(r->kind));
  out += " count=" + std::to_string(r->count) + " node_kind=" + std::to_string(r->node_kind);
  if (const double* d = std::get_if<double>(&r->operand)) {
    char buf[64];
    // With %g a whole number has no decimals, so a bound of 5 given as an integer and one given as
    // 5.0 look the same here.
    std::snprintf(buf, sizeof buf, " %g", *d);
    out += buf;
  } else if (const std::string* s = std::get_if<std::string>(&r->operand)) {
    out += " '" + *s + "'";
  } else {
    out += " [";
    // The number and text forms are ruled out above, so the list is expected here; std::get throws
    // if the variant holds anything else.
    const auto& list = std::get<std::vector<std::string>>(r->operand);
    for (std::size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + list[i];
    out += "]";
  }
  return out;
}

// Leaves path, shape and name at their defaults. Tests in which the path matters set it on the
// returned object.
ParsedConstraint constraint(std::string component, std::vector<std::pair<std::string, ParamValue>> params) {
  ParsedConstraint c;
  c.component = std::move(component);
  c.parameters = std::move(params);
  return c;
}

ParamValue text(const char* t) { return ParamValue{std::string(t)}; }
// Kept apart from number because the resolver tells the two types apart for counts: minCount 1 as
// an integer resolves, 1.0 as a double is refused. For bounds such as minInclusive both types are
// accepted.
ParamValue integer(std::int64_t v) { return ParamValue{v}; }
ParamValue number(double v) { return ParamValue{v}; }
ParamValue texts(Lines v) { return ParamValue{std::move(v)}; }

// GoogleTest makes a new fixture object for each test, so entries that one test adds to index_
// never reach another.
class ResolveComponent : public ::testing::Test {
 protected:
  // The cgmes schema is the index's own and nc comes in as a further one. Results show the
  // difference: cim:Line resolves to Line, while classes of the nc schema keep their prefix, as in
  // nc:Action.
  ResolveComponent() : own_(cgmes_schema()), nc_(nc_schema()) {
    const RdfsSchema* others[] = {&nc_};
    index_ = build_class_index(own_, others);
  }
  std::string resolve(const ParsedConstraint& c, bool type_mode = false) const {
    return show(resolve_component(c, index_, prefixes_, type_mode));
  }

  // Both schemas are declared ahead of index_, so they are built before it and destroyed after it.
  RdfsSchema own_;
  RdfsSchema nc_;
  ClassIndex index_;
  PrefixMap prefixes_ = file_prefixes();
};

// Covers paths that reach ordinary values. A class widens to a list of class keys: cim:Switch
// gives Breaker, Disconnector and Switch, and nc:Remedial gives nc:Action alone. An unknown class,
// or one written without a prefix, is refused. Members of sh:in lose their prefix unless listed in
// "literals", and keep their order and duplicates. A bound has to be a number, so the text "3" is
// refused.
TEST_F(ResolveComponent, NormalMode) {
  // One constraint and the text that show gives for its result; "refused" stands for an empty
  // optional.
  struct Case {
    ParsedConstraint c;
    const char* result;
  } cases[] = {
      {constraint("sh:RequiredConstraintComponent", {}), "MinCount count=1 node_kind=0 0"},
      {constraint("sh:MinCountConstraintComponent", {{"minCount", integer(2)}}), "MinCount count=2 node_kind=0 0"},
      {constraint("sh:MinCountConstraintComponent", {{"minCount", number(1.0)}}), "refused"},
      {constraint("sh:MaxCountConstraintComponent", {{"maxCount", integer(4294967295)}}),
       "MaxCount count=4294967295 node_kind=0 0"},
      // Counts no bound can hold are refused, not wrapped.
      {constraint("sh:MaxCountConstraintComponent", {{"maxCount", integer(-1)}}), "refused"},
      {constraint("sh:MinLengthConstraintComponent", {{"minLength", integer(4294967296)}}), "refused"},
      {constraint("sh:LengthConstraintComponent", {{"length", integer(16)}}), "Length count=16 node_kind=0 0"},
      {constraint("sh:MaxLengthConstraintComponent", {{"maxLength", integer(12)}}), "MaxLength count=12 node_kind=0 0"},
      {constraint("sh:DatatypeConstraintComponent", {{"datatype", text("xsd:float")}}), "Datatype count=0 node_kind=0 'float'"},
      {constraint("sh:DatatypeConstraintComponent", {{"datatype", text("<http://www.w3.org/2001/XMLSchema#date>")}}),
       "Datatype count=0 node_kind=0 '//www.w3.org/2001/XMLSchema#date'"},
      {constraint("sh:NodeKindConstraintComponent", {{"nodeKind", text("sh:IRI")}}), "NodeKind count=0 node_kind=0 0"},
      {constraint("sh:NodeKindConstraintComponent", {{"nodeKind", text("sh:Literal")}}), "NodeKind count=0 node_kind=1 0"},
      {constraint("sh:NodeKindConstraintComponent", {{"nodeKind", text("sh:BlankNode")}}), "NodeKind count=0 node_kind=2 0"},
      {constraint("sh:NodeKindConstraintComponent", {{"nodeKind", text("sh:IRIOrLiteral")}}), "refused"},
      {constraint("sh:ClassConstraintComponent", {{"class", text("cim:Switch")}}),
       "Class count=0 node_kind=0 [Breaker,Disconnector,Switch]"},
      {constraint("sh:ClassConstraintComponent", {{"class", text("cim:Nothing")}}), "refused"},
      {constraint("sh:ClassConstraintComponent", {{"class", text("Switch")}}), "refused"},
      {constraint("sh:OrClassConstraintComponent", {{"classes", texts({"cim:Line", "nc:Remedial"})}}),
       "Class count=0 node_kind=0 [Line,nc:Action]"},
      {constraint("sh:NotClassConstraintComponent", {{"class", text("cim:Line")}}), "NotClass count=0 node_kind=0 [Line]"},
      {constraint("sh:InConstraintComponent", {{"in", texts({"a", "b"})}, {"literals", texts({"a", "b"})}}),
       "In count=0 node_kind=0 [a,b]"},
      {constraint("sh:InConstraintComponent", {{"in", texts({"cim:Kind.a", "cim:Kind.b", "cim:Kind.a"})}}),
       "In count=0 node_kind=0 [Kind.a,Kind.b,Kind.a]"},
      {constraint("sh:HasValueConstraintComponent", {{"hasValue", text("cim:WindingConnection.D")}}),
       "HasValue count=0 node_kind=0 'WindingConnection.D'"},
      {constraint("sh:MinInclusiveConstraintComponent", {{"minInclusive", integer(5)}}), "MinInclusive count=0 node_kind=0 5"},
      {constraint("sh:MaxInclusiveConstraintComponent", {{"maxInclusive", number(2.5)}}), "MaxInclusive count=0 node_kind=0 2.5"},
      {constraint("sh:MinExclusiveConstraintComponent", {{"minExclusive", number(0)}}), "MinExclusive count=0 node_kind=0 0"},
      {constraint("sh:MaxExclusiveConstraintComponent", {{"maxExclusive", text("3")}}), "refused"},
      {constraint("sh:LessThanConstraintComponent", {{"lessThan", text("cim:A.high")}}), "LessThan count=0 node_kind=0 'A.high'"},
      {constraint("sh:LessThanOrEqualsConstraintComponent", {{"lessThanOrEquals", text("cim:A.high")}}),
       "LessThanOrEquals count=0 node_kind=0 'A.high'"},
      {constraint("sh:PatternConstraintComponent", {{"pattern", text("^a")}}), "refused"},
      {constraint("sh:SPARQLConstraintComponent", {}), "refused"},
      // The string-length query of the identifier shapes is a length check; any other query stays refused.
      {constraint("sh:SPARQLConstraintComponent",
                  {{"select", text("SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?value)>12) . }")}}),
       "MaxLength count=12 node_kind=0 0"},
      {constraint("sh:SPARQLConstraintComponent",
                  {{"select", text("SELECT $this ?value WHERE { ?s $PATH ?value . FILTER (STRLEN(?value)!=16) . }")}}),
       "Length count=16 node_kind=0 0"},
      {constraint("sh:SPARQLConstraintComponent",
                  {{"select", text("SELECT $this WHERE { $this $PATH ?value . FILTER (?value > 12) . }")}}),
       "refused"},
      {constraint("sh:OrInversePathConstraintComponent", {{"complex", text("sh:or+inversePath")}}), "refused"},
      {constraint("sh:OrConstraintComponent", {}), "refused"},
  };
  for (const Case& c : cases) {
    // Many rows share a component, so the expected text in the failure message is what singles out
    // the row.
    SCOPED_TRACE(c.c.component);
    EXPECT_EQ(resolve(c.c), c.result);
  }
}

// Guards the cost of looking members up among the literals. A lookup that scans the list for each
// member still gives the right result, so the only sign of a relapse is that this test hardly ever
// ends.
TEST_F(ResolveComponent, LongInListResolvesInLinearTime) {
  // Not timed: with a scan of the literals per member this list takes many
  // minutes; sorted once, well under a second.
  const std::size_t n = 300000;
  Lines in;
  Lines literals;
  for (std::size_t i = 0; i < n; ++i) {
    literals.push_back("v" + std::to_string(i));
    in.push_back(literals.back());
    // Every thousandth value is followed by a prefixed name that is no literal, which makes 300 of
    // them. With the one added after the loop, the list has 300301 members.
    if (i % 1000 == 0) in.push_back("cim:Kind.k" + std::to_string(i));
  }
  // A literal written like a prefixed name stays as it is.
  literals.push_back("cim:Kept");
  in.push_back("cim:Kept");
  // texts takes its lists by value, so in is copied here and still whole for the size comparison
  // below.
  const std::optional<ResolvedCheck> r = resolve_component(
      constraint("sh:InConstraintComponent", {{"in", texts(in)}, {"literals", texts(literals)}}), index_, prefixes_,
      false);
  ASSERT_TRUE(r.has_value());
  // get_if gives null when the operand is not a list, which the next assertion turns into a plain
  // failure.
  const auto* values = std::get_if<std::vector<std::string>>(&r->operand);
  ASSERT_NE(values, nullptr);
  // No member may be dropped or merged. The check also makes the fixed indexes below valid.
  ASSERT_EQ(values->size(), in.size());
  EXPECT_EQ((*values)[0], "v0");
  // Position 1 holds the prefixed name put in right after v0, now without its prefix; v1 has moved
  // to position 2.
  EXPECT_EQ((*values)[1], "Kind.k0");
  EXPECT_EQ((*values)[2], "v1");
  EXPECT_EQ(values->back(), "cim:Kept");
}

// Number and boolean members of sh:in stay, as written, only where the
// values the path reaches have their datatype: no other value can equal them.
TEST_F(ResolveComponent, InMembersWithDatatypes) {
  // Keys are property names without prefix, values are datatype names without prefix. These two
  // entries are what the rows below are measured against.
  index_.value_datatypes["Switch.open"] = "boolean";
  index_.value_datatypes["Line.n"] = "integer";
  // Datatypes run parallel to members, with an empty text for a member that has none. Literals
  // separately name the members to be kept as written.
  const auto in = [](Lines path, Lines members, Lines datatypes, Lines literals = {}) {
    ParsedConstraint c = constraint("sh:InConstraintComponent", {{"in", texts(std::move(members))},
                                                                 {"literals", texts(std::move(literals))},
                                                                 {"datatypes", texts(std::move(datatypes))}});
    c.path = std::move(path);
    return c;
  };
  // Third row: Line.n holds integers, so 1 and 01 stay as written, 1.0 (decimal) and true
  // (boolean) go, the untyped 1 stays as a literal, and cim:Kind.a only loses its prefix. Datatype
  // names must match exactly, so int is dropped against integer. With an unknown property or an
  // inverse path no typed member stays, and in a sequence the last step decides. A list emptied
  // this way is still a check, shown as [], not a refusal.
  struct Case {
    ParsedConstraint c;
    const char* result;
  } cases[] = {
      {in({"cim:Switch.open"}, {"false", "true"}, {"boolean", "boolean"}), "In count=0 node_kind=0 [false,true]"},
      {in({"cim:Switch.open"}, {"0", "1"}, {"integer", "integer"}), "In count=0 node_kind=0 []"},
      {in({"cim:Line.n"}, {"1", "01", "1.0", "1", "cim:Kind.a", "true"},
          {"integer", "integer", "decimal", "", "", "boolean"}, {"1"}),
       "In count=0 node_kind=0 [1,01,1,Kind.a]"},
      {in({"cim:Line.n"}, {"2"}, {"int"}), "In count=0 node_kind=0 []"},
      {in({"cim:Unknown.p"}, {"1", "x"}, {"integer", ""}, {"x"}), "In count=0 node_kind=0 [x]"},
      {in({"^cim:Line.n"}, {"1"}, {"integer"}), "In count=0 node_kind=0 []"},
      {in({"cim:Line.next", "cim:Line.n"}, {"1"}, {"integer"}), "In count=0 node_kind=0 [1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(resolve(c.c), c.result);
  }
  // A qualified shape speaks of the values of the outer path.
  ParamShapes nested;
  // The nested constraint has no path of its own. Judged by the outer one, whose values are
  // boolean, true stays and the integer 1 is dropped, which leaves [true].
  nested.push_back({in({}, {"true", "1"}, {"boolean", "integer"})});
  ParsedConstraint qualified = constraint("sh:QualifiedMinCountConstraintComponent",
                                          {{"qualifiedMinCount", integer(1)}, {"shape", ParamValue{std::move(nested)}}});
  qualified.path = {"cim:Switch.open"};
  EXPECT_EQ(resolve(qualified), "QualifiedMinCount count=1 node_kind=0 [true]");
}

// A qualified count resolves when its shape holds a single constraint, here sh:hasValue or sh:in,
// whose values become the operand list while the number goes into count. Two nested constraints,
// none at all or a negative count are refused.
TEST_F(ResolveComponent, QualifiedMinCount) {
  // The shape parameter is a list of shapes, each itself a list of constraints; the lambda wraps
  // the given constraints as the one shape in it.
  auto qualified = [](std::int64_t count, std::vector<ParsedConstraint> nested) {
    ParamShapes shapes;
    shapes.push_back(std::move(nested));
    return constraint("sh:QualifiedMinCountConstraintComponent",
                      {{"qualifiedMinCount", integer(count)}, {"shape", ParamValue{std::move(shapes)}}});
  };
  const ParsedConstraint has = constraint("sh:HasValueConstraintComponent", {{"hasValue", text("cim:Kind.x")}});
  // cim:Kind.x is not among the literals and loses its prefix, while lit is and stays as it is.
  const ParsedConstraint in =
      constraint("sh:InConstraintComponent", {{"in", texts({"cim:Kind.x", "lit"})}, {"literals", texts({"lit"})}});
  EXPECT_EQ(resolve(qualified(1, {has})), "QualifiedMinCount count=1 node_kind=0 [Kind.x]");
  EXPECT_EQ(resolve(qualified(2, {in})), "QualifiedMinCount count=2 node_kind=0 [Kind.x,lit]");
  EXPECT_EQ(resolve(qualified(1, {has, in})), "refused");  // two nested constraints
  EXPECT_EQ(resolve(qualified(1, {})), "refused");
  EXPECT_EQ(resolve(qualified(-3, {has})), "refused");
  // Here the list holds no shape at all, unlike the call with empty braces above, which passes one
  // shape without constraints.
  EXPECT_EQ(resolve(constraint("sh:QualifiedMinCountConstraintComponent",
                               {{"qualifiedMinCount", integer(1)}, {"shape", ParamValue{ParamShapes{}}}})),
            "refused");
}

// In type mode the values are the classes of the objects reached, so sh:in and sh:hasValue name
// classes and both become TypeIn, widened as for sh:class. An unknown class is therefore refused,
// where normal mode would just strip the prefix. Counts resolve as usual. Node kind IRI is
// accepted and the other two tried are refused, as are sh:class and sh:datatype.
TEST_F(ResolveComponent, TypeMode) {
  struct Case {
    ParsedConstraint c;
    const char* result;
  } cases[] = {
      {constraint("sh:InConstraintComponent", {{"in", texts({"cim:Switch", "nc:AssessedElement"})}}),
       "TypeIn count=0 node_kind=0 [Breaker,Disconnector,Switch,nc:AssessedElement]"},
      {constraint("sh:InConstraintComponent", {{"in", texts({"cim:Nothing"})}}), "refused"},
      {constraint("sh:HasValueConstraintComponent", {{"hasValue", text("cim:Line")}}), "TypeIn count=0 node_kind=0 [Line]"},
      {constraint("sh:NodeKindConstraintComponent", {{"nodeKind", text("sh:IRI")}}), "NodeKind count=0 node_kind=0 0"},
      {constraint("sh:NodeKindConstraintComponent", {{"nodeKind", text("sh:BlankNode")}}), "refused"},
      {constraint("sh:NodeKindConstraintComponent", {{"nodeKind", text("sh:Literal")}}), "refused"},
      {constraint("sh:RequiredConstraintComponent", {}), "MinCount count=1 node_kind=0 0"},
      {constraint("sh:MinCountConstraintComponent", {{"minCount", integer(1)}}), "MinCount count=1 node_kind=0 0"},
      {constraint("sh:MaxCountConstraintComponent", {{"maxCount", integer(1)}}), "MaxCount count=1 node_kind=0 0"},
      {constraint("sh:ClassConstraintComponent", {{"class", text("cim:Line")}}), "refused"},
      {constraint("sh:DatatypeConstraintComponent", {{"datatype", text("xsd:string")}}), "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c.component);
    EXPECT_EQ(resolve(c.c, /*type_mode=*/true), c.result);
  }
}

// A value listed in "literals" comes back untouched, even when it looks like a prefixed name.
// Otherwise the text after "#" is taken, or the part after the prefix, and closing angle brackets
// are removed; an IRI without "#" stays whole apart from its brackets.
TEST(ResolveHasValue, Table) {
  const PrefixMap prefixes = file_prefixes();
  ParsedConstraint with_literals;
  with_literals.set_param("literals", ParamValue{Lines{"cim:Kept", "plain"}});
  struct Case {
    // A pointer lets all rows share the one constraint that holds the literals.
    const ParsedConstraint* c;
    const char* value;
    const char* result;
  } cases[] = {
      {&with_literals, "cim:Kept", "cim:Kept"},
      {&with_literals, "plain", "plain"},
      {&with_literals, "cim:WindingConnection.D", "WindingConnection.D"},
      {&with_literals, "eu:Foo.bar", "Foo.bar"},  // unbound prefix
      {&with_literals, "<http://x/y#Z.a>>", "Z.a"},
      {&with_literals, "<http://x/y/Z>", "http://x/y/Z"},
      {&with_literals, "noColon#frag", "frag"},
      {&with_literals, "sh:Violation", "Violation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(resolve_has_value(*c.c, c.value, prefixes), c.result);
  }
  // Neither the literals parameter nor a known prefix is needed for the local name to be taken.
  EXPECT_EQ(resolve_has_value(ParsedConstraint{}, "cim:X.y", PrefixMap{}), "X.y");
  EXPECT_EQ(resolve_datatype("xsd:dateTime"), "dateTime");
  EXPECT_EQ(resolve_datatype("string"), "string");
}

// A single number or boolean in sh:in keeps its datatype, so it stays an
// sh:in; a single IRI or string becomes sh:hasValue.
TEST(Simplify, SingleTypedInMemberStaysIn) {
  const TurtleGraph g = parse_turtle(
      "@prefix sh: <http://www.w3.org/ns/shacl#> .\n@prefix ex: <http://example.org/> .\n"
      "ex:S sh:targetClass ex:C ; sh:property ex:P1 , ex:P2 , ex:P3 .\n"
      "ex:P1 sh:path ex:a ; sh:in ( true ) .\n"
      "ex:P2 sh:path ex:b ; sh:in ( 1 ) .\n"
      "ex:P3 sh:path ex:c ; sh:in ( ex:x ) .\n");
  ShapesFile file;
  file.node_shapes.push_back(*read_node_shape(g, "ex:S"));
  // The function works on a run of files; the span presents this single object as a run of one, so
  // the changes land in file itself.
  simplify_constraints(std::span<ShapesFile>(&file, 1));
  Lines got;
  // at(0) throws if simplification has left a shape without constraints, where plain indexing
  // would read past the end.
  for (const auto& p : file.node_shapes[0].properties) got.push_back(p.constraints.at(0).component);
  EXPECT_EQ(got, (Lines{"sh:InConstraintComponent", "sh:InConstraintComponent", "sh:HasValueConstraintComponent"}));
}

// From Turtle through simplification to resolved checks.
TEST(Simplify, ConstraintsAndDeactivation) {
  const TurtleGraph g = parse_turtle(
      "@prefix sh: <http://www.w3.org/ns/shacl#> .\n@prefix ex: <http://example.org/> .\n"
      "ex:S sh:targetClass ex:C ; sh:closed true ; sh:property ex:P1 , ex:P2 , ex:P3 , ex:P4 , ex:P5 ;"
      " sh:or ( [ sh:path ex:a ; sh:minCount 0 ] [ sh:path ex:b ; sh:in ( ex:only ) ] ) .\n"
      "ex:P1 sh:path ex:a ; sh:minCount 0 ; sh:maxCount 1 .\n"
      "ex:P2 sh:path ex:b ; sh:minCount 1 ; sh:maxCount 1 .\n"
      "ex:P3 sh:path ex:c ; sh:in ( \"only\" ) ; sh:name \"n\" .\n"
      "ex:P4 sh:path ex:d ; sh:in ( ex:x ex:y ) ; sh:deactivated true .\n"
      "ex:P5 sh:path ex:e ; sh:minCount 0 .\n"
      "ex:D sh:targetClass ex:C ; sh:deactivated true ; sh:closed true ; sh:property ex:P1 ;"
      " sh:or ( [ sh:path ex:a ; sh:minCount 1 ] [ sh:path ex:b ; sh:minCount 1 ] ) .\n");
  ShapesFile file;
  file.stem = "f";
  // ex:D goes in first; the indexes 0 and 1 used below depend on this order.
  file.node_shapes.push_back(*read_node_shape(g, "ex:D"));
  file.node_shapes.push_back(*read_node_shape(g, "ex:S"));
  // Reading keeps the deactivated ex:P4, so all five are present until simplification removes it.
  ASSERT_EQ(file.node_shapes[1].properties.size(), 5u);
  simplify_constraints(std::span<ShapesFile>(&file, 1));

  // A deactivated node shape stays in the list with its id and targets, but loses its properties,
  // its node-level constraints and its closed flag, so nothing is left in it to check.
  const ParsedNodeShape& d = file.node_shapes[0];
  EXPECT_EQ(d.id, "ex:D");
  EXPECT_EQ(d.targets.size(), 1u);
  EXPECT_TRUE(d.properties.empty());
  EXPECT_TRUE(d.constraints.empty());
  EXPECT_FALSE(d.closed);

  const ParsedNodeShape& s = file.node_shapes[1];
  // One line for each property shape, id first, so that a shape left without constraints still
  // shows, as "ex:P5:".
  Lines got;
  for (const auto& p : s.properties) {
    std::string line = p.id + ":";
    for (const auto& c : p.constraints) line += " " + c.component;
    got.push_back(line);
  }
  // For ex:P1 the minCount of 0 demands nothing and goes, leaving maxCount. For ex:P2 a minimum
  // and maximum of 1 merge into one required constraint. The single member of ex:P3 becomes
  // sh:hasValue, ex:P4 is gone, and ex:P5 stays although its only constraint was dropped.
  EXPECT_EQ(got, (Lines{"ex:P1: sh:MaxCountConstraintComponent", "ex:P2: sh:RequiredConstraintComponent",
                        "ex:P3: sh:HasValueConstraintComponent", "ex:P5:"}));
  // Index 2 is ex:P3. The rewritten constraint must keep the name, shape and path of the sh:in it
  // replaces.
  const ParsedConstraint& hv = s.properties[2].constraints[0];
  EXPECT_EQ(*hv.param("hasValue")->text(), "only");
  // The string stays listed as a literal, which is what makes resolve_has_value return it
  // unchanged.
  EXPECT_EQ(*hv.param("literals")->texts(), Lines{"only"});
  EXPECT_EQ(hv.name, "n");
  EXPECT_EQ(hv.shape, "ex:P3");
  EXPECT_EQ(hv.path, Lines{"ex:c"});
  // Node-level constraints are not simplified.
  ASSERT_EQ(s.constraints.size(), 1u);
  // The first index picks the branch of sh:or, the second a constraint within it. On a property
  // shape the minCount of 0 would have been dropped and the single IRI turned into sh:hasValue.
  const ParamShapes& branches = *s.constraints[0].param("branches")->shapes();
  EXPECT_EQ(branches[0][0].component, "sh:MinCountConstraintComponent");
  EXPECT_EQ(branches[1][0].component, "sh:InConstraintComponent");
  EXPECT_TRUE(s.closed);
}

}  // namespace
}  // namespace wren::schema::shacl
