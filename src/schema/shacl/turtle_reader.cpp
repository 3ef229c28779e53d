/*
 * Turns Turtle text into a TurtleGraph in two passes and answers lookups on it. lex_turtle cuts
 * the text into tokens that own their text; StatementReader then walks them with one cursor and
 * files each triple under its subject. Names are compared as text, so IRIs are compacted with the
 * prefixes bound so far, and a lookup must use the same spelling. Neither pass reports an error:
 * an unreadable part is skipped or replaced by a fallback value. The lookups return pointers and
 * views into the graph, which must outlive them unchanged.
 */
#include "schema/shacl/turtle_reader.h"

#include <cassert>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>

#include "schema/shacl/turtle_internal.h"
#include "util/ascii_case.h"

namespace wren::schema::shacl {

TurtleTerm TurtleTerm::resource(std::string text) {
  TurtleTerm t;
  t.tag = TurtleTermTag::Resource;
  t.text = std::move(text);
  return t;
}

TurtleTerm TurtleTerm::literal(std::string text) {
  TurtleTerm t;
  t.tag = TurtleTermTag::Literal;
  t.text = std::move(text);
  return t;
}

TurtleTerm TurtleTerm::of_integer(std::int64_t value) {
  TurtleTerm t;
  t.tag = TurtleTermTag::Integer;
  t.integer = value;
  return t;
}

TurtleTerm TurtleTerm::of_double(double value) {
  TurtleTerm t;
  t.tag = TurtleTermTag::Double;
  t.number = value;
  return t;
}

TurtleTerm TurtleTerm::of_boolean(bool value) {
  TurtleTerm t;
  t.tag = TurtleTermTag::Boolean;
  t.boolean = value;
  return t;
}

namespace {

using Kind = TurtleTokenKind;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

TurtleToken simple(Kind kind) {
  TurtleToken t;
  t.kind = kind;
  return t;
}

TurtleToken with_text(Kind kind, std::string_view text) {
  TurtleToken t;
  t.kind = kind;
  t.text.assign(text);
  return t;
}

// A quoted string starting at s[i] (the quote); i ends after the closing quote(s).
TurtleToken lex_string(std::string_view s, std::size_t& i) {
  const char q = s[i];
  const bool long_form = i + 2 < s.size() && s[i + 1] == q && s[i + 2] == q;
  std::size_t j = i + (long_form ? 3 : 1);
  TurtleToken t;
  t.kind = Kind::String;
  std::string& out = t.text;
  while (j < s.size()) {
    const char c = s[j];
    if (long_form) {
      if (c == q && j + 2 < s.size() && s[j + 1] == q && s[j + 2] == q) {
        i = j + 3;
        return t;
      }
    } else if (c == q) {
      i = j + 1;
      return t;
    }
    // The escape is consumed as a pair, so an escaped quote is not seen by the closing test above.
    // A backslash at the very end of the text is kept as an ordinary character.
    if (c == '\\' && j + 1 < s.size()) {
      const char e = s[j + 1];
      switch (e) {
        case 't': out.push_back('\t'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case '"': out.push_back('"'); break;
        case '\'': out.push_back('\''); break;
        case '\\': out.push_back('\\'); break;
        default:
          // Unknown escapes (\u00e9 included) stay as written.
          out.push_back('\\');
          out.push_back(e);
          break;
      }
      j += 2;
      continue;
    }
    out.push_back(c);
    ++j;
  }
  // Not closed: the string runs to the end of the text.
  i = s.size();
  return t;
}

// A number starting at s[i] (a digit, or a sign before a digit).
TurtleToken lex_number(std::string_view s, std::size_t& i) {
  std::size_t j = i + 1;
  bool is_float = false;
  while (j < s.size()) {
    const char c = s[j];
    if (util::is_ascii_digit(c)) {
      ++j;
    } else if (c == '.' && j + 1 < s.size() && util::is_ascii_digit(s[j + 1])) {
      // The point counts only before a digit: "1.5" is one token, while "3." is the integer 3 and
      // a Dot that ends the statement.
      is_float = true;
      ++j;
    } else if (c == 'e' || c == 'E') {
      is_float = true;
      ++j;
      // A signed exponent belongs to the number: 1e-5 is one token.
      if (j + 1 < s.size() && (s[j] == '+' || s[j] == '-') && util::is_ascii_digit(s[j + 1])) j += 2;
    } else {
      break;
    }
  }
  const std::string_view text = s.substr(i, j - i);
  i = j;
  TurtleToken t;
  t.text.assign(text);
  if (is_float) {
    t.kind = Kind::Double;
    // Text that does not parse as a whole, such as "1e", becomes 0.0; the token's text still holds
    // what was written.
    t.number = parse_turtle_double(text).value_or(0.0);
  } else {
    t.kind = Kind::Integer;
    t.integer = parse_turtle_integer(text).value_or(0);
  }
  return t;
}

// The point is not listed because lex_name judges it by what follows; "#" is not either, so inside
// a name it is an ordinary character.
bool ends_name(char c) {
  switch (c) {
    case '(': case ')': case ',': case ';': case '[': case ']': case '^':
      return true;
    default:
      return is_space(c);
  }
}

// A "." inside a name ends it only before these (or at the end of the text).
bool dot_ends_name_before(char c) {
  return is_space(c) || c == '#' || c == ')' || c == ',' || c == ';' || c == ']';
}

TurtleToken lex_name(std::string_view s, std::size_t& i) {
  std::size_t j = i;
  while (j < s.size()) {
    const char c = s[j];
    if (ends_name(c)) break;
    // "ex:Line.r" stays one name, while the point in "ex:Line." or "ex:Line.]" is left for a Dot
    // token.
    if (c == '.' && (j + 1 >= s.size() || dot_ends_name_before(s[j + 1]))) break;
    ++j;
  }
  if (j == i) j = i + 1;  // every caller starts on a byte that belongs to a name
  const std::string_view name = s.substr(i, j - i);
  i = j;
  // Keywords are compared with the whole name and by case, so "ab" and "a:x" remain names.
  if (name == "a") return simple(Kind::A);
  if (name == "true" || name == "false") {
    TurtleToken t = with_text(Kind::Boolean, name);
    t.boolean = name == "true";
    return t;
  }
  if (name == "PREFIX") return simple(Kind::Prefix);
  if (name == "BASE") return simple(Kind::Base);
  return with_text(Kind::Name, name);
}

}  // namespace

std::vector<TurtleToken> lex_turtle(std::string_view s) {
  std::vector<TurtleToken> out;
  std::size_t i = 0;
  const std::size_t n = s.size();
  for (;;) {
    // A "#" opens a comment only here, between tokens; inside an IRI, a string or a name the code
    // for those consumes it first.
    while (i < n) {
      if (is_space(s[i])) {
        ++i;
      } else if (s[i] == '#') {
        while (i < n && s[i] != '\n') ++i;
      } else {
        break;
      }
    }
    if (i >= n) break;
    const char c = s[i];
    switch (c) {
      case '"':
      case '\'':
        out.push_back(lex_string(s, i));
        continue;
      case '+':
      case '-':
        if (i + 1 < n && util::is_ascii_digit(s[i + 1])) {
          out.push_back(lex_number(s, i));
        } else {
          out.push_back(with_text(Kind::Name, s.substr(i, 1)));
          ++i;
        }
        continue;
      case '^':
        if (i + 1 < n && s[i + 1] == '^') {
          out.push_back(simple(Kind::DataTypeMark));
          i += 2;
        } else {
          out.push_back(simple(Kind::LangTag));
          ++i;
        }
        continue;
      case '@': {
        std::size_t j = i + 1;
        while (j < n && util::is_ascii_alpha(s[j])) ++j;
        const std::string_view word = s.substr(i + 1, j - i - 1);
        // A language tag's letters are dropped: the token tells the reader no more than that a tag
        // stood there.
        out.push_back(simple(word == "prefix" ? Kind::Prefix : word == "base" ? Kind::Base : Kind::LangTag));
        i = j;
        continue;
      }
      case '<': {
        const std::size_t close = s.find('>', i + 1);
        const std::size_t end = close == std::string_view::npos ? n : close;
        out.push_back(with_text(Kind::Iri, s.substr(i + 1, end - i - 1)));
        i = close == std::string_view::npos ? n : close + 1;
        continue;
      }
      case ';': out.push_back(simple(Kind::Semicolon)); ++i; continue;
      case ',': out.push_back(simple(Kind::Comma)); ++i; continue;
      case '.': out.push_back(simple(Kind::Dot)); ++i; continue;
      case '(': out.push_back(simple(Kind::OpenParen)); ++i; continue;
      case ')': out.push_back(simple(Kind::CloseParen)); ++i; continue;
      case '[': out.push_back(simple(Kind::OpenBracket)); ++i; continue;
      case ']': out.push_back(simple(Kind::CloseBracket)); ++i; continue;
      default:
        break;
    }
    if (util::is_ascii_digit(c)) {
      out.push_back(lex_number(s, i));
    } else if (c == '_' && i + 1 < n && s[i + 1] == ':') {
      std::size_t j = i + 2;
      while (j < n && !is_space(s[j]) && s[j] != ')' && s[j] != ',' && s[j] != '.' && s[j] != ';') ++j;
      out.push_back(with_text(Kind::BlankLabel, s.substr(i + 2, j - i - 2)));
      i = j;
    } else {
      out.push_back(lex_name(s, i));
    }
  }
  return out;
}

// Gives the spelling under which IRIs are stored and looked up. With "ex" bound to "urn:ex:",
// "urn:ex:Line" becomes "ex:Line"; without a fitting binding it becomes "<urn:ex:Line>".
std::string compact_iri(const PrefixMap& prefixes, std::string_view iri) {
  // Anything else, a relative IRI for one, is returned bare, neither compacted nor bracketed.
  if (!(iri.starts_with("http") || iri.starts_with("urn") || iri.starts_with("_:"))) return std::string(iri);
  const std::pair<const std::string, std::string>* best = nullptr;
  for (const auto& binding : prefixes) {
    if (!iri.starts_with(binding.second)) continue;
    // Longest namespace wins, then the smallest prefix: the same answer
    // whatever the map's order.
    if (best == nullptr || binding.second.size() > best->second.size() ||
        (binding.second.size() == best->second.size() && binding.first < best->first)) {
      best = &binding;
    }
  }
  std::string out;
  if (best == nullptr) {
    out.reserve(iri.size() + 2);
    out.push_back('<');
    out.append(iri);
    out.push_back('>');
    return out;
  }
  out.reserve(best->first.size() + 1 + iri.size() - best->second.size());
  out.append(best->first);
  out.push_back(':');
  out.append(iri.substr(best->second.size()));
  return out;
}

namespace {

constexpr std::string_view xsd_namespace = "http://www.w3.org/2001/XMLSchema#";

// The local name of an XSD datatype written "xsd:int" or "<...XMLSchema#int>";
// empty for any other datatype.
std::string_view xsd_local_name(std::string_view datatype) {
  if (datatype.starts_with("xsd:")) return datatype.substr(4);
  // Datatypes arrive compacted, so this form is left when no prefix is bound to the namespace. The
  // size test leaves room for at least one character of local name.
  if (datatype.size() > xsd_namespace.size() + 2 && datatype.front() == '<' && datatype.back() == '>') {
    const std::string_view inner = datatype.substr(1, datatype.size() - 2);
    if (inner.starts_with(xsd_namespace)) return inner.substr(xsd_namespace.size());
  }
  return {};
}

bool is_xsd_type(std::string_view datatype, std::string_view local) { return xsd_local_name(datatype) == local; }

// A bare number is an xsd:double with an exponent, an xsd:decimal with a
// point and an xsd:integer otherwise.
std::string_view bare_number_datatype(const TurtleToken& t) {
  if (t.kind == Kind::Integer) return "integer";
  return t.text.find_first_of("eE") == std::string::npos ? "decimal" : "double";
}

// A number or boolean term that keeps its lexical form and datatype.
TurtleTerm with_lexical(TurtleTerm term, std::string_view lexical, std::string_view datatype) {
  // A bare 007 thus has the integer 7, the text "007" and the datatype "integer".
  term.text.assign(lexical);
  term.datatype.assign(datatype);
  return term;
}

// XSD types outside this list and the next, xsd:short among them, get no number: string_term keeps
// their literals as text.
bool is_integer_type(std::string_view dt) {
  return is_xsd_type(dt, "int") || is_xsd_type(dt, "long") || is_xsd_type(dt, "integer");
}

bool is_float_type(std::string_view dt) {
  return is_xsd_type(dt, "float") || is_xsd_type(dt, "double") || is_xsd_type(dt, "decimal");
}

// Reads the tokens by recursive descent. pos_ is the shared cursor: each reading method starts at
// it and leaves it past what it consumed, and every statement takes at least one token, so run()
// ends on malformed input too. Objects may hold property lists and collections, which come back
// into the same methods; depth_ counts these open groups and bounds the recursion. An instance
// serves one run, since run() moves the graph out.
class StatementReader {
 public:
  explicit StatementReader(const std::vector<TurtleToken>& tokens) : tokens_(tokens) {}

