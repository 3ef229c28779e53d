#pragma once
// Helpers shared by the function library's files: the regex cache (PCRE2),
// digests (OpenSSL) and UTF-8 text handling.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wren::rdf {

// Compiled patterns of one query run, keyed by pattern and flags; REGEX in a
// filter sees the same pattern for every solution, so it compiles once.
class RegexCache {
 public:
  RegexCache() = default;
  RegexCache(const RegexCache&) = delete;
  RegexCache& operator=(const RegexCache&) = delete;
  ~RegexCache();

  // The compiled pattern (a pcre2_code*), or nullptr when the pattern or the
  // flags are not valid.
  void* get(std::string_view pattern, std::string_view flags);

 private:
  struct Entry {
    std::string pattern;
    std::string flags;
    void* code;  // pcre2_code*, nullptr for a pattern that failed
  };
  std::vector<Entry> entries_;
};

std::unique_ptr<RegexCache> make_regex_cache();

// XPath fn:matches; nullopt for a bad pattern or flags.
std::optional<bool> regex_matches(RegexCache& cache, std::string_view text, std::string_view pattern,
                                  std::string_view flags);
// XPath fn:replace ("$n" group references, "\$" and "\\" escapes); nullopt
// for a bad pattern, flags or replacement, or a pattern matching "".
std::optional<std::string> regex_replace(RegexCache& cache, std::string_view text, std::string_view pattern,
                                         std::string_view replacement, std::string_view flags);

enum class Digest : std::uint8_t { Md5, Sha1, Sha256, Sha384, Sha512 };
// Lower-case hexadecimal digest of the bytes.
std::string digest_hex(Digest d, std::string_view bytes);

// UTF-8 code points; invalid bytes are taken one by one as U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view s);
std::size_t count_code_points(std::string_view s);

}  // namespace wren::rdf
