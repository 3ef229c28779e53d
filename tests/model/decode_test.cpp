/*
 * Runs decode_rdfxml, decode_file and is_cim_file on documents built in memory and checks what
 * comes out. The table tests pass a document through decode_dump, which flattens the model, or the
 * error, into one string, so ids, classes, values, language tags and class listings are compared
 * in one go. Failing documents go through expect_error, which checks the error code and the
 * message with its position. Other tests look into the ModelIndex itself: where name texts live,
 * how order and repeats are kept, what memory remains after a model is dropped, and what assigning
 * over a model does. The file tests write a temporary file or pipe first and expect the same model
 * as from memory.
 */
#include "model/decode.h"
#include "model/read_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "model/base.h"
#include "model/compiled_vocabularies.h"
#include "model_fixture.h"

namespace wren::model {
namespace {

using testing::dump;
using testing::test_registry;

using testing::doc;
using testing::head;
using testing::tail;

// A failed decode becomes a string starting with "error: ", so a table row that expects a model
// fails with the reader's message in the diff instead of stopping the test. A model becomes one
// line per object, with its id, class and properties in name order, followed by a "#Class: ids"
// line for each class that lists objects. L and R mark a single literal or reference, LS and RS
// several values joined by '|'.
std::string decode_dump(const std::string& text) {
  auto r = decode_rdfxml(text, test_registry());
  if (!r.ok()) return "error: " + r.error().message;
  return dump(r.value());
}

// One row of a table test: the document is decoded and its dump must equal the expected text
// exactly, line feeds included.
struct Case {
  // Shown by SCOPED_TRACE when the row fails, since the failure itself is reported at the one
  // shared EXPECT line.
  const char* what;
  std::string document;
  // The dump of the whole model, so an object or class listing that should not be there fails the
  // row too. An empty string means that the document decodes without error to a model with no
  // objects.
  std::string expected;
};

// Covers how elements become objects: which ids are taken, how class names resolve through
// namespaces, which text counts as a value, and how several descriptions of one id are folded
// together. The word "about" in a dump marks an object that was given by rdf:about alone; with an
// rdf:ID beside it the mark is missing, whichever of the two supplied the id.
TEST(DecodeRdfXml, DecodesObjectsAsTheFlatLayoutSays) {
  // Folding, traced on the row with three descriptions of _a: the first gives A.q 0, the second
  // gives 2 and 3, so the dump has A.q=LS(0|2|3). The class moves from Conductor to its subclass
  // ACLineSegment, and Conductor stays as an extra class. The rep(...) list names properties
  // repeated inside a single description: in the row after it A.open gets false and then true from
  // different descriptions and is not in rep, while A.r, given twice in the first one, is.
  const Case cases[] = {
      {"literal, reference, enumeration and unknown property",
       doc("<cim:Terminal rdf:ID=\"_t1\">\n"
           "  <cim:IdentifiedObject.name>T1</cim:IdentifiedObject.name>\n"
           "  <cim:Terminal.ConductingEquipment rdf:resource=\"#_c1\"/>\n"
           "  <cim:Terminal.phases rdf:resource=\"http://example.org/CIM#PhaseCode.ABC\"/>\n"
           "  <cim:Terminal.extra>x</cim:Terminal.extra>\n"
           "</cim:Terminal>\n"),
       "_t1 Terminal IdentifiedObject.name=L(T1) Terminal.ConductingEquipment=R(_c1) Terminal.extra=L(x) "
       "Terminal.phases=R(PhaseCode.ABC)\n#Terminal: _t1\n"},
      {"a root of any name has its declarations read",
       "<x:Root xmlns:x=\"urn:x\" xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
       "xmlns:n=\"http://example.org/nc#\"><n:Dataset rdf:about=\"urn:uuid:1\"/></x:Root>",
       "urn:uuid:1 nc:Dataset about\n#nc:Dataset: urn:uuid:1\n"},
      {"the RDF namespace under another prefix gives no ids, so no objects",
       "<r:RDF xmlns:r=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:cim=\"http://example.org/CIM#\">"
       "<cim:Terminal r:ID=\"_t1\"><cim:IdentifiedObject.name>a</cim:IdentifiedObject.name></cim:Terminal>"
       "</r:RDF>",
       ""},
      {"literal texts: trimmed, blank, empty element, references",
       doc("<cim:Conductor rdf:ID=\"_c\">"
           "<cim:Conductor.length> 5 </cim:Conductor.length>"
           "<cim:IdentifiedObject.name>  \n </cim:IdentifiedObject.name>"
           "<cim:IdentifiedObject.description/>"
           "<cim:A.fourth>a &amp; b &#x41;</cim:A.fourth>"
           "</cim:Conductor>"),
       "_c Conductor A.fourth=L(a & b A) Conductor.length=L(5)\n#Conductor: _c\n"},
      {"rdf:resource on an empty or a start element; text beside it is ignored",
       doc("<cim:Terminal rdf:ID=\"_t\">"
           "<cim:A.p rdf:resource=\"#_x\"/>"
           "<cim:A.q rdf:resource=\"#_x\"></cim:A.q>"
           "<cim:A.r rdf:resource=\"#_y\">text</cim:A.r>"
           "<cim:A.s xml:lang=\"en\" rdf:resource=\"#\"/>"
           "</cim:Terminal>"),
       "_t Terminal A.p=R(_x) A.q=R(_x) A.r=R(_y) A.s=R()\n#Terminal: _t\n"},
      {"text inside a reference element after an element that ended without text",
       doc("<cim:Terminal rdf:ID=\"_t\"><cim:A.p></cim:A.p><cim:A.r rdf:resource=\"#_y\">text</cim:A.r>"
           "</cim:Terminal>"),
       "_t Terminal A.r=R(_y)\n#Terminal: _t\n"},
      {"ids: urn:uuid about, ID and about together, later attribute wins",
       doc("<cim:Conductor rdf:about=\"urn:uuid:abc-1\"/>"
           "<cim:Conductor rdf:ID=\"_same\" rdf:about=\"#_same\"/>"
           "<cim:Conductor rdf:about=\"http://x/y#_first\" rdf:ID=\"_second\"/>"
           "<cim:Conductor rdf:about=\"#_a\"></cim:Conductor>"),
       "urn:uuid:abc-1 Conductor about\n_same Conductor\n_second Conductor\n_a Conductor about\n"
       "#Conductor: urn:uuid:abc-1 _same _second _a\n"},
      {"objects without an id are dropped, also when they have properties",
       doc("<cim:Conductor><cim:IdentifiedObject.name>n</cim:IdentifiedObject.name></cim:Conductor>"
           "<cim:Conductor/><cim:Conductor rdf:about=\"#\"/>"),
       ""},
      {"an unknown namespace still resolves CGMES class names; other names are skipped whole",
       doc("<u:Conductor xmlns:u=\"urn:unknown#\" rdf:ID=\"_c\"><u:Conductor.length>1</u:Conductor.length>"
           "</u:Conductor>"
           "<u:Thing xmlns:u=\"urn:unknown#\" rdf:ID=\"_t\"><u:IdentifiedObject.name>n</u:IdentifiedObject.name>"
           "</u:Thing>"
           "<rdf:Description rdf:about=\"#_d\"><rdf:type rdf:resource=\"http://example.org/CIM#Conductor\"/>"
           "</rdf:Description>"
           "<zz:Conductor rdf:ID=\"_z\"/>"),
       "_c Conductor Conductor.length=L(1)\n_z Conductor\n#Conductor: _c _z\n"},
      {"a second description of an id folds into the first; a subclass moves its listing",
       doc("<cim:Conductor rdf:ID=\"_a\"><cim:IdentifiedObject.name>one</cim:IdentifiedObject.name>"
           "</cim:Conductor>"
           "<cim:Conductor rdf:ID=\"_b\"/>"
           "<cim:ACLineSegment rdf:about=\"#_a\"><cim:ACLineSegment.r>2</cim:ACLineSegment.r>"
           "</cim:ACLineSegment>"),
       "_a ACLineSegment ACLineSegment.r=L(2) IdentifiedObject.name=L(one) extra(Conductor)\n_b Conductor\n"
       "#Conductor: _b\n#ACLineSegment: _a\n"},
      {"three descriptions: values add up, repeats are kept, a superclass is an extra class",
       doc("<cim:Conductor rdf:ID=\"_a\"><cim:A.p>1</cim:A.p><cim:A.q>0</cim:A.q></cim:Conductor>"
           "<cim:ACLineSegment rdf:about=\"#_a\"><cim:A.q>2</cim:A.q><cim:A.q>3</cim:A.q>"
           "<cim:A.r rdf:resource=\"#_x\"/><cim:A.r rdf:resource=\"#_y\"/></cim:ACLineSegment>"
           "<cim:IdentifiedObject rdf:about=\"#_a\"><cim:A.r rdf:resource=\"#_z\"/><cim:A.r rdf:resource=\"#_w\"/>"
           "</cim:IdentifiedObject>"),
       "_a ACLineSegment A.p=L(1) A.q=LS(0|2|3) A.r=RS(_x|_y|_z|_w) rep(A.q,A.r) extra(Conductor) "
       "extra(IdentifiedObject)\n#ACLineSegment: _a\n"},
      {"a later description's other value is a second value; a value or reference given again adds nothing",
       doc("<cim:Conductor rdf:ID=\"_b\"><cim:A.open>false</cim:A.open>"
           "<cim:IdentifiedObject.name>B</cim:IdentifiedObject.name>"
           "<cim:A.r rdf:resource=\"#_tn1\"/><cim:A.r rdf:resource=\"#_tn2\"/></cim:Conductor>"
           "<cim:Conductor rdf:about=\"#_b\"><cim:A.open>true</cim:A.open>"
           "<cim:IdentifiedObject.name>B</cim:IdentifiedObject.name>"
           "<cim:A.r rdf:resource=\"#_tn1\"/><cim:A.r rdf:resource=\"#_tn2\"/></cim:Conductor>"
           "<cim:Conductor rdf:about=\"#_b\"><cim:A.open>true</cim:A.open>"
           "<cim:A.r rdf:resource=\"#_tn3\"/></cim:Conductor>"),
       "_b Conductor A.open=LS(false|true) A.r=RS(_tn1|_tn2|_tn3) IdentifiedObject.name=L(B) rep(A.r)\n"
       "#Conductor: _b\n"},
      {"a namespace without its final # resolves; with / it does not (NC classes have no plain names)",
       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:a=\"http://example.org/nc\" "
       "xmlns:b=\"http://example.org/nc/\"><a:Dataset rdf:ID=\"_1\"/><b:Dataset rdf:ID=\"_2\"/></rdf:RDF>",
       "_1 nc:Dataset\n#nc:Dataset: _1\n"},
      {"a prefix declared on an object element holds for that element only",
       doc("<q:Dataset xmlns:q=\"http://example.org/nc#\" rdf:ID=\"_1\"><q:Dataset.keyword>k</q:Dataset.keyword>"
           "</q:Dataset>"
           "<q:Dataset rdf:ID=\"_2\"/>"
           "<q:Dataset xmlns:q=\"http://example.org/nc#\" rdf:ID=\"_3\"/>"
           "<q:Dataset rdf:ID=\"_4\"></q:Dataset>"),
       "_1 nc:Dataset Dataset.keyword=L(k)\n_3 nc:Dataset\n#nc:Dataset: _1 _3\n"},
      {"the default namespace types unprefixed elements",
       "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns=\"http://example.org/nc#\">"
       "<Dataset rdf:ID=\"_1\"><keyword>k</keyword></Dataset></rdf:RDF>",
       "_1 nc:Dataset keyword=L(k)\n#nc:Dataset: _1\n"},
      {"nested property elements give nothing; only text before the nesting counts",
       doc("<cim:Conductor rdf:ID=\"_c\">"
           "<cim:A.p>\n  <cim:X rdf:ID=\"_in\"><cim:B.q>v</cim:B.q></cim:X>\n</cim:A.p>"
           "<cim:A.r rdf:parseType=\"Statements\"><cim:X/>after</cim:A.r>"
           "<cim:A.s>lead<cim:X/>after</cim:A.s>"
           "<cim:A.t>le<!-- c -->ad<cim:X>in</cim:X>after</cim:A.t>"
           "</cim:Conductor>"),
       "_c Conductor A.s=L(lead) A.t=L(lead)\n#Conductor: _c\n"},
      {"repeated values and language tags",
       doc("<cim:Conductor rdf:ID=\"_c\">"
           "<cim:IdentifiedObject.name xml:lang=\"en\">a</cim:IdentifiedObject.name>"
           "<cim:IdentifiedObject.name xml:lang=\"fr\">b</cim:IdentifiedObject.name>"
           "<cim:IdentifiedObject.name>c</cim:IdentifiedObject.name>"
           "<cim:IdentifiedObject.description xml:lang=\"de\"> </cim:IdentifiedObject.description>"
           "<cim:A.p rdf:resource=\"#_1\"/><cim:A.p rdf:resource=\"#_2\"/>"
           "</cim:Conductor>"),
       "_c Conductor A.p=RS(_1|_2) IdentifiedObject.name=LS(a|b|c) rep(A.p,IdentifiedObject.name) "
       "lang(IdentifiedObject.name@en) lang(IdentifiedObject.name@fr)\n#Conductor: _c\n"},
      {"a repeated attribute is skipped, the element read on",
       doc("<cim:Conductor rdf:ID=\"_a\" rdf:ID=\"_b\"><cim:A.p rdf:resource=\"#_1\" rdf:resource=\"#_2\"/>"
           "</cim:Conductor>"),
       "_a Conductor A.p=R(_1)\n#Conductor: _a\n"},
      {"properties of an object element outside any object are passed over",
       doc("<cim:Unknown rdf:ID=\"_u\"><cim:A.p>1</cim:A.p></cim:Unknown>"
           "<cim:Conductor rdf:ID=\"_c\"/>"),
       "_c Conductor\n#Conductor: _c\n"},
      {"comments, processing instructions and a declaration are ignored",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n" +
           doc("<?pi data?><cim:Conductor rdf:ID=\"_c\"><!-- c --></cim:Conductor>"),
       "_c Conductor\n#Conductor: _c\n"},
      {"an empty document element gives an empty model", "<rdf:RDF/>", ""},
      {"objects of a class that write their names in other orders or places each list them in name order",
       doc("<cim:Conductor rdf:ID=\"_1\"><cim:A.q>1</cim:A.q><cim:A.p>2</cim:A.p></cim:Conductor>"
           "<cim:ACLineSegment rdf:ID=\"_l\"><cim:A.r>3</cim:A.r><cim:A.q>4</cim:A.q></cim:ACLineSegment>"
           "<cim:Conductor rdf:ID=\"_2\"><cim:A.q>5</cim:A.q><cim:A.p>6</cim:A.p></cim:Conductor>"
           "<cim:Conductor rdf:ID=\"_3\"><cim:A.p>7</cim:A.p><cim:A.q>8</cim:A.q></cim:Conductor>"
           "<cim:Conductor rdf:ID=\"_4\"><cim:A.q>9</cim:A.q><cim:A.s>10</cim:A.s><cim:A.p>11</cim:A.p>"
           "</cim:Conductor>"
           "<cim:Conductor rdf:ID=\"_5\"><cim:A.s>12</cim:A.s><cim:A.q>13</cim:A.q><cim:A.q>14</cim:A.q>"
           "</cim:Conductor>"),
       "_1 Conductor A.p=L(2) A.q=L(1)\n_l ACLineSegment A.q=L(4) A.r=L(3)\n_2 Conductor A.p=L(6) A.q=L(5)\n"
       "_3 Conductor A.p=L(7) A.q=L(8)\n_4 Conductor A.p=L(11) A.q=L(9) A.s=L(10)\n"
       "_5 Conductor A.q=LS(13|14) A.s=L(12) rep(A.q)\n#Conductor: _1 _2 _3 _4 _5\n#ACLineSegment: _l\n"},
      {"an element name that a prefix declared on its element maps elsewhere gives that class there only",
       doc("<cim:Dataset rdf:ID=\"_1\"></cim:Dataset>"
           "<cim:Dataset xmlns:cim=\"http://example.org/nc#\" rdf:ID=\"_2\"></cim:Dataset>"
           "<cim:Dataset rdf:ID=\"_3\"></cim:Dataset>"
           "<cim:Dataset xmlns:cim=\"http://example.org/nc#\" rdf:ID=\"_4\"></cim:Dataset>"),
       "_2 nc:Dataset\n_4 nc:Dataset\n#nc:Dataset: _2 _4\n"},
  };
  // The loop uses EXPECT and not ASSERT, so one failing row does not hide the rows after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode_dump(c.document), c.expected);
  }
}

// A property element's text is all its character data in document order:
// texts and CDATA sections joined, comments and processing instructions
// passed over, then trimmed.
TEST(DecodeRdfXml, LiteralTextIsAllTheCharacterDataOfTheElement) {
  // Only the content of the name element varies; the loop wraps it in the same object. The content
  // is inserted as written, so CDATA marks and references reach the reader untouched. In the row
  // "&lt;<![CDATA[&amp;]]>&#x41;" the outer references resolve to '<' and 'A', while the "&amp;"
  // inside CDATA stays five plain characters, giving "<&amp;A".
  const struct {
    const char* what;
    std::string content;
    const char* expected;  // the literal; "" for no value
  } cases[] = {
      {"CDATA alone", "<![CDATA[Line <1> & 2]]>", "Line <1> & 2"},
      {"CDATA between texts", "a<![CDATA[ <b> ]]>c", "a <b> c"},
      {"a comment between texts", "ab<!-- c -->cd", "abcd"},
      {"blanks and a comment before the text", " <!-- r --> true", "true"},
      {"a processing instruction between texts", "ab<?pi x?>cd", "abcd"},
      {"references beside CDATA", "&lt;<![CDATA[&amp;]]>&#x41;", "<&amp;A"},
      {"blank CDATA and blanks", "  <![CDATA[ \n ]]>  ", ""},
      {"CDATA with the text's blanks trimmed at both ends", "<![CDATA[  x  ]]>  <!-- -->", "x"},
      {"an empty CDATA section", "<![CDATA[]]>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The element carries xml:lang so that each row also shows what becomes of the tag: it is kept
    // with a value and dropped together with a blank one.
    const std::string text = doc("<cim:Conductor rdf:ID=\"_c\"><cim:IdentifiedObject.name xml:lang=\"en\">" + c.content +
                                 "</cim:IdentifiedObject.name></cim:Conductor>");
    // The whole concatenation belongs to the second branch of the conditional. For an empty
    // expectation nothing is added, so the object line must be just "_c Conductor", without a
    // property and without a lang(...) entry.
    const std::string value = *c.expected == '\0' ? "" : std::string(" IdentifiedObject.name=L(") + c.expected + ")" +
                                                            " lang(IdentifiedObject.name@en)";
    EXPECT_EQ(decode_dump(text), "_c Conductor" + value + "\n#Conductor: _c\n");
  }
  // A bad reference after the first text fails the file, as in the first.
  EXPECT_EQ(decode_dump(doc("<cim:Conductor rdf:ID=\"_c\"><cim:IdentifiedObject.name>a<!-- -->&bogus;"
                            "</cim:IdentifiedObject.name></cim:Conductor>"))
                .rfind("error: ", 0),
            0u);
}

// Compares data() pointers, not only texts, because the point is where a name is stored. A
// property that the object's class declares shares the text of the registry's attribute record;
// another name is held by the model. The test registry therefore has to outlive models whose names
// point into it.
TEST(DecodeRdfXml, PropertyNamesComeFromTheVocabularyOrTheInterner) {
  auto r = decode_rdfxml(doc("<cim:Conductor rdf:ID=\"_c\"><cim:Conductor.length>1</cim:Conductor.length>"
                             "<cim:ACLineSegment.r>2</cim:ACLineSegment.r></cim:Conductor>"
                             "<cim:ACLineSegment rdf:ID=\"_l\"><cim:ACLineSegment.r>3</cim:ACLineSegment.r>"
                             "</cim:ACLineSegment>"),
                         test_registry());
  // The message is built only on failure, which matters because error() is meaningful only for a
  // result that holds no value.
  ASSERT_TRUE(r.ok()) << r.error().message;
  // These pointers lead into the model held by r, so r has to stay in scope and unchanged until
  // the last check.
  const CimObject* c = r.value().find_object("_c");
  const CimObject* l = r.value().find_object("_l");
  ASSERT_NE(c, nullptr);
  ASSERT_NE(l, nullptr);
  // The class's own attribute record: the very same text, no copy.
  const AttributeDef* length = class_attribute(test_registry(), testing::test_class("Conductor"), "Conductor.length");
  // ACLineSegment.r is declared by the subclass. The same property name is written on a Conductor
  // and on an ACLineSegment, so the two objects show both ways of storing one text.
  const AttributeDef* line_r = class_attribute(test_registry(), testing::test_class("ACLineSegment"), "ACLineSegment.r");
  ASSERT_NE(length, nullptr);
  ASSERT_NE(line_r, nullptr);
  // Properties are sorted by name, not kept in document order: "ACLineSegment.r" sorts before
  // "Conductor.length", so the length written first in the document is found at index 1.
  EXPECT_EQ(c->properties[1].name().data(), length->name.data());
  EXPECT_EQ(l->properties[0].name().data(), line_r->name.data());
  // Not an attribute of Conductor: the model's own copy.
  EXPECT_EQ(c->properties[0].name(), "ACLineSegment.r");
  // The text is equal but the address differs. The decoder looks up the attribute for the object's
  // own class, and being known to some other class in the registry is not enough to share its
  // record.
  EXPECT_NE(c->properties[0].name().data(), line_r->name.data());
}

// One document that must fail to decode, with the code and message it must fail with.
struct ErrorCase {
  const char* what;
  std::string document;
  util::ErrorCode code;
  std::string message;  // exact, or a prefix when it ends with "..."
};

// Returns void because the ASSERT macros leave the function with a plain return. That return ends
// this one case, so a caller's loop goes on with the next.
void expect_error(const ErrorCase& c) {
  SCOPED_TRACE(c.what);
  auto r = decode_rdfxml(c.document, test_registry());
  // If the document decodes after all, the dump shows what model came out. The checks below read
  // r.error(), which needs this one to have passed.
  ASSERT_FALSE(r.ok()) << dump(r.value());
  EXPECT_EQ(r.error().code, c.code);
  const std::string& m = c.message;
  if (m.size() > 3 && m.compare(m.size() - 3, 3, "...") == 0) {
    // Taking substr from position 0 is valid for a string of any length, so an actual message
    // shorter than the expected prefix gives a plain mismatch, not an exception.
    EXPECT_EQ(r.error().message.substr(0, m.size() - 3), m.substr(0, m.size() - 3)) << r.error().message;
  } else {
    EXPECT_EQ(r.error().message, m);
  }
}

// Two kinds of message appear here. Bad UTF-8 in a name or attribute value is reported with a byte
// index into that name or value and no position in the file; errors in text or in the markup end
// with a line and column.
TEST(DecodeRdfXml, BadInputGivesAnErrorNamingTheFault) {
  const ErrorCase cases[] = {
      {"invalid UTF-8 in an rdf:ID", doc("<cim:Conductor rdf:ID=\"_a\xC3\x28\"/>"), util::ErrorCode::Encoding,
       "invalid utf-8 sequence of 1 bytes from index 2"},
      {"incomplete UTF-8 at the end of an rdf:about", doc("<cim:Conductor rdf:about=\"#_ab\xE2\x82\"/>"),
       util::ErrorCode::Encoding, "incomplete utf-8 byte sequence from index 4"},
      {"invalid UTF-8 in an id of an object that resolves to no class",
       doc("<cim:Nothing rdf:ID=\"\xFF\"/>"), util::ErrorCode::Encoding, "invalid utf-8 sequence of 1 bytes from index 0"},
      {"invalid UTF-8 in an rdf:resource",
       doc("<cim:Conductor rdf:ID=\"_a\"><cim:A.p rdf:resource=\"#\xED\xA0\x80\"/></cim:Conductor>"),
       util::ErrorCode::Encoding, "invalid utf-8 sequence of 1 bytes from index 1"},
      {"invalid UTF-8 in an xml:lang of a literal",
       doc("<cim:Conductor rdf:ID=\"_a\"><cim:A.p xml:lang=\"e\xF0\x9F\">x</cim:A.p></cim:Conductor>"),
       util::ErrorCode::Encoding, "incomplete utf-8 byte sequence from index 1"},
      {"invalid UTF-8 in an object element's name", doc("<cim:Con\xC0\xAF rdf:ID=\"_a\"/>"),
       util::ErrorCode::Encoding, "invalid utf-8 sequence of 1 bytes from index 3"},
      {"invalid UTF-8 in a property element's name",
       doc("<cim:Conductor rdf:ID=\"_a\"><cim:A.\xE0\x80\x80>1</cim:A.\xE0\x80\x80></cim:Conductor>"),
       util::ErrorCode::Encoding, "invalid utf-8 sequence of 1 bytes from index 2"},
      {"invalid UTF-8 in an attribute name of an empty property element",
       doc("<cim:Conductor rdf:ID=\"_a\"><cim:A.p x\xFE=\"1\"/></cim:Conductor>"), util::ErrorCode::Encoding,
       "invalid utf-8 sequence of 1 bytes from index 1"},
      {"invalid UTF-8 in a literal is the reader's error",
       doc("<cim:Conductor rdf:ID=\"_a\"><cim:A.p>ab\xFF</cim:A.p></cim:Conductor>"), util::ErrorCode::Encoding,
       "invalid utf-8 sequence of 1 bytes from index 2 at line 2 column ..."},
      {"an undefined entity in a literal is the reader's error",
       doc("<cim:Conductor rdf:ID=\"_a\"><cim:A.p>a &nbsp; b</cim:A.p></cim:Conductor>"), util::ErrorCode::Syntax,
       "undefined entity &nbsp; at line 2 column ..."},
      {"mismatched end tag", doc("<cim:Conductor rdf:ID=\"_a\"><cim:A.p>1</cim:A.q></cim:Conductor>"),
       util::ErrorCode::Syntax, "mismatched end tag: expected </cim:A.p>, found </cim:A.q> at line 2 column 38"},
      {"a file that ends inside an object element", head + "<cim:Conductor rdf:ID=\"_a\"><cim:A.p>1</cim:A.p>",
       util::ErrorCode::Syntax, "unexpected end of input: element <cim:Conductor> is not closed at line 2 column 48"},
      {"a file that ends inside a tag", head + "<cim:Conductor rdf:ID=\"_a", util::ErrorCode::Syntax,
       "unexpected end of input inside a tag at line 2 column 1"},
      {"not XML at all", "this is not a model", util::ErrorCode::Syntax,
       "text before the root element at line 1 column 1"},
  };
  for (const ErrorCase& c : cases) expect_error(c);
}

// Ids and references are read as XML reads the attribute values: entity and
// character references resolved, then the id cut at the last '#' of the
// resolved text. (They were taken as written, so "_aa&#45;bb" read as
// "45;bb" and "#_c&amp;d" kept "&amp;".)
TEST(DecodeRdfXml, IdsAndReferencesAreReadWithTheirReferencesResolved) {
  // Resolving has to come before cutting. In "CIM#Kind&#46;a" the last '#' as written belongs to
  // the character reference, and cutting there would leave "46;a"; resolved first, the text ends
  // in "#Kind.a" and gives "Kind.a". A resolved '#' cuts as well: "a&#x23;b" becomes "a#b" and
  // then the id "b", and "#_gone&#35;" ends in '#', which leaves an empty id, so that object is
  // dropped. The rows with up to 10000 leading zeros show that a reference's length does not limit
  // it, just its value.
  const Case cases[] = {
      {"a decimal character reference in rdf:ID", doc("<cim:Conductor rdf:ID=\"_aa&#45;bb\"/>"),
       "_aa-bb Conductor\n#Conductor: _aa-bb\n"},
      {"hexadecimal ones, upper and lower case, in rdf:about",
       doc("<cim:Conductor rdf:about=\"#_aa&#x2D;bb&#x2d;cc\"/>"), "_aa-bb-cc Conductor about\n#Conductor: _aa-bb-cc\n"},
      {"the predefined entities", doc("<cim:Conductor rdf:about=\"#_c&amp;d&lt;e&gt;f&quot;g&apos;h\"/>"),
       "_c&d<e>f\"g'h Conductor about\n#Conductor: _c&d<e>f\"g'h\n"},
      {"characters outside ASCII, of two to four bytes",
       doc("<cim:Conductor rdf:ID=\"_&#xE9;&#8364;&#x1F600;\"/>"),
       "_\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 Conductor\n#Conductor: _\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n"},
      {"a urn:uuid about", doc("<cim:Conductor rdf:about=\"urn:uuid:12&#x2D;34\"/>"),
       "urn:uuid:12-34 Conductor about\n#Conductor: urn:uuid:12-34\n"},
      {"references on an object with properties, and in its properties' references",
       doc("<cim:Terminal rdf:ID=\"_t&#49;\">"
           "<cim:Terminal.ConductingEquipment rdf:resource=\"#_aa&#x2D;bb\"/>"
           "<cim:A.p rdf:resource=\"#_x&amp;y\">text</cim:A.p>"
           "<cim:A.q rdf:resource=\"http://example.org/CIM#Kind&#46;a\"/>"
           "</cim:Terminal>"),
       "_t1 Terminal A.p=R(_x&y) A.q=R(Kind.a) Terminal.ConductingEquipment=R(_aa-bb)\n#Terminal: _t1\n"},
      {"a reference to an object written without one is the same id",
       doc("<cim:Conductor rdf:ID=\"_a-b\"/><cim:Terminal rdf:ID=\"_t\">"
           "<cim:Terminal.ConductingEquipment rdf:resource=\"#_a&#45;b\"/></cim:Terminal>"
           "<cim:Conductor rdf:about=\"#&#95;a-b\"><cim:Conductor.length>1</cim:Conductor.length></cim:Conductor>"),
       "_a-b Conductor Conductor.length=L(1)\n_t Terminal Terminal.ConductingEquipment=R(_a-b)\n"
       "#Conductor: _a-b\n#Terminal: _t\n"},
      {"a reference that gives '#' cuts the id as a written '#' does",
       doc("<cim:Conductor rdf:about=\"http://x/y&#35;_z\"/><cim:Conductor rdf:ID=\"a&#x23;b\"/>"
           "<cim:Terminal rdf:ID=\"_t\"><cim:A.p rdf:resource=\"&#35;_r\"/></cim:Terminal>"
           "<cim:Conductor rdf:about=\"#_gone&#35;\"/>"),
       "_z Conductor about\nb Conductor\n_t Terminal A.p=R(_r)\n#Conductor: _z b\n#Terminal: _t\n"},
      {"a '#' before a reference that gives none", doc("<cim:Conductor rdf:about=\"http://x/a&amp;b#_c&#45;d\"/>"),
       "_c-d Conductor about\n#Conductor: _c-d\n"},
      {"ID and about together: both resolved, the later one wins",
       doc("<cim:Conductor rdf:ID=\"_p&#49;\" rdf:about=\"#_q&#50;\"/><cim:Conductor rdf:about=\"#_r&#51;\" rdf:ID=\"_s\"/>"),
       "_q2 Conductor\n_s Conductor\n#Conductor: _q2 _s\n"},
      {"character references with any number of leading zeros, in ids, references and text",
       doc("<cim:Terminal rdf:ID=\"_t&#x" + std::string(40, '0') + "31;\">"
           "<cim:Terminal.ConductingEquipment rdf:resource=\"#_a&#" + std::string(10000, '0') + "45;b\"/>"
           "<cim:A.p>x&#x" + std::string(10000, '0') + "41;</cim:A.p></cim:Terminal>"
           "<cim:Conductor rdf:about=\"#_a&#x" + std::string(40, '0') + "2D;b\"/>"),
       "_t1 Terminal A.p=L(xA) Terminal.ConductingEquipment=R(_a-b)\n_a-b Conductor about\n"
       "#Terminal: _t1\n#Conductor: _a-b\n"},
      {"an '&' in another attribute leaves the ids as written",
       doc("<cim:Conductor rdf:ID=\"_a\" note=\"x&amp;y\"><cim:A.p other=\"&lt;\" rdf:resource=\"#_b\"/></cim:Conductor>"),
       "_a Conductor A.p=R(_b)\n#Conductor: _a\n"},
  };
  // Same comparison as in the layout test, so a wrongly resolved id shows up both in the object
  // line and in the class listing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode_dump(c.document), c.expected);
  }

  // The model header is an object like any other: its id and its references.
  static const TypeRegistry compiled =
      build_type_registry(compiled_cgmes_vocabulary(), compiled_nc_vocabulary());
  // Decoded with the registry built from the compiled vocabularies, which supplies the FullModel
  // class. The property text holds a reference too, "&#47;" for '/', so one document covers the
  // id, a reference value and a literal.
  auto header = decode_rdfxml(
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
      "xmlns:md=\"http://iec.ch/TC57/61970-552/ModelDescription/1#\">\n"
      "<md:FullModel rdf:about=\"urn:uuid:aa&#45;bb\">\n"
      "  <md:Model.DependentOn rdf:resource=\"urn:uuid:cc&#x2D;dd\"/>\n"
      "  <md:Model.profile>http://x/EQ&#47;3</md:Model.profile>\n"
      "</md:FullModel>\n</rdf:RDF>\n",
      compiled);
  // header.value() below needs a decoded model, so a failure stops the test here with the reader's
  // message.
  ASSERT_TRUE(header.ok()) << header.error().message;
  EXPECT_EQ(dump(header.value()),
            "urn:uuid:aa-bb FullModel about Model.DependentOn=R(urn:uuid:cc-dd) Model.profile=L(http://x/EQ/3)\n"
            "#FullModel: urn:uuid:aa-bb\n");
}

// A reference in an id or reference value that cannot be resolved is the
// error it is in text: the same text, with the line and column of the '&'.
// (Such values passed as part of an id.)
TEST(DecodeRdfXml, BadReferencesInIdsAreTheErrorsTheyAreInText) {
  // Pairs a faulty reference with the start of its message; the position is added for each place
  // it is put in. The rows cover numbers that are no XML character (zero, a surrogate, a control
  // character, 0xFFFE, a value above 0x10FFFF), missing digits, a letter among decimal digits, an
  // unknown entity name and a missing ';'.
  const struct {
    const char* reference;
    const char* reason;
  } references[] = {
      {"&#0;", "bad character reference &#0;"},
      {"&#xD800;", "bad character reference &#xD800;"},
      {"&#x110000;", "bad character reference &#x110000;"},
      {"&#x;", "bad character reference &#x;"},
      {"&#;", "bad character reference &#;"},
      {"&#x1F;", "bad character reference &#x1F;"},
      {"&#xFFFE;", "bad character reference &#xFFFE;"},
      {"&#12a;", "bad character reference &#12a;"},
      {"&nbsp;", "undefined entity &nbsp;"},
      {"&amp", "unterminated reference: '&' must start an entity or character reference ending in ';'"},
  };
  for (const auto& r : references) {
    SCOPED_TRACE(r.reference);
    // Made a std::string so that the literals around it can be joined with '+'.
    const std::string ref = r.reference;
    // In text first: what the reader says of it there.
    const ErrorCase in_text{"in text", doc("<cim:Conductor rdf:ID=\"_a\">\n<cim:A.p>_x" + ref + "</cim:A.p></cim:Conductor>"),
                            util::ErrorCode::Syntax, std::string(r.reason) + " at line 3 column 12"};
    // Checked in text first, so that if the reader's wording changes this case fails as well, and
    // not just the attribute cases that have to agree with it.
    expect_error(in_text);
    const ErrorCase cases[] = {
        {"rdf:ID", doc("<cim:Conductor rdf:ID=\"_x" + ref + "\"/>"), util::ErrorCode::Syntax,
         std::string(r.reason) + " at line 2 column 26"},
        {"rdf:about", doc("\n<cim:Conductor rdf:about=\"#_x" + ref + "\"/>"), util::ErrorCode::Syntax,
         std::string(r.reason) + " at line 3 column 30"},
        {"rdf:ID of an object of no known class", doc("<cim:Nothing rdf:ID=\"_x" + ref + "\"/>"),
         util::ErrorCode::Syntax, std::string(r.reason) + " at line 2 column 24"},
        {"rdf:resource", doc("<cim:Conductor rdf:ID=\"_a\">\n<cim:A.p rdf:resource=\"#_x" + ref + "\"/></cim:Conductor>"),
         util::ErrorCode::Syntax, std::string(r.reason) + " at line 3 column 27"},
        {"rdf:resource of a property with text",
         doc("<cim:Conductor rdf:ID=\"_a\">\n<cim:A.p rdf:resource=\"#_x" + ref + "\">t</cim:A.p></cim:Conductor>"),
         util::ErrorCode::Syntax, std::string(r.reason) + " at line 3 column 27"},
        {"after a reference that resolves", doc("<cim:Conductor rdf:ID=\"_x&amp;" + ref + "\"/>"),
         util::ErrorCode::Syntax, std::string(r.reason) + " at line 2 column 31"},
    };
    // The object of no known class is among these cases: its id is still resolved and can fail the
    // file, although the object would not be kept.
    for (const ErrorCase& c : cases) expect_error(c);
  }
  // The document type's entities are not read, in text or in values.
  const std::string declared = "<!DOCTYPE rdf:RDF [<!ENTITY d \"-\">]>\n";
  expect_error({"a declared entity in text",
                declared + doc("<cim:Conductor rdf:ID=\"_a\"><cim:A.p>&d;</cim:A.p></cim:Conductor>"),
                util::ErrorCode::Syntax, "undefined entity &d; at line 3 column 37"});
  // The same entity inside an rdf:ID: "_a" ends at column 25, so the '&' is at 26.
  expect_error({"a declared entity in an id", declared + doc("<cim:Conductor rdf:ID=\"_a&d;b\"/>"),
                util::ErrorCode::Syntax, "undefined entity &d; at line 3 column 26"});
  // Invalid UTF-8 in a value is found before its references.
  expect_error({"invalid UTF-8 and a bad reference", doc("<cim:Conductor rdf:ID=\"_a\xFF&#0;\"/>"),
                util::ErrorCode::Encoding, "invalid utf-8 sequence of 1 bytes from index 2"});
}

// The bad byte sits in four places whose content is not used: an unrelated attribute, the xml:lang
// of a reference, the id of a nested element and the value of a namespace declaration. The
// xml:lang of a literal is different: it is stored, so it is checked, as the table of bad input
// shows.
TEST(DecodeRdfXml, InvalidUtf8InsideSkippedContentIsNotChecked) {
  // Only names and values the decoder reads are checked.
  const std::string text =
      doc("<cim:Conductor rdf:ID=\"_a\"><cim:A.p rdf:resource=\"#_b\" other=\"\xFF\"/>"
          "<cim:A.q rdf:resource=\"#_c\" xml:lang=\"\xFF\"></cim:A.q>"
          "<cim:A.r><cim:X rdf:ID=\"\xFF\"/></cim:A.r></cim:Conductor>"
          "<cim:Conductor rdf:ID=\"_d\" xmlns:bad=\"\xFF\"/>");
  // Both objects and both references must come through unchanged, so the bad bytes neither fail
  // the file nor cost a neighbouring value.
  EXPECT_EQ(decode_dump(text), "_a Conductor A.p=R(_b) A.q=R(_c)\n_d Conductor\n#Conductor: _a _d\n");
}

// Every prefix of a real-looking document: a model or the reader's error, never a crash.
TEST(DecodeRdfXml, EveryTruncationIsAnErrorOrAModel) {
  // Holds a declaration, an entity, a language tag, an empty element, a comment and a CDATA
  // section, so the cut falls inside each of these constructs at some length.
  const std::string full =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" +
      doc("<cim:Conductor rdf:ID=\"_c\">\n <cim:IdentifiedObject.name xml:lang=\"en\">C &amp; D</cim:IdentifiedObject.name>\n"
          " <cim:A.p rdf:resource=\"#_x\"/>\n</cim:Conductor>\n<nc:Dataset rdf:about=\"urn:uuid:1\"/>\n"
          "<!-- note --><cim:Terminal rdf:ID=\"_t\"><![CDATA[x]]></cim:Terminal>\n");
  // The dump of the uncut document, against which the one prefix that may still decode is
  // compared.
  const std::string whole = decode_dump(full);
  // Without this check a full document that fails to decode would let the loop pass on errors
  // alone.
  ASSERT_EQ(whole.find("error"), std::string::npos) << whole;
  // Starts at the empty prefix and stops one byte short of the full text. The view points into
  // full, so the bytes after the cut are still in memory: the decoder has to go by the view's
  // length and cannot count on a terminator.
  for (std::size_t n = 0; n < full.size(); ++n) {
    auto r = decode_rdfxml(std::string_view(full).substr(0, n), test_registry());
    // Only the trailing line feed can go without breaking the document.
    if (r.ok()) {
      // The smallest prefix allowed to decode has full.size() - 1 bytes, which lacks just the
      // final line feed after the closing root tag.
      EXPECT_GE(n, full.size() - 1) << n;
      EXPECT_EQ(dump(r.value()), whole);
    } else {
      // A failed prefix must say why; the wording differs with the cut and is not checked here.
      EXPECT_FALSE(r.error().message.empty());
    }
  }
}

TEST(DecodeRdfXml, LargeNonsenseNeverCrashes) {
  // A fixed seed gives the same input on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  // Random bytes, random markup characters, and deep nesting of unknown elements.
  std::string bytes(1 << 20, '\0');
  // Keeps the low byte of each 32-bit number, so byte values from the whole range occur, zero
  // included.
  for (char& c : bytes) c = static_cast<char>(rng());
  auto r1 = decode_rdfxml(bytes, test_registry());
  EXPECT_FALSE(r1.ok());

  // Mostly characters that mean something in markup, plus the two bytes of one UTF-8 letter, which
  // random picks often separate.
  const char alphabet[] = "<>/=\"' :#abcrdf&;!-?[]\n\xC3\xA9";
  std::string markup = head;
  // The text starts with head so that the noise is read inside an open root element instead of
  // failing as text before it. The modulus leaves out the terminating zero of the array.
  for (int i = 0; i < (1 << 20); ++i) markup += alphabet[rng() % (sizeof alphabet - 1)];
  auto r2 = decode_rdfxml(markup, test_registry());
  EXPECT_FALSE(r2.ok());

  // Nests 100000 elements of a known class. The document is well formed, so it must decode, and
  // work or stack that grew steeply with depth would show here.
  std::string deep = head;
  for (int i = 0; i < 100000; ++i) deep += "<cim:Conductor rdf:ID=\"_n\">";
  for (int i = 0; i < 100000; ++i) deep += "</cim:Conductor>";
  deep += tail;
  auto r3 = decode_rdfxml(deep, test_registry());
  ASSERT_TRUE(r3.ok()) << r3.error().message;
  // Only the outermost one is an object; the rest sits too deep to count.
  EXPECT_EQ(dump(r3.value()), "_n Conductor\n#Conductor: _n\n");
}

// Holds 150000 names in one object, each given twice, which makes the cost of looking up names
// inside the open object dominate.
TEST(DecodeRdfXml, OneObjectWithVeryManyNamesIsReadInLinearTime) {
  // Not timed: with a scan of the open object's names per value (and a sorted
  // insert per repeated name) this takes many minutes; read linearly, about a second.
  const std::size_t n = 150000;
  std::string body = "<cim:Terminal rdf:ID=\"_t\">\n";
  for (int round = 0; round < 2; ++round) {
    // 7919 shares no factor with 150000, so i * 7919 % n takes each value from 0 to n - 1 exactly
    // once per round. The sequence runs 0, 7919, 15838 and so on, and at i = 19 it wraps from
    // 150461 to 461, so the names arrive unsorted.
    for (std::size_t i = 0; i < n; ++i) {
      // Out of name order, so the object's list has to be sorted when it closes.
      const std::string name = "cim:Terminal.p" + std::to_string((i * 7919) % n);
      // The round number is the value, so each name gets "0" first and "1" in the second round,
      // with all the other names in between.
      body += "<" + name + ">" + std::to_string(round) + "</" + name + ">\n";
    }
  }
  // One name outside the pattern, given once and last. It accounts for the n + 1 properties below
  // and must not appear in the repeated list.
  body += "<cim:IdentifiedObject.name>T</cim:IdentifiedObject.name></cim:Terminal>\n";
  auto r = decode_rdfxml(doc(body), test_registry());
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(r.value().object_count(), 1u);
  const CimObject& o = r.value().objects()[0];
  // Two values for one name share a single property, so 300001 elements give 150001 properties.
  ASSERT_EQ(o.properties.size(), n + 1);
  ASSERT_EQ(o.repeated.size(), n);
  // Strictly less, so this checks both the sort order and that no name is listed twice. ASSERT
  // stops at the first wrong pair instead of reporting up to 150000 of them.
  for (std::size_t i = 1; i < o.properties.size(); ++i) ASSERT_LT(o.properties[i - 1].name(), o.properties[i].name());
  for (std::size_t i = 1; i < o.repeated.size(); ++i) ASSERT_LT(o.repeated[i - 1], o.repeated[i]);
  // An arbitrary name from the middle; find_property has to reach it among the sorted properties.
  const PropertyValue* v = find_property(o, "Terminal.p4711");
  ASSERT_NE(v, nullptr);
  // The size is checked with ASSERT because the two lines after it index into the items, which
  // must keep document order.
  ASSERT_EQ(v->items().size(), 2u);
  EXPECT_EQ(v->items()[0], "0");
  EXPECT_EQ(v->items()[1], "1");
  EXPECT_EQ(literal_value(o, "IdentifiedObject.name"), std::optional<std::string_view>("T"));
}

// A document of 2,000 objects with ten property names each that no
// vocabulary knows, all new in each round.
std::string new_names_document(int round) {
  std::string body;
  for (int i = 0; i < 2000; ++i) {
    body += "<cim:Conductor rdf:ID=\"_c" + std::to_string(i) + "\">";
    for (int j = 0; j < 10; ++j) {
      // The number i * 10 + j runs from 0 to 19999 without repeats, so a document has 20000
      // distinct names; object _c7 gets name70 to name79. The round number keeps the names of
      // different rounds apart.
      const std::string name = "cim:Round" + std::to_string(round) + ".name" + std::to_string(i * 10 + j);
      body += "<" + name + ">1</" + name + ">";
    }
    body += "</cim:Conductor>\n";
  }
  return doc(body);
}

TEST(DecodeRdfXml, UnknownNamesAreTextsOfTheirModel) {
  const std::string text = new_names_document(0);
  // The same text is decoded twice, so equal names at different addresses show that each model
  // holds its own copy.
  auto a = decode_rdfxml(text, test_registry());
  auto b = decode_rdfxml(text, test_registry());
  ASSERT_TRUE(a.ok() && b.ok());
  // in_a is not used after a is replaced further down, because the object it points to goes with
  // the first model.
  const CimObject* in_a = a.value().find_object("_c7");
  const CimObject* in_b = b.value().find_object("_c7");
  ASSERT_TRUE(in_a != nullptr && in_b != nullptr);
  ASSERT_EQ(in_a->properties.size(), 10u);
  // One copy per model; within a model, one per name.
  EXPECT_NE(in_a->properties[0].name().data(), in_b->properties[0].name().data());
  // Each model's names stay while it lives, whatever becomes of the other.
  a = util::Result<ModelIndex>(ModelIndex());
  // Copies the names as strings while a is already gone, so the texts read here can come only from
  // what b still holds.
  std::vector<std::string> names;
  for (const Property& p : in_b->properties) names.emplace_back(p.name());
  // binary_search needs sorted input. The names are 70 to 79 with equal length, so the sorted
  // order is also the numeric one.
  std::sort(names.begin(), names.end());
  for (int j = 0; j < 10; ++j) {
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "Round0.name" + std::to_string(70 + j))) << j;
  }
}

