#include "model_graph/graph.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rdf/iri.h"
#include "util/big_alloc.h"
#include "util/hash.h"
#include "util/thread_crew.h"

namespace wren::model_graph {

namespace {

// The graph is encoded in chunks of objects side by side: at most the crew's
// threads for a pass bound by memory (as the index sort), a few chunks per
// thread, none very small.
constexpr std::size_t chunks_per_thread = 4;
constexpr std::size_t min_chunk_objects = 64;
// Nor very large: a chunk's dictionary and far ids then outgrow the caches
// (a model of 1.2 million objects took some 5 % less CPU in 146 chunks than
// in 32).
constexpr std::size_t max_chunk_objects = 8192;
// Batches holding this much are reported once merged (after_large_batch): a
// smaller build leaves too little free in the heap to be worth handing back.
constexpr std::size_t large_batch_bytes = std::size_t{8} << 20;

// What a property name resolves to, worked out once per name for a whole
// chunk: its predicate id (none when the IRI is not valid) and its term rule.
struct Predicate {
  rdf::TermId id = rdf::no_term;
  const AttributeTerm* term = nullptr;
  bool unknown = false;
  bool datatype_valid = false;  // literal kind: whether its datatype is a valid IRI
  // Literal kind, a valid datatype other than xsd:string: its id, interned
  // when the first value needs it (no_term until then).
  rdf::TermId datatype = rdf::no_term;
};

// An enumeration namespace (by its permanent text) and a stored value.
struct EnumKey {
  const char* ns;
  std::size_t ns_size;
  std::string_view value;
  friend bool operator==(const EnumKey&, const EnumKey&) = default;
};
// The value is the model's text: keyed hash (util/hash.h).
struct EnumKeyHash {
  std::size_t operator()(const EnumKey& k) const {
    return static_cast<std::size_t>(util::text_hash(k.value, reinterpret_cast<std::uintptr_t>(k.ns)));
  }
};

SparqlError store_error(util::Error e) { return SparqlError{SparqlErrorKind::Store, std::move(e)}; }

util::Error stopped_error() { return util::make_error(util::ErrorCode::Cancelled, "the graph build was stopped"); }

// Whether the object loads under the options. Inline: it is read per object,
// by the triple bound and by both kinds of chunk loader.
inline bool loads(const model::CimObject& o, const StoreOptions& options) {
  return !options.class_filter || options.class_filter->contains(o.primary_class->type_key);
}

// At most the triples the objects in [first, last) make: a type per class
// and one per value (a value whose term is not valid makes none).
std::size_t triple_bound(std::span<const model::CimObject> objects, std::size_t first, std::size_t last,
                         const StoreOptions& options) {
  std::size_t n = 0;
  for (std::size_t i = first; i < last; ++i) {
    const model::CimObject& o = objects[i];
    if (!loads(o, options)) continue;
    if (options.emit_types) n += 1 + o.extra_classes.size();
    for (const model::Property& prop : o.properties) n += prop.value.items().size();
  }
  return n;
}

// Encodes the objects in [first, last) of the model into a batch of its own,
// its triples into the room the batch was lent (at least triple_bound):
// terms are interned into the batch's dictionary in the order a load of the
// whole model would first meet them, so merging the batches in object order
// gives every term the id a one-by-one load would. With `term_memos` (see
// StoreOptions) it remembers the terms it made; made without them, it holds
// no code that reads them.
template <bool term_memos>
class ChunkLoader {
 public:
  ChunkLoader(const LookupTables& tables, const model::ModelIndex& model, std::size_t first, std::size_t last,
              rdf::PlacedBatch& out, StoreCounters& counters)
      : tables_(tables), model_(model), first_(first), last_(last), out_(out), counters_(counters) {
    own_ids_.assign(last - first, rdf::no_term);
  }

  util::Status load(const StoreOptions& options) {
    const std::span<const model::CimObject> objects = model_.objects();
    for (std::size_t i = first_; i < last_; ++i) {
      if (util::stop_requested(options.stop)) return stopped_error();
      const model::CimObject& o = objects[i];
      if (!loads(o, options)) continue;
      if (util::Status s = load_object(i, o, options.emit_types); !s.ok()) return s;
    }
    return util::ok_status();
  }

 private:
  util::Result<rdf::TermId> intern(const rdf::TermText& t) { return out_.terms.intern(t); }

  // Interns a valid absolute IRI; none for an invalid one.
  util::Result<rdf::TermId> iri_id(std::string_view iri) {
    if (!rdf::is_absolute_iri(iri)) return rdf::no_term;
    return intern(rdf::TermText::iri(iri));
  }

