/*
 * Pins down what the XML reader reports by rendering its events as short strings and comparing
 * them with expected ones, mostly through one helper that reads to the end of input or the first
 * error. Other tests ask the reader directly for depth, positions, decoded text and stop state.
 * Many insert one byte at successive offsets of a name, value or text, so that the sixteen-byte
 * steps and the tail of the scan both meet it, and compute the expected column from the offset.
 * Malformed attributes are marked on their event and reading goes on, while other syntax faults
 * end the stream. The last tests start or stop a reader in mid-document and compare it with one
 * that read normally.
 */
#include "xml/xml_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace wren::xml {
namespace {

// Gives the short word that trace() writes after '!' for a malformed attribute. The switch has no
// default label, so a compiler can warn when an enumerator has no case; the "?" after it answers
// for a value outside the listed ones.
std::string_view status_name(AttributeStatus s) {
  switch (s) {
    case AttributeStatus::Ok:
      return "ok";
    case AttributeStatus::Duplicate:
      return "duplicate";
    case AttributeStatus::BadName:
      return "bad-name";
    case AttributeStatus::MissingValue:
      return "no-value";
    case AttributeStatus::UnquotedValue:
      return "unquoted";
    case AttributeStatus::LessThanInValue:
      return "lt";
    case AttributeStatus::MissingSpace:
      return "no-space";
  }
  return "?";
}

// Renders the whole event stream compactly, e.g. "S(a x=1) T(hi) E(a) END";
// an error ends it as "ERROR(message)". Malformed attributes show their status.
std::string trace(std::string_view doc) {
  // The reader gets a view, so the caller's document has to live until this function returns. The
  // string it builds owns copies of the names and raw texts, and so can outlive the document.
  XmlReader reader(doc);
  std::string out;
  for (;;) {
    // The blank goes in front of an event, not after it, so the last one leaves nothing to trim:
    // "<a/>" gives "EMPTY(a) END".
    if (!out.empty()) out += ' ';
    switch (reader.next()) {
      case EventKind::StartElement:
      case EventKind::EmptyElement:
        // Both kinds of tag share this body, and kind() gives again what next() has just returned.
        out += reader.kind() == EventKind::StartElement ? "S(" : "EMPTY(";
        out += reader.name();
        for (const Attribute& a : reader.attributes()) {
          out += ' ';
          out += a.name;
          out += '=';
          out += a.value;
          // The name and value are written even for a malformed attribute. One without a value has
          // an empty one, so the b in "<a b c='1'>" comes out as "b=!no-value" and c follows as
          // usual.
          if (!a.ok()) {
            out += '!';
            out += status_name(a.status);
          }
        }
        out += ')';
        break;
      case EventKind::Text:
        // The raw text is shown undecoded, so "&lt;" stays four characters here and an undefined
        // entity is no error. Decoding has tests of its own further down.
        out += "T(" + std::string(reader.raw()) + ")";
        break;
      case EventKind::EndElement:
        out += "E(" + std::string(reader.name()) + ")";
        break;
      case EventKind::CData:
        out += "CDATA(" + std::string(reader.raw()) + ")";
        break;
      case EventKind::Comment:
        out += "C(" + std::string(reader.raw()) + ")";
        break;
      case EventKind::Declaration:
        out += "DECL(" + std::string(reader.raw()) + ")";
        break;
      case EventKind::ProcessingInstruction:
        out += "PI(" + std::string(reader.name()) + "|" + std::string(reader.raw()) + ")";
        break;
      case EventKind::DocType:
        out += "DOCTYPE(" + std::string(reader.name()) + "|" + std::string(reader.raw()) + ")";
        break;
      case EventKind::EndOfInput:
        out += "END";
        return out;
      case EventKind::Error:
        // The message already ends in its line and column, so comparing traces also compares where
        // an error was found. Returning here matters: the reader gives the same error at further
        // calls, and the loop would not end.
        out += "ERROR(" + reader.error().message + ")";
        return out;
    }
  }
}

// One row of a table: a label for failure messages, a document, and the trace expected of it. The
// two views own nothing, so a string built at run time has to outlive the table that points to it.
struct TraceCase {
  const char* what;
  std::string_view doc;
  std::string_view events;
};

TEST(XmlReader, EventsOfSmallDocuments) {
  const TraceCase cases[] = {
      {"self-closing element is one event", "<a/>", "EMPTY(a) END"},
      {"start and end tags are two events", "<a></a>", "S(a) E(a) END"},
      {"white space inside tags", "<a  x = '1'\n/>", "EMPTY(a x=1) END"},
      {"end tag with white space", "<a></a \n>", "S(a) E(a) END"},
      {"qualified names stay raw", "<rdf:RDF xmlns:rdf='u'><cim:X rdf:ID='_1'/></rdf:RDF>",
       "S(rdf:RDF xmlns:rdf=u) EMPTY(cim:X rdf:ID=_1) E(rdf:RDF) END"},
      {"attribute values stay raw", "<a x=\"&amp;&#38;&bogus;\" y='\"'/>", "EMPTY(a x=&amp;&#38;&bogus; y=\") END"},
      {"text is not trimmed", "<a> x \n</a>", "S(a) T( x \n) E(a) END"},
      {"references stay raw in text", "<a>&lt;&undefined;</a>", "S(a) T(&lt;&undefined;) E(a) END"},
      {"comment splits text", "<a>x<!--c-->y</a>", "S(a) T(x) C(c) T(y) E(a) END"},
      {"CDATA is its own event", "<a>x<![CDATA[<b>&amp;]]]]>y</a>", "S(a) T(x) CDATA(<b>&amp;]]) T(y) E(a) END"},
      {"declaration, PI and comments around the root",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='yes'?>\n<?pi  some data ?><!--c-->\n<a/>\n<!--d--><?e?>\n",
       "DECL( version=\"1.0\" encoding=\"UTF-8\" standalone='yes') PI(pi|some data ) C(c) EMPTY(a) C(d) PI(e|) END"},
      {"doctype is skipped, not processed",
       "<!DOCTYPE a SYSTEM \"x>y\" [<!ENTITY e \"]>\"><!-- ]> --><?p ]>?>]>\n<a>&e;</a>",
       "DOCTYPE(a| a SYSTEM \"x>y\" [<!ENTITY e \"]>\"><!-- ]> --><?p ]>?>]) S(a) T(&e;) E(a) END"},
      {"doctype with a public id", "<!DOCTYPE a PUBLIC '-//x' \"y\"><a/>", "DOCTYPE(a| a PUBLIC '-//x' \"y\") EMPTY(a) END"},
      {"doctype without name", "<!DOCTYPE ><a/>", "ERROR(malformed document type declaration at line 1 column 11)"},
      {"doctype with a bad public id", "<!DOCTYPE a PUBLIC '{' 'y'><a/>",
       "ERROR(malformed document type declaration at line 1 column 20)"},
      {"doctype with junk", "<!DOCTYPE a b><a/>", "ERROR(malformed document type declaration at line 1 column 13)"},
      {"second doctype", "<!DOCTYPE a><!DOCTYPE a><a/>",
       "DOCTYPE(a| a) ERROR(second document type declaration at line 1 column 13)"},
      {"input ends in the internal subset", "<!DOCTYPE a [<!ENTITY e 'x'>",
       "ERROR(unexpected end of input inside the document type declaration at line 1 column 1)"},
      {"duplicate attribute is marked, the rest read on", "<a x='1' y='2' x='3' z='4'/>",
       "EMPTY(a x=1 y=2 x=3!duplicate z=4) END"},
      {"attribute without value", "<a b c='1'>t</a>", "S(a b=!no-value c=1) T(t) E(a) END"},
      {"attribute without value before the end", "<a b/>", "EMPTY(a b=!no-value) END"},
      {"unquoted value", "<a x=1 y='2'/>", "EMPTY(a x=1!unquoted y=2) END"},
      {"'<' in a value", "<a x='<' y='2'/>", "EMPTY(a x=<!lt y=2) END"},
      {"no space between attributes", "<a x='1'y='2'/>", "EMPTY(a x=1 y=2!no-space) END"},
      {"bad attribute name", "<a @b='1 2' c='3'/>", "EMPTY(a @b='1 2'=!bad-name c=3) END"},
      {"names may hold non-ASCII", "<\xc3\xa9 \xc3\xa0='1'/>", "EMPTY(\xc3\xa9 \xc3\xa0=1) END"},
      {"mismatched end tag", "<a>\n <b></c></a>",
       "S(a) T(\n ) S(b) ERROR(mismatched end tag: expected </b>, found </c> at line 2 column 5)"},
      {"input ends inside an element", "<a><b></b>",
       "S(a) S(b) E(b) ERROR(unexpected end of input: element <a> is not closed at line 1 column 11)"},
      {"input ends inside a start tag", "<a x='1'", "ERROR(unexpected end of input inside a tag at line 1 column 1)"},
      {"input ends after an attribute's name and white space", "<a x ",
       "ERROR(unexpected end of input inside a tag at line 1 column 1)"},
      {"input ends inside a value", "<a x='1/>", "ERROR(unexpected end of input inside a tag at line 1 column 1)"},
      {"input ends inside an end tag", "<a></a", "S(a) ERROR(unexpected end of input inside a tag at line 1 column 4)"},
      {"input ends inside a comment", "<a><!-- x", "S(a) ERROR(unexpected end of input inside a comment at line 1 column 4)"},
      {"input ends inside CDATA", "<a><![CDATA[x]]", "S(a) ERROR(unexpected end of input inside a CDATA section at line 1 column 4)"},
      {"end tag without start", "<a/></a>", "EMPTY(a) ERROR(end tag </a> without a start tag at line 1 column 5)"},
      {"second root", "<a/><b/>", "EMPTY(a) ERROR(a second root element at line 1 column 5)"},
      {"text after root", "<a/>x", "EMPTY(a) ERROR(text after the root element at line 1 column 5)"},
      {"text before root", " x<a/>", "ERROR(text before the root element at line 1 column 2)"},
      {"no root", "<!--c-->", "C(c) ERROR(no root element at line 1 column 9)"},
      {"empty document", "", "ERROR(no root element at line 1 column 1)"},
      {"']]>' in text", "<a>x]]>y</a>", "S(a) ERROR(']]>' in text at line 1 column 5)"},
      {"'--' in a comment", "<a><!-- a--b --></a>", "S(a) ERROR('--' inside a comment at line 1 column 10)"},
      {"declaration not at the start", " <?xml version='1.0'?><a/>",
       "ERROR(the XML declaration may only stand at the very start of the document at line 1 column 2)"},
      {"malformed declaration", "<?xml encoding='UTF-8'?><a/>", "ERROR(malformed XML declaration at line 1 column 1)"},
      {"CDATA outside the root", "<![CDATA[x]]><a/>", "ERROR(CDATA section outside the root element at line 1 column 1)"},
      {"doctype after the root", "<a/><!DOCTYPE a>", "EMPTY(a) ERROR(document type declaration after the root element at line 1 column 5)"},
      {"'<' inside a tag", "<a <b/>", "ERROR('<' inside a tag at line 1 column 4)"},
      {"bad element name", "<1a/>", "ERROR(invalid element name at line 1 column 2)"},
      {"columns count characters", "<a>\xc3\xa9\xc3\xa9</b>",
       "S(a) T(\xc3\xa9\xc3\xa9) ERROR(mismatched end tag: expected </a>, found </b> at line 1 column 6)"},
  };
  for (const TraceCase& c : cases) {
    // The label is attached to failures in this round of the loop, since the line number alone
    // would be the same for every row.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(trace(c.doc), c.events);
  }
}

// Documents with a NUL need the sv suffix: a view made from a plain literal ends at the first NUL,
// and the test would read a shorter document without saying so.
TEST(XmlReader, ForbiddenControlCharactersAreErrorsWherever) {
  using namespace std::string_view_literals;
  // "<a>" takes columns 1 to 3 and the 200000 letters columns 4 to 200003, which puts the control
  // byte at column 200004. The string is declared before the table because a row holds a view of
  // it.
  const std::string long_text = "<a>" + std::string(200000, 'x') + "\x05</a>";
  const TraceCase cases[] = {
      {"NUL in text", "<a>x\0y</a>"sv, "S(a) ERROR(control character U+0000 not allowed in XML at line 1 column 5)"},
      {"in text after a line", "<a>\n ok\x01</a>", "S(a) ERROR(control character U+0001 not allowed in XML at line 2 column 4)"},
      {"in an attribute value", "<a x='1\x08'/>", "ERROR(control character U+0008 not allowed in XML at line 1 column 8)"},
      {"between attributes", "<a x='1'\x0b y='2'/>", "ERROR(control character U+000B not allowed in XML at line 1 column 9)"},
      {"in an element name", "<a\x0c/>", "ERROR(control character U+000C not allowed in XML at line 1 column 3)"},
      {"in an end tag", "<a></a\x0e>", "S(a) ERROR(control character U+000E not allowed in XML at line 1 column 7)"},
      {"in a comment", "<a><!--\x1f--></a>", "S(a) ERROR(control character U+001F not allowed in XML at line 1 column 8)"},
      {"in CDATA", "<a><![CDATA[\x10]]></a>", "S(a) ERROR(control character U+0010 not allowed in XML at line 1 column 13)"},
      {"in a processing instruction", "<?p \x02?><a/>", "ERROR(control character U+0002 not allowed in XML at line 1 column 5)"},
      {"before the root", "\x03<a/>", "ERROR(control character U+0003 not allowed in XML at line 1 column 1)"},
      {"after the root", "<a/>\x04", "EMPTY(a) ERROR(control character U+0004 not allowed in XML at line 1 column 5)"},
      {"in a long text, past the first block", long_text,
       "S(a) ERROR(control character U+0005 not allowed in XML at line 1 column 200004)"},
      {"an earlier fault comes first", "<a></b>\x06", "S(a) ERROR(mismatched end tag: expected </a>, found </b> at line 1 column 4)"},
      {"tab, line feed and carriage return are allowed", "<a\tx='\t\r\n'>\t\r\n</a>",
       "S(a x=\t\r\n) T(\t\r\n) E(a) END"},
      {"DEL is allowed", "<a>\x7f</a>", "S(a) T(\x7f) E(a) END"},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(trace(c.doc), c.events);
  }
  // Every forbidden byte, in a text and in a value; a transcoded document too.
  for (int b = 0; b < 0x20; ++b) {
    // These three are the bytes below U+0020 that XML 1.0 allows, so they would give no error
    // here.
    if (b == '\t' || b == '\n' || b == '\r') continue;
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    // Only the start of the message is compared, because the two hexadecimal digits after U+00
    // change with b. Building the document from std::string keeps its length right when b is 0.
    EXPECT_NE(trace("<a>" + std::string(1, c) + "</a>").find("ERROR(control character U+00"), std::string::npos);
    EXPECT_NE(trace("<a x='" + std::string(1, c) + "'/>").find("ERROR(control character U+00"), std::string::npos);
  }
  // At every offset of a text long enough for each step width of the scan.
  for (std::size_t at = 0; at < 300; ++at) {
    SCOPED_TRACE(at);
    std::string text(300, 'x');
    text[at] = '\x02';
    // Offset 0 of the text stands in column 4, after "<a>", hence at + 4. The 300 offsets place
    // the byte early, late and between in whatever block the scan is handling.
    EXPECT_EQ(trace("<a>" + text + "</a>"),
              "S(a) ERROR(control character U+0002 not allowed in XML at line 1 column " + std::to_string(at + 4) + ")");
  }
  // The byte-order mark is not counted as a column: "<a>" fills columns 1 to 3 and the control
  // character is the fourth, although it lies eight bytes into the input.
  EXPECT_EQ(trace("\xff\xfe<\0a\0>\0\x01\0<\0/\0a\0>\0"sv),
            "S(a) ERROR(control character U+0001 not allowed in XML at line 1 column 4)");
  // The declaration is 43 characters long and "<a>" takes columns 44 to 46. The byte E9 becomes
  // two bytes in UTF-8 but is one character, column 47, so the control character is at column 48.
  EXPECT_EQ(trace("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xe9\x07</a>"),
            "DECL( version='1.0' encoding='ISO-8859-1') S(a) "
            "ERROR(control character U+0007 not allowed in XML at line 1 column 48)");
}

// Names, values and texts are read sixteen bytes a step with a byte loop for
// the rest, and note forbidden control bytes on the way: a control byte at any
// offset of any of them, long or short, is the error at its own place.
TEST(XmlReader, ControlBytesInNamesValuesAndTextsAtEveryOffset) {
  const std::string name = "cim:IdentifiedObject.longerName";  // past one step of sixteen
  // The 37 bytes make two steps of sixteen and a tail of five, so the offsets below reach both the
  // wide steps and the byte loop.
  const std::string value = "_0123456789abcdef0123456789abcdef0123";
  // The last offset equals the length and puts the byte behind the value's final character,
  // directly before the closing quote or tag.
  for (std::size_t at = 0; at <= value.size(); ++at) {
    SCOPED_TRACE(at);
    // In a value: the tag begins at column 4.
    std::string v = value;
    v.insert(at, 1, '\x01');
    // The opening "<a rdf:ID='" is eleven characters and fills columns 4 to 14. The value
    // therefore starts at column 15, and a byte at offset 0 is expected there.
    EXPECT_EQ(trace("<r><a rdf:ID='" + v + "'/></r>"),
              "S(r) ERROR(control character U+0001 not allowed in XML at line 1 column " + std::to_string(at + 15) + ")");
    // In a text, after a line end so that columns restart.
    EXPECT_EQ(trace("<r>\n" + v + "</r>"),
              "S(r) ERROR(control character U+0001 not allowed in XML at line 2 column " + std::to_string(at + 1) + ")");
    // In a white-space text.
    EXPECT_EQ(trace("<r>" + std::string(at, ' ') + "\x1f<a/></r>"),
              "S(r) ERROR(control character U+001F not allowed in XML at line 1 column " + std::to_string(at + 4) + ")");
  }
  // The count starts at 1 so that at least one good character of the name comes before the control
  // byte. The documents then test a name being cut short, not one that fails to begin.
  for (std::size_t at = 1; at <= name.size(); ++at) {
    SCOPED_TRACE(at);
    std::string n = name;
    n.insert(at, 1, '\x02');
    const std::string where = " at line 1 column ";
    // In an element name, an attribute name and an end tag's name: the
    // control byte stops the name, and is the first fault.
    EXPECT_EQ(trace("<r><" + n + " x='1'/></r>"),
              "S(r) ERROR(control character U+0002 not allowed in XML" + where + std::to_string(at + 5) + ")");
    // "<r><a " fills six columns, so the attribute's name starts at column 7. In the element case
    // above, "<r><" fills four and the name starts at column 5.
    EXPECT_EQ(trace("<r><a " + n + "='1'/></r>"),
              "S(r) ERROR(control character U+0002 not allowed in XML" + where + std::to_string(at + 7) + ")");
    // The 31-character name stands twice. "<r>", the start tag and "</" take 3 + 33 + 2 = 38
    // columns, so the second name begins at column 39, which is 6 + 31 + 2. An at of 1 gives
    // column 40.
    EXPECT_EQ(trace("<r><" + name + "></" + n + "></r>"),
              "S(r) S(" + name + ") ERROR(control character U+0002 not allowed in XML" + where +
                  std::to_string(at + 6 + name.size() + 2) + ")");
  }
}

// Tab, line feed and carriage return are the bytes below U+0020 XML allows:
// at any offset of a value or text, long or short, they are read as they
// stand, and a forbidden control byte after them is still found at its place.
TEST(XmlReader, AllowedLowBytesInValuesAndTextsAtEveryOffset) {
  const std::string value = "_0123456789abcdef0123456789abcdef0123";
  for (const char allowed : {'\t', '\n', '\r'}) {
    for (std::size_t at = 0; at <= value.size(); ++at) {
      SCOPED_TRACE(at);
      std::string v = value;
      v.insert(at, 1, allowed);
      // The bytes must come back as they went in: raw values and texts keep a carriage return or
      // tab, with no normalising of line ends or attribute white space at this level.
      EXPECT_EQ(trace("<r><a x='" + v + "'/><b>" + v + "</b></r>"),
                "S(r) EMPTY(a x=" + v + ") S(b) T(" + v + ") E(b) E(r) END");
      EXPECT_EQ(trace("<r><b>" + v + "</b><c>\x01</c></r>"),
                "S(r) S(b) T(" + v + ") E(b) S(c) ERROR(control character U+0001 not allowed in XML at line " +
                    std::to_string(allowed == '\n' ? 2 : 1) + " column " +
                    std::to_string(allowed == '\n' ? v.size() - at + 7 : v.size() + 14) + ")");
    }
  }
}

// ascii() spares the callers a UTF-8 check: it must never be true for a tag
// or text with a byte outside ASCII, wherever that byte stands.
TEST(XmlReader, AsciiIsTrueOnlyForAllAsciiEvents) {
  // Collects one letter for a start tag, empty element or text: 'a' where ascii() is true, 'u'
  // where it is not. Other events leave no letter. An error ends the string just as the end of
  // input does, so the result does not tell the two apart.
  const auto kinds_and_ascii = [](const std::string& doc) {
    XmlReader reader(doc);
    std::string out;
    for (;;) {
      const EventKind kind = reader.next();
      if (kind == EventKind::EndOfInput || kind == EventKind::Error) return out;
      if (kind == EventKind::StartElement || kind == EventKind::EmptyElement || kind == EventKind::Text) {
        out += reader.ascii() ? 'a' : 'u';
      }
    }
  };
  // The eight letters are three start tags and five texts, four of which are line breaks between
  // tags. The end tags add none. This also rules out an ascii() that is simply false everywhere.
  EXPECT_EQ(kinds_and_ascii("<r>\n<cim:A rdf:ID='_1'>\n<cim:A.p>12.5</cim:A.p>\n</cim:A>\n</r>"), "aaaaaaaa");
  const std::string name = "cim:IdentifiedObject.longerName";
  const std::string value = "_0123456789abcdef0123456789abcdef0123";
  // The first is a whole UTF-8 character, while the other two are bytes that cannot stand alone in
  // UTF-8. The reader still delivers the event for those, so a false ascii() is what tells a
  // caller that the bytes need checking.
  for (const std::string character : {"\xc3\xa9", "\xff", "\x80"}) {
    for (std::size_t at = 1; at <= name.size(); ++at) {
      SCOPED_TRACE(at);
      std::string n = name;
      n.insert(at, character);
      std::string v = value;
      v.insert(at, character);
      EXPECT_EQ(kinds_and_ascii("<r><" + n + " x='1'/></r>"), "au");
      EXPECT_EQ(kinds_and_ascii("<r><a " + n + "='1'/></r>"), "au");
      EXPECT_EQ(kinds_and_ascii("<r><a x='" + v + "'/></r>"), "au");
      // The two tags hold plain ASCII and only the text does not, so the answer has to belong to
      // the current event and not to the document so far.
      EXPECT_EQ(kinds_and_ascii("<r><a>" + v + "</a></r>"), "aau");
      // Here the start tag and its matching end tag both carry the character, and the text between
      // them does not. Only the letters of the two start tags are compared.
      EXPECT_EQ(kinds_and_ascii("<r><" + n + ">" + value + "</" + n + "></r>").substr(0, 2), "au");
    }
    // In a text at every offset, with markup enough after it that the '<'
    // ending the text stands in a step of sixteen, not in the tail.
    for (std::size_t at = 0; at <= value.size(); ++at) {
      SCOPED_TRACE(at);
      std::string v = value;
      v.insert(at, character);
      // After the text come 24 bytes of markup, enough for a whole step of sixteen to begin at its
      // closing '<'. The four letters at the end belong to the empty elements: their answers must
      // be true again after a text that was not ASCII.
      EXPECT_EQ(kinds_and_ascii("<r><a>" + v + "</a><b/><b/><b/><b/></r>"), "aauaaaa");
    }
  }
}

// End tags that match the open element are taken in a straight line; any
// other end tag is read in full and must give the same events and errors.
TEST(XmlReader, EndTagsNearTheOpenName) {
  // The names differ in length, in the first eight bytes, in the middle and at the last letter, so
  // a comparison that skipped any of these stretches would take a wrong tag for a match. A
  // mismatch is reported at the end tag's '<', but a stray character after a matching name at that
  // character: in "<abc></abc/>" the '/' is column 11.
  const TraceCase cases[] = {
      {"spaces before '>'", "<ab></ab  \n>", "S(ab) E(ab) END"},
      {"a longer name", "<ab></abc>", "S(ab) ERROR(mismatched end tag: expected </ab>, found </abc> at line 1 column 5)"},
      {"a shorter name", "<abc></ab>", "S(abc) ERROR(mismatched end tag: expected </abc>, found </ab> at line 1 column 6)"},
      {"the name cut by the input", "<abc></ab", "S(abc) ERROR(unexpected end of input inside a tag at line 1 column 6)"},
      {"the name and no '>'", "<abc></abc", "S(abc) ERROR(unexpected end of input inside a tag at line 1 column 6)"},
      {"something else after the name", "<abc></abc/>",
       "S(abc) ERROR(expected '>' at the end of an end tag at line 1 column 11)"},
      {"a long name, different at its end", "<cim:IdentifiedObject.name></cim:IdentifiedObject.nama>",
       "S(cim:IdentifiedObject.name) ERROR(mismatched end tag: expected </cim:IdentifiedObject.name>, found "
       "</cim:IdentifiedObject.nama> at line 1 column 28)"},
      {"a long name, different in its first eight bytes", "<cim:IdentifiedObject.name></cxm:IdentifiedObject.name>",
       "S(cim:IdentifiedObject.name) ERROR(mismatched end tag: expected </cim:IdentifiedObject.name>, found "
       "</cxm:IdentifiedObject.name> at line 1 column 28)"},
      {"a long name, different in its middle", "<cim:IdentifiedObject.name></cim:IdentifiedObxect.name>",
       "S(cim:IdentifiedObject.name) ERROR(mismatched end tag: expected </cim:IdentifiedObject.name>, found "
       "</cim:IdentifiedObxect.name> at line 1 column 28)"},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(trace(c.doc), c.events);
  }
}

// A start tag whose name is followed by '>' is taken in a straight line; one
// with white space before its '>' is read by the general loop, which must
// give the same events and errors.
TEST(XmlReader, StartTagsWithoutAttributes) {
  // The first two rows expect the same events from the same elements, with and without white space
  // before '>'. The last two do the same for an error, because both ways of reading a tag have to
  // refuse a second root.
  const TraceCase cases[] = {
      {"'>' right after the names", "<a><b>x</b><cim:IdentifiedObject.name>y</cim:IdentifiedObject.name></a>",
       "S(a) S(b) T(x) E(b) S(cim:IdentifiedObject.name) T(y) E(cim:IdentifiedObject.name) E(a) END"},
      {"white space before each '>'", "<a \n><b\t>x</b><cim:IdentifiedObject.name\r\n >y</cim:IdentifiedObject.name></a>",
       "S(a) S(b) T(x) E(b) S(cim:IdentifiedObject.name) T(y) E(cim:IdentifiedObject.name) E(a) END"},
      {"a non-ASCII name either way", "<\xc3\xa9><\xc3\xa0 ></\xc3\xa0></\xc3\xa9>",
       "S(\xc3\xa9) S(\xc3\xa0) E(\xc3\xa0) E(\xc3\xa9) END"},
      {"the input ends after the name", "<a><b", "S(a) ERROR(unexpected end of input inside a tag at line 1 column 4)"},
      {"the input ends after white space", "<a><b ", "S(a) ERROR(unexpected end of input inside a tag at line 1 column 4)"},
      {"a second root without white space", "<a/><b>", "EMPTY(a) ERROR(a second root element at line 1 column 5)"},
      {"a second root with white space", "<a/><b >", "EMPTY(a) ERROR(a second root element at line 1 column 5)"},
  };
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(trace(c.doc), c.events);
  }
}

