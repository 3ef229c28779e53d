/*
 * Splits IRI text into parts, checks the characters of each, and resolves references against a
 * base. Parsing first looks for a scheme, then parse_rest finds the "#" and "?" boundaries and
 * runs scan over each part with that part's character set. The parts are views into the caller's
 * text, so that text must outlive them. Resolution parses both inputs, picks parts from one or the
 * other, cleans the path of dot segments and joins the result into a new string.
 */
#include "rdf/iri.h"

#include <array>
#include <cstdint>
#include <string>

#include "util/ascii_case.h"
#include "util/hex.h"
#include "util/utf8.h"

namespace wren::rdf {

namespace {

constexpr bool is_sub_delim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

// The range starts at 0xA0, so the control codes 0x80 to 0x9F are refused, as are surrogates and
// private use. The mask drops the last two code points of a plane: 0x1FFFE & 0xFFFF is 0xFFFE,
// above 0xFFFD.
bool is_ucschar(std::uint32_t cp) {
  return (cp >= 0xA0 && cp <= 0xD7FF) || (cp >= 0xF900 && cp <= 0xFDCF) ||
         (cp >= 0xFDF0 && cp <= 0xFFEF) ||
         (cp >= 0x10000 && cp <= 0xEFFFD && (cp & 0xFFFF) <= 0xFFFD);
}

bool is_iprivate(std::uint32_t cp) {
  return (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xF0000 && cp <= 0xFFFFD) ||
         (cp >= 0x100000 && cp <= 0x10FFFD);
}

// Path: segments and the slashes between them.
enum class CharSet : std::uint8_t { Userinfo, RegName, Path, SegmentNoColon, Query, Fragment };

// What an ASCII byte may stand for in the parts of an IRI, a bit a class:
// the test is one load per byte, as every object of a model is checked so.
constexpr std::uint8_t plain_bit = 1;  // unreserved or sub-delims
constexpr std::uint8_t colon_bit = 2;
constexpr std::uint8_t at_bit = 4;
constexpr std::uint8_t slash_question_bit = 8;

// Built at compile time. Bytes left at 0, such as space, "#", "[" and "%", belong to no class;
// scan handles "%" separately because it is valid only with two hex digits after it.
constexpr std::array<std::uint8_t, 128> ascii_classes = [] {
  std::array<std::uint8_t, 128> t{};
  for (int c = 0; c < 128; ++c) {
    const char ch = static_cast<char>(c);
    if (is_unreserved(ch) || is_sub_delim(ch)) t[c] = plain_bit;
  }
  t[':'] = colon_bit;
  t['@'] = at_bit;
  t['/'] = slash_question_bit;
  t['?'] = slash_question_bit;
  return t;
}();

constexpr std::uint8_t allowed_bits(CharSet set) {
  switch (set) {
    case CharSet::Userinfo: return plain_bit | colon_bit;
    case CharSet::RegName: return plain_bit;
    // A path never holds "?": the query starts at the first.
    case CharSet::Path: return plain_bit | colon_bit | at_bit | slash_question_bit;
    // Lacks the colon bit, so "a:b" fails as a relative path while "./a:b" passes, its first
    // segment being just ".".
    case CharSet::SegmentNoColon: return plain_bit | at_bit;
    case CharSet::Query:
    case CharSet::Fragment: return plain_bit | colon_bit | at_bit | slash_question_bit;
  }
  return 0;
}

// The offset counts bytes from the start of the whole text, so callers pass indexes into the full
// string and not into a part.
util::Error fault(std::string_view what, std::size_t at) {
  return util::make_error(util::ErrorCode::Syntax, std::string(what) + " at offset " + std::to_string(at),
                    util::Position{0, 0, at});
}

// Checks that s[from, to) holds only characters of `set`; returns the offset
// of the first bad one, or npos.
std::size_t scan(std::string_view s, std::size_t from, std::size_t to, CharSet set) {
  const std::uint8_t allowed = allowed_bits(set);
  std::size_t i = from;
  while (i < to) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The range test must come first, since the table has only 128 entries.
    if (c < 0x80 && (ascii_classes[c] & allowed) != 0) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      // Cutting the view at `to` keeps a multi-byte sequence from borrowing bytes of the next
      // part. A length of 0 must return here, or i would never advance.
      const util::utf8::Decoded d = util::utf8::decode(s.substr(0, to), i);
      if (d.length == 0) return i;
      bool ok = is_ucschar(d.code_point) || (set == CharSet::Query && is_iprivate(d.code_point));
      if (!ok) return i;
      i += d.length;
      continue;
    }
    if (c == '%') {
      // Both hex digits must lie inside the part: with "%4" at its end, i + 2 equals `to` and the
      // offset of the "%" is returned.
      if (i + 2 >= to) return i;
      if (!util::is_hex_digit(s[i + 1]) || !util::is_hex_digit(s[i + 2])) return i;
      i += 3;
      continue;
    }
    return i;
  }
  return std::string_view::npos;
}

