#pragma once
// RDF terms interned once into a byte arena and named by a 32-bit TermId.
//
// A store owns one base TermDictionary. A query that needs new terms at run
// time (computed literals, BNODE(), IRI()) wraps the shared, read-only base in
// an overlay dictionary: the overlay answers every id of the base, and interns
// new terms into its own arena with ids at or above `overlay_first_id`, so ids
// never collide and the base is never written. A term that the base already
// holds always keeps its base id, so equal terms have equal ids in both.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rdf/xsd.h"
#include "util/big_alloc.h"
#include "util/result.h"

namespace wren::rdf {

using TermId = std::uint32_t;

// Id 0 names no term: an unbound variable, a missing result.
inline constexpr TermId no_term = 0;
// Ids from here on belong to an overlay dictionary.
inline constexpr TermId overlay_first_id = 0x8000'0000u;

enum class TermKind : std::uint8_t {
  Iri,           // text is the IRI
  Blank,         // text is the label, without "_:"
  SimpleLiteral, // a literal with neither language nor datatype (xsd:string)
  LangLiteral,   // a literal with a language tag (rdf:langString)
  TypedLiteral,  // a literal with a datatype IRI other than xsd:string
};

inline bool is_literal(TermKind k) { return k >= TermKind::SimpleLiteral; }

inline constexpr std::string_view rdf_lang_string =
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#langString";
inline constexpr std::string_view rdf_type =
    "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";

// A term spelled out: what a caller hands in to intern, and what the
// dictionary hands back. Views point into long-lived storage (the arena) when
// they come from the dictionary. `datatype` is used only by TypedLiteral,
// `language` only by LangLiteral.
struct TermText {
  TermKind kind = TermKind::Iri;
  std::string_view lexical;   // IRI text, blank label or literal lexical form
  std::string_view datatype;  // datatype IRI (TypedLiteral)
  // Language tag (LangLiteral). Tags differing only in ASCII letter case
  // name one term, spelled as first interned ("a"@en-US = "a"@EN-us).
  std::string_view language;

  static TermText iri(std::string_view v) { return {TermKind::Iri, v, {}, {}}; }
  static TermText blank(std::string_view label) { return {TermKind::Blank, label, {}, {}}; }
  static TermText literal(std::string_view v) { return {TermKind::SimpleLiteral, v, {}, {}}; }
  static TermText lang_literal(std::string_view v, std::string_view lang) {
    return {TermKind::LangLiteral, v, {}, lang};
  }
  // A literal typed xsd:string is the simple literal (one term, as in RDF 1.1).
  static TermText typed_literal(std::string_view v, std::string_view datatype) {
    if (datatype == xsd::string) return literal(v);
    return {TermKind::TypedLiteral, v, datatype, {}};
  }
};

// The same term: equal texts, language tags compared ignoring case.
bool operator==(const TermText& a, const TermText& b);

// Writes the term in N-Triples form (IRIs in <>, literals quoted and escaped).
std::string to_ntriples(const TermText& t);

// The ids a merge of dictionaries gave, by part: `[p][i]` is the id of part
// p's term i + 1.
struct MergedIds {
  util::BigVector<TermId> ids;     // the parts' one after another
  std::vector<std::size_t> first;  // where each part's start, then their end
  std::span<const TermId> operator[](std::size_t part) const {
    return {ids.data() + first[part], first[part + 1] - first[part]};
  }
};

class TermDictionary {
 public:
  // A base dictionary: ids from 1.
  TermDictionary();
  // An overlay over `base`, which must outlive it and must not change while
  // the overlay is used. Reads of `base` are const, so several overlays (one
  // per query or thread) may share one base.
  explicit TermDictionary(const TermDictionary& base);

  TermDictionary(TermDictionary&&) noexcept;
  TermDictionary& operator=(TermDictionary&&) noexcept;
  TermDictionary& operator=(const TermDictionary&) = delete;
  ~TermDictionary();

  // The id of the term, interning it when new. Fails (Invalid) for a typed
  // literal without datatype or a language literal without tag, and (Limit)
  // when the id space or arena is full. An xsd:string typed literal is
  // interned as the simple literal.
  util::Result<TermId> intern(const TermText& t);
  // Shorthands; they give no_term where intern() fails (an empty language
  // tag or datatype, a full id space).
  TermId intern_iri(std::string_view iri);
  TermId intern_blank(std::string_view label);
  TermId intern_literal(std::string_view lexical);
  TermId intern_lang_literal(std::string_view lexical, std::string_view lang);
  TermId intern_typed_literal(std::string_view lexical, std::string_view datatype);
  // The typed literal whose datatype IRI is interned here as `datatype`: the
  // same id as intern() gives, without looking the datatype up again, for
  // loads that meet one datatype many times.
  util::Result<TermId> intern_typed(std::string_view lexical, TermId datatype);
  // Adds the terms of `parts` (base dictionaries, interned apart) in part
  // order and each part's terms in id order, on up to `threads` threads:
  // every term gets the id that interning them here one by one in that order
  // would give it, and a term already here keeps its id. Gives, per part, the
  // id here of each of its terms (at part id - 1). Fails (Limit), changing
  // nothing, when this dictionary would then hold more than `max_terms`
  // terms. Only for a base dictionary. The parts' texts are not copied: their
  // blocks become this dictionary's, and the parts are left without them
  // (to be dropped, not read).
  util::Result<MergedIds> merge(std::span<TermDictionary* const> parts, std::size_t max_terms,
                                std::size_t threads);

