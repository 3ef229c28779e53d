#include "mcp/json_line.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "util/hex.h"
#include "util/text.h"
#include "util/utf8.h"

namespace wren::mcp {
namespace {

using json = nlohmann::json;

// Positions follow one convention: a fault found on a byte still to be read
// is reported at that byte's 1-based column; a fault found after consuming
// input is reported at the count of bytes consumed; the end of input is
// reported at the line's length.
class LineParser {
 public:
  explicit LineParser(std::string_view s) : s_(s) {}

  util::Result<json> parse_document() {
    if (!check_utf8()) return take();
    // The tree is built in place under its root, so that a parse that fails
    // (memory running out included) can let it go without allocating.
    json v;
    bool ok = false;
    try {
      ok = parse_value(v, 0);
    } catch (...) {
      release_tree(v);
      throw;
    }
    skip_ws();
    if (ok && i_ < s_.size()) ok = peek_fail("trailing characters");
    if (!ok) {
      release_tree(v);
      return take();
    }
    return v;
  }

  util::Result<MessageHead> parse_head() {
    if (!check_utf8()) return std::move(error_);
    MessageHead head;
    bool ok = false;
    try {
      ok = read_head(head);
    } catch (...) {
      if (head.id) release_tree(*head.id);
      throw;
    }
    if (!ok) {
      if (head.id) release_tree(*head.id);
      return std::move(error_);
    }
    return head;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  util::Error error_;
  // False while a value is only checked, not built.
  bool keep_ = true;

  util::Result<json> take() { return std::move(error_); }

  // parse_head's reading: only the top-level object's `id` and `method` are
  // kept, and `params.requestId`. The `id`, which may be a tree, is built in
  // place in `head`, so that a failed read can let it go without allocating.
  bool read_head(MessageHead& head) {
    skip_ws();
    if (at_end() || peek() != '{') {
      head.is_array = !at_end() && peek() == '[';
      keep_ = false;
      json ignored;
      if (!parse_value(ignored, 0)) return false;
    } else {
      head.is_object = true;
      ++i_;
      const bool ok = parse_members([&](std::string&& key) {
        if (key == "method") head.has_method = true;
        if (key == "result" || key == "error") head.has_outcome = true;
        if (key == "params") return parse_params(head);
        if (key == "id") {
          // A repeated key keeps its last value.
          if (head.id) {
            release_tree(*head.id);
            *head.id = nullptr;
          } else {
            head.id.emplace();
          }
          return parse_value(*head.id, 1);
        }
        skip_ws();
        // Only a text `method` is kept; any other value is only checked.
        const bool wanted = key == "method" && !at_end() && peek() == '"';
        keep_ = wanted;
        json member;
        const bool parsed = parse_value(member, 1);
        keep_ = true;
        if (!parsed) return false;
        if (wanted) {
          head.method = std::move(member.get_ref<std::string&>());
        } else if (key == "method") {
          head.method.reset();
        }
        return true;
      });
      if (!ok) return false;
    }
    skip_ws();
    if (i_ < s_.size()) return peek_fail("trailing characters");
    return true;
  }

  // The value of a top-level `params`, whose `requestId` is kept when it is
  // an object's member and a text or a number; anything else is only checked.
  bool parse_params(MessageHead& head) {
    head.request_id.reset();  // a repeated key keeps its last value
    skip_ws();
    if (at_end() || peek() != '{') {
      keep_ = false;
      json ignored;
      const bool parsed = parse_value(ignored, 1);
      keep_ = true;
      return parsed;
    }
    // Depth 2 of json_max_depth: no limit to check.
    ++i_;
    return parse_members([&](std::string&& key) {
      skip_ws();
      const bool wanted = key == "requestId" && !at_end() &&
                          (peek() == '"' || peek() == '-' || (peek() >= '0' && peek() <= '9'));
      keep_ = wanted;
      json member;
      const bool parsed = parse_value(member, 2);
      keep_ = true;
      if (!parsed) return false;
      if (wanted) {
        head.request_id = std::move(member);
      } else if (key == "requestId") {
        head.request_id.reset();
      }
      return true;
    });
  }

  // The strings below copy bytes as they are: the line must be text first.
  bool check_utf8() {
    util::utf8::Utf8Fault fault;
    if (!util::utf8::find_fault(s_, fault)) return true;
    fail_at("invalid UTF-8", fault.index + 1);
    return false;
  }

  void fail_at(const char* description, std::size_t column) {
    std::uint64_t line = 1;
    std::uint64_t line_start = 0;
    const std::size_t end = column < s_.size() ? column : s_.size();
    for (std::size_t k = 0; k < end; ++k) {
      if (s_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    const std::uint64_t col = column - line_start;
    error_ = util::make_error(util::ErrorCode::Syntax,
                        std::string(description) + " at line " + std::to_string(line) + " column " +
                            std::to_string(col),
                        util::Position{line, col, column});
  }
  // The fault is at the byte about to be read.
  bool peek_fail(const char* description) {
    fail_at(description, i_ < s_.size() ? i_ + 1 : s_.size());
    return false;
  }
  // The fault was found after consuming input.
  bool fail(const char* description) {
    fail_at(description, i_);
    return false;
  }

  void skip_ws() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++i_;
    }
  }
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }

