#pragma once
// Texts that all share one value of a fixed hash, as a hostile file would
// carry them to flood a table keyed by its ids or literals when the table's
// hash is known in advance. Three fixed hashes are modelled: the
// multiply-xorshift one the model's id table once used, the one the term
// dictionary once used, and the standard library's std::hash of a text
// (libstdc++'s, which the validation rules' tables used). Every step of each
// is a bijection of its 64-bit state, so the last eight bytes that bring any prefix to a chosen state can
// be worked out; a prefix is kept when those bytes are all harmless id
// characters (about one prefix in 17,000, so 50,000 texts take a second or two).
//
// Shared by tests (a few thousand texts) and benchmarks (tens of thousands).

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace wren::testing {

// Characters that are safe in an rdf:ID, an rdf:resource after '#', an XML
// literal and an IRI: letters, digits and a few marks (no ':', '#', '&', '<').
inline constexpr std::string_view colliding_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$()*+,;=@";

namespace colliding_detail {

inline constexpr std::uint64_t golden = 0x9E3779B97F4A7C15ull;

// The inverse of an odd number modulo 2^64 (Newton's iteration).
constexpr std::uint64_t inverse_of(std::uint64_t a) {
  std::uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}

inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

inline void store8(char* p, std::uint64_t w) { std::memcpy(p, &w, 8); }

// One step of the id hash and its inverse.
inline std::uint64_t id_step(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * golden;
  return h ^ (h >> 29);
}
inline std::uint64_t id_unstep_to_xor(std::uint64_t after) {  // gives h ^ w
  const std::uint64_t x = after ^ (after >> 29) ^ (after >> 58);
  return x * inverse_of(golden);
}

inline std::uint64_t fmix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}
inline std::uint64_t unfmix(std::uint64_t h) {
  h ^= h >> 33;
  h *= inverse_of(0xc4ceb9fe1a85ec53ull);
  h ^= h >> 33;
  h *= inverse_of(0xff51afd7ed558ccdull);
  h ^= h >> 33;
  return h;
}

// One step of libstdc++'s std::hash of a text (64-bit Murmur2) and its inverse.
inline constexpr std::uint64_t murmur_m = 0xc6a4a7935bd1e995ull;
inline std::uint64_t murmur_mix(std::uint64_t w) {
  w *= murmur_m;
  w ^= w >> 47;
  return w * murmur_m;
}
inline std::uint64_t murmur_unmix(std::uint64_t w) {
  w *= inverse_of(murmur_m);
  w ^= w >> 47;
  return w * inverse_of(murmur_m);
}
inline std::uint64_t murmur_step(std::uint64_t h, std::uint64_t w) { return (h ^ murmur_mix(w)) * murmur_m; }
inline std::uint64_t murmur_unstep(std::uint64_t after, std::uint64_t before) {  // gives w
  return murmur_unmix((after * inverse_of(murmur_m)) ^ before);
}

// One step of the term hash and its inverse.
inline std::uint64_t term_step(std::uint64_t h, std::uint64_t w) { return (h ^ fmix(w)) * golden; }
inline std::uint64_t term_unstep(std::uint64_t after, std::uint64_t before) {  // gives w
  return unfmix((after * inverse_of(golden)) ^ before);
}

using AlphabetTable = std::array<bool, 256>;

inline const AlphabetTable& alphabet_table() {
  static const AlphabetTable table = [] {
    AlphabetTable t{};
    for (char c : colliding_alphabet) t[static_cast<unsigned char>(c)] = true;
    return t;
  }();
  return table;
}

// Without branches: a byte outside the alphabet is the common case, and
// unpredictable.
inline bool all_in_alphabet(const AlphabetTable& ok, std::uint64_t w) {
  unsigned all = 1;
  for (int i = 0; i < 8; ++i, w >>= 8) all &= static_cast<unsigned>(ok[w & 0xFF]);
  return all != 0;
}

// Writes the counter in the alphabet, eight characters.
inline void counter_block(char* p, std::uint64_t n) {
  for (int i = 0; i < 8; ++i) {
    p[i] = colliding_alphabet[n % colliding_alphabet.size()];
    n /= colliding_alphabet.size();
  }
}

}  // namespace colliding_detail

// The multiply-xorshift hash that once keyed the model's id table.
inline std::uint64_t fixed_id_hash(std::string_view text) {
  using namespace colliding_detail;
  std::uint64_t h = 0xCBF29CE484222325ull ^ (text.size() * golden);
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) h = id_step(h, load8(p));
  if (n > 0) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = id_step(h, w);
  }
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

// The hash that once keyed the term dictionary, for a simple literal.
inline std::uint64_t fixed_literal_hash(std::string_view text) {
  using namespace colliding_detail;
  constexpr std::uint64_t simple_literal_seed = 3;
  std::uint64_t h = simple_literal_seed ^ (text.size() * golden);
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) h = term_step(h, load8(text.data() + i));
  std::uint64_t tail = 0;
  if (i < text.size()) std::memcpy(&tail, text.data() + i, text.size() - i);
  h = term_step(h, tail ^ 0x5bd1e995ull);
  return fmix(h);
}

