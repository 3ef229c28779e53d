#pragma once
// The text part of a packed table (util/packed_text.h) for the generators:
// every distinct text once in one character array, numbered in the order of
// first use, and lists of texts as ranges of one array of text numbers, every
// distinct list once.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cpp_literal.h"

namespace wren::tools {

class PackedTextWriter {
 public:
  explicit PackedTextWriter(LiteralStyle style) : style_(style) { text(""); }  // text 0

  // The number of the text.
  std::uint32_t text(std::string_view t) {
    auto [it, inserted] = numbers_.try_emplace(std::string(t), static_cast<std::uint32_t>(texts_.size()));
    if (inserted) texts_.emplace_back(t);
    return it->second;
  }

  // The range of text numbers that lists the texts, written as "{first, count}".
  std::string list(std::span<const std::string_view> items) {
    if (items.empty()) return "{0, 0}";
    std::vector<std::uint32_t> key;
    for (std::string_view t : items) key.push_back(text(t));
    auto [it, inserted] = lists_.try_emplace(key, static_cast<std::uint32_t>(list_items_.size()));
    if (inserted) list_items_.insert(list_items_.end(), key.begin(), key.end());
    return "{" + std::to_string(it->second) + ", " + std::to_string(items.size()) + "}";
  }

  // The definitions of <chars>, a char array; <texts>, an array of
  // PackedText; and <lists>, an array of std::uint32_t (none when no list
  // was made).
  std::string definitions(const std::string& chars, const std::string& texts, const std::string& lists) const {
    std::string out = "constexpr char " + chars + "[] =\n";
    std::string table = "constexpr PackedText " + texts + "[] = {\n";
    std::size_t offset = 0;
    for (std::string_view t : texts_) {
      if (!t.empty()) out += "    " + cpp_literal(t, style_) + "\n";
      table += "    {" + std::to_string(t.empty() ? 0 : offset) + ", " + std::to_string(t.size()) + "},\n";
      offset += t.size();
    }
    out += "    \"\";\n\n" + table + "};\n";
    if (!list_items_.empty()) {
      out += "\nconstexpr std::uint32_t " + lists + "[] = {";
      for (std::size_t i = 0; i < list_items_.size(); ++i) {
        out += (i % 16 == 0 ? "\n    " : " ") + std::to_string(list_items_[i]) + ",";
      }
      out += "\n};\n";
    }
    return out;
  }

  bool has_lists() const { return !list_items_.empty(); }

 private:
  LiteralStyle style_;
  std::unordered_map<std::string, std::uint32_t> numbers_;
  std::vector<std::string> texts_;
  std::map<std::vector<std::uint32_t>, std::uint32_t> lists_;
  std::vector<std::uint32_t> list_items_;
};

}  // namespace wren::tools
