#pragma once
// Helpers shared by the function library's files: the regex cache (PCRE2),
// digests and UTF-8 text handling.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sparql/run_limits.h"

namespace wren::sparql {

// Compiled patterns of one query run, keyed by pattern and flags; REGEX in a
// filter sees the same pattern for every solution, so it compiles once.
// Made not to `reuse` them (a run with its memos off), it compiles the
// pattern at every call and holds what it compiled only to free it.
class RegexCache {
 public:
  explicit RegexCache(bool reuse = true) : reuse_(reuse) {}
  RegexCache(const RegexCache&) = delete;
  RegexCache& operator=(const RegexCache&) = delete;
  ~RegexCache();

  // The compiled pattern (a pcre2_code*), or nullptr when the pattern or the
  // flags are not valid. `counted` compiles it with a callout before every
  // item, so that a match can count its steps over all start positions.
  void* get(std::string_view pattern, std::string_view flags, bool counted = false);

  // The limits every match runs under (a pcre2_match_context*): a pattern
  // that backtracks without end (nested repetition) stops at its match limit
  // instead of running for ever on one text. PCRE2 counts the limit afresh
  // at each start position; one REGEX or REPLACE call keeps its own count,
  // so the whole call is bounded by it (functions_regex.cpp).
  void* match_context();
  static constexpr std::uint32_t match_limit = 10'000'000;
  static constexpr std::uint32_t depth_limit = 1'000'000;

 private:
  struct Entry {
    std::string pattern;
    std::string flags;
    bool counted;
    void* code;  // pcre2_code*, nullptr for a pattern that failed
  };
  // The most entries held: a run sees few distinct patterns.
  static constexpr std::size_t max_entries = 64;
  std::vector<Entry> entries_;
  void* match_context_ = nullptr;  // pcre2_match_context*, made on first use
  bool reuse_;
};

std::unique_ptr<RegexCache> make_regex_cache(bool reuse);

// Why a regex function gave no value.
enum class RegexFailure : std::uint8_t {
  None,
  Invalid,  // a bad pattern, flags or replacement: an error value
  Limit,    // the call passed its match, depth or heap limit
  Stopped,  // the run's limits ended it (time budget, stop flag, memory)
};

// XPath fn:matches; nullopt for a bad pattern or flags, or a match that
// passed its limits (`failure` says which, when given). With `limits`, a long
// match asks them between slices of its work whether to go on.
std::optional<bool> regex_matches(RegexCache& cache, std::string_view text, std::string_view pattern,
                                  std::string_view flags, RegexFailure* failure = nullptr,
                                  RunLimits* limits = nullptr);
// XPath fn:replace ("$n" group references, "\$" and "\\" escapes); nullopt
// for a bad pattern, flags or replacement, a pattern matching "", a match
// past its limits, or a result the limits cannot hold.
std::optional<std::string> regex_replace(RegexCache& cache, std::string_view text, std::string_view pattern,
                                         std::string_view replacement, std::string_view flags,
                                         RegexFailure* failure = nullptr, RunLimits* limits = nullptr);

// The text a run ends with when a regex passes its match limit.
std::string regex_limit_text(std::string_view function, std::string_view pattern);

enum class Digest : std::uint8_t { Md5, Sha1, Sha256, Sha384, Sha512 };
// Lower-case hexadecimal digest of the bytes.
std::string digest_hex(Digest d, std::string_view bytes);

// UTF-8 code points, read by bit pattern (utf8::next_char): a byte that
// begins no character is one U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view s);

}  // namespace wren::sparql