// Measures the heap around whole decode and drop rounds, since names kept beyond their model would
// show up nowhere in the model's own content.
TEST(DecodeRdfXml, UnknownNamesGoWithTheirModel) {
#ifndef __GLIBC__
  GTEST_SKIP() << "counts glibc's heap";
#else
  // A stream of models, each with 20,000 names of its own: once a model is
  // dropped its names take no memory (kept for the life of the process, each
  // round held about 2 MB more).
  const auto heap_in_use = [] {
    // uordblks counts the bytes in use in the ordinary heap and hblkhd those in separately mapped
    // blocks. Both are needed because large buffers can be served from either.
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  // The result is local, so the model and its names are released when the lambda returns. An
  // ASSERT failing in here leaves just the lambda, not the test.
  const auto decode_and_drop = [](int round) {
    auto r = decode_rdfxml(new_names_document(round), test_registry());
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r.value().object_count(), 2000u);
  };
  decode_and_drop(1);  // the first decode's lasting allocations (threads, tables) go first
  const std::size_t before = heap_in_use();
  // Four rounds with fresh names. If each kept about 2 MB, the growth would be near 8 MB, well
  // above the limit of 1 MiB that leaves room for ordinary allocator noise.
  for (int round = 2; round < 6; ++round) decode_and_drop(round);
  const std::size_t after = heap_in_use();
  EXPECT_LT(after, before + (std::size_t{1} << 20)) << "heap grew from " << before << " to " << after << " bytes";
#endif
}

