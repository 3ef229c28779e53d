#pragma once
// What the shape pass (bag.cpp) and its evaluator (bag_eval.cpp) share.

#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace wren::validation {

// Calls f once per distinct text. Value and reference lists are nearly always
// one or two long, so they are compared in place; a long one is deduplicated
// through a sorted copy.
template <class F>
void for_each_distinct(std::span<const std::string_view> texts, F&& f) {
  if (texts.size() <= 16) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const auto seen_end = texts.begin() + static_cast<std::ptrdiff_t>(i);
      if (std::find(texts.begin(), seen_end, texts[i]) == seen_end) f(texts[i]);
    }
    return;
  }
  std::vector<std::string_view> sorted(texts.begin(), texts.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (std::string_view t : sorted) f(t);
}

}  // namespace wren::validation
