/*
 * Parses Turtle, N-Triples and RDF/XML text into a Graph. read_rdf_file() loads a file, picks the
 * syntax from its extension and hands the text to read_rdf(), which runs serd for the first two
 * and an Expat-driven reader for RDF/XML. Both libraries push events into callbacks that share a
 * state struct passed as a void pointer. The callbacks append triples to the graph and, as they
 * cannot return a Result, keep the first error in that struct. When parsing stops, the reader
 * frees the library objects and returns the graph or the error prefixed with the source name.
 */
#include "w3c_harness.h"

#include "harness_internal.h"
#include "util/utf8.h"

#include <expat.h>
#include <serd/serd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace wren::w3c {

// Binary mode passes the bytes on as stored. An empty file gives an empty string: inserting
// nothing sets failbit on buf alone, which is not tested.
util::Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return util::make_error(util::ErrorCode::Io, "cannot open " + path);
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return util::make_error(util::ErrorCode::Io, "cannot read " + path);
  return buf.str();
}

util::Error in_source(util::Error e, std::string_view source) {
  std::string where(source);
  if (e.where.line != 0) {
    where += ":" + std::to_string(e.where.line) + ":" + std::to_string(e.where.column);
  }
  e.message = where + ": " + e.message;
  return e;
}

RdfSyntax syntax_for_path(std::string_view path) {
  auto ends_with = [&](std::string_view s) {
    // The size test must come first: for a path shorter than the suffix the subtraction would wrap
    // and substr() would throw.
    return path.size() >= s.size() && path.substr(path.size() - s.size()) == s;
  };
  if (ends_with(".nt")) return RdfSyntax::NTriples;
  if (ends_with(".rdf") || ends_with(".xml")) return RdfSyntax::RdfXml;
  return RdfSyntax::Turtle;
}

// ---------------------------------------------------------------------------
// Turtle and N-Triples through serd

