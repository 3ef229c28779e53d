/*
 * Checks the derived data of a schema whose records are filled in by hand, with no XML involved.
 * Most tests create a schema for one family, put records into its maps, call postprocess_schema
 * once and compare the result; two read the accessors without that call. Classes are copied into
 * the map, so they must be complete before the insertion, and results have to be read back from
 * the schema, not from the local record.
 */
#include "schema/rdfs_schema.h"

#include <gtest/gtest.h>

namespace wren::schema {
namespace {

using Strings = std::vector<std::string>;

RdfsAttribute attribute(std::string name, std::string stereotype, std::string data_type, std::string range) {
  RdfsAttribute a;
  a.name = std::move(name);
  a.stereotype = std::move(stereotype);
  a.data_type = std::move(data_type);
  a.range = std::move(range);
  return a;
}

RdfsClass klass(std::string name, Strings profiles, Strings concrete = {}) {
  RdfsClass c;
  c.name = std::move(name);
  c.namespace_iri = "http://iec.ch/TC57/CIM100#";
  c.profiles = std::move(profiles);
  c.concrete_profiles = std::move(concrete);
  return c;
}

// Leaves the profile number at its default, since assigning numbers is the work of
// postprocess_schema.
void add_profiles(RdfsSchema& s, const Strings& keywords) {
  for (const std::string& k : keywords) s.profiles[k].keyword = k;
}

TEST(Postprocess, NewSchemaIsEmpty) {
  RdfsSchema s = new_rdfs_schema(nc_family());
  EXPECT_EQ(s.version, "3.0.0");
  // Compares addresses: the schema points at its family, so nc_family() has to return the same
  // object on each call.
  EXPECT_EQ(s.family, &nc_family());
  EXPECT_TRUE(sorted_rdfs_prefixes(s).empty());
  EXPECT_TRUE(sorted_rdfs_profiles(s).empty());
  EXPECT_TRUE(sorted_rdfs_enumerations(s).empty());
  EXPECT_EQ(enum_namespace_of(s, RdfsAttribute{}), "");
}

TEST(Postprocess, AttributeKindsAndValueTypes) {
  RdfsSchema s = new_rdfs_schema(cgmes_family());
  RdfsDatatype power;
  power.name = "ActivePower";
  RdfsAttribute value = attribute("ActivePower.value", "", "Decimal", "");
  value.label = "value";
  // The value attribute stands second, after the unit, so taking simply the first attribute's type
  // would fail the test. Its Decimal is expected to come out as value type Float, which C.e then
  // takes over.
  power.attributes = {attribute("ActivePower.unit", "", "UnitSymbol", ""), value};
  power.attributes[0].label = "unit";
  s.datatypes["ActivePower"] = power;
  RdfsDatatype bare;
  bare.name = "Bare";
  s.datatypes["Bare"] = bare;
  s.enumerations["PhaseCode"].name = "PhaseCode";
  s.enumerations["PhaseCode"].namespace_iri = "http://iec.ch/TC57/CIM100#";

  RdfsClass c = klass("C", {"EQ"});
  c.attributes = {
      attribute("C.a", "Primitive", "Decimal", ""),         // primitive by stereotype
      attribute("C.b", "", "Decimal", ""),                  // nothing: Decimal is no type name
      attribute("C.c", "", "String", "PhaseCode"),          // primitive wins over the range
      attribute("C.d", "CIMDatatype", "Missing", ""),       // datatype without a record
      attribute("C.e", "", "ActivePower", ""),              // datatype, value type Float
      attribute("C.f", "", "Bare", ""),                     // datatype without a value
      attribute("C.g", "", "", "PhaseCode"),                // enumeration
      attribute("C.h", "", "", "Terminal"),                 // reference
  };
  s.classes["C"] = c;
  postprocess_schema(s);
  EXPECT_EQ(s.datatypes.at("ActivePower").value_type, "Float");
  EXPECT_EQ(s.datatypes.at("Bare").value_type, "");
  // Rows pair with the attributes by index. Post-processing sorts attributes by name, so the names
  // C.a to C.h must stay in alphabetical order for the rows to line up.
  struct Expect {
    bool primitive, datatype, enumeration;
    std::string_view value_type;
  } expected[] = {
      {true, false, false, "Float"}, {false, false, false, ""}, {true, false, false, "String"},
      {false, true, false, ""},      {false, true, false, "Float"}, {false, true, false, ""},
      {false, false, true, ""},      {false, false, false, ""},
  };
  const auto& attrs = s.classes.at("C").attributes;
  // Must stop the test on a mismatch, because the loop below indexes the eight expected rows with
  // the attribute index.
  ASSERT_EQ(attrs.size(), 8u);
  for (std::size_t i = 0; i < attrs.size(); ++i) {
    SCOPED_TRACE(attrs[i].name);
    EXPECT_EQ(attrs[i].is_primitive, expected[i].primitive);
    EXPECT_EQ(attrs[i].is_datatype, expected[i].datatype);
    EXPECT_EQ(attrs[i].is_enumeration, expected[i].enumeration);
    EXPECT_EQ(attrs[i].value_type, expected[i].value_type);
  }
  EXPECT_EQ(enum_namespace_of(s, attrs[6]), "http://iec.ch/TC57/CIM100#");
  EXPECT_EQ(enum_namespace_of(s, attrs[2]), "");  // range is an enumeration but it is primitive
}

// Numbers follow the alphabetical order of the keywords, except that the first family keeps 1 for
// EQ. Without EQ that number stays unused, so DL, SSH and TP get 2, 3 and 4 there, but 1, 2 and 3
// in the other family.
TEST(Postprocess, ProfileNumbers) {
  struct Case {
    const SchemaFamily* family;
    Strings keywords;
    std::vector<std::pair<std::string, std::uint32_t>> numbers;
  } cases[] = {
      {&cgmes_family(), {"TP", "EQ", "DL", "SSH"}, {{"EQ", 1}, {"DL", 2}, {"SSH", 3}, {"TP", 4}}},
      {&cgmes_family(), {"TP", "DL", "SSH"}, {{"DL", 2}, {"SSH", 3}, {"TP", 4}}},
      {&nc_family(), {"TP", "DL", "SSH"}, {{"DL", 1}, {"SSH", 2}, {"TP", 3}}},
  };
  for (const Case& c : cases) {
    RdfsSchema s = new_rdfs_schema(*c.family);
    add_profiles(s, c.keywords);
    postprocess_schema(s);
    for (const auto& [k, n] : c.numbers) {
      SCOPED_TRACE(k);
      EXPECT_EQ(s.profiles.at(k).number, n);
    }
  }
}

// A class's list joins its own profiles with those of its attributes and is ordered by profile
// number: SSH and EQ plus DL from the attribute give EQ, DL, SSH. A concrete profile then moves to
// the front if the leading one is not concrete, so DL, SSH with only SSH concrete becomes SSH, DL.
// With both or neither concrete the number order stands.
TEST(Postprocess, ProfileOrderAndHomeProfile) {
  struct Case {
    const SchemaFamily* family;
    Strings class_profiles, concrete, attribute_profiles, expected;
  } cases[] = {
      {&cgmes_family(), {"SSH", "EQ"}, {}, {"DL"}, {"EQ", "DL", "SSH"}},
      {&cgmes_family(), {"DL", "SSH"}, {"SSH"}, {}, {"SSH", "DL"}},
      {&cgmes_family(), {"DL", "SSH"}, {"DL", "SSH"}, {}, {"DL", "SSH"}},
      {&cgmes_family(), {"DL", "SSH"}, {}, {}, {"DL", "SSH"}},
      {&cgmes_family(), {"TP", "EQ"}, {"TP"}, {}, {"EQ", "TP"}},  // the core profile stays home
      {&nc_family(), {"DL", "SSH"}, {"SSH"}, {}, {"SSH", "DL"}},
      {&cgmes_family(), {"", "TP"}, {}, {"XX"}, {"TP", "", "XX"}},  // undeclared keywords last
  };
  for (const Case& c : cases) {
    RdfsSchema s = new_rdfs_schema(*c.family);
    // Declares the same four profiles for each row, so "" and XX are the keywords without a
    // number; they follow TP, with "" before XX.
    add_profiles(s, {"EQ", "DL", "SSH", "TP"});
    RdfsClass k = klass("K", c.class_profiles, c.concrete);
    RdfsAttribute a = attribute("K.a", "", "", "");
    a.profiles = c.attribute_profiles;
    k.attributes = {a};
    s.classes["K"] = k;
    postprocess_schema(s);
    EXPECT_EQ(s.classes.at("K").profiles, c.expected);
  }
}

// With EQ, DL and SSH numbered 1, 2 and 3, both SSH entries survive side by side, and the
// undeclared empty keyword goes last.
TEST(Postprocess, AttributeProfilesSortedByNumberKeepingRepeats) {
  RdfsSchema s = new_rdfs_schema(cgmes_family());
  add_profiles(s, {"EQ", "DL", "SSH"});
  RdfsClass k = klass("K", {"EQ"});
  RdfsAttribute a = attribute("K.a", "", "", "");
  a.profiles = {"SSH", "", "EQ", "SSH", "DL"};
  k.attributes = {a};
  s.classes["K"] = k;
  postprocess_schema(s);
  // The parentheses around the braced list are needed: the preprocessor would otherwise split the
  // macro argument at its commas.
  EXPECT_EQ(s.classes.at("K").attributes[0].profiles, (Strings{"EQ", "DL", "SSH", "SSH", ""}));
}

TEST(Postprocess, NamespacesCompletedAgainstTheBase) {
  struct Case {
    std::string ns;
    // nullopt leaves the "base" entry out of the map, which is different from storing an empty
    // one.
    std::optional<std::string> base;
    std::string expected;
  } cases[] = {
      {"#", "http://base/ns#", "http://base/ns#"},
      {"", "http://base/ns#", "http://base/ns#"},
      {"#", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"http://x/ns", "http://base/ns#", "http://x/ns#"},
      {"http://x/ns/", "http://base/ns#", "http://x/ns/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ns);
    RdfsSchema s = new_rdfs_schema(nc_family());
    if (c.base) s.prefixes["base"] = *c.base;
    RdfsClass k = klass("K", {"X"});
    k.namespace_iri = c.ns;
    RdfsAttribute a = attribute("K.a", "", "", "");
    a.namespace_iri = c.ns;
    k.attributes = {a};
    s.classes["K"] = k;
    s.enumerations["E"].namespace_iri = c.ns;
    postprocess_schema(s);
    EXPECT_EQ(s.classes.at("K").namespace_iri, c.expected);
    EXPECT_EQ(s.classes.at("K").attributes[0].namespace_iri, c.expected);
    EXPECT_EQ(s.enumerations.at("E").namespace_iri, c.expected);
  }
}

// Three prefixes share the namespace of class A, and only cim is listed, although base sorts
// before it. The entry no class uses disappears, md keeps its declared binding, and rdf is listed
// with its standard IRI in place of the declared one.
TEST(Postprocess, PrefixesInUse) {
  RdfsSchema s = new_rdfs_schema(cgmes_family());
  s.prefixes = {{"cim", "http://iec.ch/TC57/CIM100#"},
                {"base", "http://iec.ch/TC57/CIM100#"},
                {"unused", "http://nobody/#"},
                {"md", "http://declared/md#"},
                {"rdf", "http://elsewhere/rdf#"},
                {"zz", "http://iec.ch/TC57/CIM100#"}};
  RdfsClass a = klass("A", {"EQ"});
  RdfsClass b = klass("B", {"EQ"});
  b.namespace_iri = "http://declared/md#";
  s.classes["A"] = a;
  s.classes["B"] = b;
  postprocess_schema(s);
  using P = std::vector<std::pair<std::string_view, std::string_view>>;
  EXPECT_EQ(sorted_rdfs_prefixes(s), (P{{"cim", "http://iec.ch/TC57/CIM100#"},
                                        {"md", "http://declared/md#"},
                                        {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"}}));
}

// The order is by byte value, where capitals precede small letters: "K.B", "K.a", "K.b".
TEST(Postprocess, AttributesSortedByName) {
  RdfsSchema s = new_rdfs_schema(cgmes_family());
  RdfsClass k = klass("K", {"EQ"});
  k.attributes = {attribute("K.b", "", "", ""), attribute("K.B", "", "", ""), attribute("K.a", "", "", "")};
  s.classes["K"] = k;
  postprocess_schema(s);
  const auto& attrs = s.classes.at("K").attributes;
  EXPECT_EQ(attrs[0].name, "K.B");
  EXPECT_EQ(attrs[1].name, "K.a");
  EXPECT_EQ(attrs[2].name, "K.b");
}

TEST(Postprocess, SortedProfilesSkipThoseWithoutVersion) {
  RdfsSchema s = new_rdfs_schema(cgmes_family());
  // The initialisers are positional: the third is the version IRI and the fifth the keyword. Each
  // number is 0, so it can't explain why EQ comes before TP; the keyword does.
  s.profiles["TP"] = RdfsProfile{"", "", "http://x/TP/3.0", "", "TP", "", "", 0};
  s.profiles["EQ"] = RdfsProfile{"", "", "http://x/EQ/3.0", "", "EQ", "", "", 0};
  s.profiles["DL"] = RdfsProfile{"", "", "", "", "DL", "", "", 0};
  using P = std::vector<std::pair<std::string_view, std::string_view>>;
  EXPECT_EQ(sorted_rdfs_profiles(s), (P{{"EQ", "http://x/EQ/3.0"}, {"TP", "http://x/TP/3.0"}}));
}

}  // namespace
}  // namespace wren::schema
