/*
 * Checks the lookup tables that connect class names in shape files with the classes of RDF
 * schemas. schema_class_maps covers one schema, while build_class_index joins a family's own
 * schema with those of other families, whose keys carry a prefix such as "nc:".
 * resolve_target_class and class_closure then read the finished index, using a prefix map to turn
 * a written name into keys. Each test builds its schemas afresh from the shared fixtures, so
 * changing one, as ValueDatatypes does, cannot affect another test.
 */
#include "schema/shacl/class_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shacl_fixtures.h"

namespace wren::schema::shacl {
namespace {

using namespace testing;
using Lines = std::vector<std::string>;

TEST(ClassIndex, SchemaClassMaps) {
  const SchemaClassMaps maps = schema_class_maps(cgmes_schema());
  EXPECT_EQ(maps.class_keys.at(class_ref_key(cim_ns, "Switch")), "Switch");
  EXPECT_EQ(maps.concrete_descendants.at("Switch"), (Lines{"Breaker", "Disconnector", "Switch"}));
  EXPECT_EQ(maps.concrete_descendants.at("Equipment"), (Lines{"Breaker", "Disconnector", "Line", "Switch"}));
  EXPECT_EQ(maps.concrete_descendants.at("IdentifiedObject"), maps.concrete_descendants.at("Equipment"));
  // An abstract class with nothing concrete below it keeps an entry with an empty list, so at()
  // does not throw for it.
  EXPECT_EQ(maps.concrete_descendants.at("Abstract"), Lines{});
  EXPECT_EQ(maps.concrete_descendants.size(), 7u);  // every class has an entry
}

TEST(ClassIndex, BuildsAllFamiliesAndAncestry) {
  const RdfsSchema own = cgmes_schema();
  const RdfsSchema nc = nc_schema();
  const RdfsSchema* others[] = {&nc};
  const ClassIndex index = build_class_index(own, others);
  EXPECT_EQ(index.class_keys.size(), 7u);
  EXPECT_EQ(index.all_class_keys.size(), 10u);
  EXPECT_EQ(index.all_class_keys.at(class_ref_key(nc_ns, "Action")), "nc:Action");
  EXPECT_EQ(index.all_concrete_descendants.at("nc:Remedial"), Lines{"nc:Action"});
  // The chain starts with the class itself and climbs to the root, so its order matters. A class
  // without a superclass has a chain of one, itself.
  EXPECT_EQ(index.ancestry.at("Breaker"), (Lines{"Breaker", "Switch", "Equipment", "IdentifiedObject"}));
  EXPECT_EQ(index.ancestry.at("Abstract"), Lines{"Abstract"});
  EXPECT_EQ(index.ancestry.count("nc:Action"), 0u);  // own family only
}

// The datatype of each literal attribute's values, own family first.
TEST(ClassIndex, ValueDatatypes) {
  const auto attribute = [](const char* name, const char* value_type, bool literal) {
    RdfsAttribute a;
    a.name = name;
    a.is_primitive = literal;
    a.value_type = value_type;
    return a;
  };
  RdfsSchema own = cgmes_schema();
  // Shared.value is declared in both families with different types. The own schema says Integer
  // and the other says Float, so the expected "integer" shows that the own declaration wins.
  own.classes["Switch"].attributes = {attribute("Switch.open", "Boolean", true),
                                      attribute("Switch.Line", "", false),
                                      attribute("Shared.value", "Integer", true)};
  RdfsSchema nc = nc_schema();
  nc.classes["Action"].attributes = {attribute("Shared.value", "Float", true), attribute("Action.note", "String", true)};
  const RdfsSchema* others[] = {&nc};
  const ClassIndex index = build_class_index(own, others);
  EXPECT_EQ(index.value_datatypes.at("Switch.open"), "boolean");
  EXPECT_EQ(index.value_datatypes.count("Switch.Line"), 0u);  // a reference
  EXPECT_EQ(index.value_datatypes.at("Shared.value"), "integer");
  EXPECT_EQ(index.value_datatypes.at("Action.note"), "string");
}

// A and B name each other as superclass. The descendants still come out as a list of two, but the
// upward chain has no natural end and is cut at max_class_ancestry entries, repeats included.
TEST(ClassIndex, SuperclassCycleEnds) {
  RdfsSchema s = new_rdfs_schema(cgmes_family());
  add_class(s, "A", "B", true, cim_ns);
  add_class(s, "B", "A", true, cim_ns);
  const ClassIndex index = build_class_index(s, {});
  EXPECT_EQ(index.concrete_descendants.at("A"), (Lines{"A", "B"}));
  EXPECT_EQ(index.ancestry.at("A").size(), max_class_ancestry);
}

TEST(ClassIndex, ResolveTargetClassAndClosure) {
  const RdfsSchema own = cgmes_schema();
  const RdfsSchema nc = nc_schema();
  const RdfsSchema* others[] = {&nc};
  const ClassIndex index = build_class_index(own, others);
  const PrefixMap prefixes = file_prefixes();

  // target is the own-family key, or nullopt when the name does not lead to an own class. closure
  // may still be filled in that case: nc:Remedial has no target but expands to nc:Action. A full
  // IRI in angle brackets or a name without a prefix resolves to nothing.
  struct Case {
    const char* name;
    std::optional<std::string> target;
    Lines closure;
  } cases[] = {
      {"cim:Switch", "Switch", {"Breaker", "Disconnector", "Switch"}},
      {"cim:Equipment", "Equipment", {"Breaker", "Disconnector", "Line", "Switch"}},
      {"cim:Abstract", "Abstract", {"Abstract"}},  // nothing concrete below: itself
      {"nc:Remedial", std::nullopt, {"nc:Action"}},  // another family's class
      {"nc:AssessedElement", std::nullopt, {"nc:AssessedElement"}},
      {"cim:Unknown", std::nullopt, {}},
      {"ex:Switch", std::nullopt, {}},  // unbound prefix
      {"Switch", std::nullopt, {}},
      {"<http://iec.ch/TC57/CIM100#Switch>", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = resolve_target_class(index, c.name, prefixes);
    // The resolved key is copied into a std::string so that both sides of the comparison are the
    // same optional type.
    EXPECT_EQ(target ? std::optional<std::string>(std::string(*target)) : std::nullopt, c.target);
    const std::string names[] = {c.name};
    EXPECT_EQ(class_closure(index, names, prefixes), c.closure);
    // Without prefix bindings no name in the table can be resolved, so even cim:Switch has an
    // empty closure.
    EXPECT_EQ(class_closure(index, names, PrefixMap{}), Lines{});
  }
  const std::string several[] = {"cim:Line", "nc:Remedial", "cim:Switch", "cim:Line"};
  // The closures are merged into one sorted list without repeats. cim:Line is given twice but
  // appears once, and "nc:Action" comes last because capitals sort before small letters.
  EXPECT_EQ(class_closure(index, several, prefixes), (Lines{"Breaker", "Disconnector", "Line", "Switch", "nc:Action"}));
}

}  // namespace
}  // namespace wren::schema::shacl
