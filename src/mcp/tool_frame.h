#pragma once
// What every tool shares: its outcome, how its arguments are read, the two
// text operations that shape long output, and the cuts that keep an answer
// within its byte budget.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "mcp/answer_budget.h"

namespace wren::mcp {

struct ToolOutcome {
  // Cancelled: the client gave the call up; nothing is answered.
  enum class Kind { Ok, Err, UnknownTool, Cancelled };
  Kind kind = Kind::Ok;
  std::string text;

  static ToolOutcome ok(std::string t) { return {Kind::Ok, std::move(t)}; }
  static ToolOutcome err(std::string t) { return {Kind::Err, std::move(t)}; }
  static ToolOutcome unknown_tool() { return {Kind::UnknownTool, {}}; }
  static ToolOutcome cancelled() { return {Kind::Cancelled, {}}; }
};

// Argument readers. No argument is refused for its JSON type: a value of the
// wrong type reads as if it were absent.

// A JSON string, trimmed of Unicode White_Space; absent when empty.
std::optional<std::string> text_arg(const nlohmann::json& args, std::string_view name);
// A JSON integer written as plain digits that fits 64 bits unsigned.
std::optional<std::uint64_t> count_arg(const nlohmann::json& args, std::string_view name);
// A count with the tool's default; 0 is taken as 1.
std::uint64_t limit_arg(const nlohmann::json& args, std::uint64_t default_limit);

// What a tool takes when a call leaves an argument out, written once in the
// tool's row of the catalogue.
struct ToolDefaults {
  std::uint64_t limit = 0;  // `limit`: rows listed (0 for a tool without one)
  std::uint64_t depth = 0;  // `depth`: directory levels descended (list_model_sets)
};
// A JSON boolean; anything else is false.
bool flag_arg(const nlohmann::json& args, std::string_view name);

// The text cut to n characters, with "… ({} characters)" appended when cut.
std::string truncate_chars(std::string_view text, std::size_t n);

// Appends "… {} more not shown{}.\n" when total exceeds shown.
void more_not_shown(std::string& out, std::uint64_t shown, std::uint64_t total, std::string_view hint);

// The bytes a text takes written inside a JSON string: '"', '\\' and the
// characters written \b \t \n \f \r take 2, other characters below U+0020
// take 6, every other character its UTF-8 bytes. A text that is not UTF-8 is
// measured in its lossy form (util::to_utf8_lossy), the form it is sent in.
std::uint64_t escaped_size(std::string_view text);

// The text cut in truncate_chars' form to the most characters that keep its
// escaped size within `budget`; unchanged when it fits. When not even one
// character fits beside "… ({} characters)", that ending alone.
std::string truncate_escaped(std::string_view text, std::uint64_t budget);

// The hint of the closing line of an answer cut for its size.
std::string budget_hint(std::uint64_t response_budget);

// Appends a listing's rows to an answer while the whole answer keeps within
// its budget: the head already in `out`, the rows kept, and what `finish`
// writes after them (its tail, then the closing line of `more_not_shown`).
// Rows are offered in order; the first that does not fit ends the listing,
// so the rows kept are the longest run that fits. Each row ends with its
// line feed.
class RowCut {
 public:
  // `limit`: most rows shown, with `limit_hint` in the closing line when it
  // cuts; `tail_room`: most escaped bytes of the tail given to `finish`.
  RowCut(std::string& out, const AnswerBudget& budget, std::uint64_t limit, std::string_view limit_hint,
         std::uint64_t tail_room = 0);

  // True while another row may be shown: neither the limit nor the budget
  // has ended the listing.
  bool open() const;
  // True until a row is kept.
  bool empty() const { return shown_ == 0 && pending_ends_.empty(); }
  // The escaped bytes the first row may take: what the budget leaves beside
  // the head and the most `finish` can write.
  std::uint64_t first_row_room() const;
  // True when a row of this escaped size would be the first and cannot fit
  // even with nothing after it.
  bool too_long_alone(std::uint64_t size) const;
  // Offers the next row; ignored once the listing has ended. A row too long
  // alone is cut in truncate_chars' form to first_row_room(), so that a
  // single huge value still shows.
  void add(std::string_view row);
  // Writes the tail, then, when fewer than `total` rows are shown, the
  // closing line: "… {} more not shown{}.\n" with every row left out and the
  // limit's hint, or the budget's when the budget ended the listing first.
  // Gives the number of rows shown.
  std::uint64_t finish(std::uint64_t total, std::string_view tail = {});

 private:
  std::string closing_line(std::uint64_t total, std::uint64_t shown) const;

  std::string& out_;
  std::uint64_t budget_;
  std::uint64_t limit_;
  std::string limit_hint_;
  std::string budget_hint_;
  std::uint64_t reserve_;  // the most `finish` can write after the rows
  std::uint64_t used_;     // escaped bytes of `out_`
  std::uint64_t shown_ = 0;
  // Rows that fit only if `finish` writes less than the reserve: kept aside
  // until the tail is known (no more than the reserve beyond the first).
  std::string pending_;
  std::vector<std::size_t> pending_ends_;
  std::vector<std::uint64_t> pending_sizes_;
  std::uint64_t pending_used_ = 0;
  bool full_ = false;  // a row did not fit
};

// The last resort for an answer without rows of its own: a text whose
// escaped size passes the budget is cut after its last whole line that fits,
// with the closing line naming the budget and counting the lines left out;
// a first line too long alone is cut in truncate_chars' form.
std::string fit_answer(std::string text, const AnswerBudget& budget);

}  // namespace wren::mcp
