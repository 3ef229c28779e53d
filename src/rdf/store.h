#pragma once
// An in-memory RDF store: one default graph of triples of term ids, held in
// three sorted vectors (SPO, POS, OSP) built once after loading by sort and
// unique. Any pattern with any of s, p, o bound is one equal_range on the index
// whose key starts with the bound positions. Where every id fits in 21 bits
// (up to two million terms) a key is one 64-bit word, else three ids.
//
// Loading: create a Store, open a BulkLoader on it, load batches, commit. Only
// committed triples are visible to matching. After the commit the store is only
// read; const members may be called from several threads at once.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

#include "rdf/term.h"
#include "util/big_alloc.h"
#include "util/result.h"

namespace wren::rdf {

struct Triple {
  TermId s = no_term;
  TermId p = no_term;
  TermId o = no_term;
  friend bool operator==(const Triple&, const Triple&) = default;
};

// A triple pattern: no_term in a position leaves it unbound.
struct TriplePattern {
  TermId s = no_term;
  TermId p = no_term;
  TermId o = no_term;
};

// A triple spelled out, as a batch to the loader carries it.
struct TripleText {
  TermText s;
  TermText p;
  TermText o;
};

// Triples encoded apart (one batch per thread), whose ids name terms of the
// batch's own dictionary; `BulkLoader::load_local` merges them into a store.
struct LocalBatch {
  TermDictionary terms;
  util::BigVector<Triple> triples;
};

// Triples encoded apart straight into their places in the loader's queue
// (room lent by `BulkLoader::lend_room`): the first `used` triples of `room`
// name terms of the batch's own dictionary; `BulkLoader::load_placed` merges
// them into the store. For a load that knows at most how many triples each
// batch makes: no batch holds a copy of its triples beside the queue.
struct PlacedBatch {
  TermDictionary terms;
  std::span<Triple> room;
  std::size_t used = 0;
};

// Memory policy of a store, and its loader's memo; loading past a limit
// fails with Limit.
struct StoreLimits {
  std::uint64_t max_triples = 1ull << 31;  // distinct and pending triples
  std::uint64_t max_terms = overlay_first_id - 2;
  // Keys in one 64-bit word where the ids fit (8 bytes a key, not 12).
  bool packed_keys = true;
  // BulkLoader::load remembers the last terms of each triple position and
  // looks them up in the dictionary only when none matches. Off: every term
  // is looked up; the ids come out the same.
  bool recent_terms = true;
};

// Which index a range walks; the order of its key positions.
enum class IndexOrder : std::uint8_t { Spo, Pos, Osp };

// The triples matching a pattern, in the order of the index used (sorted by
// its key). Cheap to copy; valid until the store is changed or destroyed.
// Keys are three ids (`bits` 0) or one word of three `bits`-wide fields.
class TripleRange {
 public:
  class Iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Triple;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Triple;

    Iterator() = default;
    Iterator(const std::byte* at, IndexOrder order, std::uint8_t bits) : at_(at), order_(order), bits_(bits) {}
    // Keys are stored permuted; put them back in s, p, o places.
    Triple operator*() const {
      Triple k;
      if (bits_ == 0) {
        std::memcpy(&k, at_, sizeof k);
      } else {
        std::uint64_t v;
        std::memcpy(&v, at_, sizeof v);
        const std::uint64_t mask = (std::uint64_t{1} << bits_) - 1;
        k = {static_cast<TermId>(v >> (2 * bits_)), static_cast<TermId>((v >> bits_) & mask),
             static_cast<TermId>(v & mask)};
      }
      switch (order_) {
        case IndexOrder::Spo: return k;
        case IndexOrder::Pos: return {k.o, k.s, k.p};
        case IndexOrder::Osp: return {k.p, k.o, k.s};
      }
      return k;
    }
    Triple operator[](difference_type n) const { return *(*this + n); }
    Iterator& operator++() { at_ += stride(); return *this; }
    Iterator operator++(int) { Iterator t = *this; ++*this; return t; }
    Iterator& operator--() { at_ -= stride(); return *this; }
    Iterator operator--(int) { Iterator t = *this; --*this; return t; }
    Iterator& operator+=(difference_type n) { at_ += n * stride(); return *this; }
    Iterator& operator-=(difference_type n) { at_ -= n * stride(); return *this; }
    friend Iterator operator+(Iterator i, difference_type n) { return i += n; }
    friend Iterator operator+(difference_type n, Iterator i) { return i += n; }
    friend Iterator operator-(Iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
      const difference_type bytes = a.at_ - b.at_;
      return a.bits_ != 0 ? bytes / 8 : bytes / 12;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.at_ <=> b.at_; }