bool is_dec_octet(std::string_view s) {
  if (s.empty() || s.size() > 3) return false;
  for (char c : s)
    if (!util::is_ascii_digit(c)) return false;
  // A leading zero is refused, so "0" passes and "01" does not. The length limit above also keeps
  // stoi within range.
  if (s.size() > 1 && s[0] == '0') return false;
  return std::stoi(std::string(s)) <= 255;
}

bool is_ipv4(std::string_view s) {
  for (int k = 0; k < 4; ++k) {
    // The fourth round takes all the remaining text, so in "1.2.3.4.5" it tests "4.5", which fails
    // on the dot.
    std::size_t dot = k < 3 ? s.find('.') : s.size();
    if (dot == std::string_view::npos || !is_dec_octet(s.substr(0, dot))) return false;
    s = k < 3 ? s.substr(dot + 1) : std::string_view{};
  }
  return true;
}

bool is_ipv6(std::string_view s) {
  // Split on "::" at most once; count 16-bit pieces (an IPv4 tail counts two).
  std::size_t dc = s.find("::");
  // Searching from dc + 1 also finds an overlapping pair, so ":::" is refused as well as two
  // separate "::".
  if (dc != std::string_view::npos && s.find("::", dc + 1) != std::string_view::npos) return false;
  auto count_pieces = [](std::string_view part, bool allow_v4_tail, int& pieces) {
    pieces = 0;
    if (part.empty()) return true;
    while (true) {
      std::size_t colon = part.find(':');
      std::string_view h = part.substr(0, colon);
      if (colon == std::string_view::npos) {
        // Reached only for the last piece, so dotted IPv4 text cannot stand before a colon. The
        // caller also forbids it ahead of "::", where it would not end the address.
        if (allow_v4_tail && h.find('.') != std::string_view::npos) {
          if (!is_ipv4(h)) return false;
          pieces += 2;
          return true;
        }
      }
      // An empty piece means a stray single colon, as in "1:" or ":1". A side of "::" that is
      // wholly empty was accepted above with a count of 0.
      if (h.empty() || h.size() > 4) return false;
      for (char c : h)
        if (!util::is_hex_digit(c)) return false;
      ++pieces;
      if (colon == std::string_view::npos) return true;
      part = part.substr(colon + 1);
    }
  };
  int head = 0, tail = 0;
  if (dc == std::string_view::npos) return count_pieces(s, true, head) && head == 8;
  if (!count_pieces(s.substr(0, dc), false, head)) return false;
  if (!count_pieces(s.substr(dc + 2), true, tail)) return false;
  return head + tail <= 7;
}

bool is_ipvfuture(std::string_view s) {
  // The shortest valid form has four characters, such as "v1.a": the letter, one hex digit, the
  // dot and one character after it.
  if (s.size() < 4 || (s[0] != 'v' && s[0] != 'V')) return false;
  std::size_t i = 1;
  while (i < s.size() && util::is_hex_digit(s[i])) ++i;
  if (i == 1 || i >= s.size() || s[i] != '.') return false;
  ++i;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (!is_unreserved(s[i]) && !is_sub_delim(s[i]) && s[i] != ':') return false;
  return true;
}