// The interleaved document and the one grouped by name must give the same dump: a with 2, 4, 6 and
// b with 1, 3, 5. The names are sorted, while the values of one name keep the order in which they
// were written.
TEST(DecodeRdfXml, RepeatedNamesAreListedOnceInOrder) {
  EXPECT_EQ(decode_dump(doc("<cim:Terminal rdf:ID=\"_t\"><cim:b>1</cim:b><cim:a>2</cim:a><cim:b>3</cim:b>"
                            "<cim:a>4</cim:a><cim:b>5</cim:b><cim:a>6</cim:a></cim:Terminal>\n")),
            decode_dump(doc("<cim:Terminal rdf:ID=\"_t\"><cim:a>2</cim:a><cim:a>4</cim:a><cim:a>6</cim:a>"
                            "<cim:b>1</cim:b><cim:b>3</cim:b><cim:b>5</cim:b></cim:Terminal>\n")));
}

// The expected messages are the system's own texts for the failure, passed on without the path.
TEST(DecodeFile, ReadsTheFileAndReportsTheSystemsError) {
  const std::string dir = ::testing::TempDir();
  // The process id keeps test processes running at the same time from writing to one another's
  // file.
  const std::string path = dir + "/decode_file_test_" + std::to_string(::getpid()) + ".xml";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string text = doc("<cim:Conductor rdf:ID=\"_c\"/>");
    std::fwrite(text.data(), 1, text.size(), f);
    // Closing flushes the stdio buffer. Before that the file could still be empty or cut short
    // when decode_file opens it.
    std::fclose(f);
  }
  auto ok = decode_file(path, test_registry());
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_EQ(dump(ok.value()), "_c Conductor\n#Conductor: _c\n");

  // A file that cannot be opened must come back as an Io error in the result, separate from the
  // Syntax and Encoding errors of its content.
  auto missing = decode_file(dir + "/no_such_file.xml", test_registry());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, util::ErrorCode::Io);
  EXPECT_EQ(missing.error().message, "No such file or directory");

  // A directory exists, so it is a different failure from a missing path and must keep its own
  // message.
  auto directory = decode_file(dir, test_registry());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().message, "Is a directory");

  // An empty file is no XML document.
  { std::FILE* f = std::fopen(path.c_str(), "wb"); std::fclose(f); }
  // Zero bytes hold no root element, which is an error; an empty root element, as in the layout
  // test, is an empty model.
  auto empty = decode_file(path, test_registry());
  EXPECT_FALSE(empty.ok());
  std::remove(path.c_str());
}

