#include "validation/finding_lists.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace wren::validation {

std::size_t FindingLists::size() const {
  std::size_t n = 0;
  for (const Findings& part : parts) n += part.size();
  return n;
}

void FindingLists::add(Findings&& part) {
  if (part.empty()) return;
  // Room for a finding per object is often reserved and little of it used;
  // a short part is cheap to copy into a list of its size.
  if (part.capacity() - part.size() > std::max<std::size_t>(part.size(), 64)) part.shrink_to_fit();
  parts.push_back(std::move(part));
}

void FindingLists::add(FindingLists&& more) {
  if (parts.empty()) {
    parts = std::move(more.parts);
  } else {
    parts.reserve(parts.size() + more.parts.size());
    std::move(more.parts.begin(), more.parts.end(), std::back_inserter(parts));
  }
  more.parts.clear();
}

Findings FindingLists::joined() && {
  if (parts.size() == 1) {
    Findings out = std::move(parts.front());
    parts.clear();
    return out;
  }
  Findings out;
  out.reserve(size());
  for (Findings& part : parts) {
    std::move(part.begin(), part.end(), std::back_inserter(out));
    Findings().swap(part);
  }
  parts.clear();
  return out;
}

bool operator==(const FindingLists& a, const FindingLists& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const FindingLists& a, const Findings& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::size_t findings_heap_bytes(const FindingLists& findings) {
  std::size_t n = findings.parts.capacity() * sizeof(Findings);
  for (const Findings& part : findings.parts) n += findings_heap_bytes(part);
  return n;
}

}  // namespace wren::validation
