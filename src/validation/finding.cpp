/*
 * Copies and prints finding texts, and walks whole lists of findings either to make their texts
 * owned or to count their heap bytes. Both walks turn on the owned flag, which tells a heap copy
 * from a view.
 */
#include "validation/finding.h"

#include <cstring>
#include <ostream>

namespace wren::validation {

static_assert(sizeof(FindingText) == 16, "a text is a pointer and a length with the owned flag in its top bit");
static_assert(sizeof(Finding) == 72, "four texts and the rule's record");

// An empty text ends with a null pointer, size 0 and no heap block, so the destructor has nothing
// to free. The flag is set only once the bytes are in place.
void FindingText::copy_from(std::string_view text) {
  release();
  owned_ = false;
  data_ = nullptr;
  size_ = text.size();
  if (text.empty()) return;
  char* bytes = new char[text.size()];
  std::memcpy(bytes, text.data(), text.size());
  data_ = bytes;
  owned_ = true;
}

std::ostream& operator<<(std::ostream& out, const FindingText& t) { return out << t.str_view(); }

void own_texts(Findings& findings) {
  for (Finding& f : findings) {
    for (FindingText* t : {&f.focus, &f.focus_class, &f.path, &f.message}) {
      // Texts already owned are left alone, so a second pass copies nothing; empty ones have no
      // bytes that could go stale.
      if (!t->owned() && !t->empty()) *t = FindingText(t->str_view());
    }
  }
}

std::size_t findings_heap_bytes(const Findings& findings) {
  // Capacity rather than size, because reserved slots take heap too: 10 findings in room for 100
  // count as 100 * 72 = 7200 bytes.
  std::size_t n = findings.capacity() * sizeof(Finding);
  for (const Finding& f : findings) {
    for (const FindingText* t : {&f.focus, &f.focus_class, &f.path, &f.message}) {
      if (t->owned()) n += t->size();
    }
  }
  return n;
}

}  // namespace wren::validation
