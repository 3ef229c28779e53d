#pragma once
// What a file's first bytes say of it: its size and the profiles its header
// names; and, for a file decoded from disk, a digest of all its bytes.
// Read from the bytes its model is decoded from and kept with the model, so
// that a cached model set is described without opening its files, and never
// with a header newer than its model; and so that the file's bytes read
// again can be told from those its model was decoded from.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wren::model {

// How much of a file's start is read for its header.
inline constexpr std::size_t file_head_bytes = 65536;

struct FileHead {
  std::uint64_t bytes = 0;            // the file's size, as read
  std::vector<std::string> profiles;  // the profile texts its header names, in order, none empty
  // util::byte_digest of every byte the model was decoded from, as
  // file_digest gives it for the file as it is now; none for a document
  // decoded from memory.
  std::optional<std::uint64_t> digest;
  bool operator==(const FileHead&) const = default;
};

// The profile texts of a header (a file's first bytes as text): the
// `Model.profile` texts first, then the `conformsTo` targets, empty ones
// included. Each is read as XML reads it, its entity and character references
// resolved (a text trimmed after that); one with a reference that cannot be
// resolved stays as written, and so names no profile.
std::vector<std::string> profile_candidates(std::string_view text);

// The head of a file of `size` bytes whose first bytes (raw, at most
// file_head_bytes of them are read) are given.
FileHead file_head_of(std::string_view first_bytes, std::uint64_t size);

}  // namespace wren::model
