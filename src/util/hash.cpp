#include "util/hash.h"

#include <chrono>
#include <cstring>
#include <random>

namespace wren::util {

namespace {

__extension__ using Wide = unsigned __int128;  // g++ and clang on 64-bit targets

// The high and low halves of the full product, xored: every bit of either
// factor reaches the low bits that pick a slot.
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

std::uint64_t load4(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

HashKey draw_key() {
  HashKey key{};
  try {
    std::random_device device;
    for (std::uint64_t& w : key.words) w = (std::uint64_t{device()} << 32) ^ device();
  } catch (...) {
    // No entropy source: the clock and where this process's stack and code
    // lie, spread over the words.
    std::uint64_t local = 0;
    std::uint64_t state = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          reinterpret_cast<std::uintptr_t>(&local) ^
                          (reinterpret_cast<std::uintptr_t>(&draw_key) << 17);
    for (std::uint64_t& w : key.words) {
      state += 0x9E3779B97F4A7C15ull;
      w = fold(state ^ 0xA0761D6478BD642Full, state ^ 0xE7037ED1A0B428DBull);
    }
  }
  return key;
}

}  // namespace

const HashKey& process_hash_key() {
  static const HashKey key = draw_key();
  return key;
}

std::uint64_t keyed_hash(const HashKey& key, std::string_view text, std::uint64_t seed) {
  const std::uint64_t* k = key.words;
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t h = seed ^ k[0];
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
    const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    a = (byte(0) << 16) | (byte(n >> 1) << 8) | byte(n - 1);
  }
  h = fold(a ^ k[2], b ^ h);
  return fold(h ^ k[3], text.size() ^ k[1]);
}

std::uint64_t text_hash(std::string_view text, std::uint64_t seed) {
  return keyed_hash(process_hash_key(), text, seed);
}

}  // namespace wren::util
