/*
 * Exercises the lookups of a type registry built from two small hand-made vocabularies, one whose
 * class keys are bare names and one whose keys start with "nc:". The vocabularies are constant
 * arrays and the registry hands out pointers into them, so most tests compare addresses, which
 * also tells apart entries with equal names. The fixture builds a new registry for each of its
 * tests; tests that need unusual families register them by hand into an empty one.
 */
#include "model/type_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wren::model {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view cim = "http://example.org/CIM#";
constexpr std::string_view nc_ns = "http://example.org/nc#";

constexpr std::string_view eq[] = {"EQ"};
constexpr std::string_view ssi[] = {"SSI"};

// IdentifiedObject.name is declared here and again on the root class, so a lookup has to choose
// between the two; conductor_attrs does the same with IdentifiedObject.mRID.
constexpr AttributeDef line_attrs[] = {
    {"ACLineSegment.r", cim, "Resistance", "double", "", eq, "", AttributeKind::Literal, false, true},
    {"IdentifiedObject.name", cim, "String", "string", "", eq, "nearer", AttributeKind::Literal, false, true},
};
constexpr AttributeDef conductor_attrs[] = {
    {"Conductor.length", cim, "Length", "double", "", eq, "", AttributeKind::Literal, false, true},
    {"IdentifiedObject.mRID", cim, "String", "string", "", eq, "conductor", AttributeKind::Literal, false, true},
};
constexpr AttributeDef identified_attrs[] = {
    {"IdentifiedObject.mRID", cim, "String", "string", "", eq, "root", AttributeKind::Literal, false, true},
    {"IdentifiedObject.name", cim, "String", "string", "", eq, "root", AttributeKind::Literal, false, true},
};
constexpr AttributeDef terminal_attrs[] = {
    {"Terminal.phases", cim, "PhaseCode", "", cim, eq, "", AttributeKind::Enumeration, false, true},
};
// The first field is the superclass's index in this same array, or nullopt for a root: 1u leads
// from ACLineSegment to Conductor, whose 2u leads to IdentifiedObject. Reordering the rows breaks
// these links and the expectations that name an element by index. The last field is true for a
// concrete class.
constexpr ClassDef cgmes_classes[] = {
    {1u, cim, "ACLineSegment", "ACLineSegment", line_attrs, eq, "", true},
    {2u, cim, "Conductor", "Conductor", conductor_attrs, eq, "", false},
    {std::nullopt, cim, "IdentifiedObject", "IdentifiedObject", identified_attrs, eq, "", false},
    {2u, cim, "Terminal", "Terminal", terminal_attrs, eq, "", true},
};
// One literal is the beginning of the other, so a lookup that compared only the beginning could
// return the wrong one.
constexpr EnumLiteralDef phase_literals[] = {{"PhaseCode.A", ""}, {"PhaseCode.ABC", ""}};
constexpr EnumLiteralDef unit_literals[] = {{"UnitSymbol.V", ""}};
constexpr EnumerationDef cgmes_enums[] = {
    {cim, "PhaseCode", "", phase_literals},
    {cim, "UnitSymbol", "", unit_literals},
};
constexpr Vocabulary cgmes_vocabulary{cgmes_classes, {}, {}, cgmes_enums};

constexpr AttributeDef dataset_attrs[] = {
    {"keyword", nc_ns, "String", "string", "", ssi, "", AttributeKind::Literal, true, true},
};
// The first row has the namespace and name of the cgmes ACLineSegment and differs in its key. The
// 1u of DifferenceSet counts within this array and so means Dataset.
constexpr ClassDef nc_classes[] = {
    {std::nullopt, cim, "ACLineSegment", "nc:ACLineSegment", {}, ssi, "", true},
    {std::nullopt, nc_ns, "Dataset", "nc:Dataset", dataset_attrs, ssi, "", true},
    {1u, nc_ns, "DifferenceSet", "nc:DifferenceSet", {}, ssi, "", true},
};
// PhaseCode exists in both vocabularies with different literals, which shows whose enumerations a
// lookup searched.
constexpr EnumLiteralDef nc_phase_literals[] = {{"PhaseCode.B", ""}};
constexpr EnumerationDef nc_enums[] = {{nc_ns, "PhaseCode", "", nc_phase_literals}};
constexpr Vocabulary nc_vocabulary{nc_classes, {}, {}, nc_enums};

