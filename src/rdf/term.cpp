#include "rdf/term.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <string>

#include "util/ascii_case.h"
#include "util/hash.h"
#include "util/thread_crew.h"

namespace wren::rdf {

namespace {

constexpr std::uint32_t size_bits = 29;
constexpr std::uint32_t max_term_bytes = (1u << size_bits) - 1;
// Blocks grow from small (an overlay of one query holds a few terms) to
// 1 MiB (a store holds millions).
constexpr std::size_t first_block = 4096;
constexpr std::size_t max_block = 1u << 20;

// The process's keyed hash (util/hash.h): terms come from model files and
// queries, and a fixed hash would let them be made to collide. The datatype
// enters as its text, so that a base and its overlay agree on the hash of a
// typed literal whatever ids they gave the datatype.
std::uint64_t hash_term(const TermText& t) {
  std::uint64_t h = util::text_hash(t.lexical, static_cast<std::uint64_t>(t.kind) + 1);
  if (t.kind == TermKind::TypedLiteral) h = util::text_hash(t.datatype, h);
  if (t.kind == TermKind::LangLiteral) {
    // Language tags name the same language in any letter case: hashed lower
    // cased, a piece at a time.
    std::array<char, 64> lower;
    for (std::size_t at = 0; at < t.language.size(); at += lower.size()) {
      const std::size_t n = std::min(lower.size(), t.language.size() - at);
      for (std::size_t i = 0; i < n; ++i) lower[i] = util::ascii_lower(t.language[at + i]);
      h = util::text_hash(std::string_view(lower.data(), n), h);
    }
  }
  return h;
}

void append_escaped(std::string& out, std::string_view s, bool iri) {
  for (char c : s) {
    switch (c) {
      case '"': out += iri ? "\\u0022" : "\\\""; break;
      case '\\': out += iri ? "\\u005C" : "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '>': out += iri ? "\\u003E" : ">"; break;
      default: out += c;
    }
  }
}

// A merge finds the first occurrence of each term shard by shard (by the
// hash's top bits), so that the shards are deduplicated side by side. Ids
// follow part and index order alone, whatever shard a term falls in.
constexpr unsigned merge_shard_bits = 8;
constexpr std::size_t merge_shards = std::size_t{1} << merge_shard_bits;
std::size_t merge_shard(std::uint64_t hash) { return static_cast<std::size_t>(hash >> (64 - merge_shard_bits)); }

// A part's term while its shard is deduplicated: part << 32 | index in that part.
std::uint64_t part_ref(std::size_t part, std::size_t index) {
  return (static_cast<std::uint64_t>(part) << 32) | static_cast<std::uint64_t>(index);
}
// Where a part's term first occurs, in 32 bits: a term of this dictionary
// (flag set, its id below) or a part's term (its place among all the parts'
// terms, below the flag).
constexpr std::uint32_t already_here = std::uint32_t{1} << 31;

}  // namespace

bool operator==(const TermText& a, const TermText& b) {
  if (a.kind != b.kind || a.lexical != b.lexical) return false;
  if (a.kind == TermKind::TypedLiteral) return a.datatype == b.datatype;
  if (a.kind == TermKind::LangLiteral)
    return a.language.size() == b.language.size() && util::ascii_iequals(a.language, b.language);
  return true;
}

std::string to_ntriples(const TermText& t) {
  std::string out;
  switch (t.kind) {
    case TermKind::Iri:
      out += '<';
      append_escaped(out, t.lexical, true);
      out += '>';
      break;
    case TermKind::Blank:
      out += "_:";
      out += t.lexical;
      break;
    case TermKind::SimpleLiteral:
    case TermKind::LangLiteral:
    case TermKind::TypedLiteral:
      out += '"';
      append_escaped(out, t.lexical, false);
      out += '"';
      if (t.kind == TermKind::LangLiteral) {
        out += '@';
        out += t.language;
      } else if (t.kind == TermKind::TypedLiteral) {
        out += "^^<";
        append_escaped(out, t.datatype, true);
        out += '>';
      }
      break;
  }
  return out;
}

void TermDictionary::BlockFree::operator()(char* p) const noexcept {
  if (big_bytes != 0) util::free_big(p, big_bytes);
  else delete[] p;
}

TermDictionary::TermDictionary() = default;

TermDictionary::TermDictionary(const TermDictionary& base)
    : base_(&base), first_id_(overlay_first_id) {
  assert(base.base_ == nullptr && "an overlay sits on a base dictionary");
}

TermDictionary::TermDictionary(TermDictionary&&) noexcept = default;
TermDictionary& TermDictionary::operator=(TermDictionary&&) noexcept = default;
TermDictionary::~TermDictionary() = default;

char* TermDictionary::arena_alloc(std::size_t n) {
  if (blocks_.empty() || block_size_ - block_used_ < n) {
    std::size_t size = std::max(n, std::min(max_block, std::max(first_block, arena_bytes_)));
    blocks_.emplace_back(new char[size]);
    block_size_ = size;
    block_used_ = 0;
    arena_bytes_ += size;
  }
  char* p = blocks_.back().get() + block_used_;
  block_used_ += n;
  return p;
}

const TermDictionary::Record& TermDictionary::record(TermId id) const {
  assert(id >= first_id_ && id - first_id_ < records_.size() && "id names a term here");
  return records_[id - first_id_];
}

bool TermDictionary::contains(TermId id) const {
  if (id == no_term) return false;
  if (id < first_id_) return base_ != nullptr && base_->contains(id);
  return id - first_id_ < records_.size();
}

TermKind TermDictionary::kind(TermId id) const {
  if (id < first_id_) return base_->kind(id);
  return static_cast<TermKind>(record(id).size_kind >> size_bits);
}

std::string_view TermDictionary::lexical(TermId id) const {
  if (id < first_id_) return base_->lexical(id);
  const Record& r = record(id);
  return {r.data, r.size_kind & max_term_bytes};
}

std::string_view TermDictionary::datatype(TermId id) const {
  switch (kind(id)) {
    case TermKind::Iri:
    case TermKind::Blank: return {};
    case TermKind::SimpleLiteral: return xsd::string;
    case TermKind::LangLiteral: return rdf_lang_string;
    case TermKind::TypedLiteral: return lexical(datatype_id(id));
  }
  return {};
}

TermId TermDictionary::datatype_id(TermId id) const {
  if (id < first_id_) return base_->datatype_id(id);
  const Record& r = record(id);
  if (static_cast<TermKind>(r.size_kind >> size_bits) != TermKind::TypedLiteral) return no_term;
  return r.aux;
}

std::string_view TermDictionary::language(TermId id) const {
  if (id < first_id_) return base_->language(id);
  const Record& r = record(id);
  if (static_cast<TermKind>(r.size_kind >> size_bits) != TermKind::LangLiteral) return {};
  return {r.data + (r.size_kind & max_term_bytes), r.aux};
}

TermText TermDictionary::text(TermId id) const {
  TermText t;
  t.kind = kind(id);
  t.lexical = lexical(id);
  if (t.kind == TermKind::TypedLiteral) t.datatype = datatype(id);
  if (t.kind == TermKind::LangLiteral) t.language = language(id);
  return t;
}

bool TermDictionary::record_equals(const Record& r, const TermText& t, TermId datatype) const {
  if (static_cast<TermKind>(r.size_kind >> size_bits) != t.kind) return false;
  if ((r.size_kind & max_term_bytes) != t.lexical.size()) return false;
  if (t.kind == TermKind::TypedLiteral && r.aux != datatype) return false;
  if (t.kind == TermKind::LangLiteral &&
      (r.aux != t.language.size() ||
       !util::ascii_iequals({r.data + t.lexical.size(), t.language.size()}, t.language)))
    return false;
  return t.lexical.empty() || std::memcmp(r.data, t.lexical.data(), t.lexical.size()) == 0;
}

TermId TermDictionary::find_own(const TermText& t, std::uint64_t hash) const {
  if (slots_.empty()) return no_term;
  TermId datatype = no_term;
  if (t.kind == TermKind::TypedLiteral) {
    datatype = find(TermText::iri(t.datatype));
    if (datatype == no_term) return no_term;
  }
  return find_own_typed(t, hash, datatype);
}

TermId TermDictionary::find_own_typed(const TermText& t, std::uint64_t hash, TermId datatype) const {
  if (slots_.empty()) return no_term;
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    TermId id = slots_[i];
    if (id == no_term) return no_term;
    if (record_equals(records_[id - first_id_], t, datatype)) return id;
  }
}

