// The generated case tables against ICU's root-locale UTF-8 case mapping,
// which the server used before: every code point, alone and in each context
// of the final-sigma rule, and ill-formed bytes among them. Only an ICU of the
// tables' Unicode version is a reference: another maps other code points.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/uversion.h>

#include "util/text.h"
#include "util/unicode_case.h"
#include "util/unicode_case_internal.h"

namespace wren::util {
namespace {

class IcuCase {
 public:
  IcuCase() {
    UErrorCode status = U_ZERO_ERROR;
    map_ = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
  }
  ~IcuCase() { ucasemap_close(map_); }
  IcuCase(const IcuCase&) = delete;
  IcuCase& operator=(const IcuCase&) = delete;

  std::string map(std::string_view s, bool upper) const {
    std::string out(s.size() * 3 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const auto map_text = upper ? ucasemap_utf8ToUpper : ucasemap_utf8ToLower;
    const int32_t n = map_text(map_, out.data(), static_cast<int32_t>(out.size()), s.data(),
                               static_cast<int32_t>(s.size()), &status);
    if (U_FAILURE(status)) return "<ICU failed>";
    out.resize(static_cast<std::size_t>(n));
    return out;
  }

 private:
  UCaseMap* map_ = nullptr;
};

std::string utf8_of(char32_t cp) {
  std::string s;
  append_utf8(s, cp);
  return s;
}

std::string hex_of(std::string_view s) {
  std::string out;
  char buf[4];
  for (char c : s) {
    std::snprintf(buf, sizeof buf, "%02X ", static_cast<unsigned char>(c));
    out += buf;
  }
  return out;
}

// Counts mismatches and shows the first few, so that a broken table does not
// print a million lines.
struct Compare {
  const IcuCase& icu;
  int failures = 0;

  void operator()(const std::string& s) {
    for (bool upper : {false, true}) {
      const std::string want = icu.map(s, upper);
      const std::string got = upper ? unicode_upper(s) : unicode_lower(s);
      if (got == want) continue;
      if (++failures <= 20)
        ADD_FAILURE() << (upper ? "upper" : "lower") << " of " << hex_of(s) << ": got " << hex_of(got)
                      << "want " << hex_of(want);
    }
  }
};

constexpr std::string_view sigma = "\xCE\xA3";

class UnicodeCaseIcu : public ::testing::Test {
 protected:
  void SetUp() override {
    UVersionInfo version;
    u_getUnicodeVersion(version);
    char icu_unicode[U_MAX_VERSION_STRING_LENGTH];
    u_versionToString(version, icu_unicode);
    if (std::string_view(icu_unicode) != case_tables::unicode_version) {
      GTEST_SKIP() << "the tables follow Unicode " << case_tables::unicode_version << " but this ICU has Unicode "
                   << icu_unicode;
    }
  }
};

TEST_F(UnicodeCaseIcu, EveryCodePointAloneAndAroundSigma) {
  IcuCase icu;
  Compare compare{icu};
  for (char32_t cp = 0; cp < 0x110000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const std::string x = utf8_of(cp);
    compare(x);
    // Before the sigma, directly and after a cased letter; after it, at the
    // end and before a cased letter: the final-sigma rule reads the character
    // as cased, case-ignorable or neither.
    const std::string contexts[] = {x + std::string(sigma), "A" + x + std::string(sigma),
                                    "A" + std::string(sigma) + x, "A" + std::string(sigma) + x + "B"};
    for (const std::string& s : contexts) compare(s);
  }
  EXPECT_EQ(compare.failures, 0);
}

// Every pair of bytes, alone and on each side of a sigma: ill-formed and cut
// sequences pass through and end the final-sigma search.
TEST_F(UnicodeCaseIcu, EveryBytePair) {
  IcuCase icu;
  Compare compare{icu};
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const std::string pair{static_cast<char>(a), static_cast<char>(b)};
      compare(pair);
      compare("A" + pair + std::string(sigma));
      compare("A" + std::string(sigma) + pair);
      compare("\xC3\x84" + pair + "\xCE\xA3\xCC\x81" + pair + "a");
    }
  EXPECT_EQ(compare.failures, 0);
}

// Random strings of pieces where the mappings and the decoding have their
// edges: expansions, the sigma and its contexts, lone, cut and overlong
// sequences, surrogates, and code points past U+10FFFF.
TEST_F(UnicodeCaseIcu, RandomMixtures) {
  const std::string_view pieces[] = {
      "A", "a", " ", "'", ".", "\xCE\xA3", "\xCF\x82", "\xCF\x83", "\xC3\x9F", "\xC4\xB0", "\xC5\x89",
      "\xCE\x90", "\xEF\xAC\x81", "\xE1\xBE\x80", "\xCC\x81", "\xCD\x85", "\xC2\xAD", "\xE2\x80\x8B",
      "\xF0\x90\x90\x80", "\xF0\x9E\xA4\xA2", "\xF3\xA0\x80\x81", "\xE2\x84\xAA", "\xC7\x85", "\xD0\x96",
      "\x80", "\xBF", "\xC3", "\xE0\x80", "\xE0\xA0", "\xED\xA0\x80", "\xED\x9F\xBF", "\xF4\x90\x80\x80",
      "\xF0\x80\x80", "\xC0\xAF", "\xFF", "\xF8\x88\x80\x80\x80", "\xE2\x82", "\xF0\x90\x90"};
  IcuCase icu;
  Compare compare{icu};
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), length(1, 8);
  for (int i = 0; i < 200000; ++i) {
    std::string s;
    for (std::size_t n = length(rng); n > 0; --n) s += pieces[pick(rng)];
    compare(s);
  }
  EXPECT_EQ(compare.failures, 0);
}

}  // namespace
}  // namespace wren::util