class TypeRegistryTest : public ::testing::Test {
 protected:
  TypeRegistry reg = build_type_registry(cgmes_vocabulary, nc_vocabulary);
  const ClassDef& cls(std::string_view key) {
    const ClassDef* c = class_by_key(reg, key);
    EXPECT_NE(c, nullptr) << key;
    return *c;
  }
};

// Keeps the order of the chain, so the ancestry tests check order as well as membership.
std::vector<std::string_view> keys_of(std::span<const ClassDef* const> chain) {
  std::vector<std::string_view> out;
  for (const ClassDef* c : chain) out.push_back(c->type_key);
  return out;
}

// A prefix is what remains of a class key once the class name is taken off its end: "nc:Dataset"
// without "Dataset" leaves "nc:", while "Conductor" without itself leaves nothing.
TEST_F(TypeRegistryTest, FamiliesInOrderWithDerivedPrefixes) {
  ASSERT_EQ(reg.families.size(), 2u);
  EXPECT_EQ(reg.families[0].name, "cgmes");
  EXPECT_EQ(reg.families[0].class_prefix, "");
  EXPECT_EQ(reg.families[1].name, "nc");
  EXPECT_EQ(reg.families[1].class_prefix, "nc:");
  // Equal data pointers mean the family views the vocabulary's own array, so that array must
  // outlive the registry.
  EXPECT_EQ(find_family(reg, "cgmes")->classes.data(), cgmes_vocabulary.classes.data());
  EXPECT_EQ(find_family(reg, "nc")->classes.data(), nc_vocabulary.classes.data());
  EXPECT_EQ(find_family(reg, "CGMES"), nullptr);
}

TEST_F(TypeRegistryTest, ClassByKeyIsExact) {
  EXPECT_EQ(class_by_key(reg, "ACLineSegment"), &cgmes_classes[0]);
  EXPECT_EQ(class_by_key(reg, "nc:ACLineSegment"), &nc_classes[0]);
  EXPECT_EQ(class_by_key(reg, "aclinesegment"), nullptr);
  EXPECT_EQ(class_by_key(reg, " ACLineSegment"), nullptr);
  EXPECT_EQ(class_by_key(reg, "Dataset"), nullptr);
  // The bare-name map covers the primary family only.
  EXPECT_EQ(reg.classes_by_name.size(), 4u);
  EXPECT_EQ(reg.classes_by_name.at("ACLineSegment"), &cgmes_classes[0]);
}

// The empty cgmes prefix fits every key, so cgmes gets whatever "nc:" does not match, including
// "nc" without its colon and "NC:" in the wrong case. No class needs to exist under the key: "nc:"
// alone still gives nc.
TEST_F(TypeRegistryTest, LongestPrefixChoosesFamily) {
  struct Case {
    std::string_view key;
    std::string_view family;
  } cases[] = {{"nc:Dataset", "nc"}, {"nc:", "nc"}, {"ACLineSegment", "cgmes"},
               {"", "cgmes"},        {"nc", "cgmes"}, {"NC:Dataset", "cgmes"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(family_of_key(reg, c.key), c.family);
  }
}

// Both families derive an empty prefix, so length cannot decide and the one registered last wins.
// With no family registered there is no answer at all.
TEST_F(TypeRegistryTest, EqualPrefixesGoToTheLaterFamily) {
  TypeRegistry r;
  register_family(r, "first", cgmes_vocabulary, true);
  register_family(r, "second", cgmes_vocabulary, false);
  EXPECT_EQ(family_of_key(r, "ACLineSegment"), "second");
  EXPECT_FALSE(family_of_key(TypeRegistry{}, "x").has_value());
}

TEST_F(TypeRegistryTest, PrefixIsEmptyWithoutClassesOrWhenKeyDoesNotEndWithName) {
  // The key "x:Other" does not end with "Thing", so there is nothing to strip and no prefix is
  // derived.
  constexpr ClassDef odd[] = {{std::nullopt, cim, "Thing", "x:Other", {}, eq, "", true}};
  TypeRegistry r;
  register_family(r, "empty", Vocabulary{}, true);
  register_family(r, "odd", Vocabulary{odd, {}, {}, {}}, false);
  EXPECT_EQ(r.families[0].class_prefix, "");
  EXPECT_EQ(r.families[1].class_prefix, "");
}

TEST_F(TypeRegistryTest, AncestryRunsFromRootToClass) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(keys_of(class_ancestry(reg, cls("ACLineSegment"))),
            (V{"IdentifiedObject", "Conductor", "ACLineSegment"}));
  EXPECT_EQ(keys_of(class_ancestry(reg, cls("IdentifiedObject"))), (V{"IdentifiedObject"}));
  EXPECT_EQ(keys_of(class_ancestry(reg, cls("nc:DifferenceSet"))), (V{"nc:Dataset", "nc:DifferenceSet"}));
  // A class that was never registered gets an empty chain, not a chain holding just itself.
  constexpr ClassDef stranger{std::nullopt, cim, "Stranger", "Stranger", {}, eq, "", true};
  EXPECT_TRUE(class_ancestry(reg, stranger).empty());
}

