/*
 * Tests the vocabulary reader from its string helpers up to whole files. Tables cover the helpers;
 * documents composed with the fixture go through parse_rdfs_text, mostly by way of read_one, which
 * starts from an empty schema and passes on the family's stereotype rule; import_rdfs and
 * parse_rdfs_file get paths, with real files written to a TempDir where a test needs them.
 * read_one doesn't call postprocess_schema itself, so its callers look at what the parse stored.
 * The failure tests check the returned message as well as the status.
 */
#include "schema/rdfs_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "rdfs_fixture.h"

namespace wren::schema {
namespace {

using testing::ontology;
using testing::rdf_doc;
using testing::rdfs_class;
using testing::rdfs_property;
using testing::stereotype;
using testing::TempDir;

// A failed parse is recorded without stopping the test, because gtest's fatal assertions can't be
// used in a function that returns a value. The caller then gets whatever was stored up to the
// error, and a later at() may throw.
RdfsSchema read_one(std::string_view doc, const SchemaFamily& family = cgmes_family()) {
  RdfsSchema schema = new_rdfs_schema(family);
  util::Status s = parse_rdfs_text(doc, family.stereotype_rule, schema);
  EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message);
  return schema;
}

TEST(IriParts, Table) {
  struct Case {
    std::string_view iri, local, ns;
  } cases[] = {
      {"http://iec.ch/TC57/CIM100#ACLineSegment", "ACLineSegment", "http://iec.ch/TC57/CIM100#"},
      {"http://www.w3.org/ns/dcat/Dataset", "Dataset", "http://www.w3.org/ns/dcat/"},
      {"http://a/b#c/d", "c/d", "http://a/b#"},
      {"#Thing", "Thing", "#"},
      {"Thing", "Thing", ""},
      {"", "", ""},
      {"http://a/b#", "", "http://a/b#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iri);
    EXPECT_EQ(iri_local_name(c.iri), c.local);
    EXPECT_EQ(iri_namespace(c.iri), c.ns);
  }
}

// Only the text after "#M:" counts, and of that the part behind the last "..", so 0..1..n is many
// and n..1 is not. The bound must be a small "n" or a number above one; a single plus sign is
// accepted, other stray characters are not. 4294967295 is the largest 32-bit unsigned value, and
// the next number, which no longer fits, counts as not many.
TEST(Multiplicity, UpperBoundAboveOne) {
  struct Case {
    std::string_view value;
    bool many;
  } cases[] = {
      {"http://iec.ch/TC57/1999/rdf-schema-extensions-19990926#M:0..n", true},
      {"#M:0..2", true},          {"#M:2", true},         {"#M:1..+7", true},
      {"#M:1..1", false},         {"#M:1", false},        {"#M:0..1", false},
      {"#M:0..*", false},         {"#M:0..N", false},     {"#M:", false},
      {"0..n", false},            {"", false},            {"#M:0..4294967295", true},
      {"#M:0..4294967296", false}, {"#M:0..++2", false},  {"#M:0..-2", false},
      {"#M:0..2x", false},        {"#M:n..1", false},     {"#M:0..1..n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(multiplicity_is_many(c.value), c.many);
  }
}

// Without the flag the last stereotype wins. With it, the first one that stands for a record kind
// wins, so NC, enumeration, Primitive gives enumeration; if none does, as with NC, European, the
// last is taken again. Values are reduced to the local name, and an empty list gives an empty
// string.
TEST(Stereotype, RuleFlagPicksTheFirstKindGivingOne) {
  const std::string uml = "http://iec.ch/TC57/NonStandard/UML#";
  struct Case {
    std::vector<std::string> stereotypes;
    bool rule;
    std::string_view chosen;
  } cases[] = {
      {{uml + "CIMDatatype", uml + "NC"}, false, "NC"},
      {{uml + "CIMDatatype", uml + "NC"}, true, "CIMDatatype"},
      {{"NC", uml + "enumeration", uml + "Primitive"}, true, "enumeration"},
      {{"NC", "European"}, true, "European"},
      {{uml + "concrete"}, false, "concrete"},
      {{}, true, ""},
      {{}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(choose_stereotype(c.stereotypes, c.rule), c.chosen);
  }
}

// An absent value counts as exchanged, but a present one must be exactly "yes", so "y" is refused.
TEST(Exchange, AssociationUsed) {
  EXPECT_TRUE(association_is_exchanged(""));
  EXPECT_TRUE(association_is_exchanged("yes"));
  EXPECT_FALSE(association_is_exchanged("no"));
  EXPECT_FALSE(association_is_exchanged("y"));
}

// Tags go first and references are resolved afterwards, which is why &lt;b&gt; survives as <b>
// while a literal <b> is removed. A leftover raw ">" is dropped, but an escaped one stays.
// References are resolved twice, so &amp;lt; ends as "<". An unclosed "<" swallows the rest of the
// text. Double quotes become single ones, the en dash a hyphen, and runs of blanks, including the
// no-break space, one blank with the ends trimmed.
TEST(CommentCleanUp, Table) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"<b>word</b>", "word"},
      {"a &lt;b&gt; c", "a <b> c"},
      {"x &amp;lt; y", "x < y"},
      {"say \"hi\"", "say 'hi'"},
      {"&quot;q&quot; &apos;a&apos;", "'q' 'a'"},
      {"1 \xE2\x80\x93 2", "1 - 2"},
      {"  line one\n\t line\xC2\xA0two  ", "line one line two"},
      {"a > b", "a b"},
      {"keep (>= 0)", "keep (= 0)"},
      {"keep (&gt;= 0)", "keep (>= 0)"},
      {"cut <here", "cut"},
      {"", ""},
      {" \n ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(unescape_xml_text(c.in), c.out);
  }
}

// The header's rdf:about is split into the profile's name and namespace, while its dcat:keyword
// becomes the key in the profiles map and is stamped on the file's classes. The word "Vocabulary"
// is removed from the end of the title as often as it occurs there, here twice.
TEST(ReadRdfs, HeaderGivesKeywordProfileAndTitle) {
  std::string doc = rdf_doc(R"(<rdf:Description rdf:about="http://example.org/EQ#Ontology">
  <rdf:type rdf:resource="http://www.w3.org/2002/07/owl#Ontology"/>
  <dcat:keyword>EQ</dcat:keyword>
  <owl:versionIRI rdf:resource="http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0"/>
  <owl:versionInfo>3.0.0</owl:versionInfo>
  <dcterms:title>Core Equipment Vocabulary Vocabulary</dcterms:title>
</rdf:Description>
)" + rdfs_class("Thing"));
  RdfsSchema s = read_one(doc);
  ASSERT_TRUE(s.profiles.contains("EQ"));
  const RdfsProfile& p = s.profiles.at("EQ");
  EXPECT_EQ(p.name, "Ontology");
  EXPECT_EQ(p.namespace_iri, "http://example.org/EQ#");
  EXPECT_EQ(p.version_iri, "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0");
  EXPECT_EQ(p.version_info, "3.0.0");
  EXPECT_EQ(p.type_name, "Ontology");
  EXPECT_EQ(p.title, "Core Equipment");
  EXPECT_EQ(s.classes.at("Thing").keyword, "EQ");
  EXPECT_EQ(s.classes.at("Thing").profiles, std::vector<std::string>{"EQ"});
}

// Without a header no profile record is made, yet the class still lists one profile, the empty
// keyword.
TEST(ReadRdfs, FileWithoutHeaderUsesTheEmptyKeyword) {
  RdfsSchema s = read_one(rdf_doc(rdfs_class("Thing")));
  EXPECT_TRUE(s.profiles.empty());
  EXPECT_EQ(s.classes.at("Thing").profiles, std::vector<std::string>{""});
}

// An rdf:resource beats the element's text and is stored as its local name, so the superclass is
// "Base". Surrounding blanks are trimmed, a blank value leaves the field empty, and an unknown
// element is passed over even though its prefix is undeclared. In B the type follows the labels,
// so the properties must be kept until the kind of record is known.
TEST(ReadRdfs, PropertyValuesResourceTextAndTrimming) {
  std::string doc = rdf_doc(R"(<rdf:Description rdf:about="http://iec.ch/TC57/CIM100#A">
  <rdf:type rdf:resource="http://www.w3.org/2000/01/rdf-schema#Class"/>
  <rdfs:label>
     Word 	
  </rdfs:label>
  <rdfs:subClassOf rdf:resource="http://iec.ch/TC57/CIM100#Base">ignored text</rdfs:subClassOf>
  <rdfs:comment>   </rdfs:comment>
  <cims:belongsToCategory rdf:resource="http://example.org/EQ#Package_Core"/>
  <unknown:thing>x</unknown:thing>
</rdf:Description>
<rdf:Description rdf:about="http://iec.ch/TC57/CIM100#B">
  <rdfs:label>first</rdfs:label>
  <rdfs:label>second</rdfs:label>
  <rdf:type rdf:resource="http://www.w3.org/2000/01/rdf-schema#Class"/>
</rdf:Description>
)");
  RdfsSchema s = read_one(doc);
  const RdfsClass& a = s.classes.at("A");
  EXPECT_EQ(a.label, "Word");
  EXPECT_EQ(a.superclass, "Base");
  EXPECT_EQ(a.comment, "");
  EXPECT_EQ(a.namespace_iri, "http://iec.ch/TC57/CIM100#");
  EXPECT_EQ(a.type_name, "Class");
  EXPECT_EQ(a.categories, std::vector<std::string>{"Package_Core"});
  // A repeated property overwrites the earlier value.
  EXPECT_EQ(s.classes.at("B").label, "second");
}

// A property's text is all its character data: texts and CDATA sections
// joined, comments and processing instructions passed over; a child element
// ends it.
TEST(ReadRdfs, PropertyTextIsAllTheCharacterDataOfTheElement) {
  const struct {
    const char* what;
    const char* content;
    const char* label;
  } cases[] = {
      {"CDATA alone", "<![CDATA[Line <1> & 2]]>", "Line <1> & 2"},
      {"CDATA between texts", "a<![CDATA[ <b> ]]>c", "a <b> c"},
      {"a comment between texts", "ab<!-- c -->cd", "abcd"},
      {"blanks and a comment before the text", " <!-- r --> true", "true"},
      {"references beside CDATA", "&lt;<![CDATA[&amp;]]>&#x41;", "<&amp;A"},
      {"blank CDATA and blanks store nothing: the class's first label stays", "  <![CDATA[ \n ]]>  ", "A"},
      {"a child element ends the text", "lead<!-- c -->ing<x:y>in</x:y>after", "leading"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // rdfs_class already writes the label "A", so the case's content arrives as a second label and
    // replaces it. Where the content is blank nothing is stored, and "A" remains.
    const std::string doc = rdf_doc(rdfs_class("A", std::string("  <rdfs:label>") + c.content + "</rdfs:label>\n"));
    EXPECT_EQ(read_one(doc).classes.at("A").label, c.label);
  }
}

TEST(ReadRdfs, StereotypesDecideTheRecordKind) {
  // Money carries two stereotypes on purpose: their order makes the two families file it under
  // different record kinds.
  std::string body = rdfs_class("Money", stereotype("CIMDatatype") + stereotype("Other")) +
                     rdfs_class("Float", stereotype("Primitive")) +
                     rdfs_class("Kind", stereotype("enumeration")) +
                     rdfs_class("Plain", stereotype("concrete"));
  RdfsSchema cg = read_one(rdf_doc(body), cgmes_family());
  EXPECT_TRUE(cg.classes.contains("Money"));  // last stereotype wins without the rule
  EXPECT_EQ(cg.classes.at("Money").stereotype, "Other");
  EXPECT_TRUE(cg.primitives.contains("Float"));
  EXPECT_TRUE(cg.enumerations.contains("Kind"));
  EXPECT_EQ(cg.classes.at("Plain").stereotype, "concrete");
  // The document has no header, so the profile in which the class is concrete is the empty
  // keyword.
  EXPECT_EQ(cg.classes.at("Plain").concrete_profiles, std::vector<std::string>{""});

  // The same text under the rule: CIMDatatype is the first stereotype naming a kind, so Money
  // becomes a datatype instead of a class.
  RdfsSchema nc = read_one(rdf_doc(body), nc_family());
  EXPECT_TRUE(nc.datatypes.contains("Money"));
  EXPECT_FALSE(nc.classes.contains("Money"));
}

// Links records by local name within one document. A description whose type is an enumeration of
// the file becomes its literal, a property joins the datatype or class named as its domain.
// OtherKind is not defined here, so its literal must not bring an enumeration into being; the
// property of the undefined Elsewhere must not make the read fail; and the category description
// must not turn into a class.
TEST(ReadRdfs, DatatypesAttributesAndLiteralsAttachWithinTheFile) {
  std::string body =
      ontology("EQ") +
      rdfs_class("ActivePower", stereotype("CIMDatatype") +
                                    "  <cims:belongsToCategory rdf:resource=\"http://e/x#Package_Domain\"/>\n") +
      rdfs_property("ActivePower.value", "ActivePower",
                    "  <rdfs:label>value</rdfs:label>\n  <cims:dataType rdf:resource=\"http://iec.ch/TC57/CIM100#Float\"/>\n") +
      rdfs_class("PhaseCode", stereotype("enumeration")) +
      R"(<rdf:Description rdf:about="http://iec.ch/TC57/CIM100#PhaseCode.ABC">
  <rdf:type rdf:resource="http://iec.ch/TC57/CIM100#PhaseCode"/>
  <rdfs:comment>three &lt;b&gt;phases&lt;/b&gt;</rdfs:comment>
</rdf:Description>
<rdf:Description rdf:about="http://iec.ch/TC57/CIM100#OtherKind.X">
  <rdf:type rdf:resource="http://iec.ch/TC57/CIM100#OtherKind"/>
</rdf:Description>
<rdf:Description rdf:about="http://e/x#Package_Core">
  <rdf:type rdf:resource="http://iec.ch/TC57/1999/rdf-schema-extensions-19990926#ClassCategory"/>
</rdf:Description>
)" + rdfs_class("Terminal", "  <cims:belongsToCategory rdf:resource=\"http://e/x#Package_Core\"/>\n") +
      rdfs_property("Terminal.phases", "Terminal",
                    "  <rdfs:range rdf:resource=\"http://iec.ch/TC57/CIM100#PhaseCode\"/>\n"
                    "  <cims:multiplicity rdf:resource=\"http://iec.ch/TC57/1999/rdf-schema-extensions-19990926#M:0..n\"/>\n"
                    "  <cims:AssociationUsed>No</cims:AssociationUsed>\n") +
      rdfs_property("Elsewhere.x", "Elsewhere");
  RdfsSchema s = read_one(rdf_doc(body));
  ASSERT_TRUE(s.datatypes.contains("ActivePower"));
  EXPECT_EQ(s.datatypes.at("ActivePower").category, "Package_Domain");
  ASSERT_EQ(s.datatypes.at("ActivePower").attributes.size(), 1u);
  EXPECT_EQ(s.datatypes.at("ActivePower").attributes[0].data_type, "Float");
  ASSERT_EQ(s.enumerations.at("PhaseCode").literals.size(), 1u);
  EXPECT_EQ(s.enumerations.at("PhaseCode").literals[0].name, "PhaseCode.ABC");
  // Two steps are at work: the XML parse turns the references into <b> and </b>, then the comment
  // clean-up removes these as tags.
  EXPECT_EQ(s.enumerations.at("PhaseCode").literals[0].comment, "three phases");
  EXPECT_EQ(s.enumerations.at("PhaseCode").profiles, std::vector<std::string>{"EQ"});
  const RdfsClass& t = s.classes.at("Terminal");
  ASSERT_EQ(t.attributes.size(), 1u);
  const RdfsAttribute& a = t.attributes[0];
  EXPECT_EQ(a.name, "Terminal.phases");
  EXPECT_EQ(a.range, "PhaseCode");
  EXPECT_TRUE(a.many);
  EXPECT_FALSE(a.exchanged);
  // The document says "No"; the reader stores it in small letters, and association_is_exchanged
  // refuses that value.
  EXPECT_EQ(a.association_used, "no");
  // The property has no category of its own and takes the one of its class.
  EXPECT_EQ(a.categories, std::vector<std::string>{"Package_Core"});
  EXPECT_EQ(a.profiles, std::vector<std::string>{"EQ"});
  EXPECT_FALSE(s.classes.contains("Package_Core"));
  EXPECT_FALSE(s.enumerations.contains("OtherKind"));
}

// One description is open at a time. The inner start tag discards Outer, and the inner end tag
// closes Inner, so the label that follows belongs to neither. The self-closing element has no type
// and leaves no record.
TEST(ReadRdfs, NestedDescriptionKeepsTheInnerOne) {
  std::string doc = rdf_doc(R"(<rdf:Description rdf:about="http://iec.ch/TC57/CIM100#Outer">
  <rdf:type rdf:resource="http://www.w3.org/2000/01/rdf-schema#Class"/>
  <rdf:Description rdf:about="http://iec.ch/TC57/CIM100#Inner">
    <rdf:type rdf:resource="http://www.w3.org/2000/01/rdf-schema#Class"/>
  </rdf:Description>
  <rdfs:label>late</rdfs:label>
</rdf:Description>
<rdf:Description rdf:about="http://iec.ch/TC57/CIM100#Empty"/>
)");
  RdfsSchema s = read_one(doc);
  EXPECT_FALSE(s.classes.contains("Outer"));
  EXPECT_TRUE(s.classes.contains("Inner"));
  EXPECT_EQ(s.classes.at("Inner").label, "");
  EXPECT_EQ(s.classes.size(), 1u);
}

// The xml:base is stored under the name "base", and the default namespace is not stored. A binding
// without a final "#" or "/" gets a "#"; the dcterms one ends in "/" and stays unchanged.
TEST(ReadRdfs, PrefixDeclarationsAndBase) {
  RdfsSchema s = read_one(rdf_doc("", R"(xmlns:eu="http://iec.ch/TC57/CIM100-European" xml:base="http://iec.ch/TC57/CIM100" xmlns="http://default/")"));
  EXPECT_EQ(s.prefixes.at("base"), "http://iec.ch/TC57/CIM100#");
  EXPECT_EQ(s.prefixes.at("eu"), "http://iec.ch/TC57/CIM100-European#");
  EXPECT_EQ(s.prefixes.at("dcterms"), "http://purl.org/dc/terms/");
  EXPECT_FALSE(s.prefixes.contains(""));
}

// The file that sorts second is written first, so the result can't come from creation order. In a
// merge the first file's non-empty values stay, here label, namespace and keyword, and its empty
// ones are filled from the second, here stereotype and comment. Profile lists grow instead:
// Thing.a occurs in both files and becomes one attribute with EQ and SSH, while only SSH is listed
// as concrete.
TEST(ImportRdfs, ClassInTwoFilesMergesInPathOrder) {
  TempDir dir;
  dir.write("b-AP-Voc-RDFS2020.rdf",
            rdf_doc(ontology("SSH") +
                    rdfs_class("Thing", stereotype("concrete") + "  <rdfs:comment>second</rdfs:comment>\n") +
                    rdfs_property("Thing.b", "Thing") +
                    rdfs_property("Thing.a", "Thing", "  <rdfs:comment>from SSH</rdfs:comment>\n"),
                    R"(xmlns:cim="http://other/ns#")"));
  dir.write("a-AP-Voc-RDFS2020.rdf",
            rdf_doc(ontology("EQ") + R"(<rdf:Description rdf:about="http://first/ns#Thing">
  <rdf:type rdf:resource="http://www.w3.org/2000/01/rdf-schema#Class"/>
  <rdfs:label>first label</rdfs:label>
</rdf:Description>
)" + rdfs_property("Thing.a", "Thing")));
  util::Result<RdfsSchema> r = import_rdfs(dir.str() + "/*-AP-Voc-RDFS2020.rdf", cgmes_family());
  ASSERT_TRUE(r.ok()) << r.error().message;
  const RdfsSchema& s = r.value();
  const RdfsClass& c = s.classes.at("Thing");
  EXPECT_EQ(c.label, "first label");
  EXPECT_EQ(c.namespace_iri, "http://first/ns#");
  EXPECT_EQ(c.stereotype, "concrete");
  EXPECT_EQ(c.comment, "second");
  EXPECT_EQ(c.keyword, "EQ");
  EXPECT_EQ(c.concrete_profiles, std::vector<std::string>{"SSH"});
  EXPECT_EQ(c.profiles, (std::vector<std::string>{"EQ", "SSH"}));
  ASSERT_EQ(c.attributes.size(), 2u);
  EXPECT_EQ(c.attributes[0].name, "Thing.a");
  EXPECT_EQ(c.attributes[0].comment, "from SSH");
  EXPECT_EQ(c.attributes[0].profiles, (std::vector<std::string>{"EQ", "SSH"}));
  EXPECT_EQ(c.attributes[1].name, "Thing.b");
  EXPECT_EQ(s.prefixes.at("cim"), "http://iec.ch/TC57/CIM100#");  // the first file's binding
}

// A pattern without a match is an error, not an empty schema, and the message repeats the whole
// pattern.
TEST(ImportRdfs, NoMatchingFile) {
  TempDir dir;
  std::string pattern = dir.str() + "/*-AP-Voc-RDFS2020.rdf";
  util::Result<RdfsSchema> r = import_rdfs(pattern, nc_family());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "no schema files matched: " + pattern);
}

TEST(ImportRdfs, BadFilesGiveTheirExactErrors) {
  struct Case {
    std::string_view name;
    std::string_view bytes;  // empty: a directory of that name
    std::string message;     // after "<path>" where marked by '@'
  } cases[] = {
      {"dir-AP-Voc-RDFS2020.rdf", "", "cannot read @: Is a directory"},
      {"latin-AP-Voc-RDFS2020.rdf", "<rdf:RDF>\xE9</rdf:RDF>",
       "cannot read @: invalid utf-8 sequence of 1 bytes from index 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps the wildcard down to one match, so the error can only be
    // about that entry.
    TempDir dir;
    std::string path = (dir.path() / c.name).string();
    if (c.bytes.empty()) {
      std::filesystem::create_directory(path);
    } else {
      dir.write(c.name, c.bytes);
    }
    util::Result<RdfsSchema> r = import_rdfs(dir.str() + "/*-AP-Voc-RDFS2020.rdf", nc_family());
    ASSERT_FALSE(r.ok());
    std::string expected = c.message;
    // The path is known only once the directory exists, so the table holds "@" as a marker and the
    // full path is put in here.
    expected.replace(expected.find('@'), 1, path);
    EXPECT_EQ(r.error().message, expected);
  }
}

// Calls the file parser directly, since a path that doesn't exist would stop import_rdfs earlier
// with its no-match error. The ending is the system's own text for the error.
TEST(ParseRdfsFile, MissingFile) {
  RdfsSchema s = new_rdfs_schema(cgmes_family());
  util::Status st = parse_rdfs_file("/nonexistent/x.rdf", false, s);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, "cannot read /nonexistent/x.rdf: No such file or directory");
}

// Covers a wrong end tag, an undefined entity, a reference to character 0, which XML forbids, and
// input that ends inside a tag. Only a fragment of each message is required.
TEST(ParseRdfsText, MalformedXmlGivesTheReadersError) {
  struct Case {
    std::string_view doc;
    std::string_view message;
  } cases[] = {
      {"<rdf:RDF><rdf:Description></rdf:RDF>", "mismatched end tag"},
      {"<rdf:RDF><rdf:Description rdf:about=\"x\"><rdfs:label>&nope;</rdfs:label></rdf:Description></rdf:RDF>",
       "entity"},
      {"<rdf:RDF><rdf:Description rdf:about=\"x\"><rdfs:label>&#0;</rdfs:label></rdf:Description></rdf:RDF>",
       "reference"},
      {"<rdf:RDF", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    RdfsSchema s = new_rdfs_schema(cgmes_family());
    util::Status st = parse_rdfs_text(c.doc, false, s);
    ASSERT_FALSE(st.ok());
    // An empty fragment is found in any message, so for the unfinished tag only the position text
    // below is really tested.
    EXPECT_NE(st.error().message.find(c.message), std::string::npos) << st.error().message;
    EXPECT_NE(st.error().message.find(" at line "), std::string::npos) << st.error().message;
  }
}

// Every prefix of a small vocabulary file reads or fails cleanly.
TEST(ParseRdfsText, EveryCutReadsOrFails) {
  std::string doc = rdf_doc(ontology("EQ", "http://x/EQ/3.0") +
                            rdfs_class("ActivePower", stereotype("CIMDatatype")) +
                            rdfs_property("ActivePower.value", "ActivePower", "  <rdfs:label>value</rdfs:label>\n") +
                            rdfs_class("Terminal", stereotype("concrete") + "  <rdfs:comment>a &amp; b</rdfs:comment>\n") +
                            rdfs_property("Terminal.x", "Terminal"));
  // The bound is inclusive so that the last round parses the whole document, the one length that
  // has to succeed.
  for (std::size_t cut = 0; cut <= doc.size(); ++cut) {
    RdfsSchema s = new_rdfs_schema(nc_family());
    // The view has no terminator at the cut: the rest of the document follows in memory, so the
    // parser must go by the view's length alone.
    util::Status st = parse_rdfs_text(std::string_view(doc).substr(0, cut), true, s);
    if (cut == doc.size()) {
      ASSERT_TRUE(st.ok()) << st.error().message;
      // Shows that the full text was really stored: Terminal.x has found its class.
      EXPECT_EQ(s.classes.at("Terminal").attributes.size(), 1u);
    } else if (!st.ok()) {
      EXPECT_FALSE(st.error().message.empty());
    }
    postprocess_schema(s);  // whatever was read must post-process
  }
}

}  // namespace
}  // namespace wren::schema
