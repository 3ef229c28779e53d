#pragma once
// The lines read but not yet answered, in arrival order, with each request
// also found by its id, so that a cancellation costs the same however many
// wait. Requests are filed by id, each once, by the first cancellation that
// comes after them: a conversation without cancellations pays nothing for it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace wren::mcp {

// What may wait at most. The reading thread reads on while requests wait,
// so that cancellations and pings behind them are carried out at once; only
// past either bound does it stop, until the answering thread catches up, so
// that a client writing faster than it is answered is slowed, never refused,
// and memory stays bounded. The bounds are far above what a client keeps in
// flight. One line is always taken, however long, so the text held can pass
// the byte bound by the last line taken.
inline constexpr std::size_t max_waiting_requests = 16384;
inline constexpr std::size_t max_waiting_bytes = std::size_t{16} << 20;

// True when two request ids are the same JSON value: texts by their bytes,
// numbers by their exact value (1 is 1.0, but -1 is not
// 18446744073709551615, and integers past 2^53 do not round to each
// other). A text never names a number, and only texts and numbers name a
// request.
bool same_request_id(const nlohmann::json& a, const nlohmann::json& b);

struct WaitingRequest {
  std::string line;                  // as read; parsed when answered
  std::optional<nlohmann::json> id;  // none for a line that is not a request
  // When the line's first byte was read: a request's time budget counts
  // from here, so that reading its text and waiting its turn spend from it too.
  std::optional<std::chrono::steady_clock::time_point> read_at;
};

class WaitingRequests {
 public:
  bool empty() const { return queue_.empty(); }
  std::size_t size() const { return queue_.size(); }
  // The bytes of line text held.
  std::size_t bytes() const { return bytes_; }
  // True while another line may be taken.
  bool has_room() const { return queue_.size() < max_waiting_requests && bytes_ < max_waiting_bytes; }
  // True once at most half of either bound is used: a reader held for room
  // goes on from here, so that it is not woken for every line answered.
  bool has_drained() const { return queue_.size() <= max_waiting_requests / 2 && bytes_ <= max_waiting_bytes / 2; }

  // Appends a copy of the line, of exactly its size.
  void push(std::string_view line, std::optional<nlohmann::json> id,
            std::optional<std::chrono::steady_clock::time_point> read_at = std::nullopt);
  // Takes the first line; there must be one.
  WaitingRequest pop();
  // Removes the first waiting request whose id is the same as `id`
  // (same_request_id); false when none does.
  bool cancel(const nlohmann::json& id);

 private:
  struct Entry {
    std::uint64_t seq;  // arrival number, rising along the queue
    WaitingRequest request;
  };
  std::deque<Entry> queue_;
  // Arrival numbers of filed waiting requests, each list rising. Numbers are
  // filed by their value as a double, which equal ids share; ids that are
  // not equal may share one too (large integers), and the lookup tells them
  // apart.
  using Arrivals = std::vector<std::uint64_t>;

  // Files the requests that came since the last cancellation.
  void file_new_requests();
  // The list an id is filed in, or null when it has none (it is not filed,
  // or it is neither a text nor a number).
  Arrivals* arrivals_of(const nlohmann::json& id);
  // Forgets the (emptied) list of an id.
  void drop_list(const nlohmann::json& id);

  std::unordered_map<std::string, Arrivals> by_text_;
  std::unordered_map<double, Arrivals> by_number_;
  std::uint64_t filed_until_ = 0;  // requests that came before this are filed
  std::uint64_t next_seq_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace wren::mcp
