// REGEX and REPLACE on PCRE2 with the XPath flag letters.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "sparql/functions_internal.h"

#include <pcre2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sparql/expr_value.h"
#include "util/utf8.h"

namespace wren::sparql {

namespace {

pcre2_code* as_code(void* p) { return static_cast<pcre2_code*>(p); }

bool is_limit(int rc) {
  return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT;
}

void report(RegexFailure* failure, RegexFailure why) {
  if (failure != nullptr) *failure = why;
}

bool utf_error(int rc) { return rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21; }

// The searches of one REGEX or REPLACE call, bounded together by the match
// limit. PCRE2 counts its limit afresh at each start position, so a text of
// many short runs ("aaa…ac" over and over against "(a+)+b") could take the
// limit once per position. Here every search first runs plain, each start
// position allowed an equal share of the limit, so that all positions
// together stay within it; ordinary patterns need far less. Once a position
// needs more than its share, the call counts every step instead (a callout
// before each item of the pattern) up to the whole limit, and asks the run
// between slices whether to go on.
class BoundedSearch {
 public:
  // `tries` is how often the call may search from one position: REPLACE
  // searches again where an empty match was found.
  BoundedSearch(RegexCache& cache, pcre2_code* plain, std::string_view pattern, std::string_view flags,
                std::string_view text, RunLimits* limits, std::uint64_t tries)
      : cache_(cache), plain_(plain), pattern_(pattern), flags_(flags), text_(text), limits_(limits) {
    // An anchored pattern ("^…") is tried at the start alone.
    std::uint32_t all_options = 0;
    pcre2_pattern_info(plain, PCRE2_INFO_ALLOPTIONS, &all_options);
    const std::uint64_t starts = (all_options & PCRE2_ANCHORED) != 0 ? 1 : std::uint64_t{text.size()} + 1;
    const std::uint64_t positions = starts * tries;
    share_ = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, RegexCache::match_limit / positions));
  }

  // pcre2_match's result for the first match at or after `start`.
  int find(PCRE2_SIZE start, pcre2_match_data* md, std::uint32_t extra = 0) {
    auto* mc = static_cast<pcre2_match_context*>(cache_.match_context());
    if (mc == nullptr) return PCRE2_ERROR_NOMEMORY;
    int rc = PCRE2_ERROR_MATCHLIMIT;
    if (!counting_) {
      pcre2_set_match_limit(mc, share_);
      rc = pcre2_match(plain_, subject(), text_.size(), start, options_ | extra, md, mc);
      pcre2_set_match_limit(mc, RegexCache::match_limit);
      if (rc != PCRE2_ERROR_MATCHLIMIT || share_ >= RegexCache::match_limit) return checked(rc);
      counting_ = true;
    }
    auto* counted = static_cast<pcre2_code*>(cache_.get(pattern_, flags_, true));
    if (counted == nullptr) return PCRE2_ERROR_MATCHLIMIT;
    pcre2_set_callout(mc, &BoundedSearch::step, this);
    rc = pcre2_match(counted, subject(), text_.size(), start, options_ | extra, md, mc);
    pcre2_set_callout(mc, nullptr, nullptr);
    return checked(rc);
  }

  // The run's limits ended the call (its error is already recorded).
  bool stopped() const { return stopped_; }

 private:
  // Steps between two questions to the run: about a millisecond of matching.
  static constexpr std::uint64_t slice = 1 << 16;

  static int step(pcre2_callout_block*, void* data) {
    auto& self = *static_cast<BoundedSearch*>(data);
    if (self.left_ == 0) return PCRE2_ERROR_MATCHLIMIT;
    if (--self.left_ % slice == 0 && self.limits_ != nullptr && !self.limits_->keep_running()) {
      self.stopped_ = true;
      return PCRE2_ERROR_CALLOUT;
    }
    return 0;
  }

  PCRE2_SPTR subject() const { return reinterpret_cast<PCRE2_SPTR>(text_.data()); }

  // The text is checked as UTF-8 once, not at every search of a REPLACE.
  int checked(int rc) {
    if (!utf_error(rc)) options_ |= PCRE2_NO_UTF_CHECK;
    return rc;
  }

  RegexCache& cache_;
  pcre2_code* plain_;
  std::string_view pattern_, flags_, text_;
  RunLimits* limits_;
  std::uint32_t share_;
  std::uint32_t options_ = 0;
  bool counting_ = false;
  bool stopped_ = false;
  std::uint64_t left_ = RegexCache::match_limit;
};

RegexFailure failure_of(int rc, const BoundedSearch& search) {
  if (search.stopped()) return RegexFailure::Stopped;
  return is_limit(rc) ? RegexFailure::Limit : RegexFailure::Invalid;
}

// A piece of an XPath replacement: literal text, or a group's match.
struct Piece {
  std::string text;
  int group = -1;
};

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

std::unique_ptr<RegexCache> make_regex_cache(bool reuse) { return std::make_unique<RegexCache>(reuse); }