TEST(XmlReader, ErrorsRepeatAndCarryPosition) {
  XmlReader reader("<a>\n\n  </b>");
  EXPECT_EQ(reader.next(), EventKind::StartElement);
  EXPECT_EQ(reader.next(), EventKind::Text);
  EXPECT_EQ(reader.next(), EventKind::Error);
  EXPECT_EQ(reader.next(), EventKind::Error);
  EXPECT_EQ(reader.error().code, util::ErrorCode::Syntax);
  EXPECT_EQ(reader.error().where.line, 3u);
  EXPECT_EQ(reader.error().where.column, 3u);
  EXPECT_EQ(reader.error().where.offset, 7u);
}

// An element raises the depth at its start tag, and its end tag is reported with the depth already
// lowered. So <c> and its text are at 2, </c> is back at 1 and </a> at 0. The empty <b/> does not
// count itself and stays at 1.
TEST(XmlReader, DepthFollowsElements) {
  XmlReader reader("<a><b/><c>x</c></a>");
  std::vector<std::size_t> depths;
  while (reader.next() != EventKind::EndOfInput) {
    // A fatal assertion is needed: an error repeats at each further call, so without leaving here
    // the loop would wait for an end of input that does not come.
    ASSERT_NE(reader.kind(), EventKind::Error);
    depths.push_back(reader.depth());
  }
  EXPECT_EQ(depths, (std::vector<std::size_t>{1, 1, 2, 2, 1, 0}));
  // The end of input repeats as well, so one call too many does no harm.
  EXPECT_EQ(reader.next(), EventKind::EndOfInput);
}