  bool parse_value(json& out, int depth) {
    skip_ws();
    if (at_end()) return peek_fail("EOF while parsing a value");
    switch (peek()) {
      case 'n':
        ++i_;
        if (!parse_ident("ull")) return false;
        out = nullptr;
        return true;
      case 't':
        ++i_;
        if (!parse_ident("rue")) return false;
        out = true;
        return true;
      case 'f':
        ++i_;
        if (!parse_ident("alse")) return false;
        out = false;
        return true;
      case '-':
        ++i_;
        return parse_number(out, false);
      case '"': {
        ++i_;
        std::string text;
        if (!parse_string(text)) return false;
        if (keep_) out = std::move(text);
        return true;
      }
      case '[':
        if (depth + 1 > json_max_depth) return peek_fail("recursion limit exceeded");
        ++i_;
        return parse_array(out, depth + 1);
      case '{':
        if (depth + 1 > json_max_depth) return peek_fail("recursion limit exceeded");
        ++i_;
        return parse_object(out, depth + 1);
      default:
        if (peek() >= '0' && peek() <= '9') return parse_number(out, true);
        return peek_fail("expected value");
    }
  }

  bool parse_ident(std::string_view rest) {
    for (char want : rest) {
      if (at_end()) return fail("EOF while parsing a value");
      const char c = s_[i_++];
      if (c != want) return fail("expected ident");
    }
    return true;
  }

  bool parse_array(json& out, int depth) {
    if (keep_) out = json::array();
    bool first = true;
    for (;;) {
      skip_ws();
      if (at_end()) return peek_fail("EOF while parsing a list");
      if (peek() == ']') {
        ++i_;
        return true;
      }
      if (!first) {
        if (peek() != ',') return peek_fail("expected `,` or `]`");
        ++i_;
        skip_ws();
        if (at_end()) return peek_fail("EOF while parsing a value");
        if (peek() == ']') return peek_fail("trailing comma");
      }
      first = false;
      if (!keep_) {
        json ignored;
        if (!parse_value(ignored, depth)) return false;
        continue;
      }
      // Read in place: a value half read stays part of the tree.
      out.push_back(nullptr);
      if (!parse_value(out.back(), depth)) return false;
    }
  }

  bool parse_object(json& out, int depth) {
    if (keep_) out = json::object();
    return parse_members([&](std::string&& key) {
      if (!keep_) {
        json ignored;
        return parse_value(ignored, depth);
      }
      // Read in place, as an array's values are. A repeated key keeps its
      // last value.
      json& member = out[std::move(key)];
      release_tree(member);
      member = nullptr;
      return parse_value(member, depth);
    });
  }

  // The members of an object whose `{` was read; `member` reads the value
  // that follows each key.
  template <class Member>
  bool parse_members(Member&& member) {
    bool first = true;
    for (;;) {
      skip_ws();
      if (at_end()) return peek_fail("EOF while parsing an object");
      if (peek() == '}') {
        ++i_;
        return true;
      }
      if (!first) {
        if (peek() != ',') return peek_fail("expected `,` or `}`");
        ++i_;
        skip_ws();
        if (at_end()) return peek_fail("EOF while parsing a value");
      }
      first = false;
      if (peek() == '}') return peek_fail("trailing comma");
      if (peek() != '"') return peek_fail("key must be a string");
      ++i_;
      std::string key;
      if (!parse_string(key)) return false;
      skip_ws();
      if (at_end()) return peek_fail("EOF while parsing an object");
      if (peek() != ':') return peek_fail("expected `:`");
      ++i_;
      if (!member(std::move(key))) return false;
    }
  }

  bool read_hex4(std::uint32_t& n) {
    if (i_ + 4 > s_.size()) {
      i_ = s_.size();
      return fail("EOF while parsing a string");
    }
    n = 0;
    for (int k = 0; k < 4; ++k) {
      const int v = util::hex_value(s_[i_++]);
      if (v < 0) return fail("invalid escape");
      n = (n << 4) | static_cast<std::uint32_t>(v);
    }
    return true;
  }

