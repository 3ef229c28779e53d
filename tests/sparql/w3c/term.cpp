/*
 * Builds, compares and prints RDF terms, maps test files to IRIs and back, and resolves IRI
 * references. same_term and term_key both rest on effective_datatype and ignore the case of
 * language tags, so terms that compare equal also get equal keys. A Location pairs a local
 * directory with the IRI it stands for, and iri_for_path and path_for_iri swap one prefix for the
 * other. resolve_iri splits the base and the reference into parts, combines them and joins the
 * result again.
 */
#include "w3c_harness.h"

#include "harness_internal.h"

#include <cstddef>
#include <optional>

namespace wren::w3c {
namespace {

constexpr std::string_view xsd_string = "http://www.w3.org/2001/XMLSchema#string";
constexpr std::string_view rdf_lang_string =
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The datatype as RDF 1.1 sees it, so that equal terms give equal strings.
std::string_view effective_datatype(const Term& t) {
  // The language is tested first, so a tagged literal counts as rdf:langString whatever its
  // datatype field says. The returned view may point into t, so t must outlive it.
  if (!t.lang.empty()) return rdf_lang_string;
  if (t.datatype.empty()) return xsd_string;
  return t.datatype;
}

// Only these five characters are escaped; other bytes, UTF-8 sequences included, pass through as
// they are.
void append_escaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
}

bool has_prefix(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

}  // namespace

Term iri(std::string text) { return Term{TermKind::Iri, std::move(text), {}, {}}; }
Term blank(std::string label) { return Term{TermKind::Blank, std::move(label), {}, {}}; }
Term literal(std::string lexical, std::string datatype, std::string lang) {
  return Term{TermKind::Literal, std::move(lexical), std::move(datatype), std::move(lang)};
}

// A literal without a datatype equals the same text typed xsd:string, and the tags en-GB and en-gb
// match. Blank nodes are compared by label alone.
bool same_term(const Term& a, const Term& b) {
  if (a.kind != b.kind || a.lexical != b.lexical) return false;
  if (a.kind != TermKind::Literal) return true;
  return effective_datatype(a) == effective_datatype(b) && equal_ignoring_case(a.lang, b.lang);
}

// The leading digit keeps terms of different kinds with the same text apart, and \x1f marks where
// one field ends and the next begins. A change to the rules of same_term has to be made here too.
std::string term_key(const Term& t) {
  std::string key;
  key += static_cast<char>('0' + static_cast<int>(t.kind));
  key += t.lexical;
  if (t.kind == TermKind::Literal) {
    key += '\x1f';
    key += effective_datatype(t);
    key += '\x1f';
    for (char c : t.lang) key += ascii_lower(c);
  }
  return key;
}

// A language tag takes the place of the datatype, and xsd:string is left out, so both spellings of
// a plain string print alike. Unlike in term_key, the case of the tag is kept.
std::string to_ntriples(const Term& t) {
  std::string out;
  switch (t.kind) {
    case TermKind::Iri:
      out = "<" + t.lexical + ">";
      break;
    case TermKind::Blank:
      out = "_:" + t.lexical;
      break;
    case TermKind::Literal:
      out = "\"";
      append_escaped(out, t.lexical);
      out += '"';
      if (!t.lang.empty()) {
        out += "@" + t.lang;
      } else if (!t.datatype.empty() && t.datatype != xsd_string) {
        out += "^^<" + t.datatype + ">";
      }
      break;
  }
  return out;
}

Location sparql_location(std::string_view data_dir) {
  return {std::string(data_dir) + "/w3c-sparql", "https://w3c.github.io/rdf-tests/sparql/"};
}
Location turtle_location(std::string_view data_dir) {
  return {std::string(data_dir) + "/w3c-rdf/turtle",
          "https://w3c.github.io/rdf-tests/rdf/rdf11/rdf-turtle/"};
}
Location ntriples_location(std::string_view data_dir) {
  return {std::string(data_dir) + "/w3c-rdf/ntriples",
          "https://w3c.github.io/rdf-tests/rdf/rdf11/rdf-n-triples/"};
}

std::string iri_for_path(const Location& loc, std::string_view path) {
  // The added slash stops a sibling such as data/w3c-sparql2 from matching data/w3c-sparql.
  const std::string dir = loc.dir + "/";
  if (!loc.dir.empty() && has_prefix(path, dir)) {
    return loc.base_iri + std::string(path.substr(dir.size()));
  }
  std::string out = "file://";
  if (path.empty() || path[0] != '/') out += "/";
  out += path;
  return out;
}

std::string path_for_iri(const Location& loc, std::string_view iri_text) {
  // A fragment names a thing in the file, not another file.
  const std::size_t hash = iri_text.find('#');
  if (hash != std::string_view::npos) iri_text = iri_text.substr(0, hash);
  if (!loc.base_iri.empty() && has_prefix(iri_text, loc.base_iri)) {
    return loc.dir + "/" + std::string(iri_text.substr(loc.base_iri.size()));
  }
  // Drops 7 of the 8 matched characters, so the path keeps its leading slash. An IRI that fits
  // neither form gives an empty string.
  if (has_prefix(iri_text, "file:///")) return std::string(iri_text.substr(7));
  return {};
}

namespace {

// The five parts of an IRI reference (RFC 3986, appendix B).
struct IriParts {
  // An optional tells an absent part from an empty one: "a?" has an empty query, "a" has none. The
  // views point into the string given to split_iri.
  std::optional<std::string_view> scheme, authority, query, fragment;
  std::string_view path;
};

IriParts split_iri(std::string_view s) {
  IriParts p;
  // A colon ends a scheme only if it comes before any slash, question mark or hash, so a/b:c is
  // all path.
  const std::size_t colon = s.find_first_of(":/?#");
  if (colon != std::string_view::npos && colon > 0 && s[colon] == ':') {
    p.scheme = s.substr(0, colon);
    s.remove_prefix(colon + 1);
  }
  if (has_prefix(s, "//")) {
    s.remove_prefix(2);
    const std::size_t end = s.find_first_of("/?#");
    p.authority = s.substr(0, end);
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
  }
  // The fragment comes off before the query, because a ? after the # belongs to the fragment.
  if (const std::size_t hash = s.find('#'); hash != std::string_view::npos) {
    p.fragment = s.substr(hash + 1);
    s = s.substr(0, hash);
  }
  if (const std::size_t q = s.find('?'); q != std::string_view::npos) {
    p.query = s.substr(q + 1);
    s = s.substr(0, q);
  }
  p.path = s;
  return p;
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view in) {
  // For /a/b/../c, out grows to /a/b, the .. cuts it back to /a, and /c follows, giving /a/c.
  std::string out;
  while (!in.empty()) {
    if (has_prefix(in, "../")) {
      in.remove_prefix(3);
    } else if (has_prefix(in, "./")) {
      in.remove_prefix(2);
    } else if (has_prefix(in, "/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (has_prefix(in, "/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      const std::size_t last = out.rfind('/');
      // With no segment left to remove, out stays empty, so surplus .. segments are dropped.
      out.erase(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // Searching from 1 keeps a leading slash with its segment and makes sure that at least one
      // character is consumed.
      const std::size_t next = in.find('/', 1);
      const std::size_t n = next == std::string_view::npos ? in.size() : next;
      out.append(in.substr(0, n));
      in.remove_prefix(n);
    }
  }
  return out;
}

}  // namespace

// RFC 3986 section 5.2.2, strict (a scheme in the reference wins).
std::string resolve_iri(std::string_view base, std::string_view ref) {
  const IriParts r = split_iri(ref);
  if (base.empty() || r.scheme) {
    if (!r.scheme) return std::string(ref);
    IriParts t = r;
    std::string path = remove_dot_segments(r.path);
    t.path = path;
    std::string out = std::string(*t.scheme) + ":";
    if (t.authority) out += "//" + std::string(*t.authority);
    out += path;
    if (t.query) out += "?" + std::string(*t.query);
    if (t.fragment) out += "#" + std::string(*t.fragment);
    return out;
  }
  const IriParts b = split_iri(base);
  std::optional<std::string_view> authority, query;
  std::string path;
  if (r.authority) {
    authority = r.authority;
    path = remove_dot_segments(r.path);
    query = r.query;
  } else {
    authority = b.authority;
    // An empty path keeps the base's path, and its query too unless the reference has one: #f
    // against x:/a?q gives x:/a?q#f.
    if (r.path.empty()) {
      path = std::string(b.path);
      query = r.query ? r.query : b.query;
    } else {
      if (r.path[0] == '/') {
        path = remove_dot_segments(r.path);
      } else {
        // Merge (5.2.3): the base path up to its last '/', then the reference.
        std::string merged;
        if (b.authority && b.path.empty()) {
          merged = "/" + std::string(r.path);
        } else {
          const std::size_t slash = b.path.rfind('/');
          merged = slash == std::string_view::npos ? std::string(r.path)
                                                   : std::string(b.path.substr(0, slash + 1)) + std::string(r.path);
        }
        path = remove_dot_segments(merged);
      }
      query = r.query;
    }
  }
  // The base's own fragment is never carried over; only the reference can supply one.
  std::string out = b.scheme ? std::string(*b.scheme) + ":" : std::string();
  if (authority) out += "//" + std::string(*authority);
  out += path;
  if (query) out += "?" + std::string(*query);
  if (r.fragment) out += "#" + std::string(*r.fragment);
  return out;
}

}  // namespace wren::w3c
