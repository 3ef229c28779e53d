#pragma once
// The case tables unicode_case.cpp reads, generated (tools/gen_unicode_case)
// into util/generated/: integers only, so the loader has nothing to relocate
// and the pages stay untouched until a text outside ASCII is mapped.
//
// A code point's record is records[stage2[stage1[cp >> block_bits] + (cp & block_mask)]].

#include <cstdint>

namespace wren::util::case_tables {

inline constexpr unsigned block_bits = 7;
inline constexpr char32_t block_mask = (char32_t{1} << block_bits) - 1;

// Record flags: the properties the final-sigma rule looks at.
inline constexpr std::uint8_t cased = 1;
inline constexpr std::uint8_t case_ignorable = 2;

struct Record {
  // The mapping of a code point to one code point, as an offset to add.
  std::int32_t lower_delta;
  std::int32_t upper_delta;
  // A mapping to several code points instead, when not 0: where it starts in
  // `expansions`, times 4, plus how many code points it has.
  std::uint16_t lower_expansion;
  std::uint16_t upper_expansion;
  std::uint8_t flags;
};

// The Unicode version the tables follow, as "15.0".
extern const char unicode_version[];

extern const std::uint16_t stage1[];  // 0x110000 >> block_bits entries: a block's start in stage2
extern const std::uint16_t stage2[];  // a record index per code point of each distinct block
extern const Record records[];
extern const char32_t expansions[];

inline const Record& record_of(char32_t cp) {
  return records[stage2[stage1[cp >> block_bits] + (cp & block_mask)]];
}

}  // namespace wren::util::case_tables
