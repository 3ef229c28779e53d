#include "mcp/waiting_requests.h"

#include <deque>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mcp/json_line.h"

namespace wren::mcp {
namespace {

using json = nlohmann::json;

json id_of(const std::string& text) { return parse_json_line(text).value(); }

// The lines left after pushing one line per id (the line is the id's text)
// and cancelling once.
std::vector<std::string> after_cancel(const std::vector<std::string>& ids, const std::string& cancel, bool* removed) {
  WaitingRequests waiting;
  for (const std::string& id : ids) waiting.push(id, id == "-" ? std::nullopt : std::optional<json>(id_of(id)));
  *removed = waiting.cancel(id_of(cancel));
  std::vector<std::string> left;
  while (!waiting.empty()) left.push_back(waiting.pop().line);
  return left;
}

// Exact value equality, written apart from the code under test: a long
// double holds every 64-bit integer and every double exactly.
bool reference_same(const json& a, const json& b) {
  if (a.is_string() && b.is_string()) return a == b;
  if (!a.is_number() || !b.is_number()) return false;
  auto exact = [](const json& v) -> long double {
    if (v.is_number_unsigned()) return static_cast<long double>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<long double>(v.get<std::int64_t>());
    return static_cast<long double>(v.get<double>());
  };
  return exact(a) == exact(b);
}

TEST(WaitingRequests, SameRequestIdIsTheSameJsonValue) {
  const char* const ids[] = {
      "0", "-0.0", "1", "1.0", "-1", "18446744073709551615", "1.8446744073709552e19", "9223372036854775807",
      "9223372036854775808", "-9223372036854775808", "-9.223372036854775808e18", "9.223372036854775808e18",
      "9007199254740992", "9007199254740993", "9007199254740992.0", "1e300", "0.5", "\"1\"", "\"\"", "null",
      "true", "{\"a\":1}", "[1]",
  };
  for (const char* a : ids) {
    for (const char* b : ids) {
      SCOPED_TRACE(std::string(a) + " against " + b);
      EXPECT_EQ(same_request_id(id_of(a), id_of(b)), reference_same(id_of(a), id_of(b)));
    }
  }
  // Spot checks of the reference itself.
  EXPECT_TRUE(same_request_id(id_of("1"), id_of("1.0")));
  EXPECT_TRUE(same_request_id(id_of("-9223372036854775808"), id_of("-9.223372036854775808e18")));
  EXPECT_FALSE(same_request_id(id_of("-1"), id_of("18446744073709551615")));
  EXPECT_FALSE(same_request_id(id_of("9007199254740993"), id_of("9007199254740992.0")));
  EXPECT_FALSE(same_request_id(id_of("\"1\""), id_of("1")));
  EXPECT_FALSE(same_request_id(id_of("null"), id_of("null")));
}

TEST(WaitingRequests, CancelRemovesTheFirstEqualId) {
  struct Case {
    std::vector<std::string> ids;  // "-": a line that is no request
    std::string cancel;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {{"1", "2", "3"}, "2", {"1", "3"}},
      {{"1", "2", "3"}, "4", {"1", "2", "3"}},
      // Duplicates: the first waiting one goes.
      {{"7", "\"a\"", "7", "7"}, "7", {"\"a\"", "7", "7"}},
      // Numbers compare by value across their kinds; texts never equal numbers.
      {{"1.0", "1"}, "1", {"1"}},
      {{"\"1\"", "1"}, "1", {"\"1\""}},
      {{"1", "\"1\""}, "\"1\"", {"1"}},
      {{"-0.0", "0"}, "0", {"0"}},
      {{"2.5e1", "25"}, "25.0", {"25"}},
      // Integers compare by their value, never by their 64 bits.
      {{"18446744073709551615", "-1"}, "-1", {"18446744073709551615"}},
      {{"5", "-1"}, "18446744073709551615", {"5", "-1"}},
      {{"-2", "18446744073709551615"}, "-1", {"-2", "18446744073709551615"}},
      {{"9223372036854775808", "-9223372036854775808"}, "-9223372036854775808", {"9223372036854775808"}},
      {{"-9223372036854775808"}, "9223372036854775808", {"-9223372036854775808"}},
      {{"18446744073709551615"}, "18446744073709551615", {}},
      // Integers past 2^53 share a double but stay apart, from each other and
      // from the double.
      {{"9007199254740993", "9007199254740992"}, "9007199254740992", {"9007199254740993"}},
      {{"9007199254740993", "9007199254740992"}, "9007199254740992.0", {"9007199254740993"}},
      {{"9007199254740992", "9007199254740993"}, "9007199254740992.0", {"9007199254740993"}},
      // Only texts and numbers name a request.
      {{"null", "-", "{\"a\":1}", "[1]", "true"}, "null", {"null", "-", "{\"a\":1}", "[1]", "true"}},
      {{"{\"a\":1}"}, "{\"a\":1}", {"{\"a\":1}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.ids) + " cancel " + c.cancel);
    bool removed = false;
    EXPECT_EQ(after_cancel(c.ids, c.cancel, &removed), c.left);
    EXPECT_EQ(removed, c.left.size() < c.ids.size());
  }
}

// The queue against a plain list searched from the front, over random
// pushes, pops and cancellations of ids that clash in every way they can.
TEST(WaitingRequests, AgreesWithALinearSearch) {
  const std::vector<json> pool = {
      id_of("0"), id_of("-0.0"), id_of("1"), id_of("1.0"), id_of("-1"), id_of("18446744073709551615"),
      id_of("9223372036854775808"), id_of("-9223372036854775808"), id_of("9007199254740992"),
      id_of("9007199254740993"), id_of("9007199254740992.0"), id_of("\"1\""), id_of("\"\""), id_of("null"),
      id_of("{\"a\":1}"), id_of("1e300"),
  };
  std::mt19937 random(20240611);
  WaitingRequests waiting;
  std::deque<std::pair<std::string, std::optional<json>>> reference;
  std::size_t reference_bytes = 0;
  for (int step = 0; step < 20000; ++step) {
    const int action = static_cast<int>(random() % 4);
    const json& id = pool[random() % pool.size()];
    if (action <= 1) {
      const std::string line = "line " + std::to_string(step);
      const bool request = random() % 8 != 0;
      waiting.push(line, request ? std::optional<json>(id) : std::nullopt);
      reference.emplace_back(line, request ? std::optional<json>(id) : std::nullopt);
      reference_bytes += line.size();
    } else if (action == 2) {
      if (reference.empty()) continue;
      ASSERT_EQ(waiting.pop().line, reference.front().first) << "step " << step;
      reference_bytes -= reference.front().first.size();
      reference.pop_front();
    } else {
      bool removed = false;
      if (id.is_string() || id.is_number()) {
        for (auto it = reference.begin(); it != reference.end(); ++it) {
          if (it->second && reference_same(*it->second, id)) {
            reference_bytes -= it->first.size();
            reference.erase(it);
            removed = true;
            break;
          }
        }
      }
      ASSERT_EQ(waiting.cancel(id), removed) << "step " << step << " id " << id.dump();
    }
    ASSERT_EQ(waiting.size(), reference.size());
    ASSERT_EQ(waiting.bytes(), reference_bytes);
  }
  while (!reference.empty()) {
    ASSERT_EQ(waiting.pop().line, reference.front().first);
    reference.pop_front();
  }
  EXPECT_TRUE(waiting.empty());
}

TEST(WaitingRequests, RoomEndsAtEitherBound) {
  WaitingRequests by_count;
  for (std::size_t i = 0; i < max_waiting_requests; ++i) {
    ASSERT_TRUE(by_count.has_room());
    by_count.push("{}", json(i));
  }
  EXPECT_FALSE(by_count.has_room());
  by_count.cancel(json(7));
  EXPECT_TRUE(by_count.has_room());
  // A held reader goes on once half the bound is free.
  while (by_count.size() > max_waiting_requests / 2 + 1) by_count.pop();
  EXPECT_FALSE(by_count.has_drained());
  by_count.pop();
  EXPECT_TRUE(by_count.has_drained());

  WaitingRequests by_bytes;
  const std::string quarter(max_waiting_bytes / 4, 'x');
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(by_bytes.has_room());
    by_bytes.push(quarter, json(i));
  }
  EXPECT_FALSE(by_bytes.has_room());
  EXPECT_EQ(by_bytes.bytes(), max_waiting_bytes);
  by_bytes.pop();
  EXPECT_TRUE(by_bytes.has_room());
  EXPECT_FALSE(by_bytes.has_drained());
  // One line is taken however long.
  by_bytes.push(std::string(max_waiting_bytes, 'y'), std::nullopt);
  EXPECT_EQ(by_bytes.bytes(), max_waiting_bytes / 4 * 3 + max_waiting_bytes);
}

}  // namespace
}  // namespace wren::mcp
