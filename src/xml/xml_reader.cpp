#include "xml/xml_reader.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

#include "util/ascii_case.h"
#include "util/hash.h"
#include "util/hex.h"
#include "util/same_bytes.h"
#include "util/text.h"
#include "util/utf8.h"
#include "xml/encoding_internal.h"
#include "xml/scan_internal.h"

namespace wren::xml {

// The byte classes and scans of scan_internal.h, unqualified.
using namespace internal;

namespace {

std::string control_reason(unsigned char c) {
  std::string s = "control character U+00";
  util::append_hex_byte(s, c, util::HexLetters::Upper);
  s += " not allowed in XML";
  return s;
}

std::string quoted_name(std::string_view name) {
  std::string s = "<";
  s += name;
  s += '>';
  return s;
}

bool is_xml_char(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}


// Why decoding stopped: the reason and the index in the raw text.
struct DecodeFault {
  util::ErrorCode code = util::ErrorCode::Syntax;
  std::string reason;
  std::size_t index = 0;
};

// A reference as an error message shows it: whole when short, else its
// first and last bytes (a character reference may hold any number of
// leading zeros, and the message must stay short).
std::string shown_reference(std::string_view body) {
  constexpr std::size_t shown = 32;
  std::string s = "&";
  if (body.size() <= shown) {
    s += body;
  } else {
    s += body.substr(0, shown / 2);
    s += "...";
    s += body.substr(body.size() - shown / 2);
  }
  s += ';';
  return s;
}

// Resolves one reference starting at raw[amp] == '&'; on success appends its
// character and returns the index after the ';'.
bool resolve_reference(std::string_view raw, std::size_t amp, std::string& out, std::size_t& after,
                       DecodeFault& fault) {
  // An entity name longer than this is none of the five predefined. A
  // character reference may have any number of leading zeros, as XML allows:
  // only its value is bounded (below). The scan stops at the first byte no
  // reference holds, so it reads each byte once however long the run.
  constexpr std::size_t longest_entity = 32;
  const bool character = amp + 1 < raw.size() && raw[amp + 1] == '#';
  const std::size_t limit = character ? raw.size() : std::min(raw.size(), amp + longest_entity);
  std::size_t semi = amp + 1;
  while (semi < limit && raw[semi] != ';' && raw[semi] != '&' && !has(raw[semi], Space) && raw[semi] != '<') {
    ++semi;
  }
  fault.index = amp;
  if (semi >= limit || raw[semi] != ';') {
    fault.reason = "unterminated reference: '&' must start an entity or character reference ending in ';'";
    return false;
  }
  const std::string_view body = raw.substr(amp + 1, semi - amp - 1);
  after = semi + 1;
  if (character) {
    const bool hex = body.size() > 1 && body[1] == 'x';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    std::uint32_t cp = 0;
    bool ok = !digits.empty();
    for (const char c : digits) {
      const int d = util::hex_value(c);
      if (d < 0 || (!hex && d > 9)) {
        ok = false;
        break;
      }
      cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      if (cp > 0x10FFFF) {
        ok = false;
        break;
      }
    }
    if (!ok || !is_xml_char(cp)) {
      fault.reason = "bad character reference " + shown_reference(body);
      return false;
    }
    util::append_utf8(out, cp);
    return true;
  }
  if (body == "lt") {
    out += '<';
  } else if (body == "gt") {
    out += '>';
  } else if (body == "amp") {
    out += '&';
  } else if (body == "apos") {
    out += '\'';
  } else if (body == "quot") {
    out += '"';
  } else {
    fault.reason = "undefined entity " + shown_reference(body);
    return false;
  }
  return true;
}

// Replaces out with raw, its references resolved; the UTF-8 check comes first.
bool decode_references(std::string_view raw, std::string& out, DecodeFault& fault) {
  out.clear();
  util::utf8::Utf8Fault bad;
  if (util::utf8::find_fault(raw, bad)) {
    fault.code = util::ErrorCode::Encoding;
    fault.reason = util::utf8::fault_message(bad);
    fault.index = bad.index;
    return false;
  }
  std::size_t i = 0;
  for (;;) {
    const void* hit = std::memchr(raw.data() + i, '&', raw.size() - i);
    if (hit == nullptr) break;
    const std::size_t amp = static_cast<std::size_t>(static_cast<const char*>(hit) - raw.data());
    out.append(raw.data() + i, amp - i);
    if (!resolve_reference(raw, amp, out, i, fault)) return false;
  }
  out.append(raw.data() + i, raw.size() - i);
  return true;
}

// Checks the pseudo-attributes of an XML declaration: version, then optional
// encoding and standalone, in that order.
bool valid_declaration(std::string_view body) {
  std::size_t p = 0;
  int stage = 0;  // 0 expects version, 1 encoding or later, 2 standalone, 3 nothing more
  for (;;) {
    const std::size_t before = p;
    while (p < body.size() && has(body[p], Space)) ++p;
    if (p == body.size()) return stage > 0;
    if (p == before) return false;  // pseudo-attributes are separated by white space
    const std::size_t ns = p;
    while (p < body.size() && body[p] >= 'a' && body[p] <= 'z') ++p;
    const std::string_view name = body.substr(ns, p - ns);
    while (p < body.size() && has(body[p], Space)) ++p;
    if (p == body.size() || body[p] != '=') return false;
    ++p;
    while (p < body.size() && has(body[p], Space)) ++p;
    if (p == body.size() || (body[p] != '"' && body[p] != '\'')) return false;
    const char quote = body[p++];
    const std::size_t vs = p;
    while (p < body.size() && body[p] != quote) ++p;
    if (p == body.size()) return false;
    const std::string_view value = body.substr(vs, p - vs);
    ++p;
    if (name == "version" && stage == 0) {
      // Any version number is accepted, as other parsers do; XML 1.1 is read as 1.0.
      if (value.empty()) return false;
      for (const char c : value) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '_' || c == '.' || c == '-';
        if (!allowed) return false;
      }
      stage = 1;
    } else if (name == "encoding" && stage == 1) {
      if (value.empty()) return false;
      for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!(letter || (i > 0 && other))) return false;
      }
      stage = 2;
    } else if (name == "standalone" && (stage == 1 || stage == 2)) {
      if (value != "yes" && value != "no") return false;
      stage = 3;
    } else {
      return false;
    }
  }
}

