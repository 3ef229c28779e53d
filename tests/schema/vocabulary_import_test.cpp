/*
 * Writes small RDFS documents into temporary directories, imports them with load_rdfs_schema for
 * one vocabulary family, and compares the resulting model::Vocabulary with tables of expected
 * rows. One shared document covers the ways an attribute's range can be classified, and is loaded
 * under both families to show what the family alone changes. Further tests pin the error for a
 * directory without matching files and the limit on subclass depth. The last one checks
 * xsd_datatype_name directly, with no files involved.
 */
#include "schema/vocabulary_import.h"

#include <gtest/gtest.h>

#include "rdfs_fixture.h"

namespace wren::schema {
namespace {

using testing::ontology;
using testing::rdf_doc;
using testing::rdfs_class;
using testing::rdfs_property;
using testing::stereotype;
using testing::TempDir;

// Returns the first match as a pointer into the class table of v, so it may be used only while
// that table lives; null when no class has the name.
const model::ClassDef* find_class(const model::Vocabulary& v, std::string_view name) {
  for (const auto& c : v.classes) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

const model::AttributeDef* find_attribute(const model::ClassDef& c, std::string_view name) {
  for (const auto& a : c.attributes) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

std::string small_vocabulary() {
  // Stops inside the quoted attribute value: each use must append the type name and then the
  // closing quote and "/>".
  const std::string data_type = "  <cims:dataType rdf:resource=\"http://iec.ch/TC57/CIM100#";
  return rdf_doc(
      ontology("EQ", "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0") +
      rdfs_class("ActivePower", stereotype("CIMDatatype")) +
      rdfs_property("ActivePower.value", "ActivePower", "  <rdfs:label>value</rdfs:label>\n" + data_type + "Float\"/>\n") +
      rdfs_class("Text", stereotype("CIMDatatype")) +
      rdfs_class("PhaseCode", stereotype("enumeration")) +
      R"(<rdf:Description rdf:about="http://iec.ch/TC57/CIM100#PhaseCode.ABC">
  <rdf:type rdf:resource="http://iec.ch/TC57/CIM100#PhaseCode"/>
</rdf:Description>
)" + rdfs_class("Terminal", stereotype("concrete") +
                  "  <rdfs:subClassOf rdf:resource=\"http://iec.ch/TC57/CIM100#ACDCTerminal\"/>\n") +
      rdfs_class("ACDCTerminal", "  <rdfs:subClassOf rdf:resource=\"http://iec.ch/TC57/CIM100#IdentifiedObject\"/>\n") +
      rdfs_property("Terminal.p", "Terminal", data_type + "ActivePower\"/>\n") +
      rdfs_property("Terminal.label", "Terminal", data_type + "Text\"/>\n") +
      rdfs_property("Terminal.phases", "Terminal", "  <rdfs:range rdf:resource=\"http://iec.ch/TC57/CIM100#PhaseCode\"/>\n") +
      rdfs_property("Terminal.ConnectivityNode", "Terminal",
                    "  <rdfs:range rdf:resource=\"http://iec.ch/TC57/CIM100#ConnectivityNode\"/>\n") +
      rdfs_property("Terminal.count", "Terminal", data_type + "Integer\"/>\n"));
}

TEST(LoadRdfsSchema, ConvertsAFamilyDirectory) {
  TempDir dir;
  dir.write("61970-600-2_Equipment-AP-Voc-RDFS2020.rdf", small_vocabulary());
  dir.write("61970-600-2_Other-AP-Voc-RDFS2020.rdf", rdf_doc(ontology("TP") + rdfs_class("Zeta")));
  util::Result<model::Vocabulary> r = load_rdfs_schema(cgmes_family(), dir.str());
  ASSERT_TRUE(r.ok()) << r.error().message;
  const model::Vocabulary& v = r.value();

  // The two files declare six classes, but the datatypes ActivePower and Text and the enumeration
  // PhaseCode get no class row. The three left are in name order, not document order, and the
  // indexes used below rely on that.
  ASSERT_EQ(v.classes.size(), 3u);
  EXPECT_EQ(v.classes[0].name, "ACDCTerminal");
  EXPECT_EQ(v.classes[1].name, "Terminal");
  EXPECT_EQ(v.classes[2].name, "Zeta");
  for (const auto& c : v.classes) EXPECT_EQ(c.type_key, c.name);
  const model::ClassDef& terminal = v.classes[1];
  // The superclass is an index into v.classes, held as an optional: 0 means ACDCTerminal, which
  // differs from having no superclass.
  EXPECT_EQ(terminal.superclass, 0u);
  EXPECT_FALSE(v.classes[0].superclass.has_value());  // IdentifiedObject is declared nowhere
  EXPECT_TRUE(terminal.concrete);
  EXPECT_FALSE(v.classes[0].concrete);
  EXPECT_EQ(terminal.namespace_iri, "http://iec.ch/TC57/CIM100#");
  // One permanent copy per text within a load.
  EXPECT_EQ(terminal.namespace_iri.data(), v.classes[0].namespace_iri.data());
  EXPECT_EQ(terminal.attributes[0].profiles[0].data(), terminal.attributes[1].profiles[0].data());

  // Rows follow the order of the imported attributes, by name with capitals first, so
  // ConnectivityNode precedes count although Terminal.p is declared first. The datatype is filled
  // only for literals and enum_namespace only for the enumeration.
  struct Expect {
    std::string_view name, range, datatype, enum_namespace;
    model::AttributeKind kind;
  } expected[] = {
      {"Terminal.ConnectivityNode", "ConnectivityNode", "", "", model::AttributeKind::Reference},
      {"Terminal.count", "Integer", "integer", "", model::AttributeKind::Literal},
      {"Terminal.label", "Text", "string", "", model::AttributeKind::Literal},
      {"Terminal.p", "ActivePower", "double", "", model::AttributeKind::Literal},
      {"Terminal.phases", "PhaseCode", "", "http://iec.ch/TC57/CIM100#", model::AttributeKind::Enumeration},
  };
  ASSERT_EQ(terminal.attributes.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].name);
    const model::AttributeDef& a = terminal.attributes[i];
    EXPECT_EQ(a.name, expected[i].name);
    EXPECT_EQ(a.range, expected[i].range);
    EXPECT_EQ(a.datatype, expected[i].datatype);
    EXPECT_EQ(a.enum_namespace, expected[i].enum_namespace);
    EXPECT_EQ(a.kind, expected[i].kind);
    EXPECT_TRUE(a.exchanged);
    ASSERT_EQ(a.profiles.size(), 1u);
    EXPECT_EQ(a.profiles[0], "EQ");
  }
  // Only the file whose header has a version IRI gives a profile row.
  ASSERT_EQ(v.profiles.size(), 1u);
  EXPECT_EQ(v.profiles[0].keyword, "EQ");
  EXPECT_EQ(v.profiles[0].iri, "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0");
  ASSERT_EQ(v.enumerations.size(), 1u);
  // The literal keeps its enumeration's name in front: PhaseCode.ABC, not ABC.
  EXPECT_EQ(v.enumerations[0].literals[0].name, "PhaseCode.ABC");
  ASSERT_EQ(v.prefixes.size(), 3u);  // cim in use, plus md and rdf
  EXPECT_EQ(v.prefixes[0].prefix, "cim");
  EXPECT_EQ(v.prefixes[1].prefix, "md");
  EXPECT_EQ(v.prefixes[2].prefix, "rdf");
}