   private:
    difference_type stride() const { return bits_ != 0 ? 8 : 12; }
    const std::byte* at_ = nullptr;
    IndexOrder order_ = IndexOrder::Spo;
    std::uint8_t bits_ = 0;
  };

  TripleRange() = default;
  TripleRange(const Triple* first, const Triple* last, IndexOrder order)
      : first_(reinterpret_cast<const std::byte*>(first)), last_(reinterpret_cast<const std::byte*>(last)),
        order_(order) {}
  TripleRange(const std::uint64_t* first, const std::uint64_t* last, IndexOrder order, std::uint8_t bits)
      : first_(reinterpret_cast<const std::byte*>(first)), last_(reinterpret_cast<const std::byte*>(last)),
        order_(order), bits_(bits) {}

  Iterator begin() const { return {first_, order_, bits_}; }
  Iterator end() const { return {last_, order_, bits_}; }
  std::size_t size() const { return static_cast<std::size_t>(end() - begin()); }
  bool empty() const { return first_ == last_; }
  IndexOrder order() const { return order_; }

 private:
  const std::byte* first_ = nullptr;
  const std::byte* last_ = nullptr;
  IndexOrder order_ = IndexOrder::Spo;
  std::uint8_t bits_ = 0;
};

class BulkLoader;

// Big blocks (util::BigAllocator) whose elements are left unwritten when a
// vector is made or grown: an index is filled wholly by its passes, and
// zeroing it ahead would make all of its pages resident at once.
template <class T>
struct UnzeroedAllocator : util::BigAllocator<T> {
  template <class U>
  struct rebind {
    using other = UnzeroedAllocator<U>;
  };
  UnzeroedAllocator() = default;
  template <class U>
  UnzeroedAllocator(const UnzeroedAllocator<U>&) noexcept {}  // NOLINT: converting, as allocators are
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using PackedKeys = std::vector<std::uint64_t, UnzeroedAllocator<std::uint64_t>>;

class Store {
 public:
  // An empty store. Fails (Invalid) when the limits cannot be honoured.
  static util::Result<Store> create(StoreLimits limits = {});

  Store(Store&&) noexcept = default;
  Store& operator=(Store&&) noexcept = default;

  // The store's terms, for lookups and for an overlay at query time.
  const TermDictionary& terms() const { return terms_; }

  // Committed triples matching the pattern.
  TripleRange match(const TriplePattern& pattern) const;
  // Their number, without walking them.
  std::size_t count(const TriplePattern& pattern) const { return match(pattern).size(); }
  // Every committed triple in the order of the index named: its first key's
  // values come each as one run, in order (the subjects of SPO, the objects
  // of OSP).
  TripleRange scan(IndexOrder order) const;
  bool contains(const Triple& t) const { return !match({t.s, t.p, t.o}).empty(); }
  // Committed distinct triples.
  std::size_t size() const { return key_bits_ != 0 ? packed_count_ : spo_.size(); }

  // Bytes held by the indexes and the dictionary.
  std::size_t memory_bytes() const;
  std::size_t index_bytes() const;

 private:
  friend class BulkLoader;
  explicit Store(StoreLimits limits) : limits_(limits) {}

  TripleRange range(IndexOrder order, Triple key, int bound) const;
  // The committed triples, spelled out, after `out`'s own.
  void append_committed(util::BigVector<Triple>& out) const;