  // The subject id of the model's object at `index`, made once and shared
  // by its own triples and every reference to it from this chunk.
  util::Result<rdf::TermId> object_id(std::size_t index) {
    rdf::TermId& slot = index >= first_ && index < last_ ? own_ids_[index - first_] : far_ids_[index];
    if (slot == rdf::no_term) {
      const bool valid = mrid_to_iri(model_.objects()[index].id, iri_buffer_);
      util::Result<rdf::TermId> id = valid ? intern(rdf::TermText::iri(iri_buffer_)) : iri_id(iri_buffer_);
      if (!id.ok()) return id;
      slot = id.value() == rdf::no_term ? invalid_ : id.value();
    }
    return slot == invalid_ ? rdf::no_term : slot;
  }

  util::Result<rdf::TermId> class_id(const model::ClassDef& cls) {
    if constexpr (!term_memos) return class_iri_id(cls);
    auto [it, fresh] = class_ids_.try_emplace(&cls, rdf::no_term);
    if (fresh) {
      util::Result<rdf::TermId> id = class_iri_id(cls);
      if (!id.ok()) return id;
      it->second = id.value();
    }
    return it->second;
  }

  util::Result<rdf::TermId> class_iri_id(const model::ClassDef& cls) {
    std::string iri(class_namespace(tables_, cls.type_key).value_or(fallback_cim_namespace));
    iri += cls.type_key;
    return iri_id(iri);
  }

  // The entry stays where it is while the chunk loads (a node of the map);
  // without the memos, the name's predicate is made again each time.
  util::Result<Predicate*> predicate(std::string_view name) {
    if constexpr (term_memos) {
      // A known attribute's name is the vocabulary's one text, an unknown one
      // a piece's own copy: the same view is the same name, found without
      // hashing it.
      NameSlot& slot = recent_names_[(reinterpret_cast<std::uintptr_t>(name.data()) >> 3) % recent_names_.size()];
      if (slot.name.data() == name.data() && slot.name.size() == name.size() && slot.predicate != nullptr) {
        return slot.predicate;
      }
      auto it = predicates_.find(name);
      if (it != predicates_.end()) {
        slot = NameSlot{name, &it->second};
        return &it->second;
      }
    }
    Predicate p;
    auto found = tables_.attribute_table.find(name);
    p.unknown = found == tables_.attribute_table.end();
    p.term = p.unknown ? &unknown_attribute_term : &found->second;
    std::string iri(p.term->predicate_namespace);
    iri += name;
    util::Result<rdf::TermId> id = iri_id(iri);
    if (!id.ok()) return id.take_error();
    p.id = id.value();
    p.datatype_valid = p.term->kind == AttributeTermKind::Literal && rdf::is_absolute_iri(p.term->value_text);
    if constexpr (!term_memos) {
      made_ = p;
      return &made_;
    }
    return &predicates_.emplace(name, p).first->second;
  }

  // value_to_term, with what depends only on the attribute worked out once;
  // without the memos, value_to_term itself but for a reference to an object
  // of the model.
  util::Result<rdf::TermId> object_term(Predicate& p, std::string_view value) {
    const AttributeTerm& term = *p.term;
    if (term_memos && term.kind == AttributeTermKind::Literal) {
      if (!p.datatype_valid) return rdf::no_term;
      if (term.value_text == rdf::xsd::string) return intern(rdf::TermText::literal(value));
      // The datatype is interned before its first literal, as intern() does.
      if (p.datatype == rdf::no_term) {
        util::Result<rdf::TermId> d = intern(rdf::TermText::iri(term.value_text));
        if (!d.ok()) return d;
        p.datatype = d.value();
      }
      return out_.terms.intern_typed(value, p.datatype);
    }
    // A reference to an object of the model is that object's subject IRI.
    if (term.kind == AttributeTermKind::Reference) {
      if (const model::CimObject* target = model_.find_object(value)) {
        return object_id(static_cast<std::size_t>(target - model_.objects().data()));
      }
    }
    // Enumeration values repeat: each distinct one is composed and checked once.
    if (term_memos && term.kind == AttributeTermKind::Enumeration) {
      auto [it, fresh] = enum_ids_.try_emplace(EnumKey{term.value_text.data(), term.value_text.size(), value},
                                               rdf::no_term);
      if (!fresh) return it->second;
      util::Result<rdf::TermId> id = term_id(term, value);
      if (id.ok()) it->second = id.value();
      return id;
    }
    return term_id(term, value);
  }

  util::Result<rdf::TermId> term_id(const AttributeTerm& term, std::string_view value) {
    std::optional<rdf::TermText> t = value_to_term(tables_, term, value, model_, buffer_);
    if (!t) return rdf::no_term;
    return intern(*t);
  }