TermId TermDictionary::find(const TermText& given) const {
  const TermText t = given.kind == TermKind::TypedLiteral && given.datatype == xsd::string
                         ? TermText::literal(given.lexical)
                         : given;
  std::uint64_t hash = hash_term(t);
  if (base_ != nullptr) {
    TermId id = base_->find_own(t, hash);
    if (id != no_term) return id;
  }
  return find_own(t, hash);
}

void TermDictionary::grow_index() {
  std::size_t n = slots_.empty() ? 64 : slots_.size() * 2;
  util::BigVector<TermId> fresh(n, no_term);
  std::size_t mask = n - 1;
  for (std::size_t k = 0; k < records_.size(); ++k) {
    TermId id = first_id_ + static_cast<TermId>(k);
    std::uint64_t h = hash_term(text(id));
    std::size_t i = h & mask;
    while (fresh[i] != no_term) i = (i + 1) & mask;
    fresh[i] = id;
  }
  slots_ = std::move(fresh);
}

util::Result<TermId> TermDictionary::insert_own(const TermText& t, std::uint64_t hash, TermId datatype) {
  std::size_t limit = (base_ == nullptr ? overlay_first_id : 0xffff'ffffu) - first_id_;
  if (records_.size() >= limit - 1)
    return util::make_error(util::ErrorCode::Limit, "too many terms in one dictionary");
  if (t.lexical.size() > max_term_bytes || t.language.size() > max_term_bytes)
    return util::make_error(util::ErrorCode::Limit, "term text longer than 512 MiB");
  // Keep the load factor at or below one half so probes stay short.
  if ((records_.size() + 1) * 2 > slots_.size()) grow_index();
  std::size_t extra = t.kind == TermKind::LangLiteral ? t.language.size() : 0;
  char* p = arena_alloc(t.lexical.size() + extra);
  if (!t.lexical.empty()) std::memcpy(p, t.lexical.data(), t.lexical.size());
  if (extra != 0) std::memcpy(p + t.lexical.size(), t.language.data(), extra);
  Record r;
  r.data = p;
  r.size_kind = static_cast<std::uint32_t>(t.lexical.size()) |
                (static_cast<std::uint32_t>(t.kind) << size_bits);
  r.aux = t.kind == TermKind::TypedLiteral  ? datatype
          : t.kind == TermKind::LangLiteral ? static_cast<std::uint32_t>(extra)
                                            : 0;
  TermId id = first_id_ + static_cast<TermId>(records_.size());
  records_.push_back(r);
  std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i] != no_term) i = (i + 1) & mask;
  slots_[i] = id;
  return id;
}

