#pragma once
// A decoded model as an in-memory RDF store: every object is a subject with
// an rdf:type triple per class it holds (its primary class, then its extra
// classes) and one triple per property value. Class and property
// IRIs come from the CGMES lookup tables (model_graph/iri.h); names the tables do
// not hold fall back to the CIM100 namespace. No family filter: NC objects
// load by the same rules.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "model/base.h"
#include "rdf/store.h"
#include "rdf/term.h"
#include "model_graph/error.h"
#include "model_graph/iri.h"
#include "util/stop.h"

namespace wren::model_graph {

struct StoreOptions {
  // When set, only objects whose primary class type key is listed load.
  std::optional<std::unordered_set<std::string_view>> class_filter;
  bool emit_types = true;  // an rdf:type triple per class of each loaded object
  // Threads that build the graph; 0: the machine's cores (at most 8). The
  // graph comes out the same for any number.
  std::size_t threads = 0;
  // Read per object while the triples are made and between the build's
  // steps: once raised, the build fails with a Cancelled store error and
  // nothing of it is kept.
  const util::StopFlag* stop = nullptr;
  // Called on the building thread where batches of many MiB of heap blocks
  // (the chunks' dictionaries) have freed part of them: once their lookup
  // indexes are dropped, before the merge takes memory for the store's
  // terms, and once they have been merged and freed, before the indexes
  // take theirs. The process that owns the heap may give those free pages
  // back there. Null: nothing is called.
  void (*after_large_batch)() noexcept = nullptr;
  // Each chunk of objects remembers the terms it made: a class's IRI by the
  // class, a property's predicate by its name (and by where the name's text
  // lies), a literal property's datatype, an enumeration value's term. Off:
  // none of those is kept or consulted, each is made again where it is met
  // (a value's term through value_to_term, but for a reference to an object
  // of the model: objects' subject ids are kept either way); the graph comes
  // out the same.
  bool term_memos = true;
};

struct StoreCounters {
  std::uint64_t triples = 0;             // produced, type triples included
  std::uint64_t objects = 0;             // loaded
  std::uint64_t unknown_attributes = 0;  // properties not in the attribute table, once per object
};

struct GraphStore {
  rdf::Store store;  // every triple in the default graph
  StoreCounters counters;
};

// The term used for a property name that the attribute table does not hold.
inline constexpr AttributeTerm unknown_attribute_term{fallback_cim_namespace, {}, AttributeTermKind::Unknown};

// Every object of the model, typed, with all its values (the process-wide tables).
SparqlResult<GraphStore> build_store(const model::ModelIndex& model);
SparqlResult<GraphStore> build_store_with(const model::ModelIndex& model, const StoreOptions& options);
SparqlResult<GraphStore> build_store_with(const LookupTables& tables, const model::ModelIndex& model,
                                          const StoreOptions& options);

// The loading loop: produces each object's triples, in chunks of objects
// side by side, and hands them to the loader. Fails with the loader's error.
util::Status load_model_quads(const LookupTables& tables, const model::ModelIndex& model, const StoreOptions& options,
                        rdf::BulkLoader& loader, StoreCounters& counters);

// The object term of one stored value under the attribute's term, or none
// when the triple is dropped (a composed IRI that is not valid). The kind
// alone decides: whether the value was stored as a literal or a reference
// does not matter. An IRI made here is written into `buffer`, which the
// returned term then views; other terms view `value` or the table.
std::optional<rdf::TermText> value_to_term(const LookupTables& tables, const AttributeTerm& term,
                                           std::string_view value, const model::ModelIndex& model,
                                           std::string& buffer);

}  // namespace wren::model_graph