#ifndef _WIN32
// A pipe has no size to go by: the buffer starts small and doubles, from
// ordinary memory into the large blocks, and no byte may be lost on the way.
TEST(DecodeFile, ReadsAStreamWithoutASizeWhole) {
  const std::string path = ::testing::TempDir() + "/decode_file_fifo_" + std::to_string(::getpid()) + ".xml";
  // mkfifo fails if the path already exists, so a pipe left behind by an earlier run with the same
  // process id is removed first.
  std::remove(path.c_str());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  std::string body;
  // The text is much larger than a pipe usually holds at once, so the data arrives over many reads
  // and the writer has to wait for the reader in between.
  constexpr int count = 40000;  // about 2.5 MB
  for (int i = 0; i < count; ++i) body += "<cim:Conductor rdf:ID=\"_c" + std::to_string(i) + "\"/>\n";
  const std::string text = doc(body);
  // The writer needs its own thread: opening a pipe for writing waits until someone opens it for
  // reading, and decode_file below is that reader. The lambda captures path and text by reference,
  // which holds because the thread is joined while both still exist.
  std::thread writer([&] {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  });
  auto r = decode_file(path, test_registry());
  // Joined before the ASSERT lines, because leaving the test with a thread still joinable would
  // end the whole process.
  writer.join();
  std::remove(path.c_str());
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The count would reveal lost objects, and the first and last ids show that both ends of the
  // stream arrived.
  EXPECT_EQ(r.value().object_count(), static_cast<std::size_t>(count));
  EXPECT_NE(r.value().find_object("_c0"), nullptr);
  EXPECT_NE(r.value().find_object("_c39999"), nullptr);
}
#endif

