#include "mcp/waiting_requests.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace wren::mcp {

using json = nlohmann::json;

namespace {

// The value a number id is filed under; none for a NaN, which equals nothing.
std::optional<double> number_key(const json& id) {
  const double value = id.get<double>();
  if (std::isnan(value)) return std::nullopt;
  return value;
}

// JSON equality compares a signed with an unsigned integer by their 64 bits
// (-1 equals 18446744073709551615): the value under which the integer that
// equals this one that way is filed, when it is another number.
std::optional<double> wrapped_integer_key(const json& id) {
  if (id.type() == json::value_t::number_integer) {
    const auto v = id.get<std::int64_t>();
    if (v < 0) return static_cast<double>(static_cast<std::uint64_t>(v));
  } else if (id.type() == json::value_t::number_unsigned) {
    const auto v = id.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<double>(static_cast<std::int64_t>(v));
    }
  }
  return std::nullopt;
}

}  // namespace

void WaitingRequests::push(std::string_view line, std::optional<json> id) {
  queue_.push_back(Entry{next_seq_, WaitingRequest{std::string(line), std::move(id)}});
  ++next_seq_;
  bytes_ += line.size();
}

WaitingRequest WaitingRequests::pop() {
  assert(!queue_.empty() && "pop from an empty queue");
  Entry& first = queue_.front();
  if (first.seq < filed_until_ && first.request.id) {
    // The first waiting request is the first of its list.
    if (Arrivals* arrivals = arrivals_of(*first.request.id)) {
      assert(arrivals->front() == first.seq);
      arrivals->erase(arrivals->begin());
      if (arrivals->empty()) drop_list(*first.request.id);
    }
  }
  WaitingRequest request = std::move(first.request);
  queue_.pop_front();
  bytes_ -= request.line.size();
  return request;
}

WaitingRequests::Arrivals* WaitingRequests::arrivals_of(const json& id) {
  if (id.is_string()) {
    auto it = by_text_.find(id.get_ref<const std::string&>());
    return it == by_text_.end() ? nullptr : &it->second;
  }
  if (id.is_number()) {
    const std::optional<double> key = number_key(id);
    if (!key) return nullptr;
    auto it = by_number_.find(*key);
    return it == by_number_.end() ? nullptr : &it->second;
  }
  return nullptr;
}

void WaitingRequests::file_new_requests() {
  auto it = std::lower_bound(queue_.begin(), queue_.end(), filed_until_,
                             [](const Entry& e, std::uint64_t s) { return e.seq < s; });
  for (; it != queue_.end(); ++it) {
    const std::optional<json>& id = it->request.id;
    if (id && id->is_string()) {
      by_text_[id->get_ref<const std::string&>()].push_back(it->seq);
    } else if (id && id->is_number()) {
      if (const std::optional<double> key = number_key(*id)) by_number_[*key].push_back(it->seq);
    }
    filed_until_ = it->seq + 1;
  }
}

void WaitingRequests::drop_list(const json& id) {
  if (id.is_string()) {
    by_text_.erase(id.get_ref<const std::string&>());
  } else if (const std::optional<double> key = number_key(id)) {
    by_number_.erase(*key);
  }
}

bool WaitingRequests::cancel(const json& id) {
  if (!id.is_string() && !id.is_number()) return false;
  file_new_requests();
  auto entry_of = [&](std::uint64_t seq) {
    return std::lower_bound(queue_.begin(), queue_.end(), seq,
                            [](const Entry& e, std::uint64_t s) { return e.seq < s; });
  };
  // The earliest equal request over the (at most two) lists it may be in.
  Arrivals* found_list = nullptr;
  std::size_t found_index = 0;
  auto search = [&](Arrivals* arrivals) {
    if (arrivals == nullptr) return;
    for (std::size_t i = 0; i < arrivals->size(); ++i) {
      const std::uint64_t seq = (*arrivals)[i];
      if (found_list != nullptr && seq > (*found_list)[found_index]) return;
      if (*entry_of(seq)->request.id == id) {
        found_list = arrivals;
        found_index = i;
        return;
      }
    }
  };
  search(arrivals_of(id));
  if (const std::optional<double> other = wrapped_integer_key(id)) {
    auto it = by_number_.find(*other);
    if (it != by_number_.end()) search(&it->second);
  }
  if (found_list == nullptr) return false;
  auto entry = entry_of((*found_list)[found_index]);
  found_list->erase(found_list->begin() + static_cast<std::ptrdiff_t>(found_index));
  if (found_list->empty()) drop_list(*entry->request.id);
  bytes_ -= entry->request.line.size();
  queue_.erase(entry);
  return true;
}

}  // namespace wren::mcp