std::string_view attribute_reason(AttributeStatus status) {
  switch (status) {
    case AttributeStatus::Ok:
      return "attribute is well-formed";
    case AttributeStatus::Duplicate:
      return "duplicate attribute";
    case AttributeStatus::BadName:
      return "malformed attribute name";
    case AttributeStatus::MissingValue:
      return "attribute without a value";
    case AttributeStatus::UnquotedValue:
      return "attribute value without quotes";
    case AttributeStatus::LessThanInValue:
      return "'<' in an attribute value";
    case AttributeStatus::MissingSpace:
      return "no white space before attribute";
  }
  return "malformed attribute";
}

}  // namespace

QName split_qname(std::string_view qualified_name) {
  const std::size_t colon = qualified_name.find(':');
  if (colon == std::string_view::npos) return QName{{}, qualified_name, false};
  return QName{qualified_name.substr(0, colon), qualified_name.substr(colon + 1), true};
}

std::string located_message(std::string_view reason, const util::Position& where) {
  std::string s(reason);
  s += " at line ";
  s += std::to_string(where.line);
  s += " column ";
  s += std::to_string(where.column);
  return s;
}

util::Status unescape(std::string_view raw, std::string& out) {
  DecodeFault fault;
  if (decode_references(raw, out, fault)) return util::ok_status();
  util::Position where;
  where.offset = fault.index;
  return util::make_error(fault.code, std::move(fault.reason), where);
}

XmlReader::XmlReader(std::string_view document) {
  util::Status s = internal::prepare_document(document, owned_, doc_, encoding_);
  if (!s.ok()) {
    error_ = s.take_error();
    failed_ = true;
    kind_ = EventKind::Error;
  }
}

XmlReader::XmlReader(std::string_view utf8_document, const ContentPiece& piece)
    : doc_(utf8_document), pos_(piece.begin), stop_(piece.end), root_seen_(true) {
  open_.push_back(OpenElement{piece.root_name.data(), piece.root_name.size()});
}

void XmlReader::stop_at(std::size_t offset) {
  stop_ = offset;
  if (stopped_ && pos_ < stop_) {
    stopped_ = false;
    ended_ = false;
  }
}

EventKind XmlReader::fail_with(util::Error error) {
  error_ = std::move(error);
  failed_ = true;
  kind_ = EventKind::Error;
  return kind_;
}

