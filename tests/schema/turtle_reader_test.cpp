/*
 * Checks the Turtle lexer and the reader built on it, including what they make of broken input.
 * lex_turtle turns text into tokens; parse_turtle turns text into a graph that maps a subject to
 * its predicate and object pairs. show() and dump() write terms and graphs as short strings, so
 * expectations can be plain lists of lines. The query helpers first_object, objects_of and
 * object_text are used on parsed graphs, and the last tests use deep nesting and cut texts to
 * check that reading ends and stays bounded.
 */
#include "schema/shacl/turtle_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace wren::schema::shacl {
namespace {

// "R:text", "L:text", "I:5", "D:1.5", "B:true", "(R:a L:b)".
std::string show(const TurtleTerm& t) {
  switch (t.tag) {
    case TurtleTermTag::Resource: return "R:" + t.text;
    case TurtleTermTag::Literal: return "L:" + t.text;
    case TurtleTermTag::Integer: return "I:" + std::to_string(t.integer);
    case TurtleTermTag::Double: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "D:%g", t.number);
      return buf;
    }
    case TurtleTermTag::Boolean: return t.boolean ? "B:true" : "B:false";
    case TurtleTermTag::Collection: {
      std::string out = "(";
      // Members are shown by the same function, so nested lists appear as nested parentheses.
      for (std::size_t i = 0; i < t.items.size(); ++i) out += (i ? " " : "") + show(t.items[i]);
      return out + ")";
    }
  }
  return "?";
}

// Every triple as "s p o", subjects sorted, each subject's triples in order.
std::vector<std::string> dump(const TurtleGraph& g) {
  // Sorting the subjects makes the output independent of the order in which the map gives them. In
  // the expectations "<" comes before "_", and "_" before lower-case letters.
  std::vector<std::string> subjects;
  for (const auto& e : g.triples) subjects.push_back(e.first);
  std::sort(subjects.begin(), subjects.end());
  std::vector<std::string> out;
  for (const auto& s : subjects) {
    for (const auto& [p, o] : g.triples.find(s)->second) out.push_back(s + " " + p + " " + show(o));
  }
  return out;
}

std::vector<std::string> dump(std::string_view text) { return dump(parse_turtle(text)); }

using Lines = std::vector<std::string>;

// A single "^" is lexed as a LangTag, like "@en", while "^^" is a DataTypeMark. The "@prefix" and
// "PREFIX" spellings share one kind, as do "@base" and "BASE", so these tokens no longer tell
// which form was written.
TEST(TurtleLexer, TokenKindsAndPayloads) {
  const auto tokens = lex_turtle(
      "<http://x/a> ex:n _:b1 \"s\" 42 -7 1.5 true @en ^ ; , . ( ) [ ] ^^ a @prefix PREFIX @base BASE");
  const TurtleTokenKind expected[] = {
      TurtleTokenKind::Iri,        TurtleTokenKind::Name,      TurtleTokenKind::BlankLabel,
      TurtleTokenKind::String,     TurtleTokenKind::Integer,   TurtleTokenKind::Integer,
      TurtleTokenKind::Double,     TurtleTokenKind::Boolean,   TurtleTokenKind::LangTag,
      TurtleTokenKind::LangTag,    TurtleTokenKind::Semicolon, TurtleTokenKind::Comma,
      TurtleTokenKind::Dot,        TurtleTokenKind::OpenParen, TurtleTokenKind::CloseParen,
      TurtleTokenKind::OpenBracket, TurtleTokenKind::CloseBracket, TurtleTokenKind::DataTypeMark,
      TurtleTokenKind::A,          TurtleTokenKind::Prefix,    TurtleTokenKind::Prefix,
      TurtleTokenKind::Base,       TurtleTokenKind::Base};
  // Must stop the test on a mismatch, because the loop indexes both sequences by the token count.
  ASSERT_EQ(tokens.size(), std::size(expected));
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tokens[i].kind, expected[i]);
    EXPECT_EQ(static_cast<int>(tokens[i].kind), static_cast<int>(expected[i]));
  }
  // The payload leaves out the delimiters: no angle brackets on the IRI, no "_:" on the label, no
  // quotes on the string.
  EXPECT_EQ(tokens[0].text, "http://x/a");
  EXPECT_EQ(tokens[1].text, "ex:n");
  EXPECT_EQ(tokens[2].text, "b1");
  EXPECT_EQ(tokens[3].text, "s");
  EXPECT_EQ(tokens[4].integer, 42);
  EXPECT_EQ(tokens[5].integer, -7);
  EXPECT_DOUBLE_EQ(tokens[6].number, 1.5);
  EXPECT_TRUE(tokens[7].boolean);
}