namespace {

std::string node_text(const SerdNode* n) {
  return std::string(reinterpret_cast<const char*>(n->buf), n->n_bytes);
}

// State shared by the serd callbacks during one read. env maps prefixes, while base is tracked
// here because resolve_iri(), not serd, resolves relative IRIs. read_serd() creates and frees env;
// out is borrowed.
struct SerdSink {
  SerdEnv* env = nullptr;
  std::string base;
  Graph* out = nullptr;
  bool failed = false;
  util::Error error;
};

// An IRI, a prefixed name, a blank node or a literal as a Term; prefixed and
// relative names are expanded against the reader's environment.
bool to_term(SerdSink& sink, const SerdNode* n, const SerdNode* datatype, const SerdNode* lang,
             Term& out) {
  // serd turns an escaped surrogate such as \ud800 into its three-byte form
  // instead of rejecting it.
  if (!util::utf8::is_valid(node_text(n))) {
    sink.failed = true;
    sink.error = util::make_error(util::ErrorCode::Encoding, "invalid UTF-8 or an escaped surrogate in a term");
    return false;
  }
  switch (n->type) {
    case SERD_URI:
      // Resolved here, not by serd: serd 0.30 keeps "." and ".." segments of
      // a relative reference, which RFC 3986 removes.
      out = iri(resolve_iri(sink.base, node_text(n)));
      return true;
    case SERD_CURIE: {
      // Expansion returns a newly allocated node, or one with a null buf when, for instance, the
      // prefix is undeclared. The text is copied out before the node is freed.
      SerdNode full = serd_env_expand_node(sink.env, n);
      if (full.buf == nullptr) {
        sink.failed = true;
        sink.error = util::make_error(util::ErrorCode::Syntax, "cannot expand " + node_text(n));
        return false;
      }
      out = iri(node_text(&full));
      serd_node_free(&full);
      return true;
    }
    case SERD_BLANK:
      out = blank(node_text(n));
      return true;
    case SERD_LITERAL: {
      Term dt;
      if (datatype != nullptr && !to_term(sink, datatype, nullptr, nullptr, dt)) return false;
      out = literal(node_text(n), dt.lexical, lang != nullptr ? node_text(lang) : std::string());
      return true;
    }
    case SERD_NOTHING:
      break;
  }
  sink.failed = true;
  sink.error = util::make_error(util::ErrorCode::Syntax, "unexpected empty node");
  return false;
}

// A new base may be relative to the one before: with a base path of /a/b, @base <../c/> gives /c/.
// Later terms and prefixes use the updated value.
SerdStatus on_base(void* handle, const SerdNode* uri) {
  auto* sink = static_cast<SerdSink*>(handle);
  sink->base = resolve_iri(sink->base, node_text(uri));
  return SERD_SUCCESS;
}

// The namespace is resolved when declared, so a later @base does not alter it. node only points at
// full's bytes, so full has to live through the serd_env_set_prefix() call.
SerdStatus on_prefix(void* handle, const SerdNode* name, const SerdNode* uri) {
  auto* sink = static_cast<SerdSink*>(handle);
  const std::string full = resolve_iri(sink->base, node_text(uri));
  const SerdNode node = serd_node_from_string(SERD_URI, reinterpret_cast<const uint8_t*>(full.c_str()));
  return serd_env_set_prefix(sink->env, name, &node);
}

SerdStatus on_statement(void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* s,
                        const SerdNode* p, const SerdNode* o, const SerdNode* datatype,
                        const SerdNode* lang) {
  auto* sink = static_cast<SerdSink*>(handle);
  Triple t;
  // to_term() has stored the error by the time it returns false; the status only tells serd that
  // the statement failed. No triple is added unless all three terms converted.
  if (!to_term(*sink, s, nullptr, nullptr, t.s) || !to_term(*sink, p, nullptr, nullptr, t.p) ||
      !to_term(*sink, o, datatype, lang, t.o)) {
    return SERD_ERR_BAD_SYNTAX;
  }
  sink->out->push_back(std::move(t));
  return SERD_SUCCESS;
}

// Turns serd's printf-style report into an error with line and column. Text beyond 511 characters
// is cut, and trailing newlines and spaces are trimmed so that the message can be embedded in a
// line.
SerdStatus on_error(void* handle, const SerdError* e) {
  auto* sink = static_cast<SerdSink*>(handle);
  if (sink->failed) return SERD_SUCCESS;  // the first error is the one that matters
  char buf[512];
  std::vsnprintf(buf, sizeof buf, e->fmt, *e->args);
  std::string msg(buf);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  sink->failed = true;
  sink->error = util::make_error(util::ErrorCode::Syntax, msg, util::Position{e->line, e->col, 0});
  return SERD_SUCCESS;
}

struct StringSource {
  std::string_view text;
  std::size_t pos = 0;
};

// An fread-like callback over text in memory. With pages of 4096 bytes, a text of 10000 bytes
// arrives as 4096, 4096 and 1808, then 0, which serd takes as the end.
std::size_t read_source(void* buf, std::size_t size, std::size_t nmemb, void* stream) {
  auto* src = static_cast<StringSource*>(stream);
  const std::size_t want = size * nmemb;
  const std::size_t n = std::min(want, src->text.size() - src->pos);
  std::memcpy(buf, src->text.data() + src->pos, n);
  src->pos += n;
  return n;
}

int source_error(void*) { return 0; }

util::Result<Graph> read_serd(std::string_view text, SerdSyntax syntax, const std::string& base_iri,
                        std::string_view source_name) {
  Graph graph;
  SerdSink sink;
  sink.env = serd_env_new(nullptr);
  sink.base = base_iri;
  sink.out = &graph;
  SerdReader* reader = serd_reader_new(syntax, &sink, nullptr, &on_base, &on_prefix,
                                       &on_statement, nullptr);
  // Without strict mode serd tolerates some malformed input, and a document that should be
  // rejected could be read as valid.
  serd_reader_set_strict(reader, true);
  serd_reader_set_error_sink(reader, &on_error, &sink);
  StringSource src{text, 0};
  const std::string name(source_name);
  const SerdStatus st = serd_reader_read_source(reader, &read_source, &source_error, &src,
                                                reinterpret_cast<const uint8_t*>(name.c_str()), 4096);
  serd_reader_free(reader);
  serd_env_free(sink.env);
  // Checked before the status because the recorded error has a specific message, where the status
  // gives only a general one.
  if (sink.failed) return in_source(std::move(sink.error), source_name);
  // SERD_FAILURE is serd's non-fatal status, so without a recorded error it does not make the read
  // fail.
  if (st != SERD_SUCCESS && st != SERD_FAILURE) {
    return in_source(util::make_error(util::ErrorCode::Syntax, std::string("read failed: ") +
                                                       reinterpret_cast<const char*>(serd_strerror(st))),
                     source_name);
  }
  return graph;
}

// ---------------------------------------------------------------------------
// RDF/XML: the subset the suites use (node elements, rdf:about/ID/nodeID,
// property attributes, rdf:resource, rdf:datatype, xml:lang, xml:base,
// rdf:parseType="Resource", rdf:li). Anything else is Unsupported rather
// than guessed at.

enum class FrameKind : std::uint8_t {
  Top,       // outside rdf:RDF or directly inside it: node elements follow
  Node,      // inside a node element: property elements follow
  Property,  // inside a property element: text or one node element
  Empty,     // a property element whose object is already known
};

// One open element. base and lang start as the parent's and the element's own attributes override
// them, so popping the frame restores the outer scope. For a Node, subject is the node described
// and li counts its rdf:li children; for a Property, subject is the node it belongs to and text
// gathers its literal.
struct Frame {
  FrameKind kind = FrameKind::Top;
  Term subject;
  std::string predicate;
  std::string datatype;
  std::string lang;
  std::string base;
  std::string text;
  bool has_object = false;
  int li = 0;
};

// The stack starts with one Top frame; a start tag that succeeds pushes one frame and its end tag
// pops it, so back() is valid in the handlers. A failed start tag may push none, so the handlers
// do nothing once failed is set.
struct XmlState {
  XML_Parser parser = nullptr;
  std::vector<Frame> stack;
  Graph* out = nullptr;
  bool failed = false;
  util::Error error;
  int next_blank = 0;
};

// Expat gives namespace, separator, local name; dropping the separator yields the IRI that RDF/XML
// forms by joining the two. A name without a namespace has no separator and stays as it is.
std::string xml_name(const char* ns_name) {
  std::string s(ns_name);
  const std::size_t sep = s.find(xml_ns_separator);
  if (sep != std::string::npos) s.erase(sep, 1);
  return s;
}

// Keeps only the first failure. Expat counts columns from 0, hence the + 1. It may still deliver
// some events after XML_StopParser(), which is why the handlers test failed themselves.
void fail(XmlState& st, util::ErrorCode code, std::string msg) {
  if (st.failed) return;
  st.failed = true;
  st.error = util::make_error(code, std::move(msg),
                        util::Position{XML_GetCurrentLineNumber(st.parser),
                                 XML_GetCurrentColumnNumber(st.parser) + 1,
                                 static_cast<std::uint64_t>(XML_GetCurrentByteIndex(st.parser))});
  XML_StopParser(st.parser, XML_FALSE);
}

Term fresh_blank(XmlState& st) { return blank("rdfxml" + std::to_string(++st.next_blank)); }

bool is_rdf(const std::string& name, std::string_view local) {
  return name.size() == rdf_ns.size() + local.size() && name.compare(0, rdf_ns.size(), rdf_ns) == 0 &&
         name.compare(rdf_ns.size(), std::string::npos, local) == 0;
}

// The XML namespace has no trailing # or /, so xml:lang arrives as the namespace with lang joined
// straight on.
bool is_xml_attr(const std::string& name) {
  return name.compare(0, xml_ns.size(), xml_ns) == 0;
}

void emit(XmlState& st, const Term& s, std::string p, Term o) {
  st.out->push_back(Triple{s, iri(std::move(p)), std::move(o)});
}

// Opens a node element in three passes, since XML gives attribute order no meaning: base and
// language first, then the subject, then the property attributes, which need both. The push comes
// last because it may reallocate the stack that parent refers into.
void start_node(XmlState& st, const std::string& name, const char** attrs, const Frame& parent) {
  Frame f;
  f.kind = FrameKind::Node;
  f.base = parent.base;
  f.lang = parent.lang;
  bool have_subject = false;
  for (int i = 0; attrs[i] != nullptr; i += 2) {
    const std::string an = xml_name(attrs[i]);
    const std::string av = attrs[i + 1];
    if (an == std::string(xml_ns) + "base") f.base = resolve_iri(parent.base, av);
    if (an == std::string(xml_ns) + "lang") f.lang = av;
  }
  for (int i = 0; attrs[i] != nullptr; i += 2) {
    const std::string an = xml_name(attrs[i]);
    const std::string av = attrs[i + 1];
    if (is_rdf(an, "about")) {
      f.subject = iri(resolve_iri(f.base, av));
      have_subject = true;
    } else if (is_rdf(an, "ID")) {
      // With a base path of /doc, rdf:ID="x" names /doc#x.
      f.subject = iri(resolve_iri(f.base, "#" + av));
      have_subject = true;
    } else if (is_rdf(an, "nodeID")) {
      f.subject = blank(av);
      have_subject = true;
    }
  }
  if (!have_subject) f.subject = fresh_blank(st);
  // A typed node element such as ex:Person is short for rdf:Description plus an rdf:type triple
  // whose object is the element name.
  if (!is_rdf(name, "Description")) emit(st, f.subject, std::string(rdf_ns) + "type", iri(name));
  for (int i = 0; attrs[i] != nullptr; i += 2) {
    const std::string an = xml_name(attrs[i]);
    if (is_xml_attr(an) || is_rdf(an, "about") || is_rdf(an, "ID") || is_rdf(an, "nodeID")) continue;
    if (an.find(':') == std::string::npos) continue;  // unqualified: not RDF
    if (is_rdf(an, "type")) {
      emit(st, f.subject, an, iri(resolve_iri(f.base, attrs[i + 1])));
    } else {
      emit(st, f.subject, an, literal(attrs[i + 1], {}, f.lang));
    }
  }
  st.stack.push_back(std::move(f));
}

// Opens a property element. On success its frame is a Node for parseType="Resource", Empty when
// attributes already give the object, or a Property, whose triple is written later by on_start()
// for a nested node or on_end() for text.
void start_property(XmlState& st, const std::string& name, const char** attrs, Frame& parent) {
  Frame f;
  f.kind = FrameKind::Property;
  f.subject = parent.subject;
  f.base = parent.base;
  f.lang = parent.lang;
  f.predicate = name;
  // The counter sits in the parent node's frame, so its rdf:li children become rdf:_1, rdf:_2 in
  // order, and a nested node starts again at 1.
  if (is_rdf(name, "li")) f.predicate = std::string(rdf_ns) + "_" + std::to_string(++parent.li);
  std::optional<Term> object;
  std::string parse_type;
  std::vector<std::pair<std::string, std::string>> prop_attrs;
  for (int i = 0; attrs[i] != nullptr; i += 2) {
    const std::string an = xml_name(attrs[i]);
    const std::string av = attrs[i + 1];
    if (an == std::string(xml_ns) + "base") {
      f.base = resolve_iri(parent.base, av);
    } else if (an == std::string(xml_ns) + "lang") {
      f.lang = av;
    } else if (is_xml_attr(an) || an.find(':') == std::string::npos) {
      continue;
    } else if (is_rdf(an, "resource")) {
      object = iri(resolve_iri(f.base, av));
    } else if (is_rdf(an, "nodeID")) {
      object = blank(av);
    } else if (is_rdf(an, "datatype")) {
      f.datatype = resolve_iri(f.base, av);
    } else if (is_rdf(an, "parseType")) {
      parse_type = av;
    } else if (is_rdf(an, "ID")) {
      return fail(st, util::ErrorCode::Unsupported, "reification with rdf:ID is not supported");
    } else {
      prop_attrs.emplace_back(an, av);
    }
  }
  if (!parse_type.empty()) {
    if (parse_type != "Resource") {
      return fail(st, util::ErrorCode::Unsupported,
                  "rdf:parseType=\"" + parse_type + "\" is not supported");
    }
    // The element's content describes a fresh blank node, the object.
    Term node = fresh_blank(st);
    emit(st, f.subject, f.predicate, node);
    // As a Node frame, nested elements are read as properties of the blank node, and on_end()
    // writes no literal.
    f.kind = FrameKind::Node;
    f.subject = node;
    st.stack.push_back(std::move(f));
    return;
  }
  if (object || !prop_attrs.empty()) {
    // Property attributes describe the object, not the subject: ex:q="v" on ex:p, with no object
    // named, gives _:b ex:q "v" and then s ex:p _:b.
    if (!object) object = fresh_blank(st);
    for (auto& [an, av] : prop_attrs) {
      emit(st, *object, an, is_rdf(an, "type") ? iri(resolve_iri(f.base, av)) : literal(av, {}, f.lang));
    }
    emit(st, f.subject, f.predicate, *object);
    f.kind = FrameKind::Empty;
  }
  st.stack.push_back(std::move(f));
}

void XMLCALL on_start(void* data, const char* el, const char** attrs) {
  auto* st = static_cast<XmlState*>(data);
  if (st->failed) return;
  const std::string name = xml_name(el);
  Frame& parent = st->stack.back();
  switch (parent.kind) {
    case FrameKind::Top:
      // Only the document's root is treated as the rdf:RDF wrapper. It adds a second Top frame
      // carrying its xml:base and xml:lang; another root is read as a node element itself.
      if (st->stack.size() == 1 && is_rdf(name, "RDF")) {
        Frame f = parent;
        for (int i = 0; attrs[i] != nullptr; i += 2) {
          const std::string an = xml_name(attrs[i]);
          if (an == std::string(xml_ns) + "base") f.base = resolve_iri(parent.base, attrs[i + 1]);
          if (an == std::string(xml_ns) + "lang") f.lang = attrs[i + 1];
        }
        st->stack.push_back(std::move(f));
        return;
      }
      return start_node(*st, name, attrs, parent);
    case FrameKind::Node:
      return start_property(*st, name, attrs, parent);
    case FrameKind::Property: {
      if (parent.has_object) return fail(*st, util::ErrorCode::Syntax, "second object in a property element");
      parent.has_object = true;
      // start_node() pushes onto the stack, which may reallocate and leave parent dangling, so the
      // later emit() works from a copy. has_object is set before that, on the real frame, where
      // on_end() looks for it.
      const Frame copy = parent;
      start_node(*st, name, attrs, copy);
      if (!st->failed) emit(*st, copy.subject, copy.predicate, st->stack.back().subject);
      return;
    }
    case FrameKind::Empty:
      return fail(*st, util::ErrorCode::Syntax, "content in a property element that has rdf:resource");
  }
}

void XMLCALL on_end(void* data, const char*) {
  auto* st = static_cast<XmlState*>(data);
  if (st->failed) return;
  Frame& f = st->stack.back();
  // A property without a child element takes its text as a literal, empty if there was none. A
  // literal with a datatype carries no language tag, so an inherited xml:lang is dropped then.
  if (f.kind == FrameKind::Property && !f.has_object) {
    emit(*st, f.subject, f.predicate,
         literal(f.text, f.datatype, f.datatype.empty() ? f.lang : std::string()));
  }
  st->stack.pop_back();
}

bool is_space(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

// Expat may split one run of text over several calls, so pieces are appended and used at the end
// tag. Outside property elements only layout whitespace is accepted.
void XMLCALL on_text(void* data, const char* s, int len) {
  auto* st = static_cast<XmlState*>(data);
  if (st->failed) return;
  Frame& f = st->stack.back();
  const std::string_view text(s, static_cast<std::size_t>(len));
  if (f.kind == FrameKind::Property) {
    f.text.append(text);
  } else if (!is_space(text)) {
    fail(*st, util::ErrorCode::Syntax, "text where RDF/XML expects elements");
  }
}

util::Result<Graph> read_rdfxml(std::string_view text, const std::string& base_iri,
                          std::string_view source_name) {
  Graph graph;
  XmlState st;
  st.out = &graph;
  st.parser = XML_ParserCreateNS(nullptr, xml_ns_separator);
  if (st.parser == nullptr) return util::make_error(util::ErrorCode::Internal, "cannot create an XML parser");
  Frame top;
  top.base = base_iri;
  st.stack.push_back(top);
  XML_SetUserData(st.parser, &st);
  XML_SetElementHandler(st.parser, &on_start, &on_end);
  XML_SetCharacterDataHandler(st.parser, &on_text);
  const XML_Status status =
      XML_Parse(st.parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
  // A stop requested by fail() also returns an error status; the test keeps its message from being
  // replaced by Expat's abort error.
  if (status == XML_STATUS_ERROR && !st.failed) {
    st.failed = true;
    st.error = util::make_error(util::ErrorCode::Syntax, XML_ErrorString(XML_GetErrorCode(st.parser)),
                          util::Position{XML_GetCurrentLineNumber(st.parser),
                                   XML_GetCurrentColumnNumber(st.parser) + 1,
                                   static_cast<std::uint64_t>(XML_GetCurrentByteIndex(st.parser))});
  }
  XML_ParserFree(st.parser);
  if (st.failed) return in_source(std::move(st.error), source_name);
  return graph;
}

}  // namespace

util::Result<Graph> read_rdf(std::string_view text, RdfSyntax syntax, const std::string& base_iri,
                       std::string_view source_name) {
  switch (syntax) {
    case RdfSyntax::Turtle:
      return read_serd(text, SERD_TURTLE, base_iri, source_name);
    case RdfSyntax::NTriples:
      return read_serd(text, SERD_NTRIPLES, base_iri, source_name);
    case RdfSyntax::RdfXml:
      return read_rdfxml(text, base_iri, source_name);
  }
  return util::make_error(util::ErrorCode::Internal, "unknown syntax");
}

// The path chooses the syntax and labels errors, while relative IRIs are resolved against
// base_iri.
util::Result<Graph> read_rdf_file(const std::string& path, const std::string& base_iri) {
  auto text = read_file(path);
  if (!text) return text.take_error();
  return read_rdf(text.value(), syntax_for_path(path), base_iri, path);
}

}  // namespace wren::w3c