// Out of line, as the other rare paths of next(): inlined, they would have it
// save and restore registers at every event.
[[gnu::cold, gnu::noinline]] EventKind XmlReader::fail(std::string_view reason, std::size_t offset) {
  // A forbidden control character at or before the fault is the first fault,
  // and often its cause (a name or a tag cut by it).
  scan_controls(offset + 1);
  if (control_at_ <= offset) return fail_control();
  return fail_at(reason, offset);
}

EventKind XmlReader::fail_at(std::string_view reason, std::size_t offset) {
  const util::Position where = position_at(offset);
  return fail_with(util::make_error(util::ErrorCode::Syntax, located_message(reason, where), where));
}

util::Position XmlReader::position_at(std::size_t offset) const {
  if (offset > doc_.size()) offset = doc_.size();
  if (offset < mark_.offset) mark_ = document_start;
  mark_ = internal::advance_position(mark_, doc_.substr(mark_.offset, offset - mark_.offset));
  return mark_;
}

void XmlReader::scan_controls(std::size_t upto) {
  // Blocks of this size keep the scan in cache ahead of the parser.
  constexpr std::size_t block = std::size_t{64} << 10;
  if (upto <= scanned_to_) return;
  const std::size_t n = doc_.size();
  const std::size_t stop = std::min(n, std::max(upto, scanned_to_ + block));
  const char* d = doc_.data();
  const char* hit = find_control(d + scanned_to_, d + stop);
  if (hit != d + stop) {
    control_at_ = static_cast<std::size_t>(hit - d);
    scanned_to_ = n;  // the first one is all that is reported
  } else {
    scanned_to_ = stop;
  }
}

EventKind XmlReader::fail_control() {
  const std::size_t at = control_at_;
  ended_ = false;
  return fail_at(control_reason(static_cast<unsigned char>(doc_[at])), at);
}

[[gnu::noinline]] bool XmlReader::skip_outside_root() {
  // Outside the root element only white space may stand between markup.
  const char* d = doc_.data();
  const std::size_t n = doc_.size();
  while (pos_ < n && has(d[pos_], Space)) ++pos_;
  if (pos_ < n && d[pos_] != '<') {
    fail(root_seen_ ? "text after the root element" : "text before the root element", pos_);
    return false;
  }
  return true;
}

template <bool PassWhiteSpace>
[[gnu::always_inline]] inline EventKind XmlReader::read_event() {
  attributes_.clear();
  clean_ = false;
  ascii_ = false;
  const char* d = doc_.data();
  const std::size_t n = doc_.size();
  for (;;) {
    if (pos_ >= stop_) {
      stopped_ = true;
      ended_ = true;
      kind_ = EventKind::EndOfInput;
      return kind_;
    }
    if (pos_ >= n) return read_end_of_input();
    event_offset_ = pos_;
    if (d[pos_] != '<') {
      if (open_.empty()) {
        if (!skip_outside_root()) return kind_;
        continue;
      }
      if constexpr (!PassWhiteSpace) {
        return read_text();
      } else {
        // White space up to markup or the end is passed over as if it were
        // read as a text (its bytes are looked at, so they are checked all
        // the same), and what follows is read from the top: the limit may
        // stop before it.
        std::size_t q = pos_;
        while (q < n && has(d[q], Space)) ++q;
        if (q != n && d[q] != '<') return read_character_data(q);
        pos_ = q;
        continue;
      }
    }
    if (pos_ + 1 >= n) return fail("unexpected end of input inside a tag", pos_);
    switch (d[pos_ + 1]) {
      case '/':
        return read_end_tag();
      case '?':
        return read_question();
      case '!':
        return read_bang();
      default:
        return read_start_tag();
    }
  }
}

template <bool PassWhiteSpace>
[[gnu::always_inline]] inline EventKind XmlReader::next_event() {
  // kind_ is Error once failed_ is set and EndOfInput while ended_ is.
  if (failed_ || ended_) return kind_;
  const std::size_t start = pos_;
  const EventKind kind = read_event<PassWhiteSpace>();
  // Every byte up to pos_ now belongs to an event handed out: none of them
  // may be a control character XML forbids. An event whose reading looked at
  // each of its bytes has checked them already (and an error event is not
  // clean: it is left to the checks fail() makes).
  if (clean_ && start <= scanned_to_) {
    if (pos_ > scanned_to_) scanned_to_ = pos_;
    return kind;
  }
  return check_controls(kind);
}

EventKind XmlReader::next() { return next_event<false>(); }