  // A blank node whose label no other term of this dictionary (or its base)
  // uses: "b" followed by a counter, skipping labels already taken.
  TermId fresh_blank();

  // The id of the term when interned here or in the base, else no_term.
  TermId find(const TermText& t) const;
  TermId find_iri(std::string_view iri) const { return find(TermText::iri(iri)); }

  // Whether `id` names a term of this dictionary (or its base).
  bool contains(TermId id) const;

  // Accessors; `id` must name a term (assert).
  TermKind kind(TermId id) const;
  std::string_view lexical(TermId id) const;  // IRI, blank label or lexical form
  // The datatype IRI: the typed literal's own, xsd:string for a simple
  // literal, rdf:langString for a language literal, "" for IRIs and blanks.
  std::string_view datatype(TermId id) const;
  // The datatype as a term id (typed literals only; else no_term).
  TermId datatype_id(TermId id) const;
  std::string_view language(TermId id) const;  // "" unless LangLiteral
  TermText text(TermId id) const;

  // Number of terms held here (not counting the base).
  std::size_t size() const { return records_.size(); }
  // Bytes held by this dictionary (arena, records, index; not the base).
  std::size_t memory_bytes() const;
  // Drops spare capacity after a bulk load.
  void shrink_to_fit();
  // Gives up the lookup index, for a dictionary that is only read by id from
  // now on (a batch's, about to be merged): afterwards find() finds nothing
  // and intern() must not be called.
  void drop_lookup();

  const TermDictionary* base() const { return base_; }

 private:
  // Text lives in fixed blocks that never move, so views stay valid while
  // more terms are interned. For a language literal the tag follows the
  // lexical form in the arena.
  struct Record {
    const char* data;        // lexical form
    std::uint32_t size_kind; // bytes of lexical form (low 29 bits), TermKind (high 3)
    std::uint32_t aux;       // datatype TermId, or language tag length
  };

  const Record& record(TermId id) const;
  char* arena_alloc(std::size_t n);
  TermId find_own(const TermText& t, std::uint64_t hash) const;
  // The same, with the id here of a typed literal's datatype (no_term else).
  TermId find_own_typed(const TermText& t, std::uint64_t hash, TermId datatype) const;
  util::Result<TermId> insert_own(const TermText& t, std::uint64_t hash, TermId datatype);
  bool record_equals(const Record& r, const TermText& t, TermId datatype) const;
  void grow_index();

  // The phases of merge, in order (see term.cpp).
  struct MergePart;
  static void hash_by_shard(const TermDictionary& part, MergePart& x);
  std::size_t find_first_occurrences(std::span<TermDictionary* const> parts, std::span<MergePart> index,
                                     std::size_t threads) const;
  void number_first_occurrences(std::span<const MergePart> index, std::span<const std::span<TermId>> id_of,
                                std::size_t threads) const;
  void index_first_occurrences(std::span<const MergePart> index, std::span<const std::span<TermId>> id_of,
                               std::size_t fresh);
  void take_parts_terms(std::span<TermDictionary* const> parts, std::span<const MergePart> index,
                        const MergedIds& ids, std::span<const std::span<TermId>> id_of, std::size_t fresh,
                        std::size_t threads);

  const TermDictionary* base_ = nullptr;
  TermId first_id_ = 1;
  // Frees a block of the arena: from the heap, or (a merge's, sized to its
  // terms) a large block of `big_bytes` (util::allocate_big).
  struct BlockFree {
    std::size_t big_bytes = 0;
    void operator()(char* p) const noexcept;
  };
  std::vector<std::unique_ptr<char[], BlockFree>> blocks_;
  std::size_t block_used_ = 0;   // bytes used in blocks_.back()
  std::size_t block_size_ = 0;   // capacity of blocks_.back()
  std::size_t arena_bytes_ = 0;  // capacity of all blocks
  util::BigVector<Record> records_;
  util::BigVector<TermId> slots_;  // open addressing, power-of-two size, 0 = empty
  std::uint64_t blank_counter_ = 0;
};

}  // namespace wren::rdf
