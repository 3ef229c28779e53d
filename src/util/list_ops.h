#pragma once
// Operations on short lists that many modules need alike: a membership test
// by scan, and a sort that drops repeats.

#include <algorithm>
#include <iterator>
#include <vector>

namespace wren::util {

// Whether the list holds the value: a scan, for lists of a few items.
template <class List, class Value>
bool holds(const List& list, const Value& value) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// Sorts the list and keeps one of each value.
template <class T>
void sort_unique(std::vector<T>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

}  // namespace wren::util