// The duplicate is found while the tag is read, but the tag is still delivered with both
// attributes, the first one sound. The error is made on request and points to the name of the
// repeated attribute: three spaces come before it on the second line, hence column 4. Its code is
// Invalid, where a fault that stops the reading has Syntax.
TEST(XmlReader, AttributeErrorsNameTheAttribute) {
  XmlReader reader("<a x='1'\n   x='2'/>");
  ASSERT_EQ(reader.next(), EventKind::EmptyElement);
  ASSERT_EQ(reader.attributes().size(), 2u);
  EXPECT_TRUE(reader.attributes()[0].ok());
  const util::Error e = reader.attribute_error(reader.attributes()[1]);
  EXPECT_EQ(e.code, util::ErrorCode::Invalid);
  EXPECT_EQ(e.message, "duplicate attribute 'x' at line 2 column 4");
}

// The first x has no quotes and is passed over, so the second is the first sound one and gives
// "2". The third is marked as its duplicate. A caller that only uses this lookup does not notice
// the malformed x, and has to go through attributes() to report it.
TEST(XmlReader, FindAttributeSkipsMalformedOnes) {
  XmlReader reader("<a x=1 x='2' x='3' y='4'/>");
  ASSERT_EQ(reader.next(), EventKind::EmptyElement);
  const Attribute* x = reader.find_attribute("x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->value, "2");
  // A name that is not there gives a null pointer, so callers have to test the result before they
  // use it.
  EXPECT_EQ(reader.find_attribute("z"), nullptr);
  EXPECT_EQ(reader.find_attribute("y")->value, "4");
}

TEST(XmlReader, EveryCutEndsWellOrAtTheEndOfInput) {
  // Cutting a well-formed document can only leave it unfinished: each prefix
  // is read to the end or fails for the end of input, never for anything else.
  const std::string_view doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r [<!ENTITY e 'x'>]>\n"
      "<r:RDF xmlns:r=\"u#\" a='1'>\n <c:X r:ID=\"_1\">t&lt;u<!-- c --><?p d?><![CDATA[z]]></c:X>\n"
      " <c:Y\tr:resource='#_1'/>\n</r:RDF>\n";
  // Both ends are included: cut 0 is the empty document and the last cut is the whole one.
  for (std::size_t cut = 0; cut <= doc.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string events = trace(doc.substr(0, cut));
    const std::size_t error = events.find("ERROR(");
    if (error == std::string::npos) {
      // A cut may succeed only once the root's end tag is complete, which is eight characters
      // long. The final line feed is not needed, so exactly the last two cuts can get here.
      EXPECT_GE(cut, doc.find("</r:RDF>") + 8);
      continue;
    }
    // Skips the six characters of "ERROR(" so that the message itself can be compared from its
    // start.
    const std::string message = events.substr(error + 6);
    // A cut before the root has begun may leave a sound prologue and nothing else, which is
    // reported as a missing root. Cut 0 is one of these.
    EXPECT_TRUE(message.starts_with("unexpected end of input") || message.starts_with("no root element"))
        << message;
  }
}

TEST(XmlReader, ManyAttributesAreCheckedForDuplicates) {
  // Long attribute lists take the hashed path; the verdicts must not change.
  std::string doc = "<a";
  // Gives the names a0 to a99. Many share their first characters, such as a7 and a70, so a
  // comparison of beginnings alone would mark too much.
  for (int i = 0; i < 100; ++i) doc += " a" + std::to_string(i) + "='v'";
  doc += " a7='again' a99='again'/>";
  XmlReader reader(doc);
  ASSERT_EQ(reader.next(), EventKind::EmptyElement);
  // The hundred distinct names come first, and the two repeats stand at indexes 100 and 101. The
  // later attribute is the one marked, so a7 and a99 themselves must still be sound.
  ASSERT_EQ(reader.attributes().size(), 102u);
  for (std::size_t i = 0; i < 100; ++i) EXPECT_TRUE(reader.attributes()[i].ok()) << i;
  EXPECT_EQ(reader.attributes()[100].status, AttributeStatus::Duplicate);
  EXPECT_EQ(reader.attributes()[101].status, AttributeStatus::Duplicate);
}

// A few attributes are compared pairwise, many through a hash table: at every
// count on either side of the switch, the same duplicates are marked, and a
// malformed attribute is never the one a later name repeats.
TEST(XmlReader, DuplicatesAreMarkedAlikeAtEveryCount) {
  // The tag holds five attributes without fillers and 46 with forty: two malformed ones, the
  // fillers, three sound ones and a repeated f0.
  for (std::size_t fillers = 0; fillers <= 40; ++fillers) {
    SCOPED_TRACE(fillers);
    std::string doc = "<a x=1 y";
    std::string expected = "EMPTY(a x=1!unquoted y=!no-value";
    for (std::size_t i = 0; i < fillers; ++i) {
      doc += " f" + std::to_string(i) + "=''";
      expected += " f" + std::to_string(i) + "=";
    }
    // The x and y at the front are malformed, so x='2' and y='3' are the first sound ones of their
    // names and carry no mark. Only x='4' repeats a sound attribute.
    doc += " x='2' y='3' x='4'";
    expected += " x=2 y=3 x=4!duplicate";
    // Without a filler there is no earlier f0, and this attribute would not be a duplicate.
    if (fillers > 0) {
      doc += " f0='5'";
      expected += " f0=5!duplicate";
    }
    doc += "/>";
    expected += ") END";
    EXPECT_EQ(trace(doc), expected);
  }
}

// Reads everything, decoding every text and value and asking every malformed
// attribute for its error (a position query each).
struct FullRead {
  // The count includes the final end of input or error event.
  std::size_t events = 0;
  std::size_t attributes = 0;
  std::size_t bad_attributes = 0;
  std::size_t decoded_bytes = 0;
  // Stays false when the reading stopped at an error, which is how the tests below tell a complete
  // document from a broken one.
  bool ended = false;
};

// Reads to the end or the first error and returns the tallies either way. One buffer serves for
// all decoded texts. A text that fails to decode adds no bytes, and the reading goes on after it.
FullRead read_everything(std::string_view doc) {
  FullRead r;
  XmlReader reader(doc);
  std::string buffer;
  for (;;) {
    const EventKind kind = reader.next();
    ++r.events;
    if (kind == EventKind::EndOfInput) {
      r.ended = true;
      return r;
    }
    if (kind == EventKind::Error) return r;
    if (kind == EventKind::Text && reader.decoded_text(buffer).ok()) r.decoded_bytes += buffer.size();
    for (const Attribute& a : reader.attributes()) {
      ++r.attributes;
      if (!a.ok()) {
        ++r.bad_attributes;
        (void)reader.attribute_error(a);
      }
    }
  }
}

// Reserves the final size first, so that building inputs of a million bytes and more does not copy
// them over and over.
std::string repeat(std::string_view part, std::size_t times) {
  std::string s;
  s.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += part;
  return s;
}

// Each input repeats something that is cheap once and costly if every occurrence makes the reader
// look back or ahead over the rest: open elements, attribute names to compare, position queries,
// references, or characters that look like the start of a closing mark.
TEST(XmlReader, HostileInputsAreReadInLinearTime) {
  // Not timed: a quadratic step on any of these would run past the test timeout.
  const std::size_t n = 200000;
  std::string distinct = "<a";
  for (std::size_t i = 0; i < n; ++i) distinct += " a" + std::to_string(i) + "=''";
  distinct += "/>";

  // There are n start tags, n end tags and the end of input, so 400001 events. All 200000 names
  // are open at the deepest point, which also shows that nesting is not limited by this depth.
  const FullRead deep = read_everything(repeat("<a>", n) + repeat("</a>", n));
  EXPECT_TRUE(deep.ended);
  EXPECT_EQ(deep.events, 2 * n + 1);
  // The same nesting without end tags has to finish with an error and not count as ended.
  EXPECT_FALSE(read_everything(repeat("<a>", n)).ended);

  const FullRead many = read_everything(distinct);
  EXPECT_TRUE(many.ended);
  EXPECT_EQ(many.attributes, n);
  EXPECT_EQ(many.bad_attributes, 0u);

  // The first x is sound and the other n - 1 are duplicates. read_everything asks for the error of
  // each, so finding a line and column must not start again from the beginning of the document
  // every time.
  const FullRead same = read_everything("<a" + repeat(" x=''", n) + "/>");
  EXPECT_EQ(same.bad_attributes, n - 1);
  const FullRead valueless = read_everything("<a" + repeat(" x", n) + "/>");
  EXPECT_EQ(valueless.bad_attributes, n);

  // The pair "&amp;&#x41;" decodes to the two bytes "&A", which makes 2 * n bytes in all.
  const FullRead refs = read_everything("<a>" + repeat("&amp;&#x41;", n) + "</a>");
  EXPECT_EQ(refs.decoded_bytes, 2 * n);
  // From here on the repeated parts begin like a closing mark but do not complete it: "-x" for a
  // comment, "]x" for "]]>" and "?x" for "?>".
  EXPECT_TRUE(read_everything("<a><!--" + repeat("-x", n) + "--></a>").ended);
  EXPECT_TRUE(read_everything("<a>" + repeat("]x", n) + "</a>").ended);
  EXPECT_TRUE(read_everything("<a><?p " + repeat("?x", n) + "?></a>").ended);
  EXPECT_TRUE(read_everything("<a><![CDATA[" + repeat("]x]", n) + "]]></a>").ended);
  // Neither the ']' inside the comment nor the quoted '[' may be counted as a bracket of the
  // internal subset, or its end would be found in the wrong place.
  EXPECT_TRUE(read_everything("<!DOCTYPE a [" + repeat("<!-- ] -->'['", n) + "]><a/>").ended);
  EXPECT_TRUE(read_everything("<a>" + repeat("\n", n) + "</a>").ended);
}

struct DecodeCase {
  const char* what;
  std::string_view doc;  // the text under test is the root's first child
  std::string_view decoded;
  std::string_view error;  // empty when decoding succeeds
};

// Decoding errors give the place of the faulty reference or byte in the document. In "<a>fish &
// chips</a>" the text begins at column 4 and the '&' is its sixth character, so the error says
// column 9. A UTF-8 sequence cut off by the end of the text is called incomplete, and one broken
// by another character invalid.
TEST(XmlReader, TextIsDecodedOnRequest) {
  const DecodeCase cases[] = {
      {"no references", "<a>plain</a>", "plain", ""},
      {"the five entities", "<a>&lt;&gt;&amp;&apos;&quot;</a>", "<>&'\"", ""},
      {"character references", "<a>&#65;&#x42;&#x20AC;&#128512;</a>", "AB\xe2\x82\xac\xf0\x9f\x98\x80", ""},
      {"CDATA is copied", "<a><![CDATA[&lt;]]></a>", "&lt;", ""},
      {"undefined entity", "<a>x &nbsp;</a>", "", "undefined entity &nbsp; at line 1 column 6"},
      {"unterminated reference", "<a>fish & chips</a>", "",
       "unterminated reference: '&' must start an entity or character reference ending in ';' at line 1 column 9"},
      {"reference without ';'", "<a>&amp</a>", "",
       "unterminated reference: '&' must start an entity or character reference ending in ';' at line 1 column 4"},
      {"empty reference", "<a>&;</a>", "", "undefined entity &; at line 1 column 4"},
      {"upper-case X", "<a>&#X41;</a>", "", "bad character reference &#X41; at line 1 column 4"},
      {"reference to NUL", "<a>&#0;</a>", "", "bad character reference &#0; at line 1 column 4"},
      {"reference to a surrogate", "<a>&#xD800;</a>", "", "bad character reference &#xD800; at line 1 column 4"},
      {"reference past U+10FFFF", "<a>\n&#1114112;</a>", "", "bad character reference &#1114112; at line 2 column 1"},
      {"empty number", "<a>&#x;</a>", "", "bad character reference &#x; at line 1 column 4"},
      {"invalid UTF-8", "<a>ok\xff</a>", "", "invalid utf-8 sequence of 1 bytes from index 2 at line 1 column 6"},
      {"truncated UTF-8", "<a>ok\xe2\x82</a>", "", "incomplete utf-8 byte sequence from index 2 at line 1 column 6"},
      {"broken UTF-8 sequence", "<a>ok\xe2\x82z</a>", "", "invalid utf-8 sequence of 2 bytes from index 2 at line 1 column 6"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    XmlReader reader(c.doc);
    ASSERT_EQ(reader.next(), EventKind::StartElement);
    const EventKind kind = reader.next();
    ASSERT_TRUE(kind == EventKind::Text || kind == EventKind::CData);
    // The string starts with other content to show that a successful decoding replaces what was
    // there and does not append to it.
    std::string out = "garbage";
    const util::Status s = reader.decoded_text(out);
    // An empty error column means success. After a failure the content of out is not looked at, so
    // no test here promises what it holds.
    if (c.error.empty()) {
      ASSERT_TRUE(s.ok()) << s.error().message;
      EXPECT_EQ(out, c.decoded);
    } else {
      ASSERT_FALSE(s.ok());
      EXPECT_EQ(s.error().message, c.error);
    }
    // A text that cannot be decoded does not stop the reading itself.
    EXPECT_EQ(reader.next(), EventKind::EndElement);
    EXPECT_EQ(reader.next(), EventKind::EndOfInput);
  }
}

// A character reference may have any number of leading zeros: only its
// value is bounded. The same in text and in attribute values, each error at
// the reference's '&' (column 4 in text, 7 in a value); a long reference is
// shown by its first and last sixteen bytes.
TEST(XmlReader, CharacterReferencesTakeAnyNumberOfLeadingZeros) {
  const auto zeros = [](std::size_t n) { return std::string(n, '0'); };
  // This table owns its strings, since its references are put together at run time. Views into
  // those temporaries would dangle as soon as the row was built.
  struct Case {
    const char* what;
    std::string reference;
    std::string decoded;
    std::string error;  // without its position; empty when decoding succeeds
  };
  const std::string unterminated = "unterminated reference: '&' must start an entity or character reference ending in ';'";
  // Forty F digits stand for 160 bits, so a value added up without a limit would wrap around in 64
  // bits and might land on an allowed character. The rows with zeros show the opposite: length
  // alone is no fault, and 10,000 zeros before 41 still give "A". Zeros with nothing after them
  // are a reference to NUL and refused.
  const Case cases[] = {
      {"hex, 38 zeros", "&#x0000000000000000000000000000000000000041;", "A", ""},
      {"hex, 40 zeros", "&#x" + zeros(40) + "41;", "A", ""},
      {"decimal, 40 zeros", "&#" + zeros(40) + "65;", "A", ""},
      {"hex, 10,000 zeros", "&#x" + zeros(10000) + "41;", "A", ""},
      {"decimal, 10,000 zeros", "&#" + zeros(10000) + "65;", "A", ""},
      {"hex zeros alone", "&#x" + zeros(10000) + ";", "", "bad character reference &#x00000000000000...0000000000000000;"},
      {"hex at the bound", "&#x" + zeros(10000) + "10FFFF;", "\xf4\x8f\xbf\xbf", ""},
      {"decimal at the bound", "&#" + zeros(10000) + "1114111;", "\xf4\x8f\xbf\xbf", ""},
      {"hex past the bound", "&#x" + zeros(10000) + "110000;", "",
       "bad character reference &#x00000000000000...0000000000110000;"},
      {"decimal past the bound", "&#" + zeros(40) + "1114112;", "",
       "bad character reference &#000000000000000...0000000001114112;"},
      {"far past the bound", "&#x" + std::string(40, 'F') + ";", "",
       "bad character reference &#xFFFFFFFFFFFFFF...FFFFFFFFFFFFFFFF;"},
      {"short, past the bound", "&#x110000;", "", "bad character reference &#x110000;"},
      {"a surrogate", "&#x" + zeros(40) + "D800;", "", "bad character reference &#x00000000000000...000000000000D800;"},
      {"NUL", "&#" + zeros(10000) + ";", "", "bad character reference &#000000000000000...0000000000000000;"},
      {"a letter among the zeros", "&#" + zeros(40) + "6a5;", "", "bad character reference &#000000000000000...00000000000006a5;"},
      {"no ';' at the end", "&#x" + zeros(10000) + "41", "", unterminated},
      {"a space before the ';'", "&#x" + zeros(10000) + "41 ;", "", unterminated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // The document is a named string because the reader is given a view: a temporary would be
      // gone before the first next().
      const std::string doc = "<a>" + c.reference + "</a>";
      XmlReader reader(doc);
      ASSERT_EQ(reader.next(), EventKind::StartElement);
      ASSERT_EQ(reader.next(), EventKind::Text);
      std::string out;
      const util::Status s = reader.decoded_text(out);
      if (c.error.empty()) {
        ASSERT_TRUE(s.ok()) << s.error().message;
        EXPECT_EQ(out, c.decoded);
      } else {
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().message, c.error + " at line 1 column 4");
      }
    }
    {
      const std::string doc = "<a x='" + c.reference + "'/>";
      XmlReader reader(doc);
      ASSERT_EQ(reader.next(), EventKind::EmptyElement);
      ASSERT_EQ(reader.attributes().size(), 1u);
      // The attribute counts as sound even when its reference is bad, because reading the tag does
      // not decode values. The fault shows only in decoded_value().
      ASSERT_TRUE(reader.attributes()[0].ok());
      std::string out;
      const util::Status s = reader.decoded_value(reader.attributes()[0], out);
      if (c.error.empty()) {
        ASSERT_TRUE(s.ok()) << s.error().message;
        EXPECT_EQ(out, c.decoded);
      } else {
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().message, c.error + " at line 1 column 7");
      }
    }
  }
}

