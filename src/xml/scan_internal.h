#pragma once
// The XML reader's scans of names, texts, attribute values and documents,
// and the byte classes they share with the rest of the reader. Each scan
// takes sixteen bytes a step where SSE2 is there and leaves the rest to its
// plain twin (named *_plain), a byte loop that stops at the same byte and
// notes the same (but more exactly: see Passed); the reader's fuzz target
// runs both on the same bytes. WREN_XML_PLAIN_SCAN leaves each scan to its
// byte loop alone, which the vector steps otherwise leave only tails under
// sixteen bytes: a second build of the reader's tests runs them on whole
// inputs.

#include <array>
#include <cstdint>

#if defined(__SSE2__) && !defined(WREN_XML_PLAIN_SCAN)
#define WREN_XML_VECTOR_SCAN 1
#include <emmintrin.h>
#endif

namespace wren::xml::internal {

// Byte classes, one table lookup per byte in the scanning loops.
enum : std::uint8_t {
  Space = 1,      // white space between markup parts
  NameStart = 2,  // may begin a name (every byte of a multi-byte character counts)
  NameChar = 4,   // may continue a name
};

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  t[' '] = t['\t'] = t['\n'] = t['\r'] = Space;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = NameStart | NameChar;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = NameStart | NameChar;
  for (int c = '0'; c <= '9'; ++c) t[c] = NameChar;
  t['_'] = t[':'] = NameStart | NameChar;
  t['-'] = t['.'] = NameChar;
  for (int c = 0x80; c < 0x100; ++c) t[c] = NameStart | NameChar;
  return t;
}
inline constexpr std::array<std::uint8_t, 256> classes = make_classes();

inline bool has(char c, std::uint8_t cls) { return (classes[static_cast<unsigned char>(c)] & cls) != 0; }

// What a scan passed over on its way, for the checks that would otherwise
// take passes of their own: a byte below U+0020 (which may be a control
// character XML forbids, see find_control), a byte outside ASCII and, for
// scans that ask for it, a '&'. A vector step notes a tab, line feed or
// carriage return as a control too, where the byte loops note exactly: a
// note only sends the bytes to the exact check, which costs less than exact
// notes on every step.
struct Passed {
  bool control = false;
  bool non_ascii = false;
  bool ampersand = false;
};

inline bool is_control(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

#if defined(WREN_XML_VECTOR_SCAN)
// The forbidden control bytes of sixteen, as a byte mask.
inline __m128i control_bytes(__m128i v) {
  const __m128i low = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xE0))), _mm_setzero_si128());
  const __m128i allowed = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
  return _mm_andnot_si128(allowed, low);
}

// The bytes of sixteen that continue a name (NameChar of the class table).
// Each range is one signed comparison after shifting its start to -128.
inline __m128i name_bytes(__m128i v) {
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));  // 'A'..'Z' onto 'a'..'z', nothing else onto them
  const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(folded, _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
                                        _mm_set1_epi8(static_cast<char>(0x80 + 26)));
  // '-', '.', digits and ':' are 0x2D..0x3A but for '/'.
  const __m128i punct = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')),
                                         _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '-'))),
                                                        _mm_set1_epi8(static_cast<char>(0x80 + ':' - '-' + 1))));
  return _mm_or_si128(_mm_or_si128(letter, punct), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
}

// A mask of the bytes of sixteen below 0x20: forbidden control characters,
// and tab, line feed and carriage return.
inline unsigned low_bytes(__m128i v) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F))));
}
#endif

// First byte in [p, end) equal to a or b, or end, noting what it passed (a
// '&' only when NoteAmpersand: attribute values and texts, whose callers
// resolve references only where one may stand). A byte at a time, noting
// exactly.
template <bool NoteAmpersand = false>
[[gnu::always_inline]] inline const char* find_either_plain(const char* p, const char* end, char a, char b,
                                                            Passed& passed) {
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (*p == a || *p == b) return p;
    if (c >= 0x80) passed.non_ascii = true;
    if (is_control(c)) passed.control = true;
    if (NoteAmpersand && c == '&') passed.ampersand = true;
  }
  return end;
}