TEST(LoadRdfsSchema, NcTypeKeysCarryThePrefix) {
  TempDir dir;
  // The content is the same as in the CGMES test, so the "nc:" in the key comes from the family
  // passed in. The class name itself stays without a prefix.
  dir.write("Equipment-AP-Voc-RDFS2020.rdf", small_vocabulary());
  util::Result<model::Vocabulary> r = load_rdfs_schema(nc_family(), dir.str());
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_NE(find_class(r.value(), "Terminal"), nullptr);
  EXPECT_EQ(find_class(r.value(), "Terminal")->type_key, "nc:Terminal");
  EXPECT_NE(find_attribute(*find_class(r.value(), "Terminal"), "Terminal.p"), nullptr);
}

TEST(LoadRdfsSchema, FailureCarriesTheImportMessage) {
  TempDir dir;
  util::Result<model::Vocabulary> r = load_rdfs_schema(cgmes_family(), dir.str());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "no schema files matched: " + dir.str() + "/61970-600-2_*-AP-Voc-RDFS2020.rdf");
}

// A vocabulary whose class C<depth-1> lies `depth` levels below IdentifiedObject's parent.
std::string chain_vocabulary(std::size_t depth) {
  std::string body = ontology("EQ", "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0") + rdfs_class("C0");
  for (std::size_t i = 1; i < depth; ++i) {
    body += rdfs_class("C" + std::to_string(i),
                       "  <rdfs:subClassOf rdf:resource=\"http://iec.ch/TC57/CIM100#C" + std::to_string(i - 1) + "\"/>\n");
  }
  return rdf_doc(body);
}

TEST(LoadRdfsSchema, SubclassChainsPastTheDepthLimitAreRefused) {
  // A 10000-level chain kept every class's whole ancestry: time and memory
  // grew with the square of its length. It is refused at once now.
  struct Case {
    // Number of classes in the chain. 256 gives C0 to C255, which just fits; 257 adds C256, the
    // first one over. The 10000 case also names C256, not C9999, so the error reports the first
    // class past the limit.
    std::size_t depth;
    std::string error;  // empty when accepted
  } cases[] = {
      {256, ""},
      {257, "class C256 is more than 256 subclass levels deep"},
      {10000, "class C256 is more than 256 subclass levels deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    TempDir dir;
    dir.write("61970-600-2_Equipment-AP-Voc-RDFS2020.rdf", chain_vocabulary(c.depth));
    util::Result<model::Vocabulary> r = load_rdfs_schema(cgmes_family(), dir.str());
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(r.value().classes.size(), c.depth);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().code, util::ErrorCode::Limit);
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

// A name is given only to a primitive or datatype that is not an enumeration; the last two rows
// show the empty result otherwise. Matching is case-sensitive: "Float" gives double, but "float"
// is unknown and falls back to string, as does an empty type.
TEST(XsdDatatypeName, Table) {
  struct Case {
    std::string_view value_type;
    bool primitive, datatype, enumeration;
    std::string_view name;
  } cases[] = {
      {"URI", true, false, false, "anyURI"},      {"Date", true, false, false, "date"},
      {"Float", false, true, false, "double"},    {"Integer", true, false, false, "integer"},
      {"Boolean", true, false, false, "boolean"}, {"DateTime", true, false, false, "dateTime"},
      {"MonthDay", true, false, false, "gMonthDay"}, {"String", true, false, false, "string"},
      {"", false, true, false, "string"},         {"float", true, false, false, "string"},
      {"Float", false, false, false, ""},         {"Float", true, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value_type);
    RdfsAttribute a;
    a.value_type = c.value_type;
    a.is_primitive = c.primitive;
    a.is_datatype = c.datatype;
    a.is_enumeration = c.enumeration;
    EXPECT_EQ(xsd_datatype_name(a), c.name);
  }
}

}  // namespace
}  // namespace wren::schema