// A large file is read in parts side by side; no byte may be lost or moved.
TEST(DecodeFile, ReadsALargeFileInPartsWhole) {
  const std::string path = ::testing::TempDir() + "/decode_file_large_" + std::to_string(::getpid()) + ".xml";
  std::string body;
  int count = 0;
  // Grows the body until it passes 17 MiB. The id and the name text both depend on count, so a
  // part that was lost, repeated or put in the wrong place changes the dump.
  while (body.size() < (std::size_t{17} << 20)) {
    body += "<cim:Conductor rdf:ID=\"_c" + std::to_string(count) + "\"><cim:IdentifiedObject.name>n" +
            std::to_string(count * 7) + "</cim:IdentifiedObject.name></cim:Conductor>\n";
    // After the loop count is the number of objects written, since ids start at _c0.
    ++count;
  }
  const std::string text = doc(body);
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  auto from_file = decode_file(path, test_registry());
  // Removed before the first ASSERT on the result, so a failure does not leave the large file
  // behind.
  std::remove(path.c_str());
  ASSERT_TRUE(from_file.ok()) << from_file.error().message;
  // The same bytes decoded from memory are the reference; a difference can then come only from how
  // the file was read.
  auto in_memory = decode_rdfxml(text, test_registry());
  ASSERT_TRUE(in_memory.ok());
  EXPECT_EQ(from_file.value().object_count(), static_cast<std::size_t>(count));
  // Compared with EXPECT_TRUE so that a mismatch does not print two dumps of many megabytes.
  EXPECT_TRUE(dump(from_file.value()) == dump(in_memory.value()));
}

