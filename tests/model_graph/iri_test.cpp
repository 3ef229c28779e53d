/*
 * Checks the mapping between a model's object ids and IRIs in both directions, and the tables
 * built from a vocabulary that give names their namespaces. An id is turned into an IRI by its
 * form alone, while the way back and the reading of attribute values also need a model to look
 * objects up in. The tests therefore build small models and a small vocabulary by hand, so that
 * each case hits one known rule. The last test uses the compiled-in vocabulary instead.
 */
#include "model_graph/iri.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "model/base.h"
#include "model/type_registry.h"
#include "rdf/iri.h"

namespace wren::model_graph {
namespace {

using namespace std::string_literals;

constexpr std::string_view sample_uuid = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";
// The same digits as sample_uuid in capitals. The table expects them unchanged in the IRI, since
// lowering them would yield a different id on the way back.
constexpr std::string_view upper_uuid = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";

// A model holding objects with the given ids, all of one class.
model::ModelIndex model_with(const std::vector<std::string>& ids) {
  // Static because each object stores the address of cls, which in turn refers to profiles; both
  // must outlive this call and the returned model.
  static constexpr std::string_view profiles[] = {"EQ"};
  static const model::ClassDef cls{std::nullopt, "http://example.org/CIM#", "Thing", "Thing", {}, profiles, "", true};
  model::ModelIndex m;
  for (const std::string& id : ids) {
    model::CimObject o;
    o.id = m.keep_text(id);
    o.primary_class = &cls;
    m.put_object(std::move(o));
    // The id is read back from the stored object because o has been moved from. The lookup is
    // dereferenced unchecked, so it relies on put_object having just stored that id.
    m.add_id_to_class(cls.type_key, m.find_object(id)->id);
  }
  return m;
}

// A uuid after at most one "_" becomes a "urn:uuid:" IRI, an id that starts with a valid scheme
// stays as it is, and anything else is appended to the object base with its "_" kept. "1abc:def"
// and "ab_c:d" go to the base because a scheme may neither start with a digit nor contain "_".
TEST(MridToIri, Table) {
  const std::string base(object_base_iri);
  // `sure`: valid by its making, as the buffer-writing form says.
  const struct {
    std::string id;
    std::string iri;
    bool sure;
  } cases[] = {
      {"_"s + std::string(sample_uuid), "urn:uuid:"s + std::string(sample_uuid), true},
      {std::string(sample_uuid), "urn:uuid:"s + std::string(sample_uuid), true},
      {"_"s + std::string(upper_uuid), "urn:uuid:"s + std::string(upper_uuid), true},
      {"__"s + std::string(sample_uuid), base + "__" + std::string(sample_uuid), true},  // only one "_" is dropped
      {"_"s + std::string(sample_uuid).substr(1) + "g",
       base + "_" + std::string(sample_uuid).substr(1) + "g", true},  // not hex
      {"_AbC", base + "_AbC", true},
      {"_14911_S.a~b", base + "_14911_S.a~b", true},
      {"", base, true},
      {"urn:uuid:abc", "urn:uuid:abc", false},
      {"x1+y.z:abc", "x1+y.z:abc", false},
      {"1abc:def", base + "1abc:def", false},
      {"ab_c:d", base + "ab_c:d", false},
      {"abc", base + "abc", true},
      {"a%20b", base + "a%20b", false},
      {"a b", base + "a b", false},
      {"a#b#c", base + "a#b#c", false},
      {"\xC3\xA9", base + "\xC3\xA9", false},
  };
  // Starts non-empty and is reused by every case, so a version that appended instead of replacing
  // would fail at once.
  std::string buffer = "left over";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(mrid_to_iri(c.id), c.iri);
    EXPECT_EQ(mrid_to_iri(c.id, buffer), c.sure);
    EXPECT_EQ(buffer, c.iri);
    // Checked one way only: false means not known to be valid, not known to be invalid.
    if (c.sure) {
      EXPECT_TRUE(rdf::is_absolute_iri(buffer));
    }
  }
  EXPECT_TRUE(object_base_iri.ends_with(".invalid/id/"));
  EXPECT_TRUE(rdf::is_absolute_iri(mrid_to_iri("_AbC")));
}

TEST(IriToMrid, FirstMatchWins) {
  const std::string u(sample_uuid);
  const std::string base(object_base_iri);
  // Holds the uuid with and without "_", so the lookup has to prefer one. The id base + "missing"
  // is there so that a lookup by whole IRI would find something.
  const model::ModelIndex both = model_with({"_" + u, u, base + "missing", "http://example.org/x"});
  EXPECT_EQ(iri_to_mrid("urn:uuid:" + u, both), "_" + u);
  const model::ModelIndex bare = model_with({u});
  EXPECT_EQ(iri_to_mrid("urn:uuid:" + u, bare), u);
  // Under the object base IRI only the rest is tried, never the whole IRI.
  EXPECT_EQ(iri_to_mrid(base + "missing", both), std::nullopt);
  EXPECT_EQ(iri_to_mrid("http://example.org/x", both), "http://example.org/x");
  EXPECT_EQ(iri_to_mrid("http://example.org/y", both), std::nullopt);
  const model::ModelIndex plain = model_with({"_AbC", "urn:uuid:zz"});
  EXPECT_EQ(iri_to_mrid(base + "_AbC", plain), "_AbC");
  // A "urn:uuid:" IRI whose rest is no object falls through to the whole IRI.
  EXPECT_EQ(iri_to_mrid("urn:uuid:zz", plain), "urn:uuid:zz");
  // Round trip of ids that shadow no other.
  const model::ModelIndex mixed = model_with({"_" + u, "_AbC", "urn:uuid:zz", "x1+y.z:abc", "1abc:def"});
  // The ids return by different routes: "1abc:def" gains the base and loses it again, while
  // "x1+y.z:abc" is found as a whole IRI.
  for (const model::CimObject& o : mixed.objects()) {
    SCOPED_TRACE(std::string(o.id));
    EXPECT_EQ(iri_to_mrid(mrid_to_iri(o.id), mixed), o.id);
  }
}

constexpr std::string_view cim_ns = "http://example.org/CIM#";
constexpr std::string_view eu_ns = "http://example.org/EU#";
constexpr std::string_view eq_profiles[] = {"EQ"};
constexpr model::AttributeDef thing_attrs[] = {
    {"Thing.count", cim_ns, "Integer", "integer", "", eq_profiles, "", model::AttributeKind::Literal, false, true},
    {"Thing.kind", cim_ns, "WindingConnection", "", eu_ns, eq_profiles, "", model::AttributeKind::Enumeration, false,
     true},
    {"Thing.note", cim_ns, "Note", "", "", eq_profiles, "", model::AttributeKind::Literal, false, true},
    {"Thing.other", cim_ns, "Thing", "", "", eq_profiles, "", model::AttributeKind::Reference, false, true},
    {"Thing.size", cim_ns, "Integer", "integer", "", eq_profiles, "", model::AttributeKind::Literal, false, true},
    {"Thing.unplaced", "", "String", "string", "", eq_profiles, "", model::AttributeKind::Literal, false, true},
};
// Repeats the name Thing.count with another namespace and datatype. Its class stands after Thing
// in classes, so letting the later entry win would change both values checked for that name.
constexpr model::AttributeDef winding_attrs[] = {
    {"Thing.count", eu_ns, "String", "string", "", eq_profiles, "", model::AttributeKind::Literal, false, true},
};
constexpr model::ClassDef classes[] = {
    {std::nullopt, cim_ns, "A", "A", {}, eq_profiles, "", true},
    {std::nullopt, "", "Loose", "Loose", {}, eq_profiles, "", true},
    {std::nullopt, cim_ns, "Thing", "Thing", thing_attrs, eq_profiles, "", true},
    {std::nullopt, eu_ns, "WindingConnection", "WindingConnection", winding_attrs, eq_profiles, "", false},
};
constexpr model::PrefixDef test_prefixes[] = {{"cim", cim_ns}, {"eu", eu_ns}};
constexpr model::Vocabulary test_vocabulary{classes, {}, test_prefixes, {}};

TEST(LookupTables, BuiltFromTheVocabulary) {
  const LookupTables t = build_lookup_tables(test_vocabulary);
  // Two prefixes come from the vocabulary and xsd is added after them.
  ASSERT_EQ(t.prefixes.size(), 3u);
  EXPECT_EQ(t.prefixes[0], std::make_pair(std::string_view("cim"), cim_ns));
  EXPECT_EQ(t.prefixes[2], std::make_pair(std::string_view("xsd"), std::string_view("http://www.w3.org/2001/XMLSchema#")));
  EXPECT_EQ(class_namespace(t, "Thing"), cim_ns);
  EXPECT_EQ(class_namespace(t, "Loose"), std::nullopt);  // no namespace, not held
  EXPECT_EQ(class_namespace(t, "Nothing"), std::nullopt);

  // Without a namespace there is no predicate IRI to form, so the attribute is left out.
  EXPECT_EQ(t.attribute_table.count("Thing.unplaced"), 0u);
  const AttributeTerm& count = t.attribute_table.at("Thing.count");  // the first of the name stays
  EXPECT_EQ(count.predicate_namespace, cim_ns);
  EXPECT_EQ(count.value_text, "http://www.w3.org/2001/XMLSchema#integer");
  EXPECT_EQ(count.kind, AttributeTermKind::Literal);
  // One datatype IRI shared by every attribute of that datatype.
  EXPECT_EQ(t.attribute_table.at("Thing.size").value_text.data(), count.value_text.data());
  // A literal without a datatype name gives plain text.
  EXPECT_EQ(t.attribute_table.at("Thing.note").value_text, "http://www.w3.org/2001/XMLSchema#string");
  // What value_text holds depends on the kind: a datatype IRI for a literal, the namespace of the
  // values for an enumeration, and nothing for a reference.
  EXPECT_EQ(t.attribute_table.at("Thing.kind").value_text, eu_ns);
  EXPECT_EQ(t.attribute_table.at("Thing.kind").kind, AttributeTermKind::Enumeration);
  EXPECT_EQ(t.attribute_table.at("Thing.other").value_text, "");
  EXPECT_EQ(t.attribute_table.at("Thing.other").kind, AttributeTermKind::Reference);
}

TEST(ValueToIri, ObjectThenClassThenId) {
  const LookupTables t = build_lookup_tables(test_vocabulary);
  const std::string base(object_base_iri);
  // Without this object, "Thing.held" would be read as a value of class Thing and land in cim_ns.
  const model::ModelIndex m = model_with({"Thing.held", "_" + std::string(sample_uuid)});
  const struct {
    std::string value;
    std::string iri;
  } cases[] = {
      {"WindingConnection.D", std::string(eu_ns) + "WindingConnection.D"},
      {"A.B.C", std::string(cim_ns) + "A.B.C"},  // only the part before the first "." is tried
      {"Other.D", base + "Other.D"},
      {"Loose.D", base + "Loose.D"},
      {"Thing.held", base + "Thing.held"},  // an object of the model wins over its class
      {"_" + std::string(sample_uuid), "urn:uuid:" + std::string(sample_uuid)},
      {"_gone", base + "_gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(value_to_iri(t, c.value, m), c.iri);
  }
}

TEST(StandardPrefixes, CompiledInVocabulary) {
  std::vector<std::string_view> names;
  for (const auto& [prefix, iri] : standard_prefixes()) {
    names.push_back(prefix);
    EXPECT_TRUE(rdf::is_absolute_iri(iri)) << iri;
  }
  // Comparing whole vectors fixes the order as well as the names, so a prefix added to the
  // vocabulary must be added here too.
  EXPECT_EQ(names, (std::vector<std::string_view>{"cim", "dm", "eu", "md", "rdf", "xsd"}));
  EXPECT_EQ(class_namespace("ACLineSegment"), "http://iec.ch/TC57/CIM100#");
  EXPECT_EQ(class_namespace("nc:PowerSchedule"), std::nullopt);
}

}  // namespace
}  // namespace wren::model_graph
