#include "rdf/store.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <cassert>
#include <cstring>
#include <string>
#include <tuple>

#include "util/thread_crew.h"

namespace wren::rdf {

namespace {

// A lambda, not a function pointer, so that std::sort inlines it.
constexpr auto key_less = [](const Triple& a, const Triple& b) {
  if (a.s != b.s) return a.s < b.s;
  if (a.p != b.p) return a.p < b.p;
  return a.o < b.o;
};

// Triples are stored with their fields permuted into the index's key order,
// so all three indexes sort with the same comparison.
Triple to_pos(const Triple& t) { return {t.p, t.o, t.s}; }
Triple to_osp(const Triple& t) { return {t.o, t.s, t.p}; }

// The range of keys starting with the `bound` leading fields of `key`.
TripleRange prefix_range(const util::BigVector<Triple>& index, Triple key, int bound,
                         IndexOrder order) {
  const Triple* first = index.data();
  const Triple* last = first + index.size();
  if (bound == 0) return {first, last, order};
  auto lower = [&](const Triple& a, const Triple& k) {
    if (a.s != k.s) return a.s < k.s;
    if (bound == 1) return false;
    if (a.p != k.p) return a.p < k.p;
    if (bound == 2) return false;
    return a.o < k.o;
  };
  auto upper = [&](const Triple& k, const Triple& a) { return lower(k, a); };
  const Triple* lo = std::lower_bound(first, last, key, lower);
  const Triple* hi = std::upper_bound(lo, last, key, upper);
  return {lo, hi, order};
}

// Frees a vector's block: `v = {}` would pick the assignment from an empty
// initializer list, which keeps the capacity.
template <class Vector>
void release(Vector& v) {
  Vector().swap(v);
}

// A packed key: three fields of `bits` bits, in key order.
std::uint64_t pack(const Triple& t, unsigned bits) {
  return (std::uint64_t{t.s} << (2 * bits)) | (std::uint64_t{t.p} << bits) | t.o;
}

// The range of packed keys starting with the `bound` leading fields of `key`.
TripleRange packed_prefix_range(std::span<const std::uint64_t> index, Triple key, int bound, IndexOrder order,
                                unsigned bits) {
  const std::uint64_t* first = index.data();
  const std::uint64_t* last = first + index.size();
  const auto b = static_cast<std::uint8_t>(bits);
  if (bound == 0) return {first, last, order, b};
  // An id no field can hold (an overlay's, one past the store's) matches nothing.
  const TermId fields[3] = {key.s, key.p, key.o};
  for (int i = 0; i < bound; ++i) {
    if ((std::uint64_t{fields[i]} >> bits) != 0) return {first, first, order, b};
  }
  const unsigned free_bits = bits * static_cast<unsigned>(3 - bound);
  const std::uint64_t lo = pack({key.s, bound > 1 ? key.p : 0, bound > 2 ? key.o : 0}, bits);
  const std::uint64_t hi = lo + (std::uint64_t{1} << free_bits);
  const std::uint64_t* from = std::lower_bound(first, last, lo);
  return {from, std::lower_bound(from, last, hi), order, b};
}

// Field widths that make keys of one word for ids below `keys`; 0 when
// they do not fit.
unsigned packed_bits(std::size_t keys) {
  const auto bits = static_cast<unsigned>(std::bit_width(keys == 0 ? 0 : keys - 1));
  return bits * 3 <= 64 ? std::max(bits, 1u) : 0;
}

util::Status check_term(const TermText& t, const char* place) {
  switch (t.kind) {
    case TermKind::Iri:
      if (t.lexical.empty()) return util::make_error(util::ErrorCode::Invalid, std::string("empty IRI as ") + place);
      break;
    case TermKind::Blank:
      if (t.lexical.empty())
        return util::make_error(util::ErrorCode::Invalid, std::string("blank node without label as ") + place);
      break;
    case TermKind::SimpleLiteral: break;
    case TermKind::LangLiteral:
      if (t.language.empty())
        return util::make_error(util::ErrorCode::Invalid, std::string("language literal without tag as ") + place);
      break;
    case TermKind::TypedLiteral:
      if (t.datatype.empty())
        return util::make_error(util::ErrorCode::Invalid, std::string("typed literal without datatype as ") + place);
      break;
  }
  return util::ok_status();
}

// Counting sorts: a stable pass orders triples by one field in time linear
// in the triples plus the ids, so when the ids are not many more than the
// triples, passes by o, p, then s sort the triples, and one more pass each
// derives the other indexes from a sorted one: by o from SPO gives
// (o, s, p), by p from OSP gives (p, o, s).
bool counting_pays(std::size_t triples, std::size_t keys) {
  return triples >= 4096 && keys / 4 <= triples && triples < (std::size_t{1} << 32);
}

// Writes `in`, ordered by the key `key(t)` (below `keys`) and stably, to
// `out` as `emit(t)`.
template <class In, class Out, class Key, class Emit>
void counting_pass(std::span<const In> in, Out* out, std::size_t keys, std::vector<std::uint32_t>& start, Key key,
                   Emit emit) {
  start.assign(keys + 1, 0);
  for (const In& t : in) ++start[key(t) + 1];
  for (std::size_t k = 1; k <= keys; ++k) start[k] += start[k - 1];
  for (const In& t : in) out[start[key(t)]++] = emit(t);
}

// Sorts and dedupes `spo` and derives the other two indexes from it.
void build_by_counting(util::BigVector<Triple>& spo, util::BigVector<Triple>& pos, util::BigVector<Triple>& osp,
                       std::size_t keys) {
  std::vector<std::uint32_t> start;
  util::BigVector<Triple> other(spo.size());
  const auto same = [](const Triple& t) { return t; };
  counting_pass<Triple>(spo, other.data(), keys, start, [](const Triple& t) { return t.o; }, same);
  counting_pass<Triple>(other, spo.data(), keys, start, [](const Triple& t) { return t.p; }, same);
  counting_pass<Triple>(spo, other.data(), keys, start, [](const Triple& t) { return t.s; }, same);
  other.erase(std::unique(other.begin(), other.end()), other.end());
  release(spo);
  other.shrink_to_fit();
  spo = std::move(other);
  osp.resize(spo.size());
  counting_pass<Triple>(spo, osp.data(), keys, start, [](const Triple& t) { return t.o; }, to_osp);
  pos.resize(spo.size());
  // OSP keeps the original p in its third field.
  counting_pass<Triple>(osp, pos.data(), keys, start, [](const Triple& t) { return t.o; },
                        [](const Triple& t) { return Triple{t.o, t.s, t.p}; });
}

// The three indexes as packed keys, one after another in one block (SPO,
// OSP, POS; n keys each), from the triples in `pending`, which goes once
// the first pass has read it: the passes of build_by_counting, or sorts
// where counting does not pay. One block leaves one part-used huge page at
// its end, not three. Gives n, the distinct triples.
std::size_t build_packed(util::BigVector<Triple>& pending, PackedKeys& all, std::size_t keys,
                         unsigned bits, std::size_t threads) {
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  const auto field = [bits, mask](std::uint64_t k, unsigned i) {
    return static_cast<std::size_t>((k >> (bits * (2 - i))) & mask);
  };
  // Each rotation moves the key's first field to its end: SPO to POS, POS to OSP, OSP to SPO.
  const std::uint64_t key_mask = (std::uint64_t{1} << (3 * bits)) - 1;  // 3 * bits < 64
  const auto rotate = [bits, key_mask](std::uint64_t k) { return ((k << bits) & key_mask) | (k >> (2 * bits)); };
  const auto rotate_twice = [&](std::uint64_t k) { return rotate(rotate(k)); };
  const auto packed = [bits](const Triple& t) { return pack(t, bits); };
  const std::size_t queued = pending.size();
  // Mapped whole, but its pages are only made as they are written: the SPO
  // passes use its first third alone.
  all.resize(3 * queued);
  std::uint64_t* const spo = all.data();
  if (!counting_pays(queued, keys)) {
    PackedKeys work(queued);
    std::transform(pending.begin(), pending.end(), work.begin(), packed);
    release(pending);
    util::sort_on_crew(work, std::less<>{}, threads);
    work.erase(std::unique(work.begin(), work.end()), work.end());
    const std::size_t n = work.size();
    std::copy(work.begin(), work.end(), spo);
    std::uint64_t* const osp = spo + n;
    std::uint64_t* const pos = osp + n;
    std::transform(spo, spo + n, work.begin(), rotate_twice);
    util::sort_on_crew(work, std::less<>{}, threads);
    std::copy(work.begin(), work.end(), osp);
    std::transform(spo, spo + n, work.begin(), rotate);
    util::sort_on_crew(work, std::less<>{}, threads);
    std::copy(work.begin(), work.end(), pos);
    all.resize(3 * n);
    return n;
  }
  std::vector<std::uint32_t> start;
  counting_pass<Triple>(pending, spo, keys, start, [](const Triple& t) { return t.o; }, packed);
  release(pending);
  {
    PackedKeys work(queued);
    const auto same = [](std::uint64_t k) { return k; };
    counting_pass<std::uint64_t>(std::span<const std::uint64_t>(spo, queued), work.data(), keys, start,
                                 [&](std::uint64_t k) { return field(k, 1); }, same);
    counting_pass<std::uint64_t>(work, spo, keys, start, [&](std::uint64_t k) { return field(k, 0); }, same);
  }
  const std::size_t n = static_cast<std::size_t>(std::unique(spo, spo + queued) - spo);
  std::uint64_t* const osp = spo + n;
  std::uint64_t* const pos = osp + n;
  // OSP keys: SPO rotated twice; stably by o from SPO leaves each o's (s, p) sorted.
  counting_pass<std::uint64_t>(std::span<const std::uint64_t>(spo, n), osp, keys, start,
                               [&](std::uint64_t k) { return field(k, 2); }, rotate_twice);
  // POS keys: OSP rotated twice; stably by p from OSP leaves each p's (o, s) sorted.
  counting_pass<std::uint64_t>(std::span<const std::uint64_t>(osp, n), pos, keys, start,
                               [&](std::uint64_t k) { return field(k, 2); }, rotate_twice);
  all.resize(3 * n);
  // What unique dropped stays mapped but is never read again.
  util::release_spare_pages(all.data(), all.size() * sizeof(std::uint64_t), all.capacity() * sizeof(std::uint64_t));
  return n;
}

// Whether the ids name terms of `d` that may stand in their places.
util::Status check_shape(const TermDictionary& d, const Triple& t) {
  if (!d.contains(t.s) || !d.contains(t.p) || !d.contains(t.o))
    return util::make_error(util::ErrorCode::Invalid, "triple with an id that names no term of the store");
  TermKind s = d.kind(t.s);
  if (s != TermKind::Iri && s != TermKind::Blank)
    return util::make_error(util::ErrorCode::Invalid, "subject is neither an IRI nor a blank node");
  if (d.kind(t.p) != TermKind::Iri) return util::make_error(util::ErrorCode::Invalid, "predicate is not an IRI");
  return util::ok_status();
}

}  // namespace

util::Result<Store> Store::create(StoreLimits limits) {
  if (limits.max_terms >= overlay_first_id - 1)
    return util::make_error(util::ErrorCode::Invalid, "term limit beyond the id space of a store");
  if (limits.max_triples > (std::uint64_t{1} << 40))
    return util::make_error(util::ErrorCode::Invalid, "triple limit beyond what a store can index");
  return Store(limits);
}

TripleRange Store::range(IndexOrder order, Triple key, int bound) const {
  if (key_bits_ != 0) {
    const std::size_t segment = order == IndexOrder::Spo ? 0 : order == IndexOrder::Osp ? 1 : 2;
    const std::uint64_t* first = keys_.data() + segment * packed_count_;
    return packed_prefix_range(std::span(first, packed_count_), key, bound, order, key_bits_);
  }
  const util::BigVector<Triple>& index = order == IndexOrder::Spo ? spo_ : order == IndexOrder::Pos ? pos_ : osp_;
  return prefix_range(index, key, bound, order);
}

TripleRange Store::match(const TriplePattern& q) const {
  const bool s = q.s != no_term, p = q.p != no_term, o = q.o != no_term;
  if (s && (p || !o)) return range(IndexOrder::Spo, {q.s, q.p, q.o}, p ? (o ? 3 : 2) : 1);
  if (s) return range(IndexOrder::Osp, {q.o, q.s, no_term}, 2);
  if (p) return range(IndexOrder::Pos, {q.p, q.o, no_term}, o ? 2 : 1);
  if (o) return range(IndexOrder::Osp, {q.o, no_term, no_term}, 1);
  return range(IndexOrder::Spo, {}, 0);
}

TripleRange Store::scan(IndexOrder order) const { return range(order, {}, 0); }

void Store::append_committed(util::BigVector<Triple>& out) const {
  if (key_bits_ == 0) {
    out.insert(out.end(), spo_.begin(), spo_.end());
    return;
  }
  out.reserve(out.size() + packed_count_);
  for (Triple t : scan(IndexOrder::Spo)) out.push_back(t);
}

std::size_t Store::index_bytes() const {
  return (spo_.capacity() + pos_.capacity() + osp_.capacity()) * sizeof(Triple) +
         keys_.capacity() * sizeof(std::uint64_t);
}

std::size_t Store::memory_bytes() const { return index_bytes() + terms_.memory_bytes(); }

util::Result<BulkLoader> BulkLoader::open(Store& store) {
  if (store.loader_open_) return util::make_error(util::ErrorCode::Invalid, "a loader is already open on this store");
  store.loader_open_ = true;
  return BulkLoader(store);
}

BulkLoader::BulkLoader(BulkLoader&& other) noexcept
    : store_(other.store_),
      pending_(std::move(other.pending_)),
      lent_from_(other.lent_from_),
      lent_(other.lent_),
      committed_(other.committed_) {
  other.store_ = nullptr;
}

BulkLoader::~BulkLoader() {
  if (store_ != nullptr) store_->loader_open_ = false;
}

const TermDictionary& BulkLoader::terms() const { return store_->terms_; }

util::Result<TermId> BulkLoader::intern(const TermText& t) {
  if (committed_) return util::make_error(util::ErrorCode::Invalid, "the loader has already committed");
  if (store_->terms_.size() >= store_->limits_.max_terms && store_->terms_.find(t) == no_term)
    return util::make_error(util::ErrorCode::Limit, "the store holds its maximum number of terms");
  return store_->terms_.intern(t);
}

util::Status BulkLoader::check_triple(const Triple& t) const { return check_shape(store_->terms_, t); }

util::Status BulkLoader::load(std::span<const TripleText> batch) {
  if (committed_) return util::make_error(util::ErrorCode::Invalid, "the loader has already committed");
  if (lent_) return util::make_error(util::ErrorCode::Invalid, "room of the loader is lent");
  if (pending_.size() + batch.size() + store_->size() > store_->limits_.max_triples)
    return util::make_error(util::ErrorCode::Limit, "the store holds its maximum number of triples");
  // Shapes first, so that a bad batch is refused before anything is queued.
  for (const TripleText& t : batch) {
    if (t.s.kind != TermKind::Iri && t.s.kind != TermKind::Blank)
      return util::make_error(util::ErrorCode::Invalid, "subject is neither an IRI nor a blank node");
    if (t.p.kind != TermKind::Iri) return util::make_error(util::ErrorCode::Invalid, "predicate is not an IRI");
    for (auto [term, place] : {std::pair{&t.s, "subject"}, {&t.p, "predicate"}, {&t.o, "object"}}) {
      util::Status st = check_term(*term, place);
      if (!st) return st;
    }
  }
  if (!store_->limits_.recent_terms) return queue_looked_up(batch);
  std::size_t mark = pending_.size();
  // Batches repeat a subject over consecutive triples and draw predicates
  // from a small set: remembering the last few terms of each position (their
  // texts live as long as the batch) skips most dictionary lookups.
  struct Recent {
    const TermText* text = nullptr;
    TermId id = no_term;
  };
  constexpr int ways = 8;
  Recent recent[3][ways] = {};
  int next_way[3] = {0, 0, 0};
  for (const TripleText& t : batch) {
    Triple ids;
    TermId* slots[] = {&ids.s, &ids.p, &ids.o};
    const TermText* terms[] = {&t.s, &t.p, &t.o};
    for (int k = 0; k < 3; ++k) {
      TermId found = no_term;
      for (const Recent& r : recent[k])
        if (r.text != nullptr && *r.text == *terms[k]) {
          found = r.id;
          break;
        }
      if (found == no_term) {
        util::Result<TermId> id = intern(*terms[k]);
        if (!id) {
          pending_.resize(mark);
          return id.take_error();
        }
        found = id.value();
        recent[k][next_way[k]] = {terms[k], found};
        next_way[k] = (next_way[k] + 1) % ways;
      }
      *slots[k] = found;
    }
    pending_.push_back(ids);
  }
  return util::ok_status();
}

util::Status BulkLoader::queue_looked_up(std::span<const TripleText> batch) {
  const std::size_t mark = pending_.size();
  for (const TripleText& t : batch) {
    Triple ids;
    TermId* slots[] = {&ids.s, &ids.p, &ids.o};
    const TermText* terms[] = {&t.s, &t.p, &t.o};
    for (int k = 0; k < 3; ++k) {
      util::Result<TermId> id = intern(*terms[k]);
      if (!id) {
        pending_.resize(mark);
        return id.take_error();
      }
      *slots[k] = id.value();
    }
    pending_.push_back(ids);
  }
  return util::ok_status();
}

util::Status BulkLoader::load_ids(std::span<const Triple> batch) {
  if (committed_) return util::make_error(util::ErrorCode::Invalid, "the loader has already committed");
  if (lent_) return util::make_error(util::ErrorCode::Invalid, "room of the loader is lent");
  if (pending_.size() + batch.size() + store_->size() > store_->limits_.max_triples)
    return util::make_error(util::ErrorCode::Limit, "the store holds its maximum number of triples");
  for (const Triple& t : batch) {
    util::Status st = check_triple(t);
    if (!st) return st;
  }
  pending_.insert(pending_.end(), batch.begin(), batch.end());
  return util::ok_status();
}

util::Result<MergedIds> BulkLoader::merge_parts(
    std::span<TermDictionary* const> terms, std::span<const std::span<const Triple>> triples,
    std::size_t threads) {
  const std::size_t n = terms.size();
  // Shapes first, against each batch's own terms, so that a bad batch is
  // refused before the store's dictionary changes.
  std::vector<util::Status> shapes(n, util::ok_status());
  util::run_on_crew(n, threads, [&](std::size_t b) {
    for (const Triple& t : triples[b]) {
      if (util::Status st = check_shape(*terms[b], t); !st) {
        shapes[b] = std::move(st);
        return;
      }
    }
  });
  for (util::Status& st : shapes) {
    if (!st) return st.take_error();
  }
  util::Result<MergedIds> merged = store_->terms_.merge(terms, store_->limits_.max_terms, threads);
  if (!merged && merged.error().code == util::ErrorCode::Limit)
    return util::make_error(util::ErrorCode::Limit, "the store holds its maximum number of terms");
  return merged;
}

util::Status BulkLoader::load_local(std::span<LocalBatch> batches, std::size_t threads) {
  if (committed_) return util::make_error(util::ErrorCode::Invalid, "the loader has already committed");
  if (lent_) return util::make_error(util::ErrorCode::Invalid, "room of the loader is lent");
  const std::size_t n = batches.size();
  std::vector<std::size_t> first_triple(n);
  std::size_t total = 0;
  for (std::size_t b = 0; b < n; ++b) {
    first_triple[b] = total;
    total += batches[b].triples.size();
  }
  if (pending_.size() + total + store_->size() > store_->limits_.max_triples)
    return util::make_error(util::ErrorCode::Limit, "the store holds its maximum number of triples");
  std::vector<TermDictionary*> parts(n);
  std::vector<std::span<const Triple>> triples(n);
  for (std::size_t b = 0; b < n; ++b) {
    parts[b] = &batches[b].terms;
    triples[b] = batches[b].triples;
  }
  util::Result<MergedIds> merged = merge_parts(parts, triples, threads);
  if (!merged) return merged.take_error();
  const MergedIds& ids = merged.value();
  const std::size_t at = pending_.size();
  pending_.resize(at + total);
  util::run_on_crew(n, threads, [&](std::size_t b) {
    const std::span<const TermId> id = ids[b];
    Triple* out = pending_.data() + at + first_triple[b];
    for (const Triple& t : batches[b].triples) *out++ = {id[t.s - 1], id[t.p - 1], id[t.o - 1]};
    batches[b] = {};
  });
  return util::ok_status();
}

util::Result<std::span<Triple>> BulkLoader::lend_room(std::size_t triples) {
  if (committed_) return util::make_error(util::ErrorCode::Invalid, "the loader has already committed");
  if (lent_) return util::make_error(util::ErrorCode::Invalid, "room of the loader is lent");
  if (pending_.size() + triples + store_->size() > store_->limits_.max_triples)
    return util::make_error(util::ErrorCode::Limit, "the store holds its maximum number of triples");
  lent_from_ = pending_.size();
  // Sized once: the runs are filled side by side, and a queue that doubled
  // into its size would hold twice it at the copy.
  pending_.reserve(lent_from_ + triples);
  pending_.resize(lent_from_ + triples);
  lent_ = true;
  return std::span<Triple>(pending_.data() + lent_from_, triples);
}

void BulkLoader::drop_lent() {
  if (!lent_) return;
  pending_.resize(lent_from_);
  lent_ = false;
}

util::Status BulkLoader::load_placed(std::span<PlacedBatch> batches, std::size_t threads) {
  if (!lent_) return util::make_error(util::ErrorCode::Invalid, "no room of the loader is lent");
  const std::size_t n = batches.size();
  std::vector<TermDictionary*> parts(n);
  std::vector<std::span<const Triple>> triples(n);
  for (std::size_t b = 0; b < n; ++b) {
    parts[b] = &batches[b].terms;
    triples[b] = batches[b].room.first(batches[b].used);
  }
  util::Result<MergedIds> merged = merge_parts(parts, triples, threads);
  if (!merged) {
    drop_lent();
    return merged.take_error();
  }
  const MergedIds& ids = merged.value();
  util::run_on_crew(n, threads, [&](std::size_t b) {
    const std::span<const TermId> id = ids[b];
    for (Triple& t : batches[b].room.first(batches[b].used)) t = {id[t.s - 1], id[t.p - 1], id[t.o - 1]};
    batches[b].terms = {};
  });
  // The runs close up, in order, over the room a batch left unused.
  Triple* out = pending_.data() + lent_from_;
  for (PlacedBatch& b : batches) {
    if (b.room.data() != out) std::memmove(out, b.room.data(), b.used * sizeof(Triple));
    out += b.used;
    b.room = {};
    b.used = 0;
  }
  pending_.resize(static_cast<std::size_t>(out - pending_.data()));
  lent_ = false;
  return util::ok_status();
}

util::Status BulkLoader::commit() {
  if (committed_) return util::make_error(util::ErrorCode::Invalid, "the loader has already committed");
  drop_lent();
  committed_ = true;
  Store& st = *store_;
  // Large loads sort on several threads (a sort is bound by memory, as the
  // crew's cap for such passes says); the indexes come out the same.
  const std::size_t threads = std::min(util::core_count(), util::memory_bound_workers);
  util::BigVector<Triple> spo = std::move(pending_);
  release(pending_);
  st.append_committed(spo);
  // Free the old indexes before building the new ones to keep the peak low.
  release(st.spo_);
  release(st.pos_);
  release(st.osp_);
  release(st.keys_);
  st.packed_count_ = 0;
  const std::size_t keys = std::size_t{st.terms_.size()} + 1;  // every id is below
  const unsigned bits = st.limits_.packed_keys ? packed_bits(keys) : 0;
  st.key_bits_ = static_cast<std::uint8_t>(bits);
  if (bits != 0) {
    st.packed_count_ = build_packed(spo, st.keys_, keys, bits, threads);
    st.terms_.shrink_to_fit();
    return util::ok_status();
  }
  if (counting_pays(spo.size(), keys)) {
    build_by_counting(spo, st.pos_, st.osp_, keys);
  } else {
    util::sort_on_crew(spo, key_less, threads);
    spo.erase(std::unique(spo.begin(), spo.end()), spo.end());
    spo.shrink_to_fit();
    util::BigVector<Triple> pos(spo.size());
    util::BigVector<Triple> osp(spo.size());
    // The two other orders are built side by side, each sorted on half the threads.
    util::run_on_crew(2, 2, [&](std::size_t i) {
      util::BigVector<Triple>& index = i == 0 ? pos : osp;
      std::transform(spo.begin(), spo.end(), index.begin(), i == 0 ? to_pos : to_osp);
      util::sort_on_crew(index, key_less, std::max<std::size_t>(threads / 2, 1));
    });
    st.pos_ = std::move(pos);
    st.osp_ = std::move(osp);
  }
  st.spo_ = std::move(spo);
  st.terms_.shrink_to_fit();
  return util::ok_status();
}

}  // namespace wren::rdf
