#pragma once
// The hash of every table whose keys come from outside: ids, names and
// literals of model files, texts of requests. It is keyed by a secret drawn
// once per process, so that nobody can prepare texts that share a hash. Under
// a fixed function (std::hash included) such texts are cheap to make, and a
// file of them turns a table into one long chain: decoding or validating it
// becomes quadratic.
//
// Hashes differ from one process to the next: no order anyone sees, nothing
// stored and no partition whose result matters may follow them.
//
// The function folds 16 bytes at a time with one 64x64->128-bit multiply of
// key-whitened words (the high and low halves xored), as fast hashes of short
// texts do; model ids are 10 to 40 bytes, so a lookup costs two to four
// multiplies.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace wren::util {

struct HashKey {
  std::uint64_t words[4];
};

// A fresh key from std::random_device (or, without one, from the clock and
// this process's addresses).
HashKey draw_hash_key();

// The process's key: drawn at first use, then fixed.
inline const HashKey& process_hash_key() {
  static const HashKey key = draw_hash_key();
  return key;
}

// The hash of the text under the key. Each seed gives another function, as
// unrelated to the others as to a function of another key: a compound key
// hashes its fields with seeds of their own and xors the hashes (computed
// side by side), or chains them (a field's hash the next one's seed).
inline std::uint64_t keyed_hash(const HashKey& key, std::string_view text, std::uint64_t seed = 0);

// keyed_hash under the process's key.
inline std::uint64_t text_hash(std::string_view text, std::uint64_t seed = 0) {
  return keyed_hash(process_hash_key(), text, seed);
}

// For the standard containers; finds std::string keys by any text too.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return static_cast<std::size_t>(text_hash(text)); }
};

template <class V>
using TextMap = std::unordered_map<std::string_view, V, TextHash, std::equal_to<>>;
using TextSet = std::unordered_set<std::string_view, TextHash, std::equal_to<>>;
// The same, owning their keys.
template <class V>
using StringMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// --- Inline bodies: every id lookup of the model and the rules hashes --------

namespace hash_detail {

__extension__ using Wide = unsigned __int128;  // g++ and clang on 64-bit targets

// The high and low halves of the full product, xored: every bit of either
// factor reaches the low bits that pick a slot.
inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

inline std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

inline std::uint64_t load4(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

}  // namespace hash_detail

inline std::uint64_t keyed_hash(const HashKey& key, std::string_view text, std::uint64_t seed) {
  using hash_detail::fold;
  using hash_detail::load4;
  using hash_detail::load8;
  const std::uint64_t* k = key.words;
  const char* p = text.data();
  std::size_t n = text.size();
  // A seed enters through a multiply: xored in plainly, it would act as a
  // change of the text's bytes, which known seeds would let anyone match.
  std::uint64_t h = seed == 0 ? k[0] : fold(seed ^ k[0], k[1]);
  for (; n > 16; p += 16, n -= 16) h = fold(load8(p) ^ k[1], load8(p + 8) ^ h);
  // The last 1 to 16 bytes as two words; they may overlap, which the length,
  // folded in last, tells apart.
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n >= 8) {
    a = load8(p);
    b = load8(p + n - 8);
  } else if (n >= 4) {
    a = load4(p);
    b = load4(p + n - 4);
  } else if (n > 0) {
    a = (std::uint64_t{static_cast<unsigned char>(p[0])} << 16) |
        (std::uint64_t{static_cast<unsigned char>(p[n >> 1])} << 8) | static_cast<unsigned char>(p[n - 1]);
  }
  h = fold(a ^ k[2], b ^ h);
  return fold(h ^ k[3], text.size() ^ k[1]);
}

}  // namespace wren::util
