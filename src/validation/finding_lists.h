#pragma once
// The findings of a run, or of a step of one, as the lists its tasks filled,
// in run order. A level above a task takes the task's list over as a whole
// instead of moving its findings into a list of its own: a task can give a
// finding per object of a large model, and every such join would move them
// all into fresh pages again. Read in place, one list after another.

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "validation/finding.h"

namespace wren::validation {

class FindingLists {
 public:

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Finding;
    using difference_type = std::ptrdiff_t;
    using pointer = const Finding*;
    using reference = const Finding&;

    const_iterator() = default;
    const_iterator(const std::vector<Findings>* parts, std::size_t part, std::size_t at)
        : parts_(parts), part_(part), at_(at) {}
    reference operator*() const { return (*parts_)[part_][at_]; }
    pointer operator->() const { return &(*parts_)[part_][at_]; }
    const_iterator& operator++() {
      if (++at_ == (*parts_)[part_].size()) {
        ++part_;
        at_ = 0;
      }
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.part_ == b.part_ && a.at_ == b.at_;
    }

   private:
    const std::vector<Findings>* parts_ = nullptr;
    std::size_t part_ = 0;
    std::size_t at_ = 0;
  };

  const_iterator begin() const { return {&parts_, 0, 0}; }
  const_iterator end() const { return {&parts_, parts_.size(), 0}; }

  std::size_t size() const;
  bool empty() const { return parts_.empty(); }
  void clear() { parts_.clear(); }

  // The lists, none empty. A caller that would change their lengths takes
  // them and adds back what it keeps.
  const std::vector<Findings>& parts() const { return parts_; }
  std::vector<Findings> take_parts() { return std::exchange(parts_, {}); }

  // Takes the list over as the last part (an empty one is dropped). A list
  // holding far more room than findings gives the room back first, so that
  // a kept result holds what it reports.
  void add(Findings&& part);
  // Takes the other's parts over, after these.
  void add(FindingLists&& more);

  // Every finding in one list, in order: for callers that want one list.
  Findings joined() &&;

  // Equal findings in equal order, however the lists are cut.
  friend bool operator==(const FindingLists& a, const FindingLists& b);
  friend bool operator==(const FindingLists& a, const Findings& b);

 private:
  // The iterator steps from the end of one list to the next: never an empty one.
  std::vector<Findings> parts_;
};

// The heap bytes the findings hold: the lists and the texts they own.
std::size_t findings_heap_bytes(const FindingLists& findings);

}  // namespace wren::validation