EventKind XmlReader::next_past_white_space() { return next_event<true>(); }

[[gnu::noinline]] EventKind XmlReader::check_controls(EventKind kind) {
  if (kind == EventKind::Error) return kind;
  if (pos_ > scanned_to_) scan_controls(pos_);
  if (control_at_ < pos_) return fail_control();
  return kind;
}

EventKind XmlReader::read_text() {
  const char* d = doc_.data();
  const char* end = d + doc_.size();
  const char* p = d + pos_;
  // Most texts are the line end and indent between two tags: white space
  // only, so ASCII with no control character XML forbids.
  const char* q = p;
  while (q != end && has(*q, Space)) ++q;
  if (q != end && *q == '<') {
    raw_ = std::string_view(p, static_cast<std::size_t>(q - p));
    pos_ = static_cast<std::size_t>(q - d);
    clean_ = true;
    ascii_ = true;
    text_ampersand_ = false;
    kind_ = EventKind::Text;
    return kind_;
  }
  return read_character_data(static_cast<std::size_t>(q - d));
}

// Out of line from the white space of read_text, which it would otherwise
// have save registers for.
[[gnu::noinline]] EventKind XmlReader::read_character_data(std::size_t from) {
  const char* d = doc_.data();
  const char* end = d + doc_.size();
  const char* p = d + from;  // the white space before is ASCII and holds no forbidden control
  Passed passed;
  // "]]>" may not appear in text; ']' is rare, so checking costs little.
  for (;;) {
    p = find_either<true>(p, end, '<', ']', passed);
    if (p == end || *p == '<') break;
    if (end - p >= 3 && p[1] == ']' && p[2] == '>') {
      return fail("']]>' in text", static_cast<std::size_t>(p - d));
    }
    ++p;
  }
  const std::size_t stop = static_cast<std::size_t>(p - d);
  raw_ = std::string_view(d + pos_, stop - pos_);
  pos_ = stop;
  clean_ = !passed.control;
  ascii_ = !passed.non_ascii;
  text_ampersand_ = passed.ampersand;
  kind_ = EventKind::Text;
  return kind_;
}

