#include "util/hash.h"

#include <chrono>
#include <random>

namespace wren::util {

HashKey draw_hash_key() {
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
                          (reinterpret_cast<std::uintptr_t>(&draw_hash_key) << 17);
    for (std::uint64_t& w : key.words) {
      state += 0x9E3779B97F4A7C15ull;
      w = hash_detail::fold(state ^ 0xA0761D6478BD642Full, state ^ 0xE7037ED1A0B428DBull);
    }
  }
  return key;
}

}  // namespace wren::util