  StoreLimits limits_;
  TermDictionary terms_;
  // Bits of each field of a packed key; 0: keys are three ids, in the
  // vectors of Triple. Only one layout holds triples at a time.
  std::uint8_t key_bits_ = 0;
  util::BigVector<Triple> spo_;  // {s,p,o} sorted
  util::BigVector<Triple> pos_;  // {p,o,s} sorted
  util::BigVector<Triple> osp_;  // {o,s,p} sorted
  // The same, packed, in one block: SPO, OSP, then POS, packed_count_ each.
  PackedKeys keys_;
  std::size_t packed_count_ = 0;
  bool loader_open_ = false;
};

// Gathers batches of triples and writes them into the indexes at commit. One
// loader at a time per store; the store must outlive it and stay in place.
// A loader destroyed without commit drops its pending triples.
class BulkLoader {
 public:
  // Fails (Invalid) when another loader is open on the store.
  static util::Result<BulkLoader> open(Store& store);

  BulkLoader(BulkLoader&& other) noexcept;
  BulkLoader& operator=(BulkLoader&&) = delete;
  ~BulkLoader();

  // Interns the batch's terms and queues its triples. The batch is taken
  // whole or not at all: on failure nothing of it is queued (terms interned
  // before the fault may stay in the dictionary, unused). Fails (Invalid) for
  // a subject that is not an IRI or blank node, a predicate that is not an
  // IRI, an empty IRI, a malformed term; (Limit) past the store's limits;
  // (Invalid) after commit.
  util::Status load(std::span<const TripleText> batch);
  // The same for triples of ids already interned in the store's dictionary
  // (see `terms()`), checked for the same shape rules.
  util::Status load_ids(std::span<const Triple> batch);
  // Merges the batches' dictionaries into the store's, in batch order and
  // each batch's terms in id order, so that every term gets the id that
  // interning them one by one in that order would give; then queues the
  // batches' triples with their ids renamed to the store's. Works on up to
  // `threads` threads; the outcome does not depend on their number. Checked
  // for the same shape rules as `load_ids`, and fails for a bad triple or
  // past the limits before anything changes. Empties the batches.
  util::Status load_local(std::span<LocalBatch> batches, std::size_t threads);
  // Room for `triples` more at the end of the queue, lent for batches to be
  // encoded into (see PlacedBatch) until `load_placed` or `drop_lent` (the
  // room goes unless taken). Fails (Limit) past the store's limits, (Invalid)
  // after commit or while room is lent.
  util::Result<std::span<Triple>> lend_room(std::size_t triples);
  // `load_local` for batches placed in the lent room, each a run of it
  // (runs in batch order, not overlapping): their triples stay in place,
  // renamed to the store's ids, and the room no batch used goes. Fails as
  // `load_local` does, and then the lent room goes too. Empties the batches.
  util::Status load_placed(std::span<PlacedBatch> batches, std::size_t threads);
  // Gives the lent room back unused.
  void drop_lent();
  // Interns a term into the store's dictionary, for `load_ids`.
  util::Result<TermId> intern(const TermText& t);
  const TermDictionary& terms() const;

  // Merges the queued triples into the indexes (sort, unique). Afterwards the
  // loader accepts nothing more. Fails (Invalid) when already committed.
  util::Status commit();

  std::size_t pending() const { return pending_.size(); }

 private:
  explicit BulkLoader(Store& store) : store_(&store) {}
  util::Status check_triple(const Triple& t) const;
  // load's queueing of a checked batch without its memo: every term looked
  // up in the dictionary (StoreLimits::recent_terms off).
  util::Status queue_looked_up(std::span<const TripleText> batch);
  // Checks each part's triples against its terms, then merges the terms into
  // the store's dictionary: by part, the store's id of each part's term.
  util::Result<MergedIds> merge_parts(std::span<TermDictionary* const> terms,
                                      std::span<const std::span<const Triple>> triples, std::size_t threads);

  Store* store_ = nullptr;
  util::BigVector<Triple> pending_;
  std::size_t lent_from_ = 0;  // where lent room starts in pending_
  bool lent_ = false;
  bool committed_ = false;
};

}  // namespace wren::rdf