// Parses everything after the scheme's ":" (or the whole text of a relative
// reference from `start`), filling authority, path, query and fragment.
util::Result<ParsedIri> parse_rest(std::string_view s, std::size_t start, ParsedIri out) {
  std::size_t end = s.size();
  std::size_t hash = s.find('#', start);
  std::size_t rest_end = hash == std::string_view::npos ? end : hash;
  // The search stops at the "#", because a "?" after it belongs to the fragment: "a#b?c" has no
  // query.
  std::size_t qmark = s.substr(0, rest_end).find('?', start);
  std::size_t hier_end = qmark == std::string_view::npos ? rest_end : qmark;
  std::size_t i = start;
  if (s.substr(i, 2) == "//") {
    i += 2;
    // The authority ends at the first "/", "?" or "#": no "?" or "#" comes
    // before hier_end. (find_first_of would search its set for every byte.)
    std::size_t a_end = i;
    while (a_end < hier_end && s[a_end] != '/') ++a_end;
    out.authority = s.substr(i, a_end - i);
    std::size_t host_from = i;
    // The first "@" ends the user information. A second one falls into the host, whose set lacks
    // it, and is reported there.
    std::size_t at = s.substr(0, a_end).find('@', i);
    if (at != std::string_view::npos) {
      if (std::size_t bad = scan(s, i, at, CharSet::Userinfo); bad != std::string_view::npos)
        return fault("character not allowed in user information", bad);
      out.userinfo = s.substr(i, at - i);
      host_from = at + 1;
    }
    std::size_t host_end;
    // A bracketed literal is handled apart because its own colons would otherwise be taken for the
    // start of the port.
    if (host_from < a_end && s[host_from] == '[') {
      std::size_t close = s.substr(0, a_end).find(']', host_from);
      if (close == std::string_view::npos) return fault("unclosed IP literal", host_from);
      std::string_view lit = s.substr(host_from + 1, close - host_from - 1);
      if (!is_ipv6(lit) && !is_ipvfuture(lit)) return fault("malformed IP literal", host_from);
      host_end = close + 1;
      if (host_end < a_end && s[host_end] != ':') return fault("unexpected character after IP literal", host_end);
    } else {
      std::size_t colon = s.substr(0, a_end).find(':', host_from);
      host_end = colon == std::string_view::npos ? a_end : colon;
      if (std::size_t bad = scan(s, host_from, host_end, CharSet::RegName); bad != std::string_view::npos)
        return fault("character not allowed in host", bad);
    }
    out.host = s.substr(host_from, host_end - host_from);
    if (host_end < a_end) {
      for (std::size_t k = host_end + 1; k < a_end; ++k)
        if (!util::is_ascii_digit(s[k])) return fault("port is not a number", k);
      out.port = s.substr(host_end + 1, a_end - host_end - 1);
    }
    // The path now starts at a "/" or is empty, since the authority ran up to the first slash or
    // to hier_end.
    i = a_end;
  } else if (!out.scheme) {
    // A relative path's first segment may not hold ":" (it would read as a scheme).
    std::size_t seg_end = s.find('/', i);
    // The slash found may lie in the query or fragment, as in "a?b/c", so the segment is cut at
    // hier_end.
    if (seg_end == std::string_view::npos || seg_end > hier_end) seg_end = hier_end;
    if (std::size_t bad = scan(s, i, seg_end, CharSet::SegmentNoColon); bad != std::string_view::npos)
      return fault("character not allowed in path", bad);
  }
  if (std::size_t bad = scan(s, i, hier_end, CharSet::Path); bad != std::string_view::npos)
    return fault("character not allowed in path", bad);
  out.path = s.substr(i, hier_end - i);
  if (qmark != std::string_view::npos) {
    if (std::size_t bad = scan(s, qmark + 1, rest_end, CharSet::Query); bad != std::string_view::npos)
      return fault("character not allowed in query", bad);
    out.query = s.substr(qmark + 1, rest_end - qmark - 1);
  }
  if (hash != std::string_view::npos) {
    if (std::size_t bad = scan(s, hash + 1, end, CharSet::Fragment); bad != std::string_view::npos)
      return fault("character not allowed in fragment", bad);
    out.fragment = s.substr(hash + 1);
  }
  return out;
}

