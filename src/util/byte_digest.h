#pragma once
// The digest of a stream of bytes fed in runs of any length: the same bytes
// give the same digest however they were cut, so a file's bytes digested as
// its windows were read match the same bytes digested in one read later.
//
// Keyed like text_hash (hash.h): under the process's secret key nobody can
// prepare two files of one digest, and two different files share one by
// chance once in 2^64. Digests so differ between processes: they are compared
// within one process only, never stored.
//
// The bytes go through four lanes of 16 bytes each, every lane folding its
// words with one 64x64->128-bit multiply as keyed_hash does; the lanes do not
// wait on one another, so a digest costs little beside reading the bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/hash.h"

namespace wren::util {

class ByteDigest {
 public:
  explicit ByteDigest(const HashKey& key = process_hash_key());

  // The next bytes of the stream.
  void add(std::string_view bytes);
  // The digest of every byte added so far (more may be added after).
  std::uint64_t value() const;

 private:
  static constexpr std::size_t block_bytes = 64;
  void add_blocks(const char* p, std::size_t blocks);

  HashKey key_;
  std::uint64_t lanes_[4];
  std::uint64_t total_ = 0;  // bytes added
  char pending_[block_bytes];  // the start of a block not yet whole
  std::size_t pending_size_ = 0;
};

// The digest of the bytes added at once.
std::uint64_t byte_digest(std::string_view bytes);

}  // namespace wren::util
