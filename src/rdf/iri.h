#pragma once
// IRIs after RFC 3987: validation of absolute IRIs and IRI references, and the
// resolution of a reference against a base (RFC 3986 section 5.2).

#include <optional>
#include <string>
#include <string_view>

#include "util/ascii_case.h"
#include "util/result.h"

namespace wren::rdf {

// The parts of an IRI or IRI reference, as views into the text that was
// parsed. An absent part (no "//", no "?", no "#", no scheme) is nullopt,
// which differs from a present but empty one ("http://h/?" has query "").
struct ParsedIri {
  std::optional<std::string_view> scheme;     // without ":"
  std::optional<std::string_view> authority;  // without "//"
  std::optional<std::string_view> userinfo;   // without "@"
  std::string_view host;                      // "" without authority; "[...]" kept
  std::optional<std::string_view> port;       // without ":"
  std::string_view path;
  std::optional<std::string_view> query;     // without "?"
  std::optional<std::string_view> fragment;  // without "#"
};

// An unreserved byte (RFC 3986 2.3): allowed in every part of an IRI.
constexpr bool is_unreserved(char c) {
  return util::is_ascii_alpha(c) || util::is_ascii_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Parses an absolute IRI (scheme ":" ihier-part ["?" iquery] ["#" ifragment]).
// Fails with Syntax and a message naming the fault and its byte offset.
util::Result<ParsedIri> parse_iri(std::string_view text);
// Parses an IRI reference: an absolute IRI or a relative reference.
util::Result<ParsedIri> parse_iri_reference(std::string_view text);

inline bool is_absolute_iri(std::string_view text) { return parse_iri(text).ok(); }

// Resolves `reference` against the absolute IRI `base` (RFC 3986 5.2.2, with
// remove_dot_segments). Fails when the base is not an absolute IRI or the
// reference is not an IRI reference.
util::Result<std::string> resolve_iri(std::string_view base, std::string_view reference);

// Joins parsed parts back into text (RFC 3986 5.3).
std::string recompose_iri(const ParsedIri& parts);

// RFC 3986 5.2.4.
std::string remove_dot_segments(std::string_view path);

}  // namespace wren::rdf