void* RegexCache::get(std::string_view pattern, std::string_view flags, bool counted) {
  if (reuse_) {
    for (const Entry& e : entries_)
      if (e.pattern == pattern && e.flags == flags && e.counted == counted) return e.code;
  }
  bool literal = flags.find('q') != std::string_view::npos;
  bool multiline = flags.find('m') != std::string_view::npos;
  // PCRE2 refuses UCP, DOTALL, MULTILINE and EXTENDED beside LITERAL; none
  // of them means anything for a literal pattern anyway. "$" ends the
  // string only, as in XPath, unless lines are asked for.
  std::uint32_t options = PCRE2_UTF | (literal ? 0 : PCRE2_UCP) | (literal || multiline ? 0 : PCRE2_DOLLAR_ENDONLY) |
                          (counted ? PCRE2_AUTO_CALLOUT : 0);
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
  // The oldest goes: no call reads a code past its next get (a search that
  // turns to the counted code reads the plain one no more).
  if (entries_.size() >= max_entries) {
    pcre2_code_free(as_code(entries_.front().code));
    entries_.erase(entries_.begin());
  }
  entries_.push_back({std::string(pattern), std::string(flags), counted, code});
  return code;
}

std::optional<bool> regex_matches(RegexCache& cache, std::string_view text, std::string_view pattern,
                                  std::string_view flags, RegexFailure* failure, RunLimits* limits) {
  report(failure, RegexFailure::None);
  pcre2_code* code = as_code(cache.get(pattern, flags));
  if (code == nullptr) {
    report(failure, RegexFailure::Invalid);
    return std::nullopt;
  }
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
  if (md == nullptr) {
    report(failure, RegexFailure::Limit);
    return std::nullopt;
  }
  BoundedSearch search(cache, code, pattern, flags, text, limits, 1);
  int rc = search.find(0, md);
  pcre2_match_data_free(md);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) {  // invalid UTF-8 subject, a limit, or the run ended
    report(failure, failure_of(rc, search));
    return std::nullopt;
  }
  return true;
}

std::optional<std::string> regex_replace(RegexCache& cache, std::string_view text, std::string_view pattern,
                                         std::string_view replacement, std::string_view flags,
                                         RegexFailure* failure, RunLimits* limits) {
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
  // The XPath replacement read into pieces: "\$" and "\\" are literal, "$n"
  // takes the longest run of digits that names a group (a missing group
  // gives ""); with the q flag all of it is literal.
  std::vector<Piece> pieces(1);
  bool literal = flags.find('q') != std::string_view::npos;
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    char c = replacement[i];
    if (literal) {
      pieces.back().text += c;
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= replacement.size() || (replacement[i + 1] != '\\' && replacement[i + 1] != '$'))
        return std::nullopt;
      pieces.back().text += replacement[++i];
    } else if (c == '$') {
      if (i + 1 >= replacement.size() || replacement[i + 1] < '0' || replacement[i + 1] > '9') return std::nullopt;
      std::uint32_t n = static_cast<std::uint32_t>(replacement[++i] - '0');
      while (i + 1 < replacement.size() && replacement[i + 1] >= '0' && replacement[i + 1] <= '9' &&
             n * 10 + static_cast<std::uint32_t>(replacement[i + 1] - '0') <= groups) {
        n = n * 10 + static_cast<std::uint32_t>(replacement[++i] - '0');
      }
      if (n <= groups) {
        pieces.push_back({{}, static_cast<int>(n)});
        pieces.emplace_back();
      }
    } else {
      pieces.back().text += c;
    }
  }
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
  if (md == nullptr) {
    report(failure, RegexFailure::Limit);
    return std::nullopt;
  }
  BoundedSearch search(cache, code, pattern, flags, text, limits, 2);
  std::string out;
  bool held = true;
  // The result grows by doubling; the run is asked before each growth for
  // the old and the new buffer, so a result too big for the memory budget
  // ends the call before it is built.
  auto append = [&](std::string_view part) {
    std::size_t need = out.size() + part.size();
    if (need > out.capacity()) {
      std::size_t grown = std::max(need, 2 * out.capacity());
      if (limits != nullptr && !limits->can_hold(out.capacity() + grown)) {
        held = false;
        return;
      }
      out.reserve(grown);
    }
    out += part;
  };
  PCRE2_SIZE copied = 0;  // text before this offset is in `out` already
  PCRE2_SIZE start = 0;
  std::uint32_t after_empty = 0;
  int rc = 0;
  while (held) {
    rc = search.find(start, md, after_empty);
    if (rc == PCRE2_ERROR_NOMATCH && after_empty != 0) {
      // Past an empty match (a lookaround) only a longer match may start at
      // the same place; there is none: go on from the next character.
      after_empty = 0;
      if (start >= text.size()) break;
      ++start;
      while (start < text.size() && util::utf8::is_continuation(text[start])) ++start;
      continue;
    }
    if (rc < 0) break;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    append(text.substr(copied, ov[0] > copied ? ov[0] - copied : 0));
    for (const Piece& p : pieces) {
      if (p.group < 0) {
        append(p.text);
      } else if (ov[2 * p.group] != PCRE2_UNSET) {
        append(text.substr(ov[2 * p.group], ov[2 * p.group + 1] - ov[2 * p.group]));
      }
    }
    copied = std::max(copied, ov[1]);
    after_empty = ov[0] == ov[1] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    start = ov[1];
  }
  pcre2_match_data_free(md);
  if (!held) {
    report(failure, RegexFailure::Stopped);
    return std::nullopt;
  }
  if (rc != PCRE2_ERROR_NOMATCH) {
    report(failure, failure_of(rc, search));
    return std::nullopt;
  }
  append(text.substr(std::min<std::size_t>(copied, text.size())));
  if (!held) {
    report(failure, RegexFailure::Stopped);
    return std::nullopt;
  }
  report(failure, RegexFailure::None);
  return out;
}

}  // namespace wren::sparql