  TurtleGraph run() {
    while (!at_end()) read_statement();
    return std::move(graph_);
  }

 private:
  bool at_end() const { return pos_ >= tokens_.size(); }
  bool next_is(Kind kind) const { return !at_end() && tokens_[pos_].kind == kind; }

  // Drops the rest of a statement: up to and including the first "." outside
  // any brackets, or to the end.
  void skip_statement() {
    std::size_t depth = 0;
    while (!at_end()) {
      const Kind k = tokens_[pos_++].kind;
      if (k == Kind::OpenParen || k == Kind::OpenBracket) {
        ++depth;
      } else if (k == Kind::CloseParen || k == Kind::CloseBracket) {
        // Skipping may begin inside a group, whose closing bracket then has no counterpart here;
        // without the test the unsigned depth would wrap and the next point would not end the
        // skip.
        if (depth > 0) --depth;
      } else if (k == Kind::Dot && depth == 0) {
        return;
      }
    }
  }

  // Drops a group nested too deep, the cursor just after its opening token.
  void skip_group() {
    std::size_t depth = 1;
    while (!at_end() && depth > 0) {
      const Kind k = tokens_[pos_++].kind;
      if (k == Kind::OpenParen || k == Kind::OpenBracket) {
        ++depth;
      } else if (k == Kind::CloseParen || k == Kind::CloseBracket) {
        --depth;
      }
    }
  }

