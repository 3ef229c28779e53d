#include "util/byte_digest.h"

#include <algorithm>
#include <cstring>

namespace wren::util {

using hash_detail::fold;
using hash_detail::load8;

ByteDigest::ByteDigest(const HashKey& key) : key_(key) {
  // Each lane starts from another word, so that equal blocks in different
  // lanes leave different states.
  for (std::size_t j = 0; j < 4; ++j) lanes_[j] = key_.words[j];
}

void ByteDigest::add_blocks(const char* p, std::size_t blocks) {
  std::uint64_t l0 = lanes_[0];
  std::uint64_t l1 = lanes_[1];
  std::uint64_t l2 = lanes_[2];
  std::uint64_t l3 = lanes_[3];
  const std::uint64_t k = key_.words[1];
  for (; blocks > 0; --blocks, p += block_bytes) {
    l0 = fold(load8(p) ^ k, load8(p + 8) ^ l0);
    l1 = fold(load8(p + 16) ^ k, load8(p + 24) ^ l1);
    l2 = fold(load8(p + 32) ^ k, load8(p + 40) ^ l2);
    l3 = fold(load8(p + 48) ^ k, load8(p + 56) ^ l3);
  }
  lanes_[0] = l0;
  lanes_[1] = l1;
  lanes_[2] = l2;
  lanes_[3] = l3;
}

void ByteDigest::add(std::string_view bytes) {
  total_ += bytes.size();
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  if (pending_size_ > 0) {
    const std::size_t take = std::min(n, block_bytes - pending_size_);
    std::memcpy(pending_ + pending_size_, p, take);
    pending_size_ += take;
    p += take;
    n -= take;
    if (pending_size_ < block_bytes) return;
    add_blocks(pending_, 1);
    pending_size_ = 0;
  }
  add_blocks(p, n / block_bytes);
  p += n - n % block_bytes;
  n %= block_bytes;
  std::memcpy(pending_, p, n);
  pending_size_ = n;
}

std::uint64_t ByteDigest::value() const {
  const std::uint64_t* k = key_.words;
  // The lanes in order, then the length (blocks moved between lanes, or a
  // stream cut short by whole blocks, give another digest), then the bytes
  // after the last whole block.
  // (Each lane is whitened with a word other than its starting one, which
  // would clear an unused lane.)
  std::uint64_t h = k[0];
  for (std::size_t j = 0; j < 4; ++j) h = fold(lanes_[j] ^ k[(j + 1) % 4], h ^ k[(j + 2) % 4]);
  h = fold(h ^ k[2], total_ ^ k[0]);
  return keyed_hash(key_, std::string_view(pending_, pending_size_), h);
}

std::uint64_t byte_digest(std::string_view bytes) {
  ByteDigest d;
  d.add(bytes);
  return d.value();
}

}  // namespace wren::util