// The string from the first decoding is passed in again for the second, as a caller with one
// buffer would do. The first value and its quotes end at column 17, " y='" takes columns 18 to 21,
// and the bad reference is therefore at column 22.
TEST(XmlReader, AttributeValuesAreDecodedOnRequest) {
  XmlReader reader("<a x='&lt;&#x41;' y='&bad;'/>");
  ASSERT_EQ(reader.next(), EventKind::EmptyElement);
  std::string out;
  ASSERT_TRUE(reader.decoded_value(reader.attributes()[0], out).ok());
  EXPECT_EQ(out, "<A");
  const util::Status s = reader.decoded_value(reader.attributes()[1], out);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "undefined entity &bad; at line 1 column 22");
}

// may_hold_reference spares the callers a search for '&' in values that
// hold none: it must be true for every value with one, wherever it stands
// (each offset of a step of sixteen, and the scan's tail), and false where
// the tag holds none.
TEST(XmlReader, MayHoldReferenceIsTrueForEveryValueWithAnAmpersand) {
  const std::string value = "_0123456789abcdef0123456789abcdef0123";
  // Gives one letter for a sound attribute, 'r' where a reference may be present and '-' where
  // not. Malformed attributes leave no letter, and neither do tags without attributes.
  const auto notes = [](const std::string& doc) {
    XmlReader reader(doc);
    std::string out;
    for (;;) {
      const EventKind kind = reader.next();
      if (kind == EventKind::EndOfInput || kind == EventKind::Error) return out;
      if (kind != EventKind::StartElement && kind != EventKind::EmptyElement) continue;
      for (const Attribute& a : reader.attributes()) {
        if (a.ok()) out += a.may_hold_reference ? 'r' : '-';
      }
    }
  };
  // Uses a single-quoted and a double-quoted value, since the scan for the closing quote differs
  // by its character.
  EXPECT_EQ(notes("<r><a x='" + value + "' y=\"" + value + "\"/></r>"), "--");
  for (std::size_t at = 0; at <= value.size(); ++at) {
    SCOPED_TRACE(at);
    std::string v = value;
    v.insert(at, "&amp;");
    EXPECT_EQ(notes("<r><a x='" + v + "'/></r>"), "r");
    // The letter for x is cut off before the comparison. Its tag does hold an '&', in y, and the
    // flag promises false only where the tag holds none, so either answer is allowed for x.
    EXPECT_EQ(notes("<r><a x=\"" + value + "\" y=\"" + v + "\"></a></r>").substr(1), "r");
    // The insertion put the '&' at index at, so the first at + 1 characters end with it. With
    // "amp;" added the reference closes the value, which brings the '&' near the closing quote at
    // every length.
    const std::string cut = v.substr(0, at + 1);  // ending in the '&'
    EXPECT_EQ(notes("<r><a x=\"" + cut + "amp;\"/></r>"), "r");
  }
}

