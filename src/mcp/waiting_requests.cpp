#include "mcp/waiting_requests.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <optional>

namespace wren::mcp {

using json = nlohmann::json;

namespace {

// The value a number id is filed under; none for a NaN, which equals nothing.
std::optional<double> number_key(const json& id) {
  const double value = id.get<double>();
  if (std::isnan(value)) return std::nullopt;
  return value;
}

// The exact value of a float that holds an integer, as the kind of integer
// that can hold it; none for any other float.
std::optional<std::int64_t> as_signed(double d) {
  // 2^63 is exact as a double; below it every integral double fits.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d) return std::nullopt;
  return static_cast<std::int64_t>(d);
}
std::optional<std::uint64_t> as_unsigned(double d) {
  if (!(d >= 0.0 && d < 18446744073709551616.0) || std::trunc(d) != d) return std::nullopt;
  return static_cast<std::uint64_t>(d);
}

}  // namespace

bool same_request_id(const json& a, const json& b) {
  using t = json::value_t;
  if (a.is_string() || b.is_string()) {
    return a.is_string() && b.is_string() && a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
  }
  if (!a.is_number() || !b.is_number()) return false;
  // Ordered so that a's kind is at most b's: integer, unsigned, float.
  auto rank = [](const json& v) { return v.type() == t::number_integer ? 0 : v.type() == t::number_unsigned ? 1 : 2; };
  const json& x = rank(a) <= rank(b) ? a : b;
  const json& y = rank(a) <= rank(b) ? b : a;
  switch (rank(x) * 3 + rank(y)) {
    case 0:  // integer, integer
      return x.get<std::int64_t>() == y.get<std::int64_t>();
    case 1: {  // integer, unsigned
      const auto i = x.get<std::int64_t>();
      return i >= 0 && static_cast<std::uint64_t>(i) == y.get<std::uint64_t>();
    }
    case 2: {  // integer, float
      const std::optional<std::int64_t> f = as_signed(y.get<double>());
      return f && *f == x.get<std::int64_t>();
    }
    case 4:  // unsigned, unsigned
      return x.get<std::uint64_t>() == y.get<std::uint64_t>();
    case 5: {  // unsigned, float
      const std::optional<std::uint64_t> f = as_unsigned(y.get<double>());
      return f && *f == x.get<std::uint64_t>();
    }
    default:  // float, float; a NaN equals nothing
      return x.get<double>() == y.get<double>();
  }
}

void WaitingRequests::push(std::string_view line, std::optional<json> id,
                           std::optional<std::chrono::steady_clock::time_point> read_at) {
  queue_.push_back(Entry{next_seq_, WaitingRequest{std::string(line), std::move(id), read_at}});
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
  // Every id the same as this one is filed in its list, which may also hold
  // others (large integers sharing a double): the first the same goes.
  Arrivals* arrivals = arrivals_of(id);
  if (arrivals == nullptr) return false;
  auto found = std::find_if(arrivals->begin(), arrivals->end(),
                            [&](std::uint64_t seq) { return same_request_id(*entry_of(seq)->request.id, id); });
  if (found == arrivals->end()) return false;
  auto entry = entry_of(*found);
  arrivals->erase(found);
  if (arrivals->empty()) drop_list(*entry->request.id);
  bytes_ -= entry->request.line.size();
  queue_.erase(entry);
  return true;
}

}  // namespace wren::mcp