  util::Status load_object(std::size_t index, const model::CimObject& o, bool emit_types) {
    util::Result<rdf::TermId> subject = object_id(index);
    if (!subject.ok()) return subject.take_error();
    const rdf::TermId s = subject.value();
    if (s == rdf::no_term) return util::ok_status();
    ++counters_.objects;
    const std::size_t before = out_.used;
    if (emit_types) {
      // Every class the object is listed under, so that a query by class
      // finds what find_objects finds; the primary class first.
      if (util::Status st = push_type(s, *o.primary_class); !st.ok()) return st;
      for (const model::ClassDef* extra : o.extra_classes) {
        if (util::Status st = push_type(s, *extra); !st.ok()) return st;
      }
    }
    for (const model::Property& prop : o.properties) {
      util::Result<Predicate*> found = predicate(prop.name());
      if (!found.ok()) return found.take_error();
      Predicate& p = *found.value();
      if (p.unknown) ++counters_.unknown_attributes;
      if (p.id == rdf::no_term) continue;
      for (std::string_view value : prop.value.items()) {
        util::Result<rdf::TermId> obj = object_term(p, value);
        if (!obj.ok()) return obj.take_error();
        if (obj.value() != rdf::no_term) push({s, p.id, obj.value()});
      }
    }
    counters_.triples += out_.used - before;
    return util::ok_status();
  }

  util::Status push_type(rdf::TermId subject, const model::ClassDef& cls) {
    util::Result<rdf::TermId> id = class_id(cls);
    if (!id.ok()) return id.take_error();
    // The class is met before rdf:type, as in the triple's making.
    if (id.value() != rdf::no_term) push({subject, type_id(), id.value()});
    return util::ok_status();
  }

  void push(const rdf::Triple& t) {
    assert(out_.used < out_.room.size() && "the room holds the chunk's triple bound");
    out_.room[out_.used++] = t;
  }

  rdf::TermId type_id() {
    if (type_ == rdf::no_term) type_ = intern(rdf::TermText::iri(rdf::rdf_type)).value();
    return type_;
  }

  // Marks an object whose IRI is not valid (no TermId reaches this value).
  static constexpr rdf::TermId invalid_ = ~rdf::TermId{0};