// The check is a plain, case-sensitive search for marker texts: a marker counts even outside a
// namespace declaration and without any XML around it.
TEST(IsCimFile, LooksForTheMarkersInTheFirst8192Bytes) {
  const std::string cim = "xmlns:cim=\"http://iec.ch/TC57/CIM100#\"";
  const std::string nc = "xmlns:nc=\"https://cim.ucaiug.io/ns#\"";
  // The last two rows fix the boundary. The marker is 19 characters long: after 8173 blanks it
  // ends exactly at byte 8192 and is found, while one blank more puts its final '/' at byte 8193,
  // and the cut marker no longer matches.
  struct {
    const char* what;
    std::string text;
    bool expected;
  } cases[] = {
      {"IEC root", "<rdf:RDF " + cim + ">", true},
      {"NC namespace", "<rdf:RDF " + nc + ">", true},
      {"marker outside a declaration", "text http://iec.ch/TC57/ text", true},
      {"wrong case", "http://IEC.ch/TC57/", false},
      {"nothing", "<rdf:RDF/>", false},
      {"marker ending at byte 8192", std::string(8192 - 19, ' ') + "http://iec.ch/TC57/", true},
      {"marker after byte 8192", std::string(8192 - 18, ' ') + "http://iec.ch/TC57/", false},
  };
  // The texts are passed directly, so no file is touched here.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_cim_file(c.text), c.expected);
  }
}

}  // namespace
}  // namespace wren::model