// A dot belongs to a number only when more of the number follows, so "1." is the integer 1 and the
// end of a statement, while "1.5" is one token. "1.2.3" is also taken as one token and then fails
// to parse as a whole. In "1e-" the sign has no digit after it, so it is left over as a name of
// its own, just as in "- 1".
TEST(TurtleLexer, Numbers) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;  // kind:payload
  } cases[] = {
      {"1.", {"I:1", "."}},
      {"1.5", {"D:1.5"}},
      {"-7", {"I:-7"}},
      {"+3", {"I:3"}},
      {"1e-5", {"D:1e-05"}},  // a signed exponent is part of the number
      {"2E+3", {"D:2000"}},
      {"1e", {"D:0"}},        // does not parse: 0.0
      {"1e-", {"D:0", "N:-"}},
      {"99999999999999999999", {"I:0"}},  // does not fit: 0
      {"- 1", {"N:-", "I:1"}},
      {"1.2.3", {"D:0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> got;
    for (const auto& t : lex_turtle(c.text)) {
      char buf[64];
      switch (t.kind) {
        case TurtleTokenKind::Integer: got.push_back("I:" + std::to_string(t.integer)); break;
        case TurtleTokenKind::Double: std::snprintf(buf, sizeof buf, "D:%g", t.number); got.push_back(buf); break;
        case TurtleTokenKind::Name: got.push_back("N:" + t.text); break;
        case TurtleTokenKind::Dot: got.push_back("."); break;
        // A kind that no case expects shows up as its number, so it fails the comparison instead
        // of vanishing from the list.
        default: got.push_back("kind" + std::to_string(static_cast<int>(t.kind)));
      }
    }
    EXPECT_EQ(got, c.tokens);
  }
}

// The first two inputs are raw C++ strings, so the lexer itself sees the backslashes. In the last
// case the final "e" stands in a separate C++ literal because it is a hex digit and would
// otherwise be read as part of the escape \x9f.
TEST(TurtleLexer, StringsAndEscapes) {
  struct Case {
    const char* text;
    const char* content;
  } cases[] = {
      {R"("a\tb\nc\rd\"e\'f\\g")", "a\tb\nc\rd\"e'f\\g"},
      {R"("caf\u00e9")", "caf\\u00e9"},  // unknown escapes stay
      {"'single'", "single"},
      {"\"\"\"long \"quoted\"\nline\"\"\"", "long \"quoted\"\nline"},
      {"'''a''b'''", "a''b"},
      {"\"\"", ""},
      {"\"unclosed", "unclosed"},
      {"\"Gr\xc3\xbc\xc3\x9f" "e\"", "Gr\xc3\xbc\xc3\x9f" "e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto tokens = lex_turtle(c.text);
    // One token means that the whole input was consumed as the string, also when quotes or a line
    // break stand inside the long form and when the closing quote is missing.
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].kind, TurtleTokenKind::String);
    EXPECT_EQ(tokens[0].text, c.content);
  }
}

