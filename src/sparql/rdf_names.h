#pragma once

// The engine evaluates over the store's terms, and names them as its own.

#include "rdf/decimal.h"
#include "rdf/iri.h"
#include "rdf/store.h"
#include "rdf/term.h"
#include "rdf/xsd.h"

namespace wren::sparql {

using rdf::BulkLoader;
using rdf::Decimal;
using rdf::IndexOrder;
using rdf::Int128;
using rdf::ParsedIri;
using rdf::Store;
using rdf::StoreLimits;
using rdf::TermDictionary;
using rdf::TermId;
using rdf::TermKind;
using rdf::TermText;
using rdf::Triple;
using rdf::TriplePattern;
using rdf::TripleRange;
using rdf::TripleText;

using rdf::no_term;
using rdf::overlay_first_id;
using rdf::rdf_lang_string;
using rdf::rdf_type;

using rdf::is_absolute_iri;
using rdf::is_literal;
using rdf::parse_iri;
using rdf::parse_iri_reference;
using rdf::recompose_iri;
using rdf::remove_dot_segments;
using rdf::resolve_iri;
using rdf::to_ntriples;

namespace xsd = rdf::xsd;

}  // namespace wren::sparql