util::Result<TermId> TermDictionary::intern(const TermText& given) {
  const TermText t = given.kind == TermKind::TypedLiteral && given.datatype == xsd::string
                         ? TermText::literal(given.lexical)
                         : given;
  if (t.kind == TermKind::TypedLiteral && t.datatype.empty())
    return util::make_error(util::ErrorCode::Invalid, "typed literal without datatype IRI");
  if (t.kind == TermKind::LangLiteral && t.language.empty())
    return util::make_error(util::ErrorCode::Invalid, "language literal without language tag");
  std::uint64_t hash = hash_term(t);
  if (base_ != nullptr) {
    TermId id = base_->find_own(t, hash);
    if (id != no_term) return id;
  }
  TermId datatype = no_term;
  if (t.kind == TermKind::TypedLiteral) {
    util::Result<TermId> d = intern(TermText::iri(t.datatype));
    if (!d) return d;
    datatype = d.value();
  }
  if (TermId id = find_own_typed(t, hash, datatype); id != no_term) return id;
  return insert_own(t, hash, datatype);
}

util::Result<TermId> TermDictionary::intern_typed(std::string_view lexical, TermId datatype) {
  assert(kind(datatype) == TermKind::Iri && "a datatype is an IRI");
  const TermText t{TermKind::TypedLiteral, lexical, this->lexical(datatype), {}};
  // The base may hold the literal under a datatype id of its own: the whole
  // lookup, as for any other term.
  if (base_ != nullptr || t.datatype.empty() || t.datatype == xsd::string) return intern(t);
  const std::uint64_t hash = hash_term(t);
  if (TermId id = find_own_typed(t, hash, datatype); id != no_term) return id;
  return insert_own(t, hash, datatype);
}