// The starting class counts among its own subclasses when it is concrete, so ACLineSegment returns
// itself, while the abstract IdentifiedObject and Conductor are left out.
TEST_F(TypeRegistryTest, ConcreteSubclassesSortedAndWithinOneFamily) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(concrete_subclasses(reg, "IdentifiedObject"), (V{"ACLineSegment", "Terminal"}));
  EXPECT_EQ(concrete_subclasses(reg, "Conductor"), (V{"ACLineSegment"}));
  EXPECT_EQ(concrete_subclasses(reg, "ACLineSegment"), (V{"ACLineSegment"}));
  EXPECT_EQ(concrete_subclasses(reg, "nc:Dataset"), (V{"nc:Dataset", "nc:DifferenceSet"}));
  EXPECT_EQ(concrete_subclasses(reg, "nc:ACLineSegment"), (V{"nc:ACLineSegment"}));
  EXPECT_TRUE(concrete_subclasses(reg, "Nothing").empty());
}

TEST_F(TypeRegistryTest, NearerAttributeHidesFartherOne) {
  const ClassDef& line = cls("ACLineSegment");
  EXPECT_EQ(class_attribute(reg, line, "IdentifiedObject.name"), &line_attrs[1]);
  EXPECT_EQ(class_attribute(reg, line, "IdentifiedObject.mRID"), &conductor_attrs[1]);
  EXPECT_EQ(class_attribute(reg, line, "Conductor.length"), &conductor_attrs[0]);
  EXPECT_EQ(class_attribute(reg, cls("IdentifiedObject"), "IdentifiedObject.name"), &identified_attrs[1]);
  // The three classes on the chain declare six attributes, but name and mRID each occur twice,
  // which leaves four.
  EXPECT_EQ(class_attributes(reg, line).size(), 4u);
  ASSERT_NE(class_attribute_map(reg, line), nullptr);
  EXPECT_EQ(class_attribute_map(reg, line)->size(), 4u);
}

TEST_F(TypeRegistryTest, ResolveFallsBackToTheFamilyMap) {
  const ClassDef& root = cls("IdentifiedObject");
  EXPECT_EQ(class_attribute(reg, root, "ACLineSegment.r"), nullptr);
  EXPECT_EQ(resolve_attribute(reg, root, "ACLineSegment.r"), &line_attrs[0]);
  EXPECT_EQ(resolve_attribute(reg, root, "keyword"), nullptr);  // an nc attribute
  // This class has no attributes and no superclass, so the answer can come only from the family
  // map, where Dataset contributed it.
  EXPECT_EQ(resolve_attribute(reg, cls("nc:ACLineSegment"), "keyword"), &dataset_attrs[0]);
  // The family map keeps the first declaration of a name in class order.
  EXPECT_EQ(find_family_attribute(reg, "cgmes", "IdentifiedObject.name"), &line_attrs[1]);
  EXPECT_EQ(find_family_attribute(reg, "other", "IdentifiedObject.name"), nullptr);
  constexpr ClassDef stranger{std::nullopt, cim, "Stranger", "Stranger", {}, eq, "", true};
  EXPECT_TRUE(class_attributes(reg, stranger).empty());
  // An unregistered class has a null map but an empty attribute list, so callers of the map must
  // check the pointer.
  EXPECT_EQ(class_attribute_map(reg, stranger), nullptr);
}