  void put(std::string& out, char c) const {
    if (keep_) out.push_back(c);
  }

  bool parse_string(std::string& out) {
    for (;;) {
      // Copy plain runs at once.
      const std::size_t start = i_;
      while (i_ < s_.size()) {
        const auto c = static_cast<unsigned char>(s_[i_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++i_;
      }
      if (keep_) out.append(s_.data() + start, i_ - start);
      if (at_end()) return fail("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) {
        ++i_;
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      }
      ++i_;  // the reverse solidus
      if (at_end()) return fail("EOF while parsing a string");
      const char e = s_[i_++];
      switch (e) {
        case '"': put(out, '"'); break;
        case '\\': put(out, '\\'); break;
        case '/': put(out, '/'); break;
        case 'b': put(out, '\b'); break;
        case 'f': put(out, '\f'); break;
        case 'n': put(out, '\n'); break;
        case 'r': put(out, '\r'); break;
        case 't': put(out, '\t'); break;
        case 'u': {
          std::uint32_t n1 = 0;
          if (!read_hex4(n1)) return false;
          if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail("lone leading surrogate in hex escape");
          if (n1 >= 0xD800 && n1 <= 0xDBFF) {
            if (at_end()) return fail("EOF while parsing a string");
            if (s_[i_] != '\\') {
              ++i_;
              return fail("unexpected end of hex escape");
            }
            ++i_;
            if (at_end()) return fail("EOF while parsing a string");
            if (s_[i_] != 'u') {
              ++i_;
              return fail("unexpected end of hex escape");
            }
            ++i_;
            std::uint32_t n2 = 0;
            if (!read_hex4(n2)) return false;
            if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
            const std::uint32_t cp = (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
            if (cp > 0x10FFFF) return fail("invalid unicode code point");
            if (keep_) util::append_utf8(out, cp);
          } else if (keep_) {
            util::append_utf8(out, n1);
          }
          break;
        }
        default:
          return fail("invalid escape");
      }
    }
  }

  bool is_digit_at(std::size_t k) const { return k < s_.size() && s_[k] >= '0' && s_[k] <= '9'; }

  bool parse_number(json& out, bool positive) {
    const std::size_t start = positive ? i_ : i_ - 1;
    if (at_end()) return fail("EOF while parsing a value");
    const char first = s_[i_++];
    if (first == '0') {
      if (is_digit_at(i_)) return peek_fail("invalid number");
    } else if (first >= '1' && first <= '9') {
      while (is_digit_at(i_)) ++i_;
    } else {
      return fail("invalid number");
    }
    bool is_float = false;
    if (!at_end() && peek() == '.') {
      ++i_;
      if (!is_digit_at(i_)) {
        return at_end() ? peek_fail("EOF while parsing a value") : peek_fail("invalid number");
      }
      while (is_digit_at(i_)) ++i_;
      is_float = true;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++i_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
      if (at_end()) return fail("EOF while parsing a value");
      if (!is_digit_at(i_)) {
        ++i_;
        return fail("invalid number");
      }
      while (is_digit_at(i_)) ++i_;
      is_float = true;
    }
    const std::string text(s_.substr(start, i_ - start));
    if (!is_float) {
      // Integers that fit are held exactly; larger ones become floats.
      errno = 0;
      if (positive) {
        const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
        if (errno != ERANGE) {
          out = static_cast<std::uint64_t>(v);
          return true;
        }
      } else {
        const long long v = std::strtoll(text.c_str(), nullptr, 10);
        if (errno != ERANGE) {
          out = static_cast<std::int64_t>(v);
          return true;
        }
      }
    }
    const double d = std::strtod(text.c_str(), nullptr);
    if (std::isinf(d)) return fail("number out of range");
    out = d;
    return true;
  }
};

}  // namespace

util::Result<nlohmann::json> parse_json_line(std::string_view line) { return LineParser(line).parse_document(); }

util::Result<MessageHead> read_message_head(std::string_view line) { return LineParser(line).parse_head(); }

void release_tree(nlohmann::json& tree) noexcept {
  if (tree.is_array()) {
    auto& items = *tree.get_ptr<json::array_t*>();
    for (json& item : items) release_tree(item);
    items.clear();
  } else if (tree.is_object()) {
    auto& members = *tree.get_ptr<json::object_t*>();
    for (auto& member : members) release_tree(member.second);
    members.clear();
  }
}

std::string write_json(const nlohmann::json& value) {
  // Every text we write is valid UTF-8; replacing keeps a stray byte from
  // turning into an exception.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace wren::mcp