  // Uses the bindings read so far: an IRI that stands before a prefix line is compacted without
  // that prefix.
  std::string compact(std::string_view iri) const { return compact_iri(graph_.prefixes, iri); }

  // Serves for datatypes in string_term as well. A prefixed name is taken as written, with no test
  // that its prefix is bound.
  std::optional<std::string> predicate_text(const TurtleToken& t) const {
    switch (t.kind) {
      case Kind::A: return std::string("rdf:type");
      case Kind::Name: return t.text;
      case Kind::Iri: return compact(t.text);
      default: return std::nullopt;
    }
  }

  void add(const std::string& subject, const std::string& predicate, TurtleTerm term) {
    // Statements about one subject add to the same list, in reading order and with duplicates
    // kept.
    auto it = graph_.triples.find(subject);
    if (it == graph_.triples.end()) it = graph_.triples.emplace(subject, TurtlePredicateObjects{}).first;
    it->second.emplace_back(predicate, std::move(term));
  }

  void read_statement() {
    const TurtleToken& t = tokens_[pos_];
    std::string subject;
    switch (t.kind) {
      case Kind::Semicolon:
      case Kind::Comma:
      case Kind::Dot:
        ++pos_;
        return;
      case Kind::Prefix:
        ++pos_;
        read_prefix();
        return;
      case Kind::Base:
        ++pos_;
        // The base IRI is passed over, not applied: relative IRIs stay as written.
        if (!at_end()) ++pos_;
        if (next_is(Kind::Dot)) ++pos_;
        return;
      case Kind::Iri:
        subject = compact(t.text);
        ++pos_;
        break;
      case Kind::Name:
        subject = t.text;
        ++pos_;
        break;
      case Kind::BlankLabel:
        subject = "_:" + t.text;
        ++pos_;
        break;
      case Kind::A:
        subject = "rdf:type";
        ++pos_;
        break;
      case Kind::OpenBracket:
        ++pos_;
        subject = read_blank_node_nested();
        break;
      default:
        ++pos_;
        skip_statement();
        return;
    }
    read_predicate_objects(subject, /*in_blank_node=*/false);
  }

