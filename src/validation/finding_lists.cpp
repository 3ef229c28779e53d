/*
 * Gathers findings as a sequence of lists, handing over whole lists where it can and moving single
 * findings only to join several lists. Empty lists are kept out on the way in, because the
 * iterator used by the comparisons would dereference past the end of one.
 */
#include "validation/finding_lists.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace wren::validation {

std::size_t FindingLists::size() const {
  std::size_t n = 0;
  for (const Findings& part : parts_) n += part.size();
  return n;
}

// Shrinks only when the spare room exceeds both the size and 64: 10 findings in room for 100 leave
// 90 spare and shrink, in room for 70 they leave 60 and stay.
void FindingLists::add(Findings&& part) {
  if (part.empty()) return;
  // Room for a finding per object is often reserved and little of it used;
  // a short part is cheap to copy into a list of its size.
  if (part.capacity() - part.size() > std::max<std::size_t>(part.size(), 64)) part.shrink_to_fit();
  parts_.push_back(std::move(part));
}

void FindingLists::add(FindingLists&& more) {
  if (parts_.empty()) {
    parts_ = std::move(more.parts_);
  } else {
    parts_.reserve(parts_.size() + more.parts_.size());
    std::move(more.parts_.begin(), more.parts_.end(), std::back_inserter(parts_));
  }
  // After the element-wise move the source still holds moved-from lists, which would break its
  // rule of having no empty part.
  more.parts_.clear();
}

Findings FindingLists::joined() && {
  // A lone list is handed over with its block, so no finding is moved.
  if (parts_.size() == 1) {
    Findings out = std::move(parts_.front());
    parts_.clear();
    return out;
  }
  Findings out;
  out.reserve(size());
  for (Findings& part : parts_) {
    std::move(part.begin(), part.end(), std::back_inserter(out));
    // Swapping with a temporary frees this part's block at once, instead of holding every block
    // until the loop ends.
    Findings().swap(part);
  }
  parts_.clear();
  return out;
}

bool operator==(const FindingLists& a, const FindingLists& b) {
  // The sizes must match first: this form of std::equal reads b for as long as a lasts.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const FindingLists& a, const Findings& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::size_t findings_heap_bytes(const FindingLists& findings) {
  std::size_t n = findings.parts().capacity() * sizeof(Findings);
  for (const Findings& part : findings.parts()) n += findings_heap_bytes(part);
  return n;
}

}  // namespace wren::validation