EventKind XmlReader::read_start_tag() {
  const char* d = doc_.data();
  const std::size_t n = doc_.size();
  std::size_t p = pos_ + 1;
  if (!has(d[p], NameStart)) return fail("invalid element name", p);
  const std::size_t name_start = p;
  // Names, white space and the markup between them are classified byte by
  // byte below, so none of them can be a control character; the values say
  // what they passed. Anything out of the common way leaves the tag to the
  // separate control scan (clean false: not every byte was looked at), as
  // does a value that may hold one (control).
  bool clean = true;
  bool control = false;
  bool non_ascii = false;
  p = static_cast<std::size_t>(skip_name(d + p, d + n, non_ascii) - d);
  name_ = std::string_view(d + name_start, p - name_start);
  if (open_.empty() && root_closed_) return fail("a second root element", pos_);
  if (p < n && d[p] == '>') {
    // A start tag without attributes, as most property elements are: what
    // the loop below would conclude, without its bookkeeping.
    pos_ = p + 1;
    root_seen_ = true;
    clean_ = true;
    ascii_ = !non_ascii;
    open_.push_back(OpenElement{name_.data(), name_.size()});
    kind_ = EventKind::StartElement;
    return kind_;
  }

  bool spaced = false;
  bool empty = false;
  for (;;) {
    while (p < n && has(d[p], Space)) {
      ++p;
      spaced = true;
    }
    if (p >= n) return fail("unexpected end of input inside a tag", event_offset_);
    const char c = d[p];
    if (c == '>') {
      ++p;
      break;
    }
    if (c == '/') {
      if (p + 1 >= n) return fail("unexpected end of input inside a tag", event_offset_);
      if (d[p + 1] != '>') return fail("'/' not followed by '>' in a tag", p);
      p += 2;
      empty = true;
      break;
    }
    if (c == '<') return fail("'<' inside a tag", p);
    // One attribute: name, '=', quoted value. A fault in it marks it alone.
    Attribute& a = attributes_.emplace_back();
    // An attribute the input ends inside is no attribute of the element.
    const auto cut_short = [&] {
      attributes_.pop_back();
      return fail("unexpected end of input inside a tag", event_offset_);
    };
    a.offset = p;
    a.status = spaced ? AttributeStatus::Ok : AttributeStatus::MissingSpace;
    spaced = false;
    const std::size_t ns = p;
    if (has(c, NameStart)) p = static_cast<std::size_t>(skip_name(d + p, d + n, non_ascii) - d);
    a.name = std::string_view(d + ns, p - ns);
    const char after = p < n ? d[p] : '\0';
    const bool name_ends = p < n && (has(after, Space) || after == '=' || after == '>' || after == '/');
    if (a.name.empty() || !name_ends) {
      if (p >= n) return cut_short();
      a.status = AttributeStatus::BadName;
      clean = false;
      if (!skip_malformed(p)) return cut_short();
      a.name = std::string_view(d + ns, p - ns);
      continue;
    }
    std::size_t q = p;
    if (after != '=') {  // else q stands on it already
      while (q < n && has(d[q], Space)) ++q;
      if (q >= n) return cut_short();
      if (d[q] != '=') {
        if (a.status == AttributeStatus::Ok) a.status = AttributeStatus::MissingValue;
        clean = false;
        spaced = q > p;
        p = q;
        continue;
      }
    }
    ++q;
    while (q < n && has(d[q], Space)) ++q;
    if (q >= n) return cut_short();
    const char quote = d[q];
    if (quote != '"' && quote != '\'') {
      if (a.status == AttributeStatus::Ok) a.status = AttributeStatus::UnquotedValue;
      clean = false;
      p = q;
      if (!skip_malformed(p)) return cut_short();
      a.value = std::string_view(d + q, p - q);
      a.may_hold_reference = true;  // not looked at
      continue;
    }
    const std::size_t vs = q + 1;
    Passed passed;
    const char* hit = find_either<true>(d + vs, d + n, quote, '<', passed);
    if (hit == d + n) return cut_short();
    if (*hit == '<') {
      if (a.status == AttributeStatus::Ok) a.status = AttributeStatus::LessThanInValue;
      clean = false;
      passed.ampersand = true;  // the rest of the value is not looked at
      hit = static_cast<const char*>(std::memchr(hit, quote, static_cast<std::size_t>(d + n - hit)));
      if (hit == nullptr) return cut_short();
    }
    control = control || passed.control;
    non_ascii = non_ascii || passed.non_ascii;
    a.may_hold_reference = passed.ampersand;
    const std::size_t ve = static_cast<std::size_t>(hit - d);
    a.value = std::string_view(d + vs, ve - vs);
    p = ve + 1;
  }
  if (attributes_.size() > 1) check_duplicates();

  pos_ = p;
  root_seen_ = true;
  clean_ = clean && !control;
  ascii_ = clean && !non_ascii;
  if (empty) {
    if (open_.empty()) root_closed_ = true;
    kind_ = EventKind::EmptyElement;
  } else {
    open_.push_back(OpenElement{name_.data(), name_.size()});
    kind_ = EventKind::StartElement;
  }
  return kind_;
}

bool XmlReader::skip_malformed(std::size_t& pos) const {
  const char* d = doc_.data();
  const std::size_t n = doc_.size();
  std::size_t p = pos;
  while (p < n) {
    const char c = d[p];
    if (has(c, Space) || c == '>' || c == '<') break;
    if (c == '/' && p + 1 < n && d[p + 1] == '>') break;
    if (c == '"' || c == '\'') {
      const void* close = std::memchr(d + p + 1, c, n - p - 1);
      if (close == nullptr) return false;
      p = static_cast<std::size_t>(static_cast<const char*>(close) - d) + 1;
      continue;
    }
    ++p;
  }
  pos = p;
  return p < n;
}

void XmlReader::check_duplicates() {
  // An attribute repeats a name when an earlier well-formed attribute has it;
  // malformed ones are skipped by the caller and so do not count.
  const std::size_t count = attributes_.size();
  // Model files have a handful of attributes per tag: compare pairwise. Long
  // attribute lists go through a hash table so a hostile tag stays linear.
  if (count <= 16) {
    for (std::size_t i = 1; i < count; ++i) {
      Attribute& a = attributes_[i];
      if (!a.ok()) continue;
      for (std::size_t j = 0; j < i; ++j) {
        if (attributes_[j].ok() && attributes_[j].name == a.name) {
          a.status = AttributeStatus::Duplicate;
          break;
        }
      }
    }
    return;
  }
  std::size_t slots = 32;
  while (slots < count * 2) slots *= 2;
  hash_slots_.assign(slots, 0);
  for (std::size_t i = 0; i < count; ++i) {
    Attribute& a = attributes_[i];
    if (!a.ok()) continue;
    // Keyed (util/hash.h): names made to share a fixed hash would chain.
    std::size_t h = static_cast<std::size_t>(util::text_hash(a.name)) & (slots - 1);
    for (;;) {
      const std::uint32_t held = hash_slots_[h];
      if (held == 0) {
        hash_slots_[h] = static_cast<std::uint32_t>(i + 1);
        break;
      }
      if (attributes_[held - 1].name == a.name) {
        a.status = AttributeStatus::Duplicate;
        break;
      }
      h = (h + 1) & (slots - 1);
    }
  }
}

