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
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace wren::util {

struct HashKey {
  std::uint64_t words[4];
};

// The process's key: drawn from std::random_device at first use, then fixed.
const HashKey& process_hash_key();

// The hash of the text under the key, chained from `seed` (0, or the hash of
// what came before the text in a compound key).
std::uint64_t keyed_hash(const HashKey& key, std::string_view text, std::uint64_t seed = 0);

// keyed_hash under the process's key.
std::uint64_t text_hash(std::string_view text, std::uint64_t seed = 0);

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

}  // namespace wren::util