  void read_prefix() {
    if (!next_is(Kind::Name)) {
      skip_statement();
      return;
    }
    // "ex:" is stored as "ex", and ":" as the empty prefix.
    std::string prefix = tokens_[pos_].text;
    while (!prefix.empty() && prefix.back() == ':') prefix.pop_back();
    ++pos_;
    if (!next_is(Kind::Iri)) {
      skip_statement();
      return;
    }
    std::string ns = tokens_[pos_].text;
    ++pos_;
    if (next_is(Kind::Dot)) ++pos_;
    // A later binding of a prefix replaces the earlier one for the IRIs that follow; texts already
    // compacted stay as they are.
    graph_.prefixes.insert_or_assign(std::move(prefix), std::move(ns));
  }

  // The predicate-object list of a statement or of a "[ ... ]" list.
  void read_predicate_objects(const std::string& subject, bool in_blank_node) {
    while (!at_end()) {
      const TurtleToken& t = tokens_[pos_];
      // Taken here too, so repeated semicolons and one before the closing "." or "]" are accepted.
      if (t.kind == Kind::Semicolon) {
        ++pos_;
        continue;
      }
      if (in_blank_node) {
        if (t.kind == Kind::CloseBracket) {
          ++pos_;
          return;
        }
        if (t.kind == Kind::Dot) return;  // left for the statement around it
      } else if (t.kind == Kind::Dot) {
        ++pos_;
        return;
      }
      ++pos_;
      std::optional<std::string> predicate = predicate_text(t);
      if (!predicate) {
        skip_statement();
        return;
      }
      read_objects(subject, *predicate);
    }
  }