// Both families put an ACLineSegment in the cim namespace and the later registration replaces the
// earlier one there. Lookup by key is unaffected, as the keys differ.
TEST_F(TypeRegistryTest, SharedNamespaceKeepsTheLaterFamilysClass) {
  const ClassMap* classes = namespace_classes(reg, cim);
  ASSERT_NE(classes, nullptr);
  EXPECT_EQ(classes->at("ACLineSegment"), &nc_classes[0]);
  EXPECT_EQ(classes->at("Terminal"), &cgmes_classes[3]);
  EXPECT_EQ(class_by_key(reg, "ACLineSegment"), &cgmes_classes[0]);
  EXPECT_EQ(namespace_classes(reg, nc_ns)->size(), 2u);
  // The namespace must match in full, including the final "#".
  EXPECT_EQ(namespace_classes(reg, "http://example.org/CIM"), nullptr);
}

TEST_F(TypeRegistryTest, EnumerationLookups) {
  struct Case {
    std::string_view text;
    const EnumLiteralDef* expected;
  } cases[] = {
      {"PhaseCode.ABC", &phase_literals[1]}, {"PhaseCode.A", &phase_literals[0]},
      {"PhaseCode", nullptr},                {"PhaseCode.abc", nullptr},
      {"PhaseCode.B", nullptr},              {"Nothing.A", nullptr},
      {"ABC", nullptr},                      {"", nullptr},
      {"UnitSymbol.V", &unit_literals[0]},   {"PhaseCode.ABC.x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto found = find_enum_literal(cgmes_vocabulary, c.text);
    // A missing result becomes a null pointer, so hits and misses share one comparison.
    EXPECT_EQ(found ? found->literal : nullptr, c.expected);
  }
  EXPECT_EQ(find_enumeration(cgmes_vocabulary, "UnitSymbol"), &cgmes_enums[1]);
  EXPECT_EQ(find_enumeration(cgmes_vocabulary, "Unit"), nullptr);
  EXPECT_EQ(find_enumeration(Vocabulary{}, "Unit"), nullptr);
  // The class only selects the family to search: Dataset leads to the nc enumerations, Terminal to
  // the cgmes ones, which have no PhaseCode.B.
  auto nc_lit = find_enum_literal_for_class(reg, cls("nc:Dataset"), "PhaseCode.B");
  ASSERT_TRUE(nc_lit.has_value());
  EXPECT_EQ(nc_lit->enumeration, &nc_enums[0]);
  EXPECT_FALSE(find_enum_literal_for_class(reg, cls("Terminal"), "PhaseCode.B").has_value());
}

// A names B as its superclass and B names A. The walk from A takes B, meets A again and stops,
// giving B, A in root-first order. The two classes' attribute names are all distinct, hence four.
TEST_F(TypeRegistryTest, SuperclassCycleEndsTheWalk) {
  constexpr ClassDef cyclic[] = {
      {1u, cim, "A", "A", line_attrs, eq, "", true},
      {0u, cim, "B", "B", conductor_attrs, eq, "", true},
  };
  TypeRegistry r;
  register_family(r, "cgmes", Vocabulary{cyclic, {}, {}, {}}, true);
  EXPECT_EQ(keys_of(class_ancestry(r, cyclic[0])), (std::vector<std::string_view>{"B", "A"}));
  EXPECT_EQ(class_attributes(r, cyclic[0]).size(), 4u);
}

// Index 7 points outside an array of one class. The death test runs the registration in a child
// process and matches its error output against "out of range".
TEST(TypeRegistryDeathTest, SuperclassOutOfRangeStopsTheBuild) {
  constexpr ClassDef broken[] = {{7u, cim, "A", "A", {}, eq, "", true}};
  TypeRegistry r;
  EXPECT_DEATH(register_family(r, "cgmes", Vocabulary{broken, {}, {}, {}}, true), "out of range");
}

}  // namespace
}  // namespace wren::model