// The dot in "ex:a.b" has a name character after it and stays in the name; the one in "ex:o." is
// followed by a line break and becomes a token of its own.
TEST(TurtleLexer, NamesLabelsAndDots) {
  const auto tokens = lex_turtle("ex:a.b ex:o.\n_:x]y ex:p#frag # comment\n#comment\n<open");
  // The two comments give no token, so the six are three names, a dot, a label and an IRI.
  ASSERT_EQ(tokens.size(), 6u);
  EXPECT_EQ(tokens[0].text, "ex:a.b");
  EXPECT_EQ(tokens[1].text, "ex:o");
  EXPECT_EQ(tokens[2].kind, TurtleTokenKind::Dot);
  EXPECT_EQ(tokens[3].kind, TurtleTokenKind::BlankLabel);
  EXPECT_EQ(tokens[3].text, "x]y");  // "]" does not end a label
  EXPECT_EQ(tokens[4].text, "ex:p#frag");  // "#" inside a name is no comment
  EXPECT_EQ(tokens[5].kind, TurtleTokenKind::Iri);
  // An IRI without ">" runs to the end of the text.
  EXPECT_EQ(tokens[5].text, "open");
}

// Full IRIs are shortened with the file's prefixes. The one ending in "shacl#extraThing" starts
// with both the sh and the shacl namespace; the longer match leaves "Thing", not "extraThing". An
// http IRI that no prefix covers keeps its angle brackets, which sets it apart from a prefixed
// name.
TEST(TurtleReader, PrefixFormsAndCompaction) {
  const TurtleGraph g = parse_turtle(
      "@prefix sh: <http://www.w3.org/ns/shacl#> .\n"
      "PREFIX ex: <http://example.org/>\n"
      "@prefix : <http://example.org/default#> .\n"
      "@prefix shacl: <http://www.w3.org/ns/shacl#extra> .\n"
      "<http://example.org/s> a <http://www.w3.org/ns/shacl#NodeShape> ;\n"
      "  <http://example.org/default#p> <http://other.org/x> , <mailto:x> , <rel> , <> .\n"
      "@base <http://ignored/> .\n"
      "<urn:x:y> ex:p <http://www.w3.org/ns/shacl#extraThing> .\n");
  EXPECT_EQ(g.prefixes.at("sh"), "http://www.w3.org/ns/shacl#");
  EXPECT_EQ(g.prefixes.at("ex"), "http://example.org/");
  EXPECT_EQ(g.prefixes.at(""), "http://example.org/default#");
  EXPECT_EQ(dump(g), (Lines{
                         "<urn:x:y> ex:p R:shacl:Thing",  // the longest namespace wins
                         "ex:s rdf:type R:sh:NodeShape",
                         "ex:s :p R:<http://other.org/x>",
                         "ex:s :p R:mailto:x",
                         "ex:s :p R:rel",
                         "ex:s :p R:",
                     }));
}

TEST(TurtleReader, OwnPrefixNamesAreKeptAsWritten) {
  const TurtleGraph g = parse_turtle(
      "@prefix shacl: <http://www.w3.org/ns/shacl#> .\n"
      "ex:a a shacl:NodeShape . ex:b a <http://www.w3.org/ns/shacl#NodeShape> .\n"
      "@prefix x: <http://x/> . @prefix x: <http://y/> . <http://y/z> a ex:T .");
  EXPECT_EQ(dump(g), (Lines{"ex:a rdf:type R:shacl:NodeShape", "ex:b rdf:type R:shacl:NodeShape",
                            "x:z rdf:type R:ex:T"}));
}

// A directive with a string where the name or the IRI belongs is dropped, and the statement after
// its dot is read as usual.
TEST(TurtleReader, BadDirectivesAreSkipped) {
  EXPECT_EQ(dump("@prefix \"x\" <http://x/> . ex:a ex:p ex:o .\n"
                 "@prefix ex: \"no\" . ex:b ex:p ex:o ."),
            (Lines{"ex:a ex:p R:ex:o", "ex:b ex:p R:ex:o"}));
  // Without white space between "sh:" and "<" the directive registers no prefix.
  EXPECT_TRUE(parse_turtle("@prefix sh:<http://www.w3.org/ns/shacl#> .").prefixes.empty());
}

