#include "mcp/waiting_requests.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

namespace wren::mcp {

using json = nlohmann::json;

namespace {

std::string number_key(double value) {
  if (value == 0) value = 0;  // -0.0 equals 0.0
  std::string key(1 + sizeof value, 'n');
  std::memcpy(key.data() + 1, &value, sizeof value);
  return key;
}

// The key an id is filed under. JSON equality compares an integer with a
// float as doubles, so a number is keyed by its value as a double; ids that
// are not equal may share a key (large integers), and the lookup tells them
// apart by JSON equality.
std::optional<std::string> id_key(const json& id) {
  if (id.is_string()) return 's' + id.get_ref<const std::string&>();
  if (id.is_number()) return number_key(id.get<double>());
  return std::nullopt;
}

// JSON equality compares a signed with an unsigned integer by their 64 bits
// (-1 equals 18446744073709551615): the key of the integer that equals this
// one that way, when it is another number.
std::optional<std::string> wrapped_integer_key(const json& id) {
  if (id.type() == json::value_t::number_integer) {
    const auto v = id.get<std::int64_t>();
    if (v < 0) return number_key(static_cast<double>(static_cast<std::uint64_t>(v)));
  } else if (id.type() == json::value_t::number_unsigned) {
    const auto v = id.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return number_key(static_cast<double>(static_cast<std::int64_t>(v)));
    }
  }
  return std::nullopt;
}

}  // namespace

void WaitingRequests::push(std::string_view line, std::optional<json> id) {
  const std::uint64_t seq = next_seq_;
  std::optional<std::string> key = id ? id_key(*id) : std::nullopt;
  queue_.push_back(Entry{seq, WaitingRequest{std::string(line), std::move(id)}});
  try {
    if (key) by_id_[*key].push_back(seq);
  } catch (...) {
    queue_.pop_back();
    throw;
  }
  ++next_seq_;
  bytes_ += line.size();
}

WaitingRequest WaitingRequests::pop() {
  assert(!queue_.empty() && "pop from an empty queue");
  Entry& first = queue_.front();
  // The only step that may fail comes before anything changes.
  const std::optional<std::string> key = first.request.id ? id_key(*first.request.id) : std::nullopt;
  if (key) {
    // The first waiting request is the first of its key's list.
    auto it = by_id_.find(*key);
    assert(it != by_id_.end() && it->second.front() == first.seq);
    it->second.erase(it->second.begin());
    if (it->second.empty()) by_id_.erase(it);
  }
  WaitingRequest request = std::move(first.request);
  queue_.pop_front();
  bytes_ -= request.line.size();
  return request;
}

bool WaitingRequests::cancel(const json& id) {
  const std::optional<std::string> key = id_key(id);
  if (!key) return false;
  auto entry_of = [&](std::uint64_t seq) {
    return std::lower_bound(queue_.begin(), queue_.end(), seq,
                            [](const Entry& e, std::uint64_t s) { return e.seq < s; });
  };
  // The earliest equal request over the (at most two) lists it may be in.
  struct Found {
    decltype(by_id_)::iterator list;
    std::size_t index;
    std::uint64_t seq;
  };
  std::optional<Found> found;
  auto search = [&](const std::string& k) {
    auto it = by_id_.find(k);
    if (it == by_id_.end()) return;
    for (std::size_t i = 0; i < it->second.size(); ++i) {
      const std::uint64_t seq = it->second[i];
      if (found && seq > found->seq) return;
      if (*entry_of(seq)->request.id == id) {
        found = Found{it, i, seq};
        return;
      }
    }
  };
  search(*key);
  if (const std::optional<std::string> other = wrapped_integer_key(id)) search(*other);
  if (!found) return false;
  auto entry = entry_of(found->seq);
  bytes_ -= entry->request.line.size();
  queue_.erase(entry);
  found->list->second.erase(found->list->second.begin() + static_cast<std::ptrdiff_t>(found->index));
  if (found->list->second.empty()) by_id_.erase(found->list);
  return true;
}

}  // namespace wren::mcp