EventKind XmlReader::read_end_tag() {
  const char* d = doc_.data();
  const std::size_t n = doc_.size();
  std::size_t p = pos_ + 2;
  // The common case: the open element's name, then '>'. That name was read
  // as a name, so the general reading below would take the same bytes.
  if (!open_.empty()) {
    const OpenElement top = open_.back();
    if (top.size != 0 && n - p > top.size && d[p + top.size] == '>' && util::same_bytes(d + p, top.name, top.size)) {
      open_.pop_back();
      if (open_.empty()) root_closed_ = true;
      name_ = std::string_view(d + p, top.size);
      pos_ = p + top.size + 1;
      clean_ = true;
      kind_ = EventKind::EndElement;
      return kind_;
    }
  }
  return read_other_end_tag();
}

// Any end tag but the open element's name directly followed by '>'; out of
// line, so that the common case saves no registers for it.
[[gnu::noinline]] EventKind XmlReader::read_other_end_tag() {
  const char* d = doc_.data();
  const std::size_t n = doc_.size();
  std::size_t p = pos_ + 2;
  if (p >= n) return fail("unexpected end of input inside a tag", pos_);
  if (!has(d[p], NameStart)) return fail("invalid name in end tag", p);
  const std::size_t name_start = p;
  bool non_ascii = false;
  p = static_cast<std::size_t>(skip_name(d + p, d + n, non_ascii) - d);
  const std::string_view name = std::string_view(d + name_start, p - name_start);
  while (p < n && has(d[p], Space)) ++p;
  if (p >= n) return fail("unexpected end of input inside a tag", pos_);
  if (d[p] != '>') return fail("expected '>' at the end of an end tag", p);
  if (open_.empty()) return fail("end tag " + quoted_name(name).insert(1, "/") + " without a start tag", pos_);
  const OpenElement top = open_.back();
  const std::string_view expected(top.name, top.size);
  if (expected != name) {
    return fail("mismatched end tag: expected </" + std::string(expected) + ">, found </" + std::string(name) + ">",
                pos_);
  }
  open_.pop_back();
  if (open_.empty()) root_closed_ = true;
  name_ = name;
  pos_ = p + 1;
  clean_ = true;
  ascii_ = !non_ascii;
  kind_ = EventKind::EndElement;
  return kind_;
}

EventKind XmlReader::read_question() {
  const char* d = doc_.data();
  const std::size_t n = doc_.size();
  std::size_t p = pos_ + 2;
  if (p >= n) return fail("unexpected end of input inside a processing instruction", pos_);
  if (!has(d[p], NameStart)) return fail("invalid processing instruction target", p);
  const std::size_t target_start = p;
  ++p;
  while (p < n && has(d[p], NameChar)) ++p;
  const std::string_view target = doc_.substr(target_start, p - target_start);
  std::size_t close = p;
  for (;;) {
    const void* q = close < n ? std::memchr(d + close, '?', n - close) : nullptr;
    if (q == nullptr) return fail("unexpected end of input inside a processing instruction", pos_);
    close = static_cast<std::size_t>(static_cast<const char*>(q) - d);
    if (close + 1 < n && d[close + 1] == '>') break;
    ++close;
  }
  if (close != p && !has(d[p], Space)) return fail("invalid processing instruction target", target_start);
  const bool reserved = util::ascii_iequals(target, "xml");
  name_ = target;
  raw_ = doc_.substr(p, close - p);
  if (reserved) {
    if (target != "xml" || pos_ != 0) {
      return fail("the XML declaration may only stand at the very start of the document", pos_);
    }
    if (!valid_declaration(raw_)) return fail("malformed XML declaration", pos_);
    kind_ = EventKind::Declaration;
  } else {
    while (p < close && has(d[p], Space)) ++p;
    raw_ = doc_.substr(p, close - p);
    kind_ = EventKind::ProcessingInstruction;
  }
  pos_ = close + 2;
  return kind_;
}