  void read_objects(const std::string& subject, const std::string& predicate) {
    for (;;) {
      std::optional<TurtleTerm> term = term_value();
      if (term) add(subject, predicate, std::move(*term));
      if (next_is(Kind::Comma)) {
        ++pos_;
        continue;
      }
      // A "." or "]" is left in place, as it tells read_predicate_objects that the list has ended.
      if (next_is(Kind::Semicolon)) ++pos_;
      return;
    }
  }

  // "[" already consumed: the property list and its generated name, or the
  // empty text when the list lies too deep and was dropped.
  std::string read_blank_node_nested() {
    // Property lists and collections share this limit, since each level adds to the call stack.
    if (depth_ >= max_turtle_nesting) {
      skip_group();
      return std::string();
    }
    // Named before its contents are read, so when "[ ex:p [ ] ]" comes first in a text, the outer
    // node is "_:b0" and the inner "_:b1".
    std::string name = "_:b" + std::to_string(blank_counter_++);
    ++depth_;
    read_predicate_objects(name, /*in_blank_node=*/true);
    --depth_;
    return name;
  }

  // One object term at the cursor; the token there is always consumed.
  std::optional<TurtleTerm> term_value() {
    // Cleared first, so that collection() sees the outcome of this call and not of an earlier one.
    dropped_ = false;
    if (at_end()) return std::nullopt;
    const TurtleToken& t = tokens_[pos_++];
    switch (t.kind) {
      case Kind::Iri: return TurtleTerm::resource(compact(t.text));
      case Kind::Name: return TurtleTerm::resource(t.text);
      case Kind::BlankLabel: return TurtleTerm::resource("_:" + t.text);
      case Kind::A: return TurtleTerm::resource("rdf:type");
      case Kind::OpenBracket: {
        std::string name = read_blank_node_nested();
        if (name.empty()) {
          dropped_ = true;
          return std::nullopt;
        }
        return TurtleTerm::resource(std::move(name));
      }
      case Kind::Integer: return with_lexical(TurtleTerm::of_integer(t.integer), t.text, bare_number_datatype(t));
      case Kind::Double: return with_lexical(TurtleTerm::of_double(t.number), t.text, bare_number_datatype(t));
      case Kind::Boolean: return with_lexical(TurtleTerm::of_boolean(t.boolean), t.text, "boolean");
      case Kind::String: return string_term(t.text);
      case Kind::OpenParen: return collection();
      case Kind::DataTypeMark:
        if (!at_end()) ++pos_;
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }

  TurtleTerm string_term(const std::string& content) {
    // The language tag is dropped: "Line"@en and "Line" give the same literal.
    if (next_is(Kind::LangTag)) ++pos_;
    if (!next_is(Kind::DataTypeMark)) return TurtleTerm::literal(content);
    ++pos_;
    std::optional<std::string> datatype;
    if (!at_end()) datatype = predicate_text(tokens_[pos_++]);
    if (datatype) {
      const std::string_view local = xsd_local_name(*datatype);
      if (is_integer_type(*datatype)) {
        // Trimmed for the value alone: " 42 "^^xsd:int gives the integer 42 with its text still "
        // 42 " and the datatype "int".
        if (auto v = parse_turtle_integer(trim_turtle_space(content))) {
          return with_lexical(TurtleTerm::of_integer(*v), content, local);
        }
      } else if (is_float_type(*datatype)) {
        if (auto v = parse_turtle_double(trim_turtle_space(content))) {
          return with_lexical(TurtleTerm::of_double(*v), content, local);
        }
      }
    }
    // Reached also for other datatypes, xsd:boolean and xsd:string among them, and for numbers
    // that do not parse; the datatype is then not recorded.
    return TurtleTerm::literal(content);
  }

  // "(" already consumed.
  std::optional<TurtleTerm> collection() {
    if (depth_ >= max_turtle_nesting) {
      skip_group();
      dropped_ = true;
      return std::nullopt;
    }
    ++depth_;
    TurtleTerm list;
    list.tag = TurtleTermTag::Collection;
    // An unclosed list ends with the tokens and keeps the members read so far.
    while (!at_end()) {
      if (tokens_[pos_].kind == Kind::CloseParen) {
        ++pos_;
        break;
      }
      // A missing member has two causes. A group nested too deep was consumed up to its closing
      // bracket and sets dropped_, so the token after it is not part of it and must stay.
      std::optional<TurtleTerm> member = term_value();
      if (member) {
        list.items.push_back(std::move(*member));
      } else if (!dropped_ && !at_end()) {
        ++pos_;  // a member that is no term takes the token after it along
      }
    }
    --depth_;
    // A last member that was too deep leaves the flag set; the list itself was read and must not
    // pass for dropped.
    dropped_ = false;
    return list;
  }

  const std::vector<TurtleToken>& tokens_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  // Runs on through the whole text, so no two generated names are equal.
  std::size_t blank_counter_ = 0;
  bool dropped_ = false;  // the last term_value skipped a group nested too deep
  TurtleGraph graph_;
};

}  // namespace

TurtleGraph parse_turtle(std::string_view text) {
  const std::vector<TurtleToken> tokens = lex_turtle(text);
  return StatementReader(tokens).run();
}

// The subject must be spelled as stored: "ex:Line", "<urn:ex:Line>" or "_:b0". Null when it has no
// triples; a "[ ]" with nothing inside is such a case.
const TurtlePredicateObjects* triples_of(const TurtleGraph& graph, std::string_view subject) {
  auto it = graph.triples.find(subject);
  return it == graph.triples.end() ? nullptr : &it->second;
}

// In reading order, duplicates included; empty for an unknown subject or predicate. The keyword
// "a" is found under "rdf:type".
std::vector<const TurtleTerm*> objects_of(const TurtleGraph& graph, std::string_view subject,
                                          std::string_view predicate) {
  std::vector<const TurtleTerm*> out;
  if (const auto* list = triples_of(graph, subject)) {
    for (const auto& [p, o] : *list) {
      if (p == predicate) out.push_back(&o);
    }
  }
  return out;
}

// Further objects of the predicate are ignored, and the order of the file decides which one is
// first.
const TurtleTerm* first_object(const TurtleGraph& graph, std::string_view subject, std::string_view predicate) {
  if (const auto* list = triples_of(graph, subject)) {
    for (const auto& [p, o] : *list) {
      if (p == predicate) return &o;
    }
  }
  return nullptr;
}

// Looks at the first object alone: when that is a number, a boolean or a collection the answer is
// nothing, even if a text follows. Resources and literals are not told apart in the result.
std::optional<std::string_view> object_text(const TurtleGraph& graph, std::string_view subject,
                                            std::string_view predicate) {
  const TurtleTerm* t = first_object(graph, subject, predicate);
  if (t == nullptr || (t->tag != TurtleTermTag::Resource && t->tag != TurtleTermTag::Literal)) return std::nullopt;
  return std::string_view(t->text);
}

}  // namespace wren::schema::shacl
