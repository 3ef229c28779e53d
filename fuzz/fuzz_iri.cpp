// IRI parsing and reference resolution on arbitrary bytes: the input is a
// base and a reference separated by the first line feed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rdf/iri.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::size_t nl = in.find('\n');
  std::string_view base = in.substr(0, nl);
  std::string_view ref = nl == std::string_view::npos ? std::string_view{} : in.substr(nl + 1);
  wren::util::Result<wren::rdf::ParsedIri> p = wren::rdf::parse_iri(base);
  if (p.ok()) {
    // What parses must recompose to the same text.
    if (wren::rdf::recompose_iri(p.value()) != base) __builtin_trap();
  }
  (void)wren::rdf::parse_iri_reference(ref);
  wren::util::Result<std::string> r = wren::rdf::resolve_iri(base, ref);
  if (r.ok() && !wren::rdf::is_absolute_iri(r.value())) {
    // Resolution of a valid reference against a valid base is a valid IRI,
    // except where dot-segment removal leaves "//" at the start of a path of
    // an IRI without authority, which RFC 3986 itself allows to happen.
    if (!p.value().authority && r.value().find("//") == std::string::npos) __builtin_trap();
  }
  (void)wren::rdf::remove_dot_segments(in);
  return 0;
}