EventKind XmlReader::read_bang() {
  const std::string_view rest = doc_.substr(pos_);
  if (rest.starts_with("<!--")) return read_comment();
  if (rest.starts_with("<![CDATA[")) return read_cdata();
  if (rest.starts_with("<!DOCTYPE")) return read_doctype();
  // A prefix of one of them means the input stopped inside it.
  for (const std::string_view full : {std::string_view("<!--"), std::string_view("<![CDATA["),
                                      std::string_view("<!DOCTYPE")}) {
    if (rest.size() < full.size() && full.starts_with(rest)) {
      return fail("unexpected end of input inside markup", pos_);
    }
  }
  return fail("invalid markup after '<!'", pos_);
}

EventKind XmlReader::read_comment() {
  const char* d = doc_.data();
  const std::size_t n = doc_.size();
  const std::size_t start = pos_ + 4;
  std::size_t p = start;
  for (;;) {
    const void* q = p < n ? std::memchr(d + p, '-', n - p) : nullptr;
    if (q == nullptr) return fail("unexpected end of input inside a comment", pos_);
    p = static_cast<std::size_t>(static_cast<const char*>(q) - d);
    if (p + 1 >= n) return fail("unexpected end of input inside a comment", pos_);
    if (d[p + 1] == '-') {
      if (p + 2 >= n) return fail("unexpected end of input inside a comment", pos_);
      if (d[p + 2] != '>') return fail("'--' inside a comment", p);
      break;
    }
    ++p;
  }
  raw_ = doc_.substr(start, p - start);
  pos_ = p + 3;
  kind_ = EventKind::Comment;
  return kind_;
}

EventKind XmlReader::read_cdata() {
  if (open_.empty()) return fail("CDATA section outside the root element", pos_);
  const char* d = doc_.data();
  const std::size_t n = doc_.size();
  const std::size_t start = pos_ + 9;
  std::size_t p = start;
  for (;;) {
    const void* q = p < n ? std::memchr(d + p, ']', n - p) : nullptr;
    if (q == nullptr) return fail("unexpected end of input inside a CDATA section", pos_);
    p = static_cast<std::size_t>(static_cast<const char*>(q) - d);
    if (p + 2 < n && d[p + 1] == ']' && d[p + 2] == '>') break;
    ++p;
  }
  raw_ = doc_.substr(start, p - start);
  pos_ = p + 3;
  kind_ = EventKind::CData;
  return kind_;
}