TermId TermDictionary::intern_iri(std::string_view iri) {
  util::Result<TermId> r = intern(TermText::iri(iri));
  return r.ok() ? r.value() : no_term;
}

TermId TermDictionary::intern_blank(std::string_view label) {
  util::Result<TermId> r = intern(TermText::blank(label));
  return r.ok() ? r.value() : no_term;
}

TermId TermDictionary::intern_literal(std::string_view lexical) {
  util::Result<TermId> r = intern(TermText::literal(lexical));
  return r.ok() ? r.value() : no_term;
}

TermId TermDictionary::intern_lang_literal(std::string_view lexical, std::string_view lang) {
  util::Result<TermId> r = intern(TermText::lang_literal(lexical, lang));
  return r.ok() ? r.value() : no_term;
}

TermId TermDictionary::intern_typed_literal(std::string_view lexical, std::string_view datatype) {
  util::Result<TermId> r = intern(TermText::typed_literal(lexical, datatype));
  return r.ok() ? r.value() : no_term;
}

// A part of a merge as its shards are deduplicated: its terms' hashes, their
// order by shard, and where each first occurs.
struct TermDictionary::MergePart {
  std::span<std::uint64_t> hash;            // by index
  std::span<std::uint32_t> by_shard;        // indexes grouped by shard, ascending within one
  std::array<std::uint32_t, merge_shards + 1> shard_start{};
  std::span<std::uint32_t> first;           // by index: where the term first occurs
  std::uint32_t place = 0;                  // of the part's first term among all
  std::size_t fresh = 0;                    // terms first occurring here
};

util::Result<MergedIds> TermDictionary::merge(std::span<TermDictionary* const> parts, std::size_t max_terms,
                                              std::size_t threads) {
  assert(base_ == nullptr && "terms merge into a base dictionary");
  const std::size_t n = parts.size();
  MergedIds ids;
  ids.first.assign(n + 1, 0);
  for (std::size_t p = 0; p < n; ++p) ids.first[p + 1] = ids.first[p] + parts[p]->records_.size();
  const std::size_t all = ids.first[n];
  if (all >= already_here) return util::make_error(util::ErrorCode::Limit, "too many terms in one dictionary");
  // The working arrays are one block for all the parts, not one per part:
  // a large block, whose pages go back (or make up the store's indexes)
  // once the merge is done, where many small ones would stay with the heap.
  // Where each term first occurs comes first, kept to the end; the shard
  // order and the hashes after it, whose pages go back before the store's
  // records take memory.
  const std::size_t half_words = (all + 1) / 2;  // of 32-bit entries, in 64-bit words
  util::BigVector<std::uint64_t> work(2 * half_words + all);
  std::vector<MergePart> index(n);
  for (std::size_t p = 0; p < n; ++p) {
    MergePart& x = index[p];
    const std::size_t m = parts[p]->records_.size();
    x.first = std::span(reinterpret_cast<std::uint32_t*>(work.data()) + ids.first[p], m);
    x.by_shard = std::span(reinterpret_cast<std::uint32_t*>(work.data() + half_words) + ids.first[p], m);
    x.hash = std::span(work.data() + 2 * half_words + ids.first[p], m);
    x.place = static_cast<std::uint32_t>(ids.first[p]);
  }
  ids.ids.resize(all);
  util::run_on_crew(n, threads, [&](std::size_t p) { hash_by_shard(*parts[p], index[p]); });
  const std::size_t fresh = find_first_occurrences(parts, index, threads);
  const std::size_t limit = std::min<std::size_t>(max_terms, overlay_first_id - first_id_ - 1);
  if (records_.size() + fresh > limit) return util::make_error(util::ErrorCode::Limit, "too many terms in one dictionary");
  // id_of[p]: where part p's ids are written.
  std::vector<std::span<TermId>> id_of(n);
  for (std::size_t p = 0; p < n; ++p) {
    id_of[p] = std::span(ids.ids).subspan(ids.first[p], ids.first[p + 1] - ids.first[p]);
  }
  number_first_occurrences(index, id_of, threads);
  index_first_occurrences(index, id_of, fresh);
  // The shard order and the hashes are done with.
  for (MergePart& x : index) x.hash = {};
  util::release_spare_pages(work.data(), half_words * sizeof(std::uint64_t), work.capacity() * sizeof(std::uint64_t));
  take_parts_terms(parts, index, ids, id_of, fresh, threads);
  return ids;
}

