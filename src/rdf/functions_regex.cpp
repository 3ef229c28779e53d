// REGEX and REPLACE on PCRE2 with the XPath flag letters.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string>

#include "rdf/functions_internal.h"

namespace wren::rdf {

namespace {

pcre2_code* as_code(void* p) { return static_cast<pcre2_code*>(p); }

bool is_limit(int rc) {
  return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT;
}

void report(RegexFailure* failure, RegexFailure why) {
  if (failure != nullptr) *failure = why;
}

}  // namespace

RegexCache::~RegexCache() {
  for (Entry& e : entries_) pcre2_code_free(as_code(e.code));
  pcre2_match_context_free(static_cast<pcre2_match_context*>(match_context_));
}

void* RegexCache::match_context() {
  if (match_context_ == nullptr) {
    pcre2_match_context* mc = pcre2_match_context_create(nullptr);
    if (mc != nullptr) {
      pcre2_set_match_limit(mc, match_limit);
      pcre2_set_depth_limit(mc, depth_limit);
    }
    match_context_ = mc;
  }
  return match_context_;
}

std::string regex_limit_text(std::string_view function, std::string_view pattern) {
  constexpr std::size_t shown = 80;
  std::string p(pattern.substr(0, shown));
  if (pattern.size() > shown) p += "...";
  return std::string(function) + " gave up on the pattern \"" + p +
         "\": matching it passed the limit of " + std::to_string(RegexCache::match_limit) +
         " steps (nested repetition backtracks without end); simplify the pattern and try again";
}

std::unique_ptr<RegexCache> make_regex_cache() { return std::make_unique<RegexCache>(); }

void* RegexCache::get(std::string_view pattern, std::string_view flags) {
  for (const Entry& e : entries_)
    if (e.pattern == pattern && e.flags == flags) return e.code;
  bool literal = flags.find('q') != std::string_view::npos;
  bool multiline = flags.find('m') != std::string_view::npos;
  // PCRE2 refuses UCP, DOTALL, MULTILINE and EXTENDED beside LITERAL; none
  // of them means anything for a literal pattern anyway. "$" ends the
  // string only, as in XPath, unless lines are asked for.
  std::uint32_t options = PCRE2_UTF | (literal ? 0 : PCRE2_UCP) | (literal || multiline ? 0 : PCRE2_DOLLAR_ENDONLY);
  bool bad = false, strip_space = false;
  for (char f : flags) {
    switch (f) {
      case 'i': options |= PCRE2_CASELESS; break;
      case 's': options |= literal ? 0 : PCRE2_DOTALL; break;
      case 'm': options |= literal ? 0 : PCRE2_MULTILINE; break;
      case 'x': strip_space = !literal; break;  // q makes x meaningless
      case 'q': options |= PCRE2_LITERAL; break;
      default: bad = true;
    }
  }
  // XPath's x drops white space outside character classes; PCRE2's own
  // extended mode would also read "#" as a comment, so strip by hand.
  std::string stripped;
  if (strip_space) {
    int depth = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      char c = pattern[i];
      if (c == '\\' && i + 1 < pattern.size()) {
        stripped += c;
        stripped += pattern[++i];
        continue;
      }
      if (c == '[') ++depth;
      if (c == ']' && depth > 0) --depth;
      if (depth == 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) continue;
      stripped += c;
    }
  }
  std::string_view source = strip_space ? std::string_view(stripped) : pattern;
  pcre2_code* code = nullptr;
  if (!bad) {
    int err = 0;
    PCRE2_SIZE at = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options, &err, &at, nullptr);
  }
  // A run sees few distinct patterns; keep the list short all the same.
  if (entries_.size() >= 64) {
    pcre2_code_free(as_code(entries_.front().code));
    entries_.erase(entries_.begin());
  }
  entries_.push_back({std::string(pattern), std::string(flags), code});
  return code;
}

std::optional<bool> regex_matches(RegexCache& cache, std::string_view text, std::string_view pattern,
                                  std::string_view flags, RegexFailure* failure) {
  report(failure, RegexFailure::None);
  pcre2_code* code = as_code(cache.get(pattern, flags));
  if (code == nullptr) {
    report(failure, RegexFailure::Invalid);
    return std::nullopt;
  }
  auto* mc = static_cast<pcre2_match_context*>(cache.match_context());
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
  int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, md, mc);
  pcre2_match_data_free(md);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) {  // invalid UTF-8 subject, or a limit
    report(failure, is_limit(rc) ? RegexFailure::Limit : RegexFailure::Invalid);
    return std::nullopt;
  }
  return true;
}

std::optional<std::string> regex_replace(RegexCache& cache, std::string_view text, std::string_view pattern,
                                         std::string_view replacement, std::string_view flags,
                                         RegexFailure* failure) {
  report(failure, RegexFailure::Invalid);  // until a value is made or a limit is met
  pcre2_code* code = as_code(cache.get(pattern, flags));
  if (code == nullptr) return std::nullopt;
  auto* mc = static_cast<pcre2_match_context*>(cache.match_context());
  // A pattern that matches the empty string would replace between every
  // character; XPath makes it an error.
  {
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(""), 0, 0, 0, md, mc);
    pcre2_match_data_free(md);
    if (rc >= 0) return std::nullopt;
  }
  std::uint32_t groups = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
  // XPath replacement syntax to PCRE2's: "\$" and "\\" are literal, "$n"
  // takes the longest run of digits that names a group.
  std::string rep;
  bool literal = flags.find('q') != std::string_view::npos;
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    char c = replacement[i];
    if (literal) {
      rep += c == '$' ? "$$" : std::string(1, c);
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= replacement.size() || (replacement[i + 1] != '\\' && replacement[i + 1] != '$'))
        return std::nullopt;
      ++i;
      rep += replacement[i] == '$' ? "$$" : "\\";
    } else if (c == '$') {
      if (i + 1 >= replacement.size() || replacement[i + 1] < '0' || replacement[i + 1] > '9') return std::nullopt;
      std::uint32_t n = static_cast<std::uint32_t>(replacement[++i] - '0');
      while (i + 1 < replacement.size() && replacement[i + 1] >= '0' && replacement[i + 1] <= '9' &&
             n * 10 + static_cast<std::uint32_t>(replacement[i + 1] - '0') <= groups) {
        n = n * 10 + static_cast<std::uint32_t>(replacement[++i] - '0');
      }
      if (n <= groups) rep += "${" + std::to_string(n) + "}";  // a missing group gives ""
    } else {
      rep += c;
    }
  }
  std::string out(text.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE size = out.size();
    int rc = pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                              PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH |
                                  PCRE2_SUBSTITUTE_UNSET_EMPTY,
                              nullptr, mc, reinterpret_cast<PCRE2_SPTR>(rep.data()), rep.size(),
                              reinterpret_cast<PCRE2_UCHAR*>(out.data()), &size);
    if (rc >= 0) {
      out.resize(size);
      report(failure, RegexFailure::None);
      return out;
    }
    if (is_limit(rc)) {
      report(failure, RegexFailure::Limit);
      return std::nullopt;
    }
    if (rc != PCRE2_ERROR_NOMEMORY) return std::nullopt;
    out.resize(size);
  }
  return std::nullopt;
}

}  // namespace wren::rdf