  const LookupTables& tables_;
  const model::ModelIndex& model_;
  const std::size_t first_;
  const std::size_t last_;
  rdf::PlacedBatch& out_;
  StoreCounters& counters_;
  std::vector<rdf::TermId> own_ids_;                        // by object index - first_; no_term = not made yet
  std::unordered_map<std::size_t, rdf::TermId> far_ids_;    // referenced objects of other chunks
  std::unordered_map<const model::ClassDef*, rdf::TermId> class_ids_;
  util::TextMap<Predicate> predicates_;  // by property name, a text of the model
  Predicate made_;                       // without the memos: the last property's, made afresh
  struct NameSlot {
    std::string_view name;
    Predicate* predicate = nullptr;
  };
  std::array<NameSlot, 256> recent_names_{};  // by the name's address
  std::unordered_map<EnumKey, rdf::TermId, EnumKeyHash> enum_ids_;  // no_term: not a valid IRI
  std::string buffer_;
  std::string iri_buffer_;  // an object's IRI, made anew for each
  rdf::TermId type_ = rdf::no_term;
};

// Encodes one chunk, by a loader with the term memos or without them.
template <bool term_memos>
util::Status load_chunk(const LookupTables& tables, const model::ModelIndex& model, std::size_t first,
                        std::size_t last, const StoreOptions& options, rdf::PlacedBatch& out,
                        StoreCounters& counters) {
  ChunkLoader<term_memos> l(tables, model, first, last, out, counters);
  return l.load(options);
}

}  // namespace

std::optional<rdf::TermText> value_to_term(const LookupTables& tables, const AttributeTerm& term,
                                           std::string_view value, const model::ModelIndex& model,
                                           std::string& buffer) {
  switch (term.kind) {
    case AttributeTermKind::Enumeration:
      buffer.assign(term.value_text);
      buffer += value;
      if (!rdf::is_absolute_iri(buffer)) return std::nullopt;
      return rdf::TermText::iri(buffer);
    case AttributeTermKind::Unknown: return rdf::TermText::literal(value);
    case AttributeTermKind::Reference:
      buffer = value_to_iri(tables, value, model);
      if (!rdf::is_absolute_iri(buffer)) return std::nullopt;
      return rdf::TermText::iri(buffer);
    case AttributeTermKind::Literal:
      if (!rdf::is_absolute_iri(term.value_text)) return std::nullopt;
      return rdf::TermText::typed_literal(value, term.value_text);  // xsd:string gives the simple literal
  }
  return std::nullopt;
}

util::Status load_model_quads(const LookupTables& tables, const model::ModelIndex& model, const StoreOptions& options,
                        rdf::BulkLoader& loader, StoreCounters& counters) {
  const std::size_t threads =
      options.threads != 0 ? options.threads : std::min(util::core_count(), util::memory_bound_workers);
  const std::size_t objects = model.object_count();
  // One thread encodes the model as one chunk: the plain load in order.
  // More threads take several chunks each, so that uneven chunks even out.
  const std::size_t chunks =
      threads == 1 ? 1
                   : std::clamp<std::size_t>(objects / min_chunk_objects, 1,
                                             std::max(threads * chunks_per_thread, objects / max_chunk_objects));
  // The chunks encode their triples straight into the loader's queue, each
  // into a run as long as its bound: no chunk holds its triples apart to be
  // copied there, beside them, when the terms are merged.
  std::vector<std::size_t> bound(chunks);
  util::run_on_crew(chunks, threads, [&](std::size_t c) {
    bound[c] = triple_bound(model.objects(), objects * c / chunks, objects * (c + 1) / chunks, options);
  });
  std::size_t total = 0;
  for (std::size_t b : bound) total += b;
  util::Result<std::span<rdf::Triple>> room = loader.lend_room(total);
  if (!room.ok()) return room.take_error();
  std::vector<rdf::PlacedBatch> batches(chunks);
  for (std::size_t c = 0, at = 0; c < chunks; at += bound[c], ++c) batches[c].room = room.value().subspan(at, bound[c]);
  std::vector<StoreCounters> counted(chunks);
  std::vector<util::Status> status(chunks, util::ok_status());
  util::run_on_crew(chunks, threads, [&](std::size_t c) {
    const std::size_t first = objects * c / chunks, last = objects * (c + 1) / chunks;
    status[c] = options.term_memos ? load_chunk<true>(tables, model, first, last, options, batches[c], counted[c])
                                   : load_chunk<false>(tables, model, first, last, options, batches[c], counted[c]);
  });
  if (util::stop_requested(options.stop)) {
    loader.drop_lent();
    return stopped_error();
  }
  // The first fault in object order is the one a load in order would meet.
  for (util::Status& s : status) {
    if (!s.ok()) {
      loader.drop_lent();
      return std::move(s);
    }
  }
  for (const StoreCounters& c : counted) {
    counters.triples += c.triples;
    counters.objects += c.objects;
    counters.unknown_attributes += c.unknown_attributes;
  }
  std::size_t batch_bytes = 0;
  // The merge reads the batches' terms by id only: their lookup indexes go
  // before it takes memory for the store's terms.
  for (rdf::PlacedBatch& b : batches) {
    batch_bytes += b.terms.memory_bytes();
    b.terms.drop_lookup();
  }
  if (batch_bytes >= large_batch_bytes && options.after_large_batch != nullptr) options.after_large_batch();
  util::Status placed = loader.load_placed(batches, threads);
  // The batches' records were heap blocks, freed now (their texts are the
  // store's); the indexes the commit makes next come from the kernel, and
  // would sit beside those pages.
  if (placed.ok() && batch_bytes >= large_batch_bytes && options.after_large_batch != nullptr) {
    options.after_large_batch();
  }
  return placed;
}

SparqlResult<GraphStore> build_store_with(const LookupTables& tables, const model::ModelIndex& model,
                                          const StoreOptions& options) {
  util::Result<rdf::Store> created = rdf::Store::create();
  if (!created.ok()) return store_error(created.take_error());
  GraphStore graph{std::move(created).value(), {}};
  {
    util::Result<rdf::BulkLoader> opened = rdf::BulkLoader::open(graph.store);
    if (!opened.ok()) return store_error(opened.take_error());
    rdf::BulkLoader& loader = opened.value();
    if (util::Status s = load_model_quads(tables, model, options, loader, graph.counters); !s.ok()) {
      return store_error(s.take_error());
    }
    if (util::stop_requested(options.stop)) return store_error(stopped_error());
    if (util::Status s = loader.commit(); !s.ok()) return store_error(s.take_error());
  }
  if (util::stop_requested(options.stop)) return store_error(stopped_error());
  return graph;
}

SparqlResult<GraphStore> build_store_with(const model::ModelIndex& model, const StoreOptions& options) {
  return build_store_with(lookup_tables(), model, options);
}

SparqlResult<GraphStore> build_store(const model::ModelIndex& model) { return build_store_with(model, StoreOptions{}); }

}  // namespace wren::model_graph