// text_may_hold_reference spares the decoder a search for '&' in texts that
// hold none: it must be true for every text with one, wherever it stands
// (after leading white space or a ']', each offset of a step of sixteen, the
// scan's tail), and false for texts of a document that holds none.
TEST(XmlReader, TextMayHoldReferenceIsTrueForEveryTextWithAnAmpersand) {
  const std::string text = "0123456789abcdef0123456789abcdef0123";
  const auto notes = [](const std::string& doc) {
    XmlReader reader(doc);
    std::string out;
    for (;;) {
      const EventKind kind = reader.next();
      if (kind == EventKind::EndOfInput || kind == EventKind::Error) return out;
      if (kind == EventKind::Text) out += reader.text_may_hold_reference() ? 'r' : '-';
    }
  };
  // The five texts are the white space before the first <a>, its content, the white space between
  // the two, the content of the second and the last line feed. The second content starts with a
  // space and a ']' to show that neither is taken for an '&'.
  EXPECT_EQ(notes("<r>\n  <a>" + text + "</a>\n  <a> ]" + text + "</a>\n</r>"), "-----");
  for (std::size_t at = 0; at <= text.size(); ++at) {
    SCOPED_TRACE(at);
    std::string t = text;
    t.insert(at, "&amp;");
    EXPECT_EQ(notes("<r><a>" + t + "</a></r>"), "r");
    // The line feed before <a> is a text of its own and gives the '-'.
    EXPECT_EQ(notes("<r>\n<a>\n  " + t + "</a></r>"), "-r");
    // The order is turned round here: the text with the reference comes first, and the plain one
    // after it must not inherit its answer.
    EXPECT_EQ(notes("<r><a>]" + t + "</a>\n</r>"), "r-");
  }
}

