/*
 * Turns a document's bytes into a UTF-8 view for parsing and reports the encoding found.
 * prepare_document looks at the first bytes, then at the XML declaration, and otherwise takes the
 * input as UTF-8 and leaves it as is. UTF-16 text, and single-byte text with non-ASCII bytes, is
 * converted into the caller's buffer; in the other cases the view points into the input. Both the
 * input and that buffer must therefore outlive the view.
 */
#include "xml/encoding_internal.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "util/ascii_case.h"
#include "util/hex.h"
#include "util/text.h"
#include "util/utf8.h"

namespace wren::xml::internal {

namespace {

void append_utf8(std::vector<char>& out, std::uint32_t cp) {
  char bytes[4];
  out.insert(out.end(), bytes, bytes + util::encode_utf8(cp, bytes));
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value of the encoding pseudo-attribute of an XML declaration at the
// start of text, or an empty view. A declaration that does not parse is left
// for the reader to report.
std::string_view declared_encoding(std::string_view text) {
  // The size test makes text[5] readable, and the space required there keeps out other
  // instructions such as <?xml-stylesheet.
  if (text.size() < 6 || text.compare(0, 5, "<?xml") != 0 || !is_space(text[5])) return {};
  // Every scan below is bounded by this index, so an unclosed quote ends the search instead of
  // running on into the document.
  const std::size_t close = text.find("?>");
  if (close == std::string_view::npos) return {};
  std::size_t p = 5;
  while (p < close) {
    while (p < close && is_space(text[p])) ++p;
    const std::size_t name_start = p;
    while (p < close && text[p] != '=' && !is_space(text[p])) ++p;
    const std::string_view name = text.substr(name_start, p - name_start);
    while (p < close && is_space(text[p])) ++p;
    if (p >= close || text[p] != '=') return {};
    ++p;
    while (p < close && is_space(text[p])) ++p;
    if (p >= close || (text[p] != '"' && text[p] != '\'')) return {};
    const char quote = text[p];
    const std::size_t value_start = ++p;
    while (p < close && text[p] != quote) ++p;
    if (p >= close) return {};
    // For <?xml version="1.0" encoding="L1"?> the first pass reads version and steps over its
    // closing quote, and the second returns L1. An empty value gives an empty view, which the
    // caller treats like no declaration.
    if (name == "encoding") return text.substr(value_start, p - value_start);
    ++p;
  }
  return {};
}

util::Position position_in(std::string_view converted) { return advance_position(util::Position{1, 1, 0}, converted); }

util::Error encoding_error(std::string reason, std::string_view converted_prefix) {
  util::Position where = position_in(converted_prefix);
  where.offset = converted_prefix.size();
  std::string message = located_message(reason, where);
  return util::make_error(util::ErrorCode::Encoding, std::move(message), where);
}


std::string hex_byte(unsigned char c) {
  std::string s = "0x";
  util::append_hex_byte(s, c, util::HexLetters::Upper);
  return s;
}

util::Status from_utf16(std::string_view bytes, bool big_endian, std::vector<char>& owned) {
  owned.clear();
  // An estimate of one and a half bytes per unit: 1000 input bytes reserve 766. A unit may need
  // three bytes, in which case the vector simply grows.
  owned.reserve(bytes.size() / 2 * 3 / 2 + 16);
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  auto unit = [&](std::size_t i) -> std::uint32_t {
    return big_endian ? (std::uint32_t{s[i]} << 8 | s[i + 1]) : (std::uint32_t{s[i + 1]} << 8 | s[i]);
  };
  auto prefix = [&] { return std::string_view(owned.data(), owned.size()); };
  std::size_t i = 0;
  // Stops when fewer than two bytes remain, so unit() never reads past the end; a single leftover
  // byte is reported after the loop.
  for (; i + 1 < n; i += 2) {
    const std::uint32_t u = unit(i);
    if (u < 0xD800 || u > 0xDFFF) {
      append_utf8(owned, u);
      continue;
    }
    // Either a low surrogate comes first, or no complete unit follows the high one. A high
    // surrogate followed by one stray byte is thus reported as unpaired, not as an odd length.
    if (u >= 0xDC00 || i + 3 >= n) {
      return encoding_error("unpaired UTF-16 surrogate", prefix());
    }
    const std::uint32_t low = unit(i + 2);
    if (low < 0xDC00 || low > 0xDFFF) {
      return encoding_error("unpaired UTF-16 surrogate", prefix());
    }
    // Each half carries ten bits. For D83D DE00: 0x3D << 10 is 0xF400, the low half adds 0x200,
    // and with 0x10000 the result is U+1F600.
    append_utf8(owned, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    // Skips the low half; with the loop's own step the pair advances four bytes.
    i += 2;
  }
  if (i < n) return encoding_error("odd number of bytes in a UTF-16 document", prefix());
  return util::ok_status();
}

// Code points of windows-1252 bytes 0x80..0x9F; the five unassigned bytes map
// to the C1 controls of the same value, as browsers do.
constexpr std::uint16_t windows1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Returns the size when every byte is ASCII, so callers compare the result with the size.
std::size_t first_non_ascii(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return i;
  }
  return bytes.size();
}

// ISO-8859-1 byte values are their own code points, so the table is needed just for windows-1252
// bytes 0x80 to 0x9F. Byte 0x80 becomes U+20AC with `windows` set and U+0080 without; 0xE9 becomes
// U+00E9 either way.
void from_single_byte(std::string_view bytes, bool windows, std::vector<char>& owned) {
  owned.clear();
  owned.reserve(bytes.size() + bytes.size() / 8 + 16);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      owned.push_back(ch);
    } else if (windows && c < 0xA0) {
      append_utf8(owned, windows1252_high[c - 0x80]);
    } else {
      append_utf8(owned, c);
    }
  }
}

enum class Declared { Utf8, Utf16, Latin1, Windows1252, Ascii, Unknown };

// Names match whole and without regard to ASCII case. The UTF-16 names share one class because
// byte order is settled from the first bytes, never from the declaration.
Declared classify(std::string_view name) {
  static constexpr std::string_view utf8[] = {"UTF-8", "UTF8"};
  static constexpr std::string_view utf16[] = {"UTF-16", "UTF16", "UTF-16LE", "UTF-16BE"};
  static constexpr std::string_view latin1[] = {"ISO-8859-1", "ISO8859-1", "ISO_8859-1", "LATIN1",
                                                "LATIN-1",    "L1",        "CP819",      "IBM819",
                                                "ISO-IR-100", "CSISOLATIN1", "ISO_8859-1:1987"};
  static constexpr std::string_view windows[] = {"WINDOWS-1252", "CP1252"};
  static constexpr std::string_view ascii[] = {"US-ASCII", "ASCII", "ANSI_X3.4-1968", "ISO646-US",
                                               "CSASCII", "US"};
  for (auto n : utf8) if (util::ascii_iequals(name, n)) return Declared::Utf8;
  for (auto n : utf16) if (util::ascii_iequals(name, n)) return Declared::Utf16;
  for (auto n : latin1) if (util::ascii_iequals(name, n)) return Declared::Latin1;
  for (auto n : windows) if (util::ascii_iequals(name, n)) return Declared::Windows1252;
  for (auto n : ascii) if (util::ascii_iequals(name, n)) return Declared::Ascii;
  return Declared::Unknown;
}

}  // namespace