// The length of a scheme at the start of s followed by ":", or 0.
std::size_t scheme_length(std::string_view s) {
  if (s.empty() || !util::is_ascii_alpha(s[0])) return 0;
  std::size_t i = 1;
  while (i < s.size() && (util::is_ascii_alpha(s[i]) || util::is_ascii_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.')) ++i;
  // Without the ":" the letters are no scheme: "http:" gives 4, while "http" and "http/x:" give 0.
  return i < s.size() && s[i] == ':' ? i : 0;
}

}  // namespace

util::Result<ParsedIri> parse_iri(std::string_view text) {
  std::size_t n = scheme_length(text);
  if (n == 0) {
    if (text.empty()) return fault("empty IRI", 0);
    if (!util::is_ascii_alpha(text[0])) return fault("IRI does not begin with a scheme", 0);
    // Finds the first byte that cannot continue a scheme, to place the error: "foo/bar" reports
    // offset 3, and plain "foo" reports its end, also 3.
    std::size_t bad = 1;
    while (bad < text.size() && (util::is_ascii_alpha(text[bad]) || util::is_ascii_digit(text[bad]) || text[bad] == '+' ||
                                 text[bad] == '-' || text[bad] == '.'))
      ++bad;
    return fault("IRI without scheme", bad);
  }
  ParsedIri out;
  out.scheme = text.substr(0, n);
  return parse_rest(text, n + 1, out);
}

util::Result<ParsedIri> parse_iri_reference(std::string_view text) {
  if (scheme_length(text) != 0) return parse_iri(text);
  return parse_rest(text, 0, ParsedIri{});
}

// Moves segments from `in` to `out`, and ".." takes the last one back. For "/a/b/../c", out grows
// to "/a/b", the "/.." cuts it to "/a", and "/c" is then added, giving "/a/c".
std::string remove_dot_segments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      // Removes only "/.", leaving the second slash to begin the next segment.
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      if (in == "/..") in = "/"; else in.remove_prefix(3);
      std::size_t last = out.rfind('/');
      // With nothing left to take back, out stays empty, so "/../a" gives "/a" and cannot climb
      // above the root.
      out.erase(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // A leading slash belongs to its segment, so the search skips it. Otherwise next would be 0
      // and the loop would never end.
      std::size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

std::string recompose_iri(const ParsedIri& p) {
  std::string out;
  if (p.scheme) {
    out += *p.scheme;
    out += ':';
  }
  if (p.authority) {
    out += "//";
    out += *p.authority;
  }
  out += p.path;
  if (p.query) {
    out += '?';
    out += *p.query;
  }
  if (p.fragment) {
    out += '#';
    out += *p.fragment;
  }
  return out;
}

util::Result<std::string> resolve_iri(std::string_view base_text, std::string_view ref_text) {
  util::Result<ParsedIri> base_r = parse_iri(base_text);
  if (!base_r) return base_r.take_error();
  util::Result<ParsedIri> ref_r = parse_iri_reference(ref_text);
  if (!ref_r) return ref_r.take_error();
  // The parts of b and r view base_text and ref_text, and t borrows from them too.
  const ParsedIri& b = base_r.value();
  const ParsedIri& r = ref_r.value();
  ParsedIri t;
  std::string path;  // owns the merged path
  if (r.scheme) {
    t.scheme = r.scheme;
    t.authority = r.authority;
    path = remove_dot_segments(r.path);
    t.query = r.query;
  } else {
    if (r.authority) {
      t.authority = r.authority;
      path = remove_dot_segments(r.path);
      t.query = r.query;
    } else {
      if (r.path.empty()) {
        path = std::string(b.path);
        // An empty reference keeps the base's query, but "?" alone has a present, empty query and
        // replaces it.
        t.query = r.query ? r.query : b.query;
      } else {
        if (r.path[0] == '/') {
          path = remove_dot_segments(r.path);
        } else {
          // RFC 3986 5.2.3 merge.
          std::string merged;
          if (b.authority && b.path.empty()) {
            merged = "/";
          } else {
            std::size_t slash = b.path.rfind('/');
            // Keeps the base path through its last slash: "/a/b" with "../c" merges to "/a/../c"
            // and becomes "/c". Without a slash nothing is kept, so "urn:a" with "b" gives
            // "urn:b".
            if (slash != std::string_view::npos) merged = std::string(b.path.substr(0, slash + 1));
          }
          merged += r.path;
          path = remove_dot_segments(merged);
        }
        t.query = r.query;
      }
      t.authority = b.authority;
    }
    t.scheme = b.scheme;
  }
  // The fragment comes from the reference alone; the base's is dropped even when the reference is
  // empty.
  t.fragment = r.fragment;
  // A view of the local string, so path must not change from here until recompose_iri has copied
  // it.
  t.path = path;
  return recompose_iri(t);
}

}  // namespace wren::rdf