// The free function knows no document, so its message ends without a line and column and its
// offset is an index into the text passed in: the '&' of "ab&x;" is at 2. The reader's own
// decoding adds the position in the document.
TEST(XmlReader, UnescapeGivesIndexInText) {
  std::string out;
  ASSERT_TRUE(unescape("a&amp;b", out).ok());
  EXPECT_EQ(out, "a&b");
  const util::Status s = unescape("ab&x;", out);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "undefined entity &x;");
  EXPECT_EQ(s.error().where.offset, 2u);
}

// The split is made at the first colon, so "a:b:c" gives the prefix "a" and the local name "b:c".
// A second colon is not refused here. A name without a colon is all local, and has_prefix tells
// that apart from a prefix that is merely empty.
TEST(XmlReader, SplitQualifiedName) {
  const QName a = split_qname("rdf:about");
  EXPECT_TRUE(a.has_prefix);
  EXPECT_EQ(a.prefix, "rdf");
  EXPECT_EQ(a.local, "about");
  const QName b = split_qname("about");
  EXPECT_FALSE(b.has_prefix);
  EXPECT_EQ(b.local, "about");
  const QName c = split_qname("a:b:c");
  EXPECT_EQ(c.prefix, "a");
  EXPECT_EQ(c.local, "b:c");
}

// A document as raw bytes, the encoding the reader must report for it, and its trace, in which
// names and texts are already UTF-8.
struct EncodingCase {
  const char* what;
  std::string_view bytes;
  Encoding encoding;
  std::string_view events;
};