namespace wren::model {
namespace {

// Regression: assigning over a decoded model freed its storage before its objects.
TEST(ModelIndexMove, AssignOverADecodedModel) {
  // Held by reference: both models are decoded with this one registry and may point into it.
  const auto& registry = test_registry();
  // This local string hides the doc() helper inside the test, so the root element is written out
  // in full. The name is given twice, which gives the object a list of values and an entry in its
  // repeated names, more to release than a single value would.
  const std::string doc =
      "<rdf:RDF xmlns:cim=\"http://iec.ch/TC57/CIM100#\" xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<cim:ACLineSegment rdf:ID=\"_b\"><cim:IdentifiedObject.name>x</cim:IdentifiedObject.name>"
      "<cim:IdentifiedObject.name>y</cim:IdentifiedObject.name></cim:ACLineSegment></rdf:RDF>";
  // Two separate decodes give two models with their own storage, so after the assignment below
  // nothing of the first is needed by the second.
  auto a = decode_rdfxml(doc, registry);
  auto b = decode_rdfxml(doc, registry);
  ASSERT_TRUE(a.ok() && b.ok());
  // Moves the model out of the result; from here on m owns the objects and the texts they refer
  // to, and a is not read again.
  ModelIndex m = std::move(a).value();
  // The assignment has to release the objects m already holds while the storage they live in still
  // exists, and then take over those of b.
  m = std::move(b).value();
  ASSERT_NE(m.find_object("_b"), nullptr);
  // The first value in document order is "x", with "y" after it. Reading it shows that the moved
  // objects still reach their texts in the storage that came along with them.
  EXPECT_EQ(*literal_value(*m.find_object("_b"), "IdentifiedObject.name"), "x");
  // Assigning an empty model runs the same release once more, this time with nothing to take over.
  m = ModelIndex();
  EXPECT_EQ(m.object_count(), 0u);
}

}  // namespace
}  // namespace wren::model
