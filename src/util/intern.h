#pragma once
// Permanent copies of texts for tables that live until the process ends
// (vocabularies and shape rows loaded at run time). Each load owns one
// InternMap, so equal texts of that load share one copy; the map itself is
// dropped after the load, the copies never are.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/hash.h"

namespace wren::util {

class InternMap {
 public:
  InternMap() = default;
  InternMap(const InternMap&) = delete;
  InternMap& operator=(const InternMap&) = delete;

  std::size_t size() const { return index_.size(); }

 private:
  friend std::string_view intern_static(InternMap& map, std::string_view text);

  // Key and value both view the permanent copy.
  TextMap<std::string_view> index_;
  char* chunk_ = nullptr;
  std::size_t chunk_left_ = 0;
};

// A text equal to `text` that lasts until the process ends; the same copy for
// every equal text passed with the same map (the empty text included).
std::string_view intern_static(InternMap& map, std::string_view text);

// intern_static of each text, in order, repeats kept; the list itself is
// permanent too.
std::span<const std::string_view> intern_static_all(InternMap& map,
                                                    std::span<const std::string_view> texts);
std::span<const std::string_view> intern_static_all(InternMap& map,
                                                    std::span<const std::string> texts);

// Moves a list into storage that is never freed and views it. The view
// starts at the block itself, so leak checkers see the block as reachable
// from whoever keeps the view.
template <class T>
std::span<const T> keep_forever(std::vector<T>&& items) {
  if (items.empty()) return {};
  T* kept = std::allocator<T>().allocate(items.size());  // deliberately never freed
  std::uninitialized_move(items.begin(), items.end(), kept);
  return {kept, items.size()};
}

}  // namespace wren::util