TEST(XmlReader, EncodingsAreTranscodedToUtf8) {
  using namespace std::string_view_literals;
  // In the UTF-16 rows a digit that follows a zero byte is written as "\0001": an octal escape
  // takes up to three digits, so "\01" would be the single byte 1. An input that cannot be
  // transcoded gives its error as the first event, even after a readable declaration, as the
  // US-ASCII row shows.
  const EncodingCase cases[] = {
      {"UTF-8 without declaration", "<a>\xc3\xa9</a>", Encoding::Utf8, "S(a) T(\xc3\xa9) E(a) END"},
      {"UTF-8 byte-order mark", "\xef\xbb\xbf<a/>", Encoding::Utf8, "EMPTY(a) END"},
      {"byte-order mark wins over the declaration", "\xef\xbb\xbf<?xml version='1.0' encoding='ISO-8859-1'?><a>\xc3\xa9</a>",
       Encoding::Utf8, "DECL( version='1.0' encoding='ISO-8859-1') S(a) T(\xc3\xa9) E(a) END"},
      {"UTF-8 declared", "<?xml version='1.0' encoding='utf-8'?><a/>", Encoding::Utf8, "DECL( version='1.0' encoding='utf-8') EMPTY(a) END"},
      {"UTF-16LE with BOM", "\xff\xfe<\0a\0>\0\xe9\0<\0/\0a\0>\0"sv, Encoding::Utf16Le, "S(a) T(\xc3\xa9) E(a) END"},
      {"UTF-16BE with BOM", "\xfe\xff\0<\0a\0/\0>"sv, Encoding::Utf16Be, "EMPTY(a) END"},
      {"UTF-16LE without BOM", "<\0?\0x\0m\0l\0 \0v\0e\0r\0s\0i\0o\0n\0=\0'\0001\0.\0000\0'\0?\0>\0<\0a\0/\0>\0"sv,
       Encoding::Utf16Le, "DECL( version='1.0') EMPTY(a) END"},
      {"UTF-16BE surrogate pair", "\xfe\xff\0<\0a\0>\xd8\x3d\xde\x00\0<\0/\0a\0>"sv, Encoding::Utf16Be,
       "S(a) T(\xf0\x9f\x98\x80) E(a) END"},
      {"ISO-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?><a \xe9='\xff'/>", Encoding::Latin1,
       "DECL( version='1.0' encoding='ISO-8859-1') EMPTY(a \xc3\xa9=\xc3\xbf) END"},
      {"latin1 alias", "<?xml version='1.0' encoding='latin1'?><a/>", Encoding::Latin1,
       "DECL( version='1.0' encoding='latin1') EMPTY(a) END"},
      {"windows-1252", "<?xml version='1.0' encoding='windows-1252'?><a>\x80</a>", Encoding::Windows1252,
       "DECL( version='1.0' encoding='windows-1252') S(a) T(\xe2\x82\xac) E(a) END"},
      {"US-ASCII", "<?xml version='1.0' encoding='US-ASCII'?><a/>", Encoding::Ascii,
       "DECL( version='1.0' encoding='US-ASCII') EMPTY(a) END"},
      {"byte outside US-ASCII", "<?xml version='1.0' encoding='US-ASCII'?>\n<a>\xe9</a>", Encoding::Ascii,
       "ERROR(byte 0xE9 is not US-ASCII at line 2 column 4)"},
      {"unsupported encoding", "<?xml version='1.0' encoding='Shift_JIS'?><a/>", Encoding::Utf8,
       "ERROR(unsupported encoding Shift_JIS (supported: UTF-8, UTF-16, ISO-8859-1, windows-1252, US-ASCII) at line 1 column 1)"},
      {"UTF-16 declared on single bytes", "<?xml version='1.0' encoding='UTF-16'?><a/>", Encoding::Utf8,
       "ERROR(the document declares encoding UTF-16 but is not UTF-16 encoded at line 1 column 1)"},
      {"odd UTF-16 length", "\xff\xfe<\0a\0/\0>\0\n"sv, Encoding::Utf16Le,
       "ERROR(odd number of bytes in a UTF-16 document at line 1 column 5)"},
      {"unpaired surrogate", "\xff\xfe<\0a\0>\0\n\0\0\xd8<\0/\0a\0>\0"sv, Encoding::Utf16Le,
       "ERROR(unpaired UTF-16 surrogate at line 2 column 1)"},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(trace(c.bytes), c.events);
    // A fresh reader is asked before any next(), so the encoding has to be known as soon as the
    // reader is constructed, also where reading will fail.
    EXPECT_EQ(XmlReader(c.bytes).encoding(), c.encoding);
  }
}

// Writes UTF-8 text in another encoding, for comparing traces.
std::string encode(std::string_view utf8, Encoding to, bool bom) {
  // First turns the input into code points, then writes these out. The input must be well-formed
  // UTF-8: the lead byte's length is trusted, and a character cut short would make the loop read
  // past the end.
  std::vector<std::uint32_t> cps;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length and the mask below keeps its value bits. For C3 A9 the length
    // is 2, C3 & 1F is 3, and 3 << 6 | 29 makes E9, the code point of é.
    const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    cps.push_back(cp);
    i += len;
  }
  std::string out;
  const bool big = to == Encoding::Utf16Be;
  // Writes one sixteen-bit unit in the chosen byte order. FEFF comes out as FF FE in
  // little-endian, which is the mark a reader recognises that order by.
  auto unit = [&](std::uint32_t u) {
    const char hi = static_cast<char>(u >> 8);
    const char lo = static_cast<char>(u & 0xFF);
    out += big ? hi : lo;
    out += big ? lo : hi;
  };
  if (to == Encoding::Latin1) {
    // One byte a character, which holds only for code points up to FF. The cast would drop the
    // higher bits of others without notice. The bom argument has no effect on this path.
    for (const std::uint32_t cp : cps) out += static_cast<char>(cp);
    return out;
  }
  if (bom) unit(0xFEFF);
  for (const std::uint32_t cp : cps) {
    if (cp >= 0x10000) {
      // A code point past FFFF is split into two units of ten bits. For 1F600, taking away 10000
      // leaves F600; its upper bits are 3D and its lower ten 200, which gives D83D and DE00.
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

TEST(XmlReader, SameEventsInEveryEncoding) {
  const std::string body =
      "<r a='\xc3\xa9'>\n <b>caf\xc3\xa9 &amp; cr\xc3\xa8me</b><!--\xc3\xbc--><c x=\"\xc3\xbf\"/>\n</r>";
  const std::string expected = trace(body);
  // Without this check a body that failed to parse could give the same error in each encoding, and
  // the comparisons below would pass while testing little.
  ASSERT_EQ(expected.find("ERROR"), std::string::npos);
  const std::string decl = "<?xml version='1.0'?>";
  const std::string decl_events = "DECL( version='1.0') ";
  EXPECT_EQ(trace(encode(decl + body, Encoding::Utf16Le, true)), decl_events + expected);
  EXPECT_EQ(trace(encode(decl + body, Encoding::Utf16Be, true)), decl_events + expected);
  // The two documents without a byte-order mark do carry an XML declaration, and its first
  // characters are what the byte order can be told from.
  EXPECT_EQ(trace(encode(decl + body, Encoding::Utf16Le, false)), decl_events + expected);
  EXPECT_EQ(trace(encode(decl + body, Encoding::Utf16Be, false)), decl_events + expected);
  const std::string latin_decl = "<?xml version='1.0' encoding='ISO-8859-1'?>";
  EXPECT_EQ(trace(encode(latin_decl + body, Encoding::Latin1, false)),
            "DECL( version='1.0' encoding='ISO-8859-1') " + expected);
  // Astral characters need surrogate pairs in UTF-16.
  const std::string astral = "<r>\xf0\x9f\x98\x80</r>";
  EXPECT_EQ(trace(encode(astral, Encoding::Utf16Be, true)), trace(astral));
}

TEST(XmlReader, EveryCutOfUtf16IsReadOrRefused) {
  // The document is 32 bytes long: the mark, nine units for the start tag, two for the surrogate
  // pair and four for the end tag. Cuts at odd lengths split a unit, and one even cut splits the
  // pair.
  const std::string doc = encode("<r a='\xc3\xa9'>\xf0\x9f\x98\x80</r>", Encoding::Utf16Le, true);
  for (std::size_t cut = 0; cut <= doc.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string events = trace(std::string_view(doc).substr(0, cut));
    const bool whole = cut == doc.size();
    // Nothing follows the root's end tag, so the full length is the only cut that may be read
    // without an error.
    EXPECT_EQ(events.find("ERROR(") == std::string::npos, whole) << events;
  }
}

TEST(XmlReader, MovedReaderKeepsTranscodedViews) {
  using namespace std::string_view_literals;
  // UTF-16 input has to be transcoded, so the reader's names and texts lie in memory it owns and
  // not in the caller's bytes. The result is only eight characters, few enough for a std::string
  // to keep inside itself, where a move changes their address. Views carried over unchanged would
  // then point into the old reader.
  XmlReader first("\xff\xfe<\0a\0>\0x\0<\0/\0a\0>\0"sv);
  ASSERT_EQ(first.next(), EventKind::StartElement);
  // The move happens between two events with the element still open, so the second reader also has
  // to take over the open name to accept the end tag.
  XmlReader second = std::move(first);
  ASSERT_EQ(second.next(), EventKind::Text);
  EXPECT_EQ(second.raw(), "x");
  EXPECT_EQ(second.next(), EventKind::EndElement);
}

}  // namespace
}  // namespace wren::xml

