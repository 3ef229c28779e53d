/*
 * Reads tool arguments leniently and keeps answers within a byte budget, counted as the text will
 * stand inside a JSON string. A listing writes its head, builds a RowCut on that string, offers
 * rows in order with `add` and ends with `finish`. RowCut writes a row at once while the widest
 * possible ending would still fit, and sets it aside when it fits only with a shorter ending.
 * `finish` then settles how many of those rows stay. Text without rows of its own goes through the
 * same mechanism line by line in `fit_answer`.
 */
#include "mcp/tool_frame.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "util/budget_text.h"
#include "util/text.h"
#include "util/utf8.h"

namespace wren::mcp {

using json = nlohmann::json;

namespace {

// Gives a pointer into `args`, valid only as long as `args` is unchanged, or null when `args` is
// not an object or lacks the name. A member holding JSON null is still found; the readers drop it
// by their type checks.
const json* member(const json& args, std::string_view name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(name));
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> text_arg(const json& args, std::string_view name) {
  const json* m = member(args, name);
  if (!m || !m->is_string()) return std::nullopt;
  const std::string_view trimmed = util::trim_unicode(m->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::uint64_t> count_arg(const json& args, std::string_view name) {
  const json* m = member(args, name);
  // Only non-negative integers written without fraction or exponent are held unsigned.
  if (!m || !m->is_number_unsigned()) return std::nullopt;
  return m->get<std::uint64_t>();
}

std::uint64_t limit_arg(const json& args, std::uint64_t default_limit) {
  const auto v = count_arg(args, "limit");
  if (!v) return default_limit;
  return *v == 0 ? 1 : *v;
}

bool flag_arg(const json& args, std::string_view name) {
  const json* m = member(args, name);
  return m && m->is_boolean() && m->get<bool>();
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  const std::size_t total = util::count_chars(text);
  if (total <= n) return std::string(text);
  // `n` counts characters while substr needs bytes, so the offset is converted and no multi-byte
  // character is split. The ending comes on top of `n`: `abcdef` cut to 4 gives `abcd… (6
  // characters)`, longer than the input.
  std::string out(text.substr(0, util::char_offset(text, n)));
  out += "\u2026 (";
  out += std::to_string(total);
  out += " characters)";
  return out;
}

void more_not_shown(std::string& out, std::uint64_t shown, std::uint64_t total, std::string_view hint) {
  if (total <= shown) return;
  out += "\u2026 ";
  out += std::to_string(total - shown);
  out += " more not shown";
  out += hint;
  out += ".\n";
}

std::uint64_t escaped_size(std::string_view text) {
  std::uint64_t n = 0;
  bool wide = false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20) {
      n += (c == '"' || c == '\\') ? 2 : 1;
      wide |= c >= 0x80;
      continue;
    }
    switch (c) {
      case '\b':
      case '\t':
      case '\n':
      case '\f':
      case '\r':
        n += 2;
        break;
      default:
        n += 6;  // \u00XX
    }
  }
  // Validity matters only when a byte of 0x80 or above was seen. The lossy form is valid UTF-8, so
  // this recursion goes one level deep.
  if (wide && !util::utf8::is_valid(text)) return escaped_size(util::to_utf8_lossy(text));
  return n;
}

// Takes the ending's size off the budget first, then spends the rest character by character. For
// 100 plain ASCII letters and a budget of 50, `… (100 characters)` takes 20 bytes, which leaves
// room for 30 letters.
std::string truncate_escaped(std::string_view text, std::uint64_t budget) {
  if (escaped_size(text) <= budget) return std::string(text);
  const std::string valid = util::to_utf8_lossy(text);
  const std::string_view v(valid);
  const std::size_t total = util::count_chars(v);
  // Must have the same form as the ending truncate_chars writes, or the room worked out here would
  // be wrong.
  const std::uint64_t ending = escaped_size("\u2026 (" + std::to_string(total) + " characters)");
  std::uint64_t room = budget > ending ? budget - ending : 0;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < v.size();) {
    std::size_t next = i;
    util::utf8::next_char(v, next);
    const std::uint64_t size = escaped_size(v.substr(i, next - i));
    if (size > room) break;
    room -= size;
    i = next;
    ++chars;
  }
  return truncate_chars(v, chars);
}

std::string budget_hint(std::uint64_t response_budget) {
  return "; the answer would pass the response budget of " + util::budget_memory_text(response_budget) +
         ": narrow the call";
}

RowCut::RowCut(std::string& out, const AnswerBudget& budget, std::uint64_t limit, std::string_view limit_hint,
               std::uint64_t tail_room)
    : out_(out),
      budget_(budget.text),
      limit_(limit),
      limit_hint_(limit_hint),
      budget_hint_(budget_hint(budget.response)),
      used_(escaped_size(out)) {
  // The widest closing line: a count of the most digits, the longer hint.
  std::string widest;
  // The largest 64-bit count has 20 digits, so this line takes 42 escaped bytes plus the longer
  // hint, and no real closing line can exceed it.
  more_not_shown(widest, 0, std::numeric_limits<std::uint64_t>::max(),
                 escaped_size(limit_hint_) > escaped_size(budget_hint_) ? limit_hint_ : budget_hint_);
  reserve_ = tail_room + escaped_size(widest);
}

// Rows set aside count towards the limit too, although `finish` may still drop some of them.
bool RowCut::open() const { return !full_ && shown_ + pending_ends_.size() < limit_; }

std::uint64_t RowCut::first_row_room() const {
  return budget_ > used_ + reserve_ ? budget_ - used_ - reserve_ : 0;
}

bool RowCut::too_long_alone(std::uint64_t size) const { return empty() && used_ + size > budget_; }

// With a budget of 1000, a reserve of 150, 700 bytes used and rows of 100, the first row is
// written (950 with the reserve). The next two are set aside (900, then 1000 without it), and a
// fourth sets `full_`.
void RowCut::add(std::string_view row) {
  if (!open()) return;
  std::uint64_t size = escaped_size(row);
  std::string cut;
  if (too_long_alone(size)) {
    std::string_view body = row;
    const bool line_feed = body.ends_with('\n');
    if (line_feed) body.remove_suffix(1);
    const std::uint64_t room = first_row_room();
    // A line feed is written as `\n` in JSON and takes 2 bytes. It is kept out of the cut so that
    // the shortened row still ends its line.
    const std::uint64_t line_feed_size = line_feed ? 2 : 0;
    cut = truncate_escaped(body, room > line_feed_size ? room - line_feed_size : 0);
    if (line_feed) cut += '\n';
    row = cut;
    size = escaped_size(cut);
  }
  // Once a row has been set aside, later ones must be too, even short ones; otherwise they would
  // overtake it in the output.
  if (pending_ends_.empty() && used_ + size + reserve_ <= budget_) {
    out_ += row;
    used_ += size;
    ++shown_;
    return;
  }
  if (used_ + pending_used_ + size <= budget_) {
    pending_ += row;
    pending_ends_.push_back(pending_.size());
    pending_sizes_.push_back(size);
    pending_used_ += size;
    return;
  }
  full_ = true;
}

// Stopping short of both the total and the limit means the budget ended the listing. With 50 rows
// and a limit of 20, 20 shown gives the limit's hint and 12 shown the budget's.
std::string RowCut::closing_line(std::uint64_t total, std::uint64_t shown) const {
  std::string line;
  more_not_shown(line, shown, total, shown < std::min(total, limit_) ? budget_hint_ : limit_hint_);
  return line;
}

// When no count fits, all rows set aside are dropped. The ending still fits after the rows `add`
// wrote directly, because they left the reserve free, provided the tail keeps within `tail_room`.
std::uint64_t RowCut::finish(std::uint64_t total, std::string_view tail) {
  // The most rows set aside that fit with what follows them: taking more
  // rows may drop the closing line, so each count is tried, most first.
  const std::uint64_t tail_size = escaped_size(tail);
  std::uint64_t taken = pending_used_;
  for (std::size_t k = pending_ends_.size(); k > 0; --k) {
    if (used_ + taken + tail_size + escaped_size(closing_line(total, shown_ + k)) <= budget_) {
      out_.append(pending_, 0, pending_ends_[k - 1]);
      used_ += taken;
      shown_ += k;
      break;
    }
    // `taken` must always equal the size of the first k rows set aside, so the last one's size
    // comes off before the next try.
    taken -= pending_sizes_[k - 1];
  }
  pending_.clear();
  pending_ends_.clear();
  pending_sizes_.clear();
  pending_used_ = 0;
  out_ += tail;
  out_ += closing_line(total, shown_);
  return shown_;
}

std::string fit_answer(std::string text, const AnswerBudget& budget) {
  if (escaped_size(text) <= budget.text) return text;
  std::string out;
  // The row limit is out of reach, so only the budget can cut here and the limit hint may be
  // empty.
  RowCut lines(out, budget, std::numeric_limits<std::uint64_t>::max(), {});
  std::uint64_t total = 0;
  for (std::size_t start = 0; start < text.size(); ++total) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
    // Lines offered after the cut are ignored by `add` but still counted in `total`, which the
    // closing line needs.
    lines.add(std::string_view(text).substr(start, end - start));
    start = end;
  }
  lines.finish(total);
  return out;
}

}  // namespace wren::mcp