// Hash: each of the part's terms is hashed, and its index placed in its
// shard's stretch of by_shard.
void TermDictionary::hash_by_shard(const TermDictionary& d, MergePart& x) {
  assert(d.base_ == nullptr && "parts are base dictionaries");
  const std::size_t m = d.records_.size();
  for (std::size_t i = 0; i < m; ++i) {
    x.hash[i] = hash_term(d.text(d.first_id_ + static_cast<TermId>(i)));
    ++x.shard_start[merge_shard(x.hash[i]) + 1];
  }
  for (std::size_t s = 0; s < merge_shards; ++s) x.shard_start[s + 1] += x.shard_start[s];
  std::array<std::uint32_t, merge_shards> at;
  std::copy_n(x.shard_start.begin(), merge_shards, at.begin());
  for (std::size_t i = 0; i < m; ++i) x.by_shard[at[merge_shard(x.hash[i])]++] = static_cast<std::uint32_t>(i);
}

// Deduplicate: each shard walks its terms in part order, then index order:
// the first walked of equal terms is the first occurrence. It counts, per
// part, the first occurrences. Gives how many there are in all.
std::size_t TermDictionary::find_first_occurrences(std::span<TermDictionary* const> parts,
                                                   std::span<MergePart> index, std::size_t threads) const {
  const std::size_t n = parts.size();
  std::vector<std::size_t> fresh_by_shard(merge_shards * n);
  util::run_on_crew(merge_shards, threads, [&](std::size_t s) {
    std::size_t count = 0;
    for (const MergePart& x : index) count += x.shard_start[s + 1] - x.shard_start[s];
    if (count == 0) return;
    std::size_t size = 16;
    while (size < count * 2) size *= 2;
    constexpr std::uint64_t empty = ~std::uint64_t{0};
    std::vector<std::uint64_t> table(size, empty);
    const std::size_t mask = size - 1;
    for (std::size_t p = 0; p < n; ++p) {
      MergePart& x = index[p];
      const TermDictionary& d = *parts[p];
      for (std::uint32_t k = x.shard_start[s]; k < x.shard_start[s + 1]; ++k) {
        const std::uint32_t i = x.by_shard[k];
        const std::uint64_t h = x.hash[i];
        const TermText t = d.text(d.first_id_ + i);
        if (!records_.empty()) {
          if (TermId id = find_own(t, h); id != no_term) {
            x.first[i] = already_here | id;
            continue;
          }
        }
        for (std::size_t slot = h & mask;; slot = (slot + 1) & mask) {
          const std::uint64_t q = table[slot];
          if (q == empty) {
            table[slot] = part_ref(p, i);
            x.first[i] = x.place + i;
            ++fresh_by_shard[s * n + p];
            break;
          }
          const std::size_t qp = static_cast<std::size_t>(q >> 32);
          const std::size_t qi = static_cast<std::size_t>(q & 0xffff'ffffu);
          if (index[qp].hash[qi] == h && parts[qp]->text(parts[qp]->first_id_ + static_cast<TermId>(qi)) == t) {
            x.first[i] = index[qp].place + static_cast<std::uint32_t>(qi);
            break;
          }
        }
      }
    }
  });
  for (std::size_t sh = 0; sh < merge_shards; ++sh) {
    for (std::size_t p = 0; p < n; ++p) {
      index[p].fresh += fresh_by_shard[sh * n + p];
    }
  }
  std::size_t fresh = 0;
  for (const MergePart& x : index) fresh += x.fresh;
  return fresh;
}

// Number: first occurrences take new ids, in part and index order, and a
// term already here its id; every later occurrence takes the id of its first
// (take_parts_terms, once every part is numbered).
void TermDictionary::number_first_occurrences(std::span<const MergePart> index, std::span<const std::span<TermId>> id_of,
                                              std::size_t threads) const {
  const std::size_t n = index.size();
  std::vector<TermId> first_fresh_id(n);
  std::size_t fresh = 0;
  for (std::size_t p = 0; p < n; ++p) {
    first_fresh_id[p] = first_id_ + static_cast<TermId>(records_.size() + fresh);
    fresh += index[p].fresh;
  }
  util::run_on_crew(n, threads, [&](std::size_t p) {
    const MergePart& x = index[p];
    const std::span<TermId> id = id_of[p];
    TermId next = first_fresh_id[p];
    for (std::size_t i = 0; i < x.first.size(); ++i) {
      if (x.first[i] == x.place + i) id[i] = next++;
      else if ((x.first[i] & already_here) != 0) id[i] = x.first[i] & ~already_here;
    }
  });
}

// Index: the lookup takes the new ids with the hashes already known, before
// the new terms' records and texts: the hashes go first.
void TermDictionary::index_first_occurrences(std::span<const MergePart> index,
                                             std::span<const std::span<TermId>> id_of, std::size_t fresh) {
  const std::size_t old_size = records_.size();
  std::size_t slots = slots_.empty() ? 64 : slots_.size();
  while ((old_size + fresh + 1) * 2 > slots) slots *= 2;
  if (slots != slots_.size()) {
    slots_.assign(slots, no_term);
    const std::size_t mask = slots - 1;
    for (std::size_t k = 0; k < old_size; ++k) {
      const TermId id = first_id_ + static_cast<TermId>(k);
      std::size_t i = hash_term(text(id)) & mask;
      while (slots_[i] != no_term) i = (i + 1) & mask;
      slots_[i] = id;
    }
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t p = 0; p < index.size(); ++p) {
    const MergePart& x = index[p];
    for (std::size_t i = 0; i < x.first.size(); ++i) {
      if (x.first[i] != x.place + i) continue;
      std::size_t at = x.hash[i] & mask;
      while (slots_[at] != no_term) at = (at + 1) & mask;
      slots_[at] = id_of[p][i];
    }
  }
}

// Take: the new terms' texts stay where their parts wrote them: the parts'
// blocks become this dictionary's, with no copy beside them. Each part
// first takes the ids of its later occurrences, which lie in earlier parts,
// done in the round before; then its first occurrences' records.
void TermDictionary::take_parts_terms(std::span<TermDictionary* const> parts, std::span<const MergePart> index,
                                      const MergedIds& ids, std::span<const std::span<TermId>> id_of,
                                      std::size_t fresh, std::size_t threads) {
  const std::size_t old_size = records_.size();
  for (TermDictionary* part : parts) {
    TermDictionary& d = *part;
    for (auto& b : d.blocks_) blocks_.push_back(std::move(b));
    arena_bytes_ += d.arena_bytes_;
    d.blocks_.clear();
    d.arena_bytes_ = d.block_size_ = d.block_used_ = 0;
  }
  // Later terms go to blocks of their own.
  block_size_ = block_used_ = 0;
  records_.resize(old_size + fresh);
  util::run_on_crew(parts.size(), threads, [&](std::size_t p) {
    const MergePart& x = index[p];
    const TermDictionary& d = *parts[p];
    const std::span<TermId> id = id_of[p];
    for (std::size_t i = 0; i < x.first.size(); ++i) {
      const std::uint32_t q = x.first[i];
      if (q == x.place + i || (q & already_here) != 0) continue;
      id[i] = ids.ids[q];
    }
    for (std::size_t i = 0; i < x.first.size(); ++i) {
      if (x.first[i] != x.place + i) continue;
      Record r = d.records_[i];
      if (static_cast<TermKind>(r.size_kind >> size_bits) == TermKind::TypedLiteral) r.aux = id[r.aux - d.first_id_];
      records_[id[i] - first_id_] = r;
    }
  });
}

TermId TermDictionary::fresh_blank() {
  // Overlays label differently from bases so that a base's later labels and
  // an overlay's counter stay apart in the common case; find() settles the rest.
  const char* prefix = base_ != nullptr ? "q" : "b";
  for (;;) {
    std::string label = prefix + std::to_string(++blank_counter_);
    if (find(TermText::blank(label)) == no_term) return intern_blank(label);
  }
}

std::size_t TermDictionary::memory_bytes() const {
  return arena_bytes_ + records_.capacity() * sizeof(Record) + slots_.capacity() * sizeof(TermId) +
         blocks_.capacity() * sizeof(blocks_[0]);
}

void TermDictionary::shrink_to_fit() { records_.shrink_to_fit(); }

void TermDictionary::drop_lookup() { util::BigVector<TermId>().swap(slots_); }

}  // namespace wren::rdf