EventKind XmlReader::read_doctype() {
  if (root_seen_) return fail("document type declaration after the root element", pos_);
  if (doctype_seen_) return fail("second document type declaration", pos_);
  const char* d = doc_.data();
  const std::size_t n = doc_.size();
  std::size_t p = pos_ + 9;
  const auto eof = [&] { return fail("unexpected end of input inside the document type declaration", pos_); };
  const auto bad = [&](std::size_t at) { return fail("malformed document type declaration", at); };
  // White space, then the index after it; false when the input ends.
  const auto skip_space = [&](std::size_t& at) {
    while (at < n && has(d[at], Space)) ++at;
    return at < n;
  };
  const auto literal = [&](std::size_t& at, bool public_id) {
    const char quote = d[at];
    if (quote != '"' && quote != '\'') return false;
    const void* q = std::memchr(d + at + 1, quote, n - at - 1);
    if (q == nullptr) return false;
    const std::size_t close = static_cast<std::size_t>(static_cast<const char*>(q) - d);
    if (public_id) {
      for (std::size_t i = at + 1; i < close; ++i) {
        const char c = d[i];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::string_view(" \r\n-'()+,./:=?;!*#@$_%").find(c) != std::string_view::npos;
        if (!ok) return false;
      }
    }
    at = close + 1;
    return true;
  };

  // <!DOCTYPE name (SYSTEM "lit" | PUBLIC "pubid" "lit")? [subset]? >
  if (p >= n) return eof();
  if (!has(d[p], Space)) return bad(p);
  if (!skip_space(p)) return eof();
  if (!has(d[p], NameStart)) return bad(p);
  const std::size_t name_start = p;
  while (p < n && has(d[p], NameChar)) ++p;
  name_ = doc_.substr(name_start, p - name_start);
  std::size_t q = p;
  if (!skip_space(q)) return eof();
  if (q > p && (doc_.substr(q).starts_with("SYSTEM") || doc_.substr(q).starts_with("PUBLIC"))) {
    const bool is_public = d[q] == 'P';
    p = q + 6;
    for (int part = 0; part < (is_public ? 2 : 1); ++part) {
      q = p;
      if (!skip_space(q)) return eof();
      if (q == p) return bad(q);
      p = q;
      if (!literal(p, is_public && part == 0)) return p + 1 >= n ? eof() : bad(p);
    }
    if (!skip_space(p)) return eof();
  } else {
    p = q;
  }
  if (d[p] == '[') {
    ++p;
    // The internal subset is stepped over, not processed: quoted literals and
    // the comments and PIs in it may hold ']' and are skipped whole.
    for (;;) {
      if (p >= n) return eof();
      const char c = d[p];
      if (c == ']') {
        ++p;
        break;
      }
      if (c == '"' || c == '\'') {
        const void* close = std::memchr(d + p + 1, c, n - p - 1);
        if (close == nullptr) return eof();
        p = static_cast<std::size_t>(static_cast<const char*>(close) - d) + 1;
        continue;
      }
      if (c == '<' && doc_.substr(p).starts_with("<!--")) {
        const std::size_t close = doc_.find("-->", p + 4);
        if (close == std::string_view::npos) return eof();
        p = close + 3;
        continue;
      }
      if (c == '<' && doc_.substr(p).starts_with("<?")) {
        const std::size_t close = doc_.find("?>", p + 2);
        if (close == std::string_view::npos) return eof();
        p = close + 2;
        continue;
      }
      ++p;
    }
    if (!skip_space(p)) return eof();
  }
  if (d[p] != '>') return bad(p);
  raw_ = doc_.substr(pos_ + 9, p - pos_ - 9);
  pos_ = p + 1;
  doctype_seen_ = true;
  kind_ = EventKind::DocType;
  return kind_;
}

EventKind XmlReader::read_end_of_input() {
  event_offset_ = doc_.size();
  if (!open_.empty()) {
    const OpenElement top = open_.back();
    return fail("unexpected end of input: element " + quoted_name(std::string_view(top.name, top.size)) +
                    " is not closed",
                doc_.size());
  }
  if (!root_seen_) return fail("no root element", doc_.size());
  ended_ = true;
  kind_ = EventKind::EndOfInput;
  return kind_;
}

const Attribute* XmlReader::find_attribute(std::string_view raw_name) const {
  for (const Attribute& a : attributes_) {
    if (a.ok() && a.name == raw_name) return &a;
  }
  return nullptr;
}

util::Error XmlReader::attribute_error(const Attribute& attribute) const {
  const util::Position where = position_at(attribute.offset);
  std::string reason(attribute_reason(attribute.status));
  reason += " '";
  reason += attribute.name;
  reason += "'";
  const util::ErrorCode code = attribute.status == AttributeStatus::Duplicate ? util::ErrorCode::Invalid : util::ErrorCode::Syntax;
  return util::make_error(code, located_message(reason, where), where);
}

util::Status XmlReader::decode_at(std::string_view raw, std::size_t offset, std::string& out) const {
  DecodeFault fault;
  if (decode_references(raw, out, fault)) return util::ok_status();
  const util::Position where = position_at(offset + fault.index);
  return util::make_error(fault.code, located_message(fault.reason, where), where);
}

util::Status XmlReader::decoded_text(std::string& out) const {
  assert((kind_ == EventKind::Text || kind_ == EventKind::CData) && "decoded_text() outside a text event");
  const std::size_t offset = static_cast<std::size_t>(raw_.data() - doc_.data());
  if (kind_ == EventKind::CData) {
    util::utf8::Utf8Fault bad;
    if (util::utf8::find_fault(raw_, bad)) {
      const util::Position where = position_at(offset + bad.index);
      return util::make_error(util::ErrorCode::Encoding, located_message(util::utf8::fault_message(bad), where), where);
    }
    out.assign(raw_);
    return util::ok_status();
  }
  return decode_at(raw_, offset, out);
}

util::Status XmlReader::decoded_value(const Attribute& attribute, std::string& out) const {
  const std::size_t offset = attribute.value.data() == nullptr
                                 ? attribute.offset
                                 : static_cast<std::size_t>(attribute.value.data() - doc_.data());
  return decode_at(attribute.value, offset, out);
}

}  // namespace wren::xml
