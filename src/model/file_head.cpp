/*
 * Picks the profile texts out of a file's opening bytes by plain substring search, with no XML
 * parse, so a header cut off partway still yields what it holds. The raw bytes become text, the
 * text gives candidates, each candidate has its references resolved, and the empty ones are
 * dropped last.
 */
#include "model/file_head.h"

#include "util/text.h"
#include "xml/xml_reader.h"

namespace wren::model {

namespace {

// A candidate as written, its references resolved; trimmed when it is a text.
std::string resolved(std::string_view written, bool trim) {
  std::string value;
  // A failed unescape may leave part of its output in value, so assign overwrites it with the text
  // as written.
  if (written.find('&') == std::string_view::npos || !xml::unescape(written, value).ok()) value.assign(written);
  return trim ? std::string(util::trim_unicode(value)) : value;
}

}  // namespace

std::vector<std::string> profile_candidates(std::string_view text) {
  std::vector<std::string> out;
  constexpr std::string_view profile = "Model.profile>";
  std::size_t occurrence = 0;
  for (std::size_t pos = text.find(profile); pos != std::string_view::npos; pos = text.find(profile, pos)) {
    pos += profile.size();
    ++occurrence;
    if (occurrence % 2 == 0) continue;  // the closing tag of the element just read
    // For `<a:Model.profile>X</a:Model.profile>` the piece is `X</a:`, and the cut at '<' leaves
    // X.
    std::string_view piece = text.substr(pos);
    const std::size_t next = piece.find(profile);
    if (next != std::string_view::npos) piece = piece.substr(0, next);
    const std::size_t lt = piece.find('<');
    out.push_back(resolved(piece.substr(0, lt), true));
  }
  constexpr std::string_view conforms = "conformsTo";
  for (std::size_t pos = text.find(conforms); pos != std::string_view::npos;) {
    const std::size_t start = pos + conforms.size();
    const std::size_t next = text.find(conforms, start);
    const std::string_view piece = text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    pos = next;
    constexpr std::string_view resource = "resource=\"";
    const std::size_t r = piece.find(resource);
    if (r != std::string_view::npos) {
      std::string_view rest = piece.substr(r + resource.size());
      out.push_back(resolved(rest.substr(0, rest.find('"')), false));
    } else if (!piece.empty() && piece.front() == '>') {
      // A closing tag also lands here: the whitespace between it and the next '<' trims to an
      // empty candidate, which file_head_of drops.
      std::string_view rest = piece.substr(1);
      out.push_back(resolved(rest.substr(0, rest.find('<')), true));
    }
  }
  return out;
}

FileHead file_head_of(std::string_view first_bytes, std::uint64_t size) {
  FileHead head;
  head.bytes = size;
  const std::string text = util::to_utf8_lossy(first_bytes.substr(0, file_head_bytes));
  for (std::string& candidate : profile_candidates(text)) {
    // The list is a temporary that lives until the loop ends, so its strings can be moved out.
    if (!candidate.empty()) head.profiles.push_back(std::move(candidate));
  }
  return head;
}

}  // namespace wren::model