// Labels are handed out when a "[" is met: b0 for the outer node, b1 for the one nested in it, b2
// for the empty "[ ]" and b3 for the node used as a subject. b2 has no triples of its own, so it
// is seen only as an object of ex:s.
TEST(TurtleReader, BlankNodes) {
  EXPECT_EQ(dump("ex:s ex:p [ ex:q [ ex:r 1 ] ; ex:t 2 ] , [ ] .\n"
                 "[ ex:u 3 ] ex:v 4 .\n"
                 "_:b0 ex:w 5 ."),
            (Lines{
                "_:b0 ex:q R:_:b1",  // the outer list is numbered first
                "_:b0 ex:t I:2",
                "_:b0 ex:w I:5",     // a written label shares the generated name
                "_:b1 ex:r I:1",
                "_:b3 ex:u I:3",
                "_:b3 ex:v I:4",
                "ex:s ex:p R:_:b0",
                "ex:s ex:p R:_:b2",
            }));
}

// A list is kept as a single object term with its members inside, not spread out into linked
// triples. A blank node within it still gets its own subject entry, here _:b0, and the list holds
// a reference to that label.
TEST(TurtleReader, Collections) {
  EXPECT_EQ(dump("ex:s ex:p ( ex:a \"x\" 1 2.5 false ( ex:b ) [ ex:q ex:r ] ) , () ."),
            (Lines{"_:b0 ex:q R:ex:r", "ex:s ex:p (R:ex:a L:x I:1 D:2.5 B:false (R:ex:b) R:_:b0)", "ex:s ex:p ()"}));
  // A member that is no term takes the next token with it.
  EXPECT_EQ(dump("ex:s ex:p ( ex:a , ex:b ex:c ) ."), (Lines{"ex:s ex:p (R:ex:a R:ex:c)"}));
  // Unclosed: runs to the end.
  EXPECT_EQ(dump("ex:s ex:p ( ex:a"), (Lines{"ex:s ex:p (R:ex:a)"}));
}