// What find_either_plain finds and notes, sixteen bytes per step: texts and
// attribute values are the bulk of a model file. A step that holds the stop
// notes the bytes before it alone; the steps before it keep their least and
// greatest byte, one operation each.
template <bool NoteAmpersand = false>
[[gnu::always_inline]] inline const char* find_either(const char* p, const char* end, char a, char b, Passed& passed) {
#if defined(WREN_XML_VECTOR_SCAN)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i amp = _mm_set1_epi8('&');
  const char* const from = p;
  __m128i least = _mm_set1_epi8(static_cast<char>(0xFF));
  __m128i greatest = _mm_setzero_si128();
  __m128i ampersands = _mm_setzero_si128();
  const char* hit = nullptr;
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))));
    if (mask != 0) {
      const unsigned at = static_cast<unsigned>(__builtin_ctz(mask));
      const unsigned before = (1u << at) - 1;
      if ((low_bytes(v) & before) != 0) passed.control = true;
      if ((static_cast<unsigned>(_mm_movemask_epi8(v)) & before) != 0) passed.non_ascii = true;
      if (NoteAmpersand && (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, amp))) & before) != 0) {
        passed.ampersand = true;
      }
      hit = p + at;
      break;
    }
    least = _mm_min_epu8(least, v);
    greatest = _mm_max_epu8(greatest, v);
    if constexpr (NoteAmpersand) ampersands = _mm_or_si128(ampersands, _mm_cmpeq_epi8(v, amp));
    p += 16;
  }
  if (p != from) {
    if (low_bytes(least) != 0) passed.control = true;
    if (_mm_movemask_epi8(greatest) != 0) passed.non_ascii = true;
    if (NoteAmpersand && _mm_movemask_epi8(ampersands) != 0) passed.ampersand = true;
  }
  if (hit != nullptr) return hit;
#endif
  return find_either_plain<NoteAmpersand>(p, end, a, b, passed);
}

// The end of the run of name bytes (NameChar) from p, noting a byte outside
// ASCII among them. Every name byte is above the control characters.
inline const char* skip_name_plain(const char* p, const char* end, bool& non_ascii) {
  for (; p < end && has(*p, NameChar); ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) non_ascii = true;
  }
  return p;
}

// What skip_name_plain finds and notes, sixteen bytes per step.
inline const char* skip_name(const char* p, const char* end, bool& non_ascii) {
#if defined(WREN_XML_VECTOR_SCAN)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    const unsigned name = static_cast<unsigned>(_mm_movemask_epi8(name_bytes(v))) | high;
    if (name != 0xFFFF) {
      const unsigned length = static_cast<unsigned>(__builtin_ctz(~name));
      if ((high & ((1u << length) - 1)) != 0) non_ascii = true;
      return p + length;
    }
    if (high != 0) non_ascii = true;
    p += 16;
  }
#endif
  return skip_name_plain(p, end, non_ascii);
}

// First byte in [p, end) that is a C0 control character XML forbids (all of
// U+0000..U+001F but tab, line feed and carriage return), or end.
inline const char* find_control_plain(const char* p, const char* end) {
  for (; p < end; ++p) {
    if (is_control(static_cast<unsigned char>(*p))) return p;
  }
  return end;
}

// What find_control_plain finds, sixty-four and sixteen bytes per step. Run
// ahead of the parser in blocks, so the bytes are in cache when the parser
// gets there.
inline const char* find_control(const char* p, const char* end) {
#if defined(WREN_XML_VECTOR_SCAN)
  // Sixty-four bytes per step with one branch: the scan runs over the whole
  // document, so it must cost little next to the parsing itself.
  while (end - p >= 64) {
    const __m128i* q = reinterpret_cast<const __m128i*>(p);
    const __m128i any = _mm_or_si128(
        _mm_or_si128(control_bytes(_mm_loadu_si128(q)), control_bytes(_mm_loadu_si128(q + 1))),
        _mm_or_si128(control_bytes(_mm_loadu_si128(q + 2)), control_bytes(_mm_loadu_si128(q + 3))));
    if (_mm_movemask_epi8(any) != 0) break;
    p += 64;
  }
  while (end - p >= 16) {
    const int mask = _mm_movemask_epi8(control_bytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  return find_control_plain(p, end);
}

}  // namespace wren::xml::internal
