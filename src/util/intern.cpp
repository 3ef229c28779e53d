/*
 * Looks each text up in the map's index and, on a miss, copies its bytes into never-freed storage
 * and indexes the copy. The list forms do this text by text, then hand the finished list to
 * keep_forever.
 */
#include "util/intern.h"

#include <cstring>

namespace wren::util {

namespace {
// Copies go into chunks of this size; longer texts get a block of their own.
constexpr std::size_t chunk_size = 64 * 1024;
}  // namespace

std::string_view intern_static(InternMap& map, std::string_view text) {
  if (auto it = map.index_.find(text); it != map.index_.end()) return it->second;
  char* copy = nullptr;
  // With 65536-byte chunks, a text of 16385 bytes gets its own block, so switching chunks abandons
  // at most 16383 bytes.
  if (text.size() > chunk_size / 4) {
    copy = new char[text.size()];  // permanent
  } else {
    // The null test matters when the first text is empty: 0 < 0 is false, yet its view still needs
    // a non-null pointer.
    if (map.chunk_left_ < text.size() || map.chunk_ == nullptr) {
      map.chunk_ = new char[chunk_size];  // permanent
      map.chunk_left_ = chunk_size;
    }
    copy = map.chunk_;
    map.chunk_ += text.size();
    map.chunk_left_ -= text.size();
  }
  if (!text.empty()) std::memcpy(copy, text.data(), text.size());
  std::string_view kept(copy, text.size());
  // The key must view the copy, since the caller's bytes may not outlive the map.
  map.index_.emplace(kept, kept);
  return kept;
}

std::span<const std::string_view> intern_static_all(InternMap& map,
                                                    std::span<const std::string_view> texts) {
  std::vector<std::string_view> out;
  out.reserve(texts.size());
  for (std::string_view t : texts) out.push_back(intern_static(map, t));
  return keep_forever(std::move(out));
}

std::span<const std::string_view> intern_static_all(InternMap& map,
                                                    std::span<const std::string> texts) {
  std::vector<std::string_view> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back(intern_static(map, t));
  return keep_forever(std::move(out));
}

}  // namespace wren::util