// The integer, int and long datatypes give an Integer; double, float and decimal give a Double, so
// "2" as a decimal is D:2. Text that does not fit its datatype, such as "5.5" as an integer, stays
// a literal, and so does a quoted boolean.
TEST(TurtleReader, Literals) {
  // The datatype is recognised as xsd: without a declaration and by its full IRI, but not under
  // the undeclared prefix xs:. After a language tag, a following datatype no longer changes the
  // literal.
  struct Case {
    const char* object;
    const char* term;
  } cases[] = {
      {"\"5\"^^xsd:integer", "I:5"},
      {"\" 5 \"^^xsd:integer", "I:5"},
      {"\"5\"^^xsd:int", "I:5"},
      {"\"5\"^^xsd:long", "I:5"},
      {"\"5.5\"^^xsd:integer", "L:5.5"},
      {"\"5.5\"^^xsd:double", "D:5.5"},
      {"\"1e3\"^^xsd:float", "D:1000"},
      {"\"2\"^^xsd:decimal", "D:2"},
      {"\"1\"^^xsd:boolean", "L:1"},
      {"\"7\"^^<http://www.w3.org/2001/XMLSchema#integer>", "I:7"},
      {"\"7\"^^xs:integer", "L:7"},
      {"\"x\"@en", "L:x"},
      {"\"x\"@en ^^xsd:integer", "L:x"},
      {"\"y\"^^ex:Type", "L:y"},
      {"true", "B:true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    EXPECT_EQ(dump(std::string("ex:s ex:p ") + c.object + " ."), (Lines{std::string("ex:s ex:p ") + c.term}));
  }
}

// Numbers and booleans keep their lexical form and datatype: term equality
// compares those, not the values.
TEST(TurtleReader, NumbersAndBooleansKeepLexicalFormAndDatatype) {
  struct Case {
    const char* object;
    const char* lexical;
    const char* datatype;
  } cases[] = {
      {"1", "1", "integer"},
      {"01", "01", "integer"},
      {"+1", "+1", "integer"},
      {"-0", "-0", "integer"},
      {"99999999999999999999", "99999999999999999999", "integer"},  // beyond 64 bits: the text stays
      {"1.50", "1.50", "decimal"},
      {"-1.5e0", "-1.5e0", "double"},
      {"1E3", "1E3", "double"},
      {"true", "true", "boolean"},
      {"false", "false", "boolean"},
      {"\" 5 \"^^xsd:integer", " 5 ", "integer"},
      {"\"5\"^^xsd:int", "5", "int"},
      {"\"2\"^^xsd:decimal", "2", "decimal"},
      {"\"1e3\"^^<http://www.w3.org/2001/XMLSchema#float>", "1e3", "float"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    const TurtleGraph g = parse_turtle(std::string("ex:s ex:p ") + c.object + " .");
    const TurtleTerm* t = first_object(g, "ex:s", "ex:p");
    ASSERT_NE(t, nullptr);
    // Accepts any of the three tags, since the point here is the kept text. For the 20-digit
    // integer this text is the only usable form, because the number itself does not fit in 64
    // bits.
    EXPECT_TRUE(t->tag == TurtleTermTag::Integer || t->tag == TurtleTermTag::Double ||
                t->tag == TurtleTermTag::Boolean);
    EXPECT_EQ(t->text, c.lexical);
    EXPECT_EQ(t->datatype, c.datatype);
    EXPECT_FALSE(object_text(g, "ex:s", "ex:p"));  // still no resource or literal text
  }
}

TEST(TurtleReader, LanguageTagWithRegion) {
  // "-" and "GB" become a further predicate and object of the subject.
  EXPECT_EQ(dump("ex:s ex:p \"x\"@en-GB ."), (Lines{"ex:s ex:p L:x", "ex:s - R:GB"}));
}

// A literal or a list cannot be a subject, and a literal cannot be a predicate; such a statement
// is skipped up to its dot without leaving triples behind, and the next one is read normally.
// Stray punctuation before ex:e is passed over, and a doubled ";" does no harm.
TEST(TurtleReader, RecoveryAfterBadStatements) {
  EXPECT_EQ(dump("\"lit\" ex:p ex:o . ex:a ex:p ex:o .\n"
                 "( ex:x ) ex:p ex:o . ex:b ex:p ex:o .\n"
                 "ex:c \"bad\" [ ex:p ex:o ] . ex:d ex:p ex:o .\n"
                 ". ; , ex:e ex:p ex:o ; ; ex:q ex:r ."),
            (Lines{"ex:a ex:p R:ex:o", "ex:b ex:p R:ex:o", "ex:d ex:p R:ex:o", "ex:e ex:p R:ex:o",
                   "ex:e ex:q R:ex:r"}));
  // A missing object swallows the "."; the next statement's tokens become
  // predicates and objects of the same subject.
  EXPECT_EQ(dump("ex:s ex:p . ex:t ex:u ex:v ."), (Lines{"ex:s ex:t R:ex:u"}));
}

// A lone dot is an empty statement and, like a comment, adds neither a triple nor a prefix.
TEST(TurtleReader, EmptyAndBlankTexts) {
  for (const char* text : {"", "   \n\t", "# only a comment", "."}) {
    SCOPED_TRACE(text);
    const TurtleGraph g = parse_turtle(text);
    EXPECT_TRUE(g.triples.empty());
    EXPECT_TRUE(g.prefixes.empty());
  }
}

// 20000 open groups would need as many nested calls if the reader descended into each of them. It
// must drop what lies beyond max_turtle_nesting and still find the matching end, or ex:t would be
// lost.
TEST(TurtleReader, DeepNestingIsDroppedNotRecursed) {
  for (const char* open : {"[ ex:p ", "( "}) {
    SCOPED_TRACE(open);
    std::string text = "ex:s ex:p ";
    for (int i = 0; i < 20000; ++i) text += open;
    text += "ex:o";
    for (int i = 0; i < 20000; ++i) text += open[0] == '[' ? " ]" : " )";
    text += " . ex:t ex:p ex:o .";
    const TurtleGraph g = parse_turtle(text);
    const TurtleTerm* t = first_object(g, "ex:t", "ex:p");
    ASSERT_NE(t, nullptr);  // reading goes on after the dropped group
    EXPECT_EQ(t->text, "ex:o");
    // The map is counted by subject: at most one per nested "[" up to the limit, plus ex:s and
    // ex:t.
    EXPECT_LE(g.triples.size(), max_turtle_nesting + 2);
  }
  // Nesting up to the limit is kept.
  std::string text = "ex:s ex:p ";
  for (std::size_t i = 0; i < max_turtle_nesting; ++i) text += "( ";
  text += "ex:o";
  for (std::size_t i = 0; i < max_turtle_nesting; ++i) text += " )";
  const TurtleGraph g = parse_turtle(text);
  const TurtleTerm* t = first_object(g, "ex:s", "ex:p");
  ASSERT_NE(t, nullptr);
  std::size_t depth = 0;
  // Walks down the first members and counts the lists until it reaches the innermost term. A
  // result equal to the limit, ending at ex:o, shows that the last permitted level is not cut.
  while (t->is_collection() && !t->items.empty()) {
    t = &t->items.front();
    ++depth;
  }
  EXPECT_EQ(depth, max_turtle_nesting);
  EXPECT_EQ(t->text, "ex:o");
}

TEST(TurtleReader, GraphQueries) {
  // ex:p appears twice within the statement, with other predicates in between, so the list for it
  // must hold 1, ex:a, "t" and then ex:b, in reading order.
  const TurtleGraph g = parse_turtle("ex:s ex:p 1 , ex:a , \"t\" ; ex:q \"lit\" ; ex:r ( ex:x ) ; ex:p ex:b .");
  const auto all = objects_of(g, "ex:s", "ex:p");
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(show(*all[1]), "R:ex:a");
  EXPECT_EQ(show(*all[3]), "R:ex:b");
  EXPECT_TRUE(objects_of(g, "ex:none", "ex:p").empty());
  EXPECT_EQ(show(*first_object(g, "ex:s", "ex:p")), "I:1");
  EXPECT_EQ(first_object(g, "ex:s", "ex:none"), nullptr);
  EXPECT_EQ(object_text(g, "ex:s", "ex:p"), std::nullopt);  // the first object is a number
  EXPECT_EQ(object_text(g, "ex:s", "ex:q"), "lit");
  // A list has no text of its own, so the result is empty, the same as for a number.
  EXPECT_EQ(object_text(g, "ex:s", "ex:r"), std::nullopt);
  const TurtleGraph twice = parse_turtle("ex:s ex:p ex:o . ex:s ex:p ex:o .");
  EXPECT_EQ(objects_of(twice, "ex:s", "ex:p").size(), 2u);  // repeated triples are kept
}

TEST(TurtleReader, EveryCutOfAShapeFileReads) {
  const std::string text =
      "@prefix sh: <http://www.w3.org/ns/shacl#> .\n"
      "@prefix ex: <http://example.org/> .\n"
      "ex:S a sh:NodeShape ; sh:targetClass ex:C ;\n"
      "  sh:property [ sh:path ( ex:a [ sh:inversePath ex:b ] ) ; sh:minCount 1 ;\n"
      "    sh:in ( \"x\"@en 'y' \"\"\"z\"\"\" ) ; sh:minInclusive \"1e-5\"^^xsd:double ] .\n";
  const std::size_t full = parse_turtle(text).triples.size();
  // Three subjects have triples: ex:S, the property shape in brackets, and the inverse path node
  // inside its sh:path list.
  EXPECT_EQ(full, 3u);
  // The cut goes through every position, including the empty text and the full one, and so falls
  // inside names, strings, IRIs and open brackets.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    const TurtleGraph g = parse_turtle(std::string_view(text).substr(0, cut));
    // Only a loose bound is checked, as a cut changes how the tail is read; what matters is that
    // the reader ends and does not produce a flood of subjects.
    EXPECT_LE(g.triples.size(), full + 2);
  }
}

}  // namespace
}  // namespace wren::schema::shacl