// libstdc++'s std::hash<std::string_view>, for texts whose length is a
// multiple of 8.
inline std::uint64_t library_hash_of_blocks(std::string_view text) {
  using namespace colliding_detail;
  std::uint64_t h = 0xc70f6907ull ^ (text.size() * murmur_m);
  for (std::size_t i = 0; i + 8 <= text.size(); i += 8) h = murmur_step(h, load8(text.data() + i));
  h ^= h >> 47;
  h *= murmur_m;
  return h ^ (h >> 47);
}

enum class CollidingHash { Id, Literal, Library };

// `count` distinct texts of 24 characters from the alphabet that all share one
// value of the chosen hash; each starts with `lead` (at most 8 characters,
// padded with '_'), so that ids and literals of one file differ.
inline std::vector<std::string> colliding_texts(std::size_t count, CollidingHash hash, std::string_view lead = "_") {
  using namespace colliding_detail;
  constexpr std::size_t length = 24;
  constexpr std::uint64_t target = 0x5EED5EED5EED5EEDull;  // the shared state after the last block
  std::string text(length, '_');
  std::memcpy(text.data(), lead.data(), lead.size() < 8 ? lead.size() : 8);
  const auto step = [hash](std::uint64_t h, std::uint64_t w) {
    switch (hash) {
      case CollidingHash::Id: return id_step(h, w);
      case CollidingHash::Literal: return term_step(h, w);
      case CollidingHash::Library: return murmur_step(h, w);
    }
    return h;
  };
  const std::uint64_t start = hash == CollidingHash::Id        ? 0xCBF29CE484222325ull ^ (length * golden)
                              : hash == CollidingHash::Literal ? 3 ^ (length * golden)
                                                               : 0xc70f6907ull ^ (length * murmur_m);
  const std::uint64_t h1 = step(start, load8(text.data()));
  const std::uint64_t before_last = id_unstep_to_xor(target);
  std::vector<std::string> out;
  out.reserve(count);
  // The middle block counts through the alphabet like an odometer, kept in a
  // register: one character changes per try, mostly.
  std::array<std::size_t, 8> digit{};
  const AlphabetTable& ok = alphabet_table();
  const auto first = static_cast<unsigned char>(colliding_alphabet[0]);
  std::uint64_t w2 = first * 0x0101010101010101ull;
  while (out.size() < count) {
    const std::uint64_t h2 = step(h1, w2);
    const std::uint64_t last = hash == CollidingHash::Id        ? before_last ^ h2
                               : hash == CollidingHash::Literal ? term_unstep(target, h2)
                                                                : murmur_unstep(target, h2);
    if (all_in_alphabet(ok, last)) {
      store8(text.data() + 8, w2);
      store8(text.data() + 16, last);
      out.push_back(text);
    }
    for (int i = 0; i < 8; ++i) {
      const std::uint64_t mask = std::uint64_t{0xFF} << (8 * i);
      digit[i] = digit[i] + 1 < colliding_alphabet.size() ? digit[i] + 1 : 0;
      w2 = (w2 & ~mask) | (std::uint64_t{static_cast<unsigned char>(colliding_alphabet[digit[i]])} << (8 * i));
      if (digit[i] != 0) break;
    }
  }
  return out;
}

// `count` distinct texts of the same shape that share no hash: the reference.
inline std::vector<std::string> ordinary_texts(std::size_t count, std::string_view lead = "_") {
  std::string text(24, '_');
  std::memcpy(text.data(), lead.data(), lead.size() < 8 ? lead.size() : 8);
  std::vector<std::string> out;
  out.reserve(count);
  for (std::uint64_t n = 0; n < count; ++n) {
    colliding_detail::counter_block(text.data() + 8, n * 0x9E3779B1u + 7);
    colliding_detail::counter_block(text.data() + 16, n);
    out.push_back(text);
  }
  return out;
}

// An EQ instance file of one ConnectivityNode per id, each named by the
// matching name, in the CGMES 3 namespace with a model header.
inline std::string connectivity_node_file(const std::vector<std::string>& ids, const std::vector<std::string>& names) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<rdf:RDF xmlns:cim=\"http://iec.ch/TC57/CIM100#\" "
      "xmlns:md=\"http://iec.ch/TC57/61970-552/ModelDescription/1#\" "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <md:FullModel rdf:about=\"urn:uuid:5eed5eed-0000-4000-8000-000000000001\">\n"
      "    <md:Model.profile>http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0</md:Model.profile>\n"
      "  </md:FullModel>\n";
  out.reserve(out.size() + ids.size() * 130);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    out += "  <cim:ConnectivityNode rdf:ID=\"";
    out += ids[i];
    out += "\"><cim:IdentifiedObject.name>";
    out += names[i % names.size()];
    out += "</cim:IdentifiedObject.name></cim:ConnectivityNode>\n";
  }
  out += "</rdf:RDF>\n";
  return out;
}

}  // namespace wren::testing