util::Position advance_position(util::Position from, std::string_view text) {
  util::Position where = from;
  for (const char ch : text) {
    if (ch == '\n') {
      ++where.line;
      where.column = 1;
    } else if (!util::utf8::is_continuation(ch)) {
      ++where.column;
    }
  }
  where.offset += text.size();
  return where;
}

// On failure `doc` still views the raw input and `encoding` may already name the encoding that was
// tried, so neither should be used unless the status is ok.
util::Status prepare_document(std::string_view bytes, std::vector<char>& owned, std::string_view& doc,
                        Encoding& encoding) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  doc = bytes;
  encoding = Encoding::Utf8;
  // A byte-order mark, or the UTF-16 form of "<?", decides before any declaration.
  if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    // The mark is cut from the view and any declaration is ignored, even one that names another
    // encoding.
    doc = bytes.substr(3);
    return util::ok_status();
  }
  if (bytes.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
    const bool big = byte(0) == 0xFE;
    encoding = big ? Encoding::Utf16Be : Encoding::Utf16Le;
    util::Status s = from_utf16(bytes.substr(2), big, owned);
    if (!s.ok()) return s;
    doc = std::string_view(owned.data(), owned.size());
    return util::ok_status();
  }
  if (bytes.size() >= 4 && ((byte(0) == '<' && byte(1) == 0 && byte(2) == '?' && byte(3) == 0) ||
                            (byte(0) == 0 && byte(1) == '<' && byte(2) == 0 && byte(3) == '?'))) {
    // A zero byte before '<' means the high byte comes first. There is no mark to strip here, so
    // the whole input is converted.
    const bool big = byte(0) == 0;
    encoding = big ? Encoding::Utf16Be : Encoding::Utf16Le;
    util::Status s = from_utf16(bytes, big, owned);
    if (!s.ok()) return s;
    doc = std::string_view(owned.data(), owned.size());
    return util::ok_status();
  }
  const std::string_view name = declared_encoding(bytes);
  if (name.empty()) return util::ok_status();
  switch (classify(name)) {
    case Declared::Utf8:
      return util::ok_status();
    case Declared::Utf16:
      return encoding_error("the document declares encoding " + std::string(name) +
                                " but is not UTF-16 encoded",
                            {});
    case Declared::Ascii: {
      encoding = Encoding::Ascii;
      // ASCII is already valid UTF-8, so the bytes are checked but not copied.
      const std::size_t bad = first_non_ascii(bytes);
      if (bad < bytes.size()) {
        return encoding_error("byte " + hex_byte(byte(bad)) + " is not US-ASCII", bytes.substr(0, bad));
      }
      return util::ok_status();
    }
    case Declared::Latin1:
    case Declared::Windows1252: {
      const bool windows = classify(name) == Declared::Windows1252;
      encoding = windows ? Encoding::Windows1252 : Encoding::Latin1;
      // Pure ASCII reads the same in UTF-8, so the view stays on the input and the copy is saved,
      // while `encoding` still reports what was declared.
      if (first_non_ascii(bytes) == bytes.size()) return util::ok_status();
      from_single_byte(bytes, windows, owned);
      doc = std::string_view(owned.data(), owned.size());
      return util::ok_status();
    }
    case Declared::Unknown:
      break;
  }
  // An unknown name is an error of its own kind rather than a fall back to UTF-8, which could
  // misread the text.
  util::Error e = util::make_error(util::ErrorCode::Unsupported, "", {});
  e.where.line = 1;
  e.where.column = 1;
  e.message = located_message("unsupported encoding " + std::string(name) +
                                  " (supported: UTF-8, UTF-16, ISO-8859-1, windows-1252, US-ASCII)",
                              e.where);
  return e;
}

}  // namespace wren::xml::internal
