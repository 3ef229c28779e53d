#pragma once
// Helpers shared by the harness sources; not part of its API.

#include <string>
#include <string_view>

#include "util/result.h"

namespace wren::w3c {

inline constexpr std::string_view rdf_ns = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view xsd_ns = "http://www.w3.org/2001/XMLSchema#";
inline constexpr std::string_view xml_ns = "http://www.w3.org/XML/1998/namespace";

// Expat joins a namespace URI and a local name with this byte; no name or
// namespace IRI in our inputs contains it.
inline constexpr char xml_ns_separator = '\x01';

// Reads a whole file; Io error naming the path when it cannot.
util::Result<std::string> read_file(const std::string& path);

// Prefixes an error's message with the source it came from.
util::Error in_source(util::Error e, std::string_view source);

struct Term;
// A text equal for two terms exactly when same_term() holds.
std::string term_key(const Term& t);

}  // namespace wren::w3c