namespace wren::xml {
namespace {

// The events from the next one on, as "kind:name" (elements) or "kind:raw" texts.
std::vector<std::string> events_until_end(XmlReader& r) {
  // Works from wherever the reader stands, so a reader already advanced and one started in the
  // middle can be compared. The final event is part of the list, and an error adds its message,
  // which brings its position into the comparison.
  std::vector<std::string> out;
  for (;;) {
    const EventKind k = r.next();
    const bool element = k == EventKind::StartElement || k == EventKind::EmptyElement || k == EventKind::EndElement;
    out.push_back(std::to_string(static_cast<int>(k)) + ":" + std::string(element ? r.name() : r.raw()));
    if (k == EventKind::EndOfInput || k == EventKind::Error) {
      if (k == EventKind::Error) out.back() += r.error().message;
      return out;
    }
  }
}

TEST(XmlReaderPieces, APieceReadsAsTheWholeDocumentDoesFromItsStart) {
  const std::string doc = "<?xml version=\"1.0\"?>\n<r a=\"1\">\n<x id=\"1\"><y>t</y></x>\n<!-- c -->\n<z/>\n</r>\n";
  const std::size_t begin = doc.find("<!--");
  XmlReader whole(doc);
  while (whole.offset() < begin) ASSERT_NE(whole.next(), EventKind::Error);
  // The whole reader has been advanced until its next event starts at the comment, so both lists
  // begin there.
  const auto expected = events_until_end(whole);
  // The limit is one past the document's length and so out of reach: the piece reads to the real
  // end. It starts inside the root and has not seen "<r>", so it is given the name that "</r>" has
  // to match.
  XmlReader piece(doc, ContentPiece{begin, doc.size() + 1, "r"});
  EXPECT_EQ(events_until_end(piece), expected);
  // Given its own stretch alone, without the document's start, it reads the
  // same; the root's name comes from elsewhere.
  const std::string root = "r";
  // A copy, so that the bytes before the piece are truly not there for the reader to look at.
  const std::string stretch = doc.substr(begin);
  XmlReader alone(stretch, ContentPiece{0, stretch.size() + 1, root});
  EXPECT_EQ(events_until_end(alone), expected);
  // An end tag that is not the root's still fails as in the whole document.
  const std::string wrong = "<z/>\n</q>\n";
  XmlReader mismatched(wrong, ContentPiece{0, wrong.size(), root});
  (void)events_until_end(mismatched);
  EXPECT_EQ(mismatched.error().message, "mismatched end tag: expected </r>, found </q> at line 2 column 1");
  // Positions count from the document's start.
  XmlReader bad(doc, ContentPiece{doc.find("<z/>"), doc.size(), "r"});
  ASSERT_EQ(bad.next(), EventKind::EmptyElement);
  EXPECT_EQ(bad.position().line, 5u);
  EXPECT_EQ(bad.position().column, 1u);
}

TEST(XmlReaderPieces, StopsAtItsLimitAndSaysWhetherOnABoundary) {
  const std::string doc = "<r>\n<x><y>t</y></x>\n<!-- a\n<z/> -->\n<z/>\n</r>\n";
  // A place to stop at and whether it lies on a boundary. The expected answers are true directly
  // inside the root, before a child or before its end tag, and false deeper down or within markup.
  struct Stop {
    const char* what;
    std::size_t at;
    bool boundary;
  };
  const Stop stops[] = {
      {"before a depth-1 element", doc.find("<x>"), true},
      {"before a depth-2 element", doc.find("<y>"), false},
      {"inside a comment", doc.find("<z/> -->"), false},
      {"inside a tag", doc.find("x>"), false},
      {"before the root's end tag", doc.find("</r>"), true},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.what);
    XmlReader r(doc);
    // Reaching the limit looks like the end of input to the loop below, also where it falls inside
    // a tag or comment, and must not be reported as an error about unfinished markup.
    r.stop_at(s.at);
    EventKind k;
    while ((k = r.next()) != EventKind::EndOfInput) ASSERT_NE(k, EventKind::Error);
    // The end of input event alone does not say why the reading ended. stopped() separates a limit
    // from the true end, and is false again after the second run.
    EXPECT_TRUE(r.stopped());
    EXPECT_EQ(r.stopped_on_boundary(), s.boundary);
    // Moving the limit on resumes where it stopped.
    r.stop_at(doc.size() + 1);
    while ((k = r.next()) != EventKind::EndOfInput) ASSERT_NE(k, EventKind::Error);
    EXPECT_FALSE(r.stopped());
  }
}

// next_past_white_space gives what next() gives but the texts of white space
// only, in every state a reader ends in: the end, an error (a forbidden
// control byte right after white space among them), and a limit anywhere,
// with the same offset, position and stop afterwards.
TEST(XmlReader, PastWhiteSpaceGivesTheSameEventsButWhiteSpaceTexts) {
  // Each event as "kind@offset:name|raw", and the state the reader ends in
  // (the raw text of an end or error event is none).
  const auto render = [](XmlReader& r, bool past) {
    // Both ways of reading go through this one function, so a difference between the lists comes
    // from the reader and not from the rendering.
    std::vector<std::string> out;
    for (;;) {
      const EventKind k = past ? r.next_past_white_space() : r.next();
      const bool element = k == EventKind::StartElement || k == EventKind::EmptyElement || k == EventKind::EndElement;
      const bool last = k == EventKind::EndOfInput || k == EventKind::Error;
      const std::string_view text = element ? r.name() : last ? std::string_view() : r.raw();
      // next()'s white-space texts are dropped here; the other reader must give none.
      if (!past && k == EventKind::Text && text.find_first_not_of(" \t\r\n") == std::string_view::npos) continue;
      // The position is that of the event just given, while the offset() added at the end is where
      // the reader would go on. A version that skipped white space but left the reader elsewhere
      // would differ in one of them.
      out.push_back(std::to_string(static_cast<int>(k)) + "@" + std::to_string(r.position().offset) + ":" +
                    std::string(text));
      if (last) {
        out.back() += (k == EventKind::Error ? r.error().message : "") + " next at " + std::to_string(r.offset()) +
                      (r.stopped() ? " stopped" : "") + (r.stopped_on_boundary() ? " on a boundary" : "");
        return out;
      }
    }
  };
  // The documents cover indented elements, CR LF line ends, a control byte right after white
  // space, a wrong end tag, and input that ends while elements are open. The text "  t  " has to
  // survive with its blanks, since it is not white space alone.
  const std::string docs[] = {
      "<?xml version=\"1.0\"?>\n<r>\n  <x a=\"1\">\n    <y>t</y>\n    <y> </y>\n    <z/>\n  </x>\n"
      "  text <!-- c -->\n</r>\n",
      "<r>\r\n\t<x>\r\n\t\t<y>  t  </y>\r\n\t</x>\r\n</r>",
      "<r>\n  \x01<x/></r>",
      "<r>\n  <x>\n  </y></r>",
      "<r>\n  ",
      "<r>\n  <x>\n",
  };
  for (const std::string& doc : docs) {
    // The limit takes every offset and one past the end, so it also falls in the middle of a run
    // of white space. The last value is never reached and gives the reading without a limit.
    for (std::size_t limit = 0; limit <= doc.size() + 1; ++limit) {
      SCOPED_TRACE(doc + " limit " + std::to_string(limit));
      XmlReader plain(doc);
      XmlReader past(doc);
      // Both readers get the limit before their first event, so even a limit of 0 applies from the
      // start.
      plain.stop_at(limit);
      past.stop_at(limit);
      EXPECT_EQ(render(past, true), render(plain, false));
    }
  }
  // A piece's reader starts past bytes it has not checked for control
  // characters: its first event sends them to the scan, read either way.
  // One before the piece is reported both ways, though not always at the
  // same event: next() reports it at the white space that may open the
  // piece, read as a text of its own.
  const auto error_of = [](XmlReader& r, bool past) {
    for (;;) {
      const EventKind k = past ? r.next_past_white_space() : r.next();
      if (k == EventKind::Error) return r.error().message;
      if (k == EventKind::EndOfInput) return std::string("no error");
    }
  };
  // In the first document the control byte lies in the last child, inside or after the start of
  // each piece. In the second it follows "<r>" directly, at column 4, which is ahead of them.
  const std::string within = "<r>\n  <x a=\"1\">\n    <y>t</y>\n  </x>\n  <z>\x01</z>\n</r>\n";
  const std::string before = "<r>\x02\n  <x a=\"1\">\n    <y>t</y>\n  </x>\n  <z/>\n</r>\n";
  // The pieces start at a child or at the white space before it, because the two ways of reading
  // treat such an opening differently.
  for (const std::string_view from : {"\n  <x", "<x", "\n  <z", "<z"}) {
    SCOPED_TRACE(from);
    XmlReader plain(within, ContentPiece{within.find(from), within.size(), "r"});
    XmlReader past(within, ContentPiece{within.find(from), within.size(), "r"});
    EXPECT_EQ(render(past, true), render(plain, false));
    XmlReader plain_before(before, ContentPiece{before.find(from), before.size(), "r"});
    XmlReader past_before(before, ContentPiece{before.find(from), before.size(), "r"});
    // Only the message is compared for a byte ahead of the piece, and it must be the same from
    // both, with the place counted from the document's start.
    EXPECT_EQ(error_of(past_before, true), "control character U+0002 not allowed in XML at line 1 column 4");
    EXPECT_EQ(error_of(plain_before, false), "control character U+0002 not allowed in XML at line 1 column 4");
  }
}

}  // namespace
}  // namespace wren::xml
