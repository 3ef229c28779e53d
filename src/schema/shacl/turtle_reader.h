#pragma once
// A small, lenient Turtle reader for SHACL shape files and validation
// manifests. It never fails: what it cannot read it skips, and it always
// returns a graph.
//
// Terms are not expanded to full IRIs. They are kept as short texts: an IRI is
// written back in prefixed form with the file's own bindings ("sh:NodeShape"),
// a prefixed name stays as written, a blank node is "_:label". Every later
// lookup therefore compares prefixed texts such as "sh:path" or "rdf:type",
// and shape files must bind the usual prefixes to their standard namespaces.
//
// Two passes: lex_turtle turns the text into tokens, then a statement reader
// walks the tokens with a cursor and fills the graph. Nesting of "[" and "("
// is bounded (max_turtle_nesting); a group nested deeper is dropped whole.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/hash.h"

namespace wren::schema::shacl {

enum class TurtleTokenKind : std::uint8_t {
  Iri = 0,        // <...>: text is the raw content
  Name = 1,       // prefixed name, bare word, or a lone "+" / "-"
  BlankLabel = 2, // _:label: text is the label
  String = 3,     // text is the unescaped content
  Integer = 4,    // integer
  Double = 5,     // number
  Boolean = 6,    // boolean
  LangTag = 7,    // "@tag" (the tag is dropped) or a lone "^"
  Semicolon = 8,
  Comma = 9,
  Dot = 10,
  OpenParen = 11,
  CloseParen = 12,
  OpenBracket = 13,
  CloseBracket = 14,
  DataTypeMark = 15,  // "^^"
  A = 16,             // the keyword "a"
  Prefix = 17,        // "@prefix" or "PREFIX"
  Base = 18,          // "@base" or "BASE"
};

struct TurtleToken {
  TurtleTokenKind kind = TurtleTokenKind::Name;
  std::string text;          // Iri, Name, BlankLabel, String; Integer, Double, Boolean: as written
  std::int64_t integer = 0;  // Integer
  double number = 0.0;       // Double
  bool boolean = false;      // Boolean
};

enum class TurtleTermTag : std::uint8_t {
  Resource = 0,    // IRI (compacted), name, blank node, "rdf:type"
  Literal = 1,     // datatype and language dropped
  Integer = 2,
  Double = 3,
  Boolean = 4,
  Collection = 5,  // ( ... ) members in written order
};

struct TurtleTerm {
  TurtleTermTag tag = TurtleTermTag::Resource;
  // Resource, Literal; Integer, Double, Boolean: the lexical form as written
  // (term equality compares it, not the value).
  std::string text;
  std::int64_t integer = 0;        // Integer
  double number = 0.0;             // Double
  bool boolean = false;            // Boolean
  // Integer, Double, Boolean: the XSD datatype's local name, "integer",
  // "decimal", "double" or "boolean" for a bare number or boolean, a typed
  // literal's own ("int", "float", ...) otherwise; empty when not known.
  std::string datatype;
  std::vector<TurtleTerm> items;   // Collection

  static TurtleTerm resource(std::string text);
  static TurtleTerm literal(std::string text);
  static TurtleTerm of_integer(std::int64_t value);
  static TurtleTerm of_double(double value);
  static TurtleTerm of_boolean(bool value);

  bool is_resource() const { return tag == TurtleTermTag::Resource; }
  bool is_literal() const { return tag == TurtleTermTag::Literal; }
  bool is_integer() const { return tag == TurtleTermTag::Integer; }
  bool is_collection() const { return tag == TurtleTermTag::Collection; }
};

using TurtlePredicateObjects = std::vector<std::pair<std::string, TurtleTerm>>;

// Owning its keys, searched with any text.
template <class V>
using TextMap = util::StringMap<V>;
using PrefixMap = TextMap<std::string>;

struct TurtleGraph {
  // Subject text to its (predicate, object) pairs in reading order; repeated
  // triples are kept. A subject is present only with at least one triple.
  // No iteration order: callers that walk it sort what they take.
  TextMap<TurtlePredicateObjects> triples;
  // Prefix (without colon; empty for ":") to the namespace as written.
  PrefixMap prefixes;
};

// Deepest nesting of "[" and "(" that is read; deeper groups are skipped.
inline constexpr std::size_t max_turtle_nesting = 128;

// The token list of a text. Any bytes are accepted.
std::vector<TurtleToken> lex_turtle(std::string_view text);

// Reads a whole text (a file's content, normally valid UTF-8). Never fails.
TurtleGraph parse_turtle(std::string_view text);

// The short text of an IRI under the given bindings: the bare text when it
// does not begin with "http", "urn" or "_:"; "prefix:rest" under the binding
// with the longest matching namespace (ties: the smallest prefix); otherwise
// "<iri>".
std::string compact_iri(const PrefixMap& prefixes, std::string_view iri);

// Graph queries: exact comparison of subject and predicate texts.

// Every object of (subject, predicate) in reading order; the pointers stay
// valid while the graph is not changed.
std::vector<const TurtleTerm*> objects_of(const TurtleGraph& graph, std::string_view subject,
                                          std::string_view predicate);
// The first of them, or null.
const TurtleTerm* first_object(const TurtleGraph& graph, std::string_view subject, std::string_view predicate);
// The text of the first object when it is a resource or a literal.
std::optional<std::string_view> object_text(const TurtleGraph& graph, std::string_view subject,
                                            std::string_view predicate);
// The (predicate, object) pairs of a subject, or null.
const TurtlePredicateObjects* triples_of(const TurtleGraph& graph, std::string_view subject);

}  // namespace wren::schema::shacl
