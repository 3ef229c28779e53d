// Running out of memory anywhere inside a validate call. This binary replaces
// the global operator new (every form) with one that can fail the Nth
// allocation of a call: once, or from the Nth on until the call returns. For
// every N from 1 until the call makes fewer than N allocations, the call must
// end with the server's "ran out of memory" answer (or, where nothing was lost,
// with its usual answer), never crash, and leave a session that answers the
// next validate exactly as an unfailed run does, and a ping. The window is
// the tool call as the request loop runs it (run_tool): the JSON of the
// request line around it is read and written outside.
//
// The set has three small files, so that the decode and per-file crews start
// two helper threads (whose own allocations fail too) and the SSH and TP files
// are merged into objects of the EQ file.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/json_line.h"
#include "mcp/line_input.h"
#include "mcp/main.h"
#include "mcp/message_loop.h"
#include "mcp/session.h"
#include "mcp/tool_catalogue.h"
#include "mcp/tools.h"
#include "mcp/unheld_line_id.h"
#include "model/decode.h"
#include "schema/vocabulary_source.h"

namespace {

// The plan the replaced operator new follows; allocations are counted only
// while it is armed.
struct FailPlan {
  std::atomic<bool> armed{false};
  std::atomic<long> count{0};
  std::atomic<long> failed{0};
  long fail_at = 0;           // 1-based
  bool keep_failing = false;  // every allocation from fail_at on fails
  bool one_thread = false;    // only the arming thread's allocations count
  std::thread::id arming_thread;
};

FailPlan plan;

bool should_fail() {
  if (!plan.armed.load(std::memory_order_relaxed)) return false;
  if (plan.one_thread && std::this_thread::get_id() != plan.arming_thread) return false;
  const long n = plan.count.fetch_add(1, std::memory_order_relaxed) + 1;
  if (n == plan.fail_at || (plan.keep_failing && n > plan.fail_at)) {
    plan.failed.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void* allocate(std::size_t size, std::size_t alignment) {
  if (should_fail()) return nullptr;
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  void* p = nullptr;
  return ::posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
  void* p = allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// With `one_thread`, only the allocations of `thread` count (by default the
// arming thread's).
void arm(long fail_at, bool keep_failing, bool one_thread = false, std::thread::id thread = {}) {
  plan.count.store(0);
  plan.failed.store(0);
  plan.fail_at = fail_at;
  plan.keep_failing = keep_failing;
  plan.one_thread = one_thread;
  plan.arming_thread = thread == std::thread::id() ? std::this_thread::get_id() : thread;
  plan.armed.store(true);
}

void disarm() { plan.armed.store(false); }

}  // namespace

void* operator new(std::size_t n) { return allocate_or_throw(n, 0); }
void* operator new[](std::size_t n) { return allocate_or_throw(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace wren::mcp {
namespace {

namespace fs = std::filesystem;

const fs::path tiny_example = fs::path(WREN_SOURCE_DIR) / "examples" / "tiny";

// A topology file for the tiny set: both terminals get a node.
constexpr const char* tiny_tp = R"(<?xml version="1.0" encoding="UTF-8"?>
<rdf:RDF xmlns:cim="http://iec.ch/TC57/CIM100#" xmlns:md="http://iec.ch/TC57/61970-552/ModelDescription/1#" xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <md:FullModel rdf:about="urn:uuid:6b1d5a1e-0c3b-4c3e-9a51-1f0c1e7a0003">
    <md:Model.created>2026-01-01T00:00:00Z</md:Model.created>
    <md:Model.scenarioTime>2026-01-01T12:00:00Z</md:Model.scenarioTime>
    <md:Model.modelingAuthoritySet>http://example.org/wrenserve/tiny</md:Model.modelingAuthoritySet>
    <md:Model.profile>http://iec.ch/TC57/ns/CIM/Topology-EU/3.0</md:Model.profile>
    <md:Model.DependentOn rdf:resource="urn:uuid:6b1d5a1e-0c3b-4c3e-9a51-1f0c1e7a0001"/>
    <md:Model.version>1</md:Model.version>
  </md:FullModel>
  <cim:TopologicalNode rdf:ID="_tn1">
    <cim:IdentifiedObject.name>North node</cim:IdentifiedObject.name>
    <cim:TopologicalNode.ConnectivityNodeContainer rdf:resource="#_vl1"/>
  </cim:TopologicalNode>
  <cim:ConnectivityNode rdf:about="#_cn1">
    <cim:ConnectivityNode.TopologicalNode rdf:resource="#_tn1"/>
  </cim:ConnectivityNode>
  <cim:Terminal rdf:about="#_t1">
    <cim:Terminal.TopologicalNode rdf:resource="#_tn1"/>
  </cim:Terminal>
  <cim:Terminal rdf:about="#_t2">
    <cim:Terminal.TopologicalNode rdf:resource="#_tn1"/>
  </cim:Terminal>
</rdf:RDF>
)";

class TinySet {
 public:
  TinySet() {
    dir_ = fs::temp_directory_path() / ("wren_alloc_failure_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::copy_file(tiny_example / "Tiny_EQ.xml", dir_ / "Tiny_EQ.xml");
    fs::copy_file(tiny_example / "Tiny_SSH.xml", dir_ / "Tiny_SSH.xml");
    std::ofstream(dir_ / "Tiny_TP.xml") << tiny_tp;
    dir_ = fs::canonical(dir_);
  }
  ~TinySet() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

std::string tool_line(int id, const std::string& tool, const nlohmann::json& arguments) {
  const nlohmann::json request = {
      {"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", arguments}}}};
  return request.dump();
}

const std::string out_of_memory_answer =
    "validate ran out of memory; the request was abandoned (narrow it, or free memory)";

// How the session is prepared before the failing call.
enum class Before { Nothing, Summary };

struct SweepCase {
  const char* name;
  Before before;
  bool keep_failing;
};

// What one sweep saw, by outcome.
struct Tally {
  long out_of_memory = 0;  // the "ran out of memory" answer
  long unharmed = 0;       // the usual answer although an allocation failed
  long calls = 0;
};

class AllocFailure : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    set_ = new TinySet();
    // The process-wide tables (shapes, vocabularies, lookups) are built by
    // this first call, outside any failing plan.
    Session session = new_session(set_->dir());
    reference_ = new std::string(*handle_line(session, validate_line(1)));
    Session other = new_session(set_->dir());
    report_ = new std::string(call_tool(other, "validate", validate_arguments()).text);
    ASSERT_NE(reference_->find("finding(s)"), std::string::npos) << *reference_;
    ASSERT_NE(*reference_, out_of_memory_answer);
  }
  static void TearDownTestSuite() {
    delete set_;
    delete reference_;
    delete report_;
  }

  static nlohmann::json validate_arguments() {
    return {{"path", set_->dir().string()}, {"common", true}, {"quality", true}};
  }

  static std::string validate_line(int id) {
    return tool_line(id, "validate", validate_arguments());
  }

  static std::string with_id(std::string response, int from, int to) {
    const std::string a = "\"id\":" + std::to_string(from) + ",";
    const std::size_t at = response.find(a);
    if (at != std::string::npos) response.replace(at, a.size(), "\"id\":" + std::to_string(to) + ",");
    return response;
  }

  // The call with allocation n failing; false once it made fewer than n.
  bool failing_call(const SweepCase& c, long n, Tally& tally) {
    Session session = new_session(set_->dir());
    if (c.before == Before::Summary) {
      const auto opened = handle_line(session, tool_line(9, "summary", {{"path", set_->dir().string()}}));
      EXPECT_TRUE(opened && opened->find("\"isError\":false") != std::string::npos);
    }
    const nlohmann::json arguments = validate_arguments();
    std::optional<ToolOutcome> outcome;
    bool threw = false;
    std::string thrown;
    arm(n, c.keep_failing);
    try {
      // Failing once, the call ends as a request would (the answer's text
      // is built after the failure). Memory that stays short until the call
      // is over leaves nothing to build that text with: the call itself
      // must then end with bad_alloc, which the request loop answers.
      outcome = c.keep_failing ? call_tool(session, "validate", arguments) : run_tool(session, "validate", arguments);
    } catch (const std::bad_alloc&) {
      threw = true;
    } catch (const std::exception& e) {
      thrown = e.what();
    }
    disarm();
    const long failed = plan.failed.load();
    if (failed == 0) return false;
    ++tally.calls;
    EXPECT_EQ(thrown, "") << "allocation " << n;
    EXPECT_FALSE(threw && !c.keep_failing) << "allocation " << n << ": bad_alloc left the request";
    if (threw) {
      ++tally.out_of_memory;
    } else if (outcome && outcome->kind == ToolOutcome::Kind::Err && outcome->text == out_of_memory_answer) {
      ++tally.out_of_memory;
    } else {
      // Nothing the report needs was lost: it must be the usual one.
      EXPECT_TRUE(outcome && outcome->kind == ToolOutcome::Kind::Ok) << "allocation " << n;
      if (outcome) {
        EXPECT_EQ(outcome->text, *report_) << "allocation " << n;
      }
      ++tally.unharmed;
    }
    // The same session answers on: a ping, then the validate as if nothing had failed.
    EXPECT_EQ(handle_line(session, "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}"),
              "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}")
        << "allocation " << n;
    EXPECT_EQ(handle_line(session, validate_line(3)), with_id(*reference_, 1, 3)) << "allocation " << n;
    return true;
  }

  void sweep(const SweepCase& c) {
    SCOPED_TRACE(c.name);
    Tally tally;
    long n = 1;
    for (; failing_call(c, n, tally); ++n) {
      if (HasFailure()) break;
    }
    std::printf("%s: %ld allocations failed in turn: %ld out-of-memory answers, %ld unharmed\n", c.name,
                tally.calls, tally.out_of_memory, tally.unharmed);
    EXPECT_GT(tally.out_of_memory, tally.calls / 2);
  }

  static TinySet* set_;
  static std::string* reference_;  // the answer line
  static std::string* report_;     // the tool's text
};

TinySet* AllocFailure::set_ = nullptr;
std::string* AllocFailure::reference_ = nullptr;
std::string* AllocFailure::report_ = nullptr;

TEST_F(AllocFailure, ColdValidateFailOnce) { sweep({"cold, fail once", Before::Nothing, false}); }
TEST_F(AllocFailure, ColdValidateKeepFailing) { sweep({"cold, keep failing", Before::Nothing, true}); }
TEST_F(AllocFailure, OpenSetValidateFailOnce) { sweep({"after summary, fail once", Before::Summary, false}); }
TEST_F(AllocFailure, OpenSetValidateKeepFailing) { sweep({"after summary, keep failing", Before::Summary, true}); }

// A document decoded in pieces on several threads, each piece's model joined
// into the first as pieces end: with any allocation failing, the decode ends
// with bad_alloc and everything it made is destroyed cleanly, or it gives the
// model an unfailed decode gives.
TEST(AllocFailureInPieces, DecodeEndsCleanlyWhereverMemoryRunsOut) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rdf:RDF xmlns:cim=\"http://iec.ch/TC57/CIM100#\" "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
  for (int i = 0; i < 48; ++i) {
    const std::string id = "_line" + std::to_string(i);
    text += "<cim:ACLineSegment rdf:ID=\"" + id + "\">\n  <cim:IdentifiedObject.name>line " + std::to_string(i) +
            "</cim:IdentifiedObject.name>\n  <cim:ACLineSegment.r>" + std::to_string(i) +
            "</cim:ACLineSegment.r>\n</cim:ACLineSegment>\n<cim:Terminal rdf:ID=\"_t" + std::to_string(i) +
            "\">\n  <cim:Terminal.ConductingEquipment rdf:resource=\"#" + id + "\"/>\n</cim:Terminal>\n";
  }
  text += "</rdf:RDF>\n";
  const model::SplitPolicy policy{0, text.size() / 6, 6};
  const model::TypeRegistry& registry = schema::type_registry();
  ASSERT_GT(model::DocumentDecode::of_bytes(text, registry, policy).piece_count(), 3u);
  const std::size_t objects = model::decode_rdfxml(text, registry, policy).value().object_count();
  ASSERT_EQ(objects, 96u);
  long calls = 0;
  for (bool keep_failing : {false, true}) {
    for (long n = 1;; ++n) {
      std::optional<std::size_t> decoded;
      bool threw = false;
      arm(n, keep_failing);
      try {
        auto r = model::decode_rdfxml(text, registry, policy);
        if (r.ok()) decoded = r.value().object_count();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      disarm();
      if (plan.failed.load() == 0) break;
      ++calls;
      EXPECT_TRUE(threw || decoded == objects) << "allocation " << n << (keep_failing ? " on" : "");
    }
  }
  std::printf("decode in pieces: %ld allocations failed in turn\n", calls);
}

// An output stream into a fixed buffer: what the server writes is kept
// whatever allocations fail meanwhile.
class FixedStream : public std::ostream {
 public:
  FixedStream() : std::ostream(&buffer_) {}
  std::string text() const { return buffer_.text(); }

 private:
  struct Buffer : std::streambuf {
    Buffer() { setp(bytes, bytes + sizeof bytes); }
    std::string text() const { return std::string(pbase(), pptr()); }
    char bytes[4096];
  } buffer_;
};

// The server's start and loop on a ping, with any allocation failing (once,
// or from then on): it answers the ping, or ends with status 1 and one line
// on its error stream; it never ends otherwise.
TEST(AllocFailureAtStart, EndsWithOneLineAndStatusOne) {
  (void)schema::type_registry();  // process-wide: built once, outside the sweep
  const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
  const std::string answer = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
  long calls = 0;
  long stopped = 0;
  for (bool keep_failing : {false, true}) {
    for (long n = 1;; ++n) {
      std::istringstream in(ping);
      FixedStream out;
      FixedStream errors;
      std::optional<Session> session;
      const Settings settings;
      arm(n, keep_failing);
      const int status = serve(StartChoice{}, settings, in, out, errors, session);
      disarm();
      if (plan.failed.load() == 0) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out.text(), answer);
        break;
      }
      ++calls;
      const std::string said = errors.text();
      SCOPED_TRACE(::testing::Message() << "allocation " << n << (keep_failing ? " on" : "") << ": " << said);
      if (status == 1) {
        ++stopped;
        EXPECT_EQ(said.rfind("wrenserve: ", 0), 0u);
        EXPECT_EQ(said.find('\n'), said.size() - 1);
      } else {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(said, "");
      }
    }
  }
  std::printf("start: %ld allocations failed in turn, %ld starts ended with a message\n", calls, stopped);
  EXPECT_GT(stopped, 0);
}

// An output that holds every write until released, into a fixed buffer.
class HeldOutput : public std::ostream {
 public:
  HeldOutput() : std::ostream(&buffer_) {}
  void release() { buffer_.release(); }
  std::string text() const { return buffer_.text(); }
  // True once something is written; may be asked while the loop runs.
  bool has_written() { return buffer_.has_written(); }
  // What is written so far; may be asked while the loop runs.
  std::string text_now() { return buffer_.text_now(); }

 private:
  struct Buffer : std::streambuf {
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    char bytes[65536];  // room for the catalogue beside the other answers
    std::size_t size = 0;

    void release() {
      std::lock_guard<std::mutex> lock(mutex);
      released = true;
      released_cv.notify_all();
    }
    std::string text() const { return std::string(bytes, size); }
    bool has_written() {
      std::lock_guard<std::mutex> lock(mutex);
      return size > 0;
    }
    std::string text_now() {
      std::lock_guard<std::mutex> lock(mutex);
      return std::string(bytes, size);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      std::unique_lock<std::mutex> lock(mutex);
      released_cv.wait(lock, [&] { return released; });
      if (size + static_cast<std::size_t>(n) > sizeof bytes) return 0;
      std::memcpy(bytes + size, s, static_cast<std::size_t>(n));
      size += static_cast<std::size_t>(n);
      return n;
    }
    int_type overflow(int_type c) override {
      if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
      const char ch = traits_type::to_char_type(c);
      return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
  } buffer_;
};

// An input given in parts; as the reader asks for each part after the
// first, `at_part(i)` runs on the reading thread.
class PartedInput : public std::streambuf {
 public:
  PartedInput(std::vector<std::string> parts, std::function<void(std::size_t)> at_part)
      : parts_(std::move(parts)), at_part_(std::move(at_part)) {
    setg(parts_[0].data(), parts_[0].data(), parts_[0].data() + parts_[0].size());
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (++next_ > parts_.size()) return traits_type::eof();
    at_part_(next_);
    if (next_ == parts_.size()) return traits_type::eof();
    std::string& part = parts_[next_];
    setg(part.data(), part.data(), part.data() + part.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::vector<std::string> parts_;
  std::function<void(std::size_t)> at_part_;
  std::size_t next_ = 0;
};

// Memory running out on the reading thread while it takes a cancellation of
// a waiting request (reading its head, filing the waiting ids), or a ping
// after it, costs at most that cancellation: the input is not "too long",
// nothing ends, the waiting request is answered or cancelled and the ping is
// answered. Only the reading thread's allocations fail. The first answer is
// held until the cancellation is taken, so that the second request is still
// waiting then; reading the later lines, shorter than the first, needs no
// memory (the line buffer is kept).
TEST(AllocFailureWhileReading, ACancellationThatCannotBeFiledEndsNothing) {
  const std::string first = R"({"id":1,"method":"prompts/list","params":{"pad":")" + std::string(200, 'x') + "\"}}\n";
  const std::string waiting = R"({"id":"the request to be cancelled","method":"prompts/list"})" "\n";
  const std::string cancel =
      R"({"method":"notifications/cancelled","params":{"requestId":"the request to be cancelled"}})" "\n";
  const std::string ping = R"({"id":3,"method":"ping"})" "\n";
  const std::string answer_1 = R"({"id":1,"jsonrpc":"2.0","result":{"prompts":[]}})";
  const std::string answer_2 = R"({"id":"the request to be cancelled","jsonrpc":"2.0","result":{"prompts":[]}})";
  const std::string pong = R"({"id":3,"jsonrpc":"2.0","result":{}})";
  long calls = 0;
  long let_go = 0;
  for (long n = 1;; ++n) {
    Session session = new_session(".");
    HeldOutput out;
    PartedInput input({first + waiting, cancel, ping}, [&](std::size_t part) {
      if (part == 1) arm(n, false, true);
      if (part == 2) out.release();
    });
    std::istream in(&input);
    FixedStream errors;
    const int status = run_message_loop(session, in, out, errors);
    disarm();
    SCOPED_TRACE(::testing::Message() << "allocation " << n << ": " << errors.text());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors.text(), "");
    std::vector<std::string> lines;
    std::istringstream written(out.text());
    for (std::string line; std::getline(written, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> want{answer_1, pong};
    if (std::find(lines.begin(), lines.end(), answer_2) != lines.end()) {
      ++let_go;
      want.push_back(answer_2);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(lines, want);
    if (plan.failed.load() == 0) {
      EXPECT_EQ(lines.size(), 2u) << "unfailed, the cancellation is carried out";
      break;
    }
    if (HasFailure()) break;
    ++calls;
  }
  std::printf("reading a cancellation and a ping: %ld allocations failed in turn, %ld cancellations let go\n", calls,
              let_go);
  EXPECT_GT(let_go, 0);
}


// A line read in part when memory runs out is read on from where it stopped:
// with every allocation failing in turn (and on, until the reader is called
// again), the lines read are the input's, byte for byte.
TEST(AllocFailureWhileReading, ALineReadOnLosesNoByte) {
  const std::string inputs[] = {
      "a\n\n" + std::string(100, 'b') + "\n" + std::string(1000, 'c') + "\n" + std::string(5000, 'd'),
      std::string(3000, 'e') + "\n" + std::string(20, 'f') + "\n",
      "\n",
  };
  long calls = 0;
  for (const std::string& text : inputs) {
    SCOPED_TRACE(text.substr(0, 20));
    std::vector<std::string> want;
    {
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);) want.push_back(line);
    }
    for (long n = 1;; ++n) {
      std::istringstream in(text);
      std::vector<std::string> got;
      got.reserve(want.size() + 1);
      std::string line;
      arm(n, true, true);
      for (;;) {
        try {
          if (!read_line_on(*in.rdbuf(), line)) break;
          got.push_back(std::move(line));  // no allocation: room was reserved
          line.clear();
        } catch (const std::bad_alloc&) {
          disarm();  // memory is back: the same line is read on
        }
      }
      disarm();
      EXPECT_EQ(got, want) << "allocation " << n;
      if (plan.failed.load() == 0 || HasFailure()) break;
      ++calls;
    }
  }
  std::printf("reading lines: %ld allocations failed in turn\n", calls);
  EXPECT_GT(calls, 10);
}

// The id and kind of a line memory could not hold are found with no memory
// at all: every allocation fails, and the id of a request fed in two pieces
// cut anywhere is found all the same, whether it comes first or last.
TEST(AllocFailureWhileReading, TheIdAndKindOfALineNotHeldAreFoundWithNoMemory) {
  const std::string body =
      R"("jsonrpc":"2.0","method":"tools/call","params":{"name":"sparql","arguments":)"
      R"({"path":"set","limit":12345,"flag":true,"query":"SELECT * WHERE { ?s ?p ?o } \u00e9 \"id\":1"}})";
  for (const std::string& line : {"{\"id\":\"call-7\"," + body + "}", "{" + body + ",\"id\":\"call-7\"}"}) {
    for (std::size_t n = 0; n <= line.size(); ++n) {
      UnheldLine seen;
      UnheldLineId scan;
      arm(1, true);
      scan.feed(std::string_view(line).substr(0, n));
      scan.feed(std::string_view(line).substr(n));
      seen = scan.finish();
      disarm();
      EXPECT_EQ(plan.failed.load(), 0) << n;
      EXPECT_EQ(seen.kind, std::optional<MessageKind>(MessageKind::Request)) << n;
      EXPECT_EQ(seen.id, std::optional<std::string_view>(R"("call-7")")) << n;
    }
  }
}

// A line given up where memory ran out (what was held let go, the rest passed
// over) costs that line alone: with every allocation failing in turn, the
// lines read are the input's, byte for byte, but for the one given up, and
// the next is never glued to it.
TEST(AllocFailureWhileReading, ALineGivenUpCostsThatLineAlone) {
  const std::string text = "a\n" + std::string(100, 'b') + "\n" + std::string(1000, 'c') + "\n\n" +
                           std::string(5000, 'd') + "\n" + std::string(20, 'e');
  std::vector<std::string> want;
  {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) want.push_back(line);
  }
  const std::string given_up = "(given up)";
  long calls = 0;
  for (long n = 1;; ++n) {
    std::istringstream in(text);
    std::vector<std::string> got;
    got.reserve(want.size() + 1);
    std::string line;
    arm(n, true, true);
    for (;;) {
      try {
        if (!read_line_on(*in.rdbuf(), line)) break;
        got.push_back(std::move(line));  // no allocation: room was reserved
        line.clear();
      } catch (const std::bad_alloc&) {
        std::string().swap(line);
        char piece[16];
        LinePiece read;
        do {
          read = read_line_piece(*in.rdbuf(), piece);
        } while (read.end == PieceEnd::Room);
        disarm();
        got.push_back(given_up);
        if (read.end == PieceEnd::InputEnd) break;
      }
    }
    disarm();
    SCOPED_TRACE(::testing::Message() << "allocation " << n);
    ASSERT_EQ(got.size(), want.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i] == want[i]) continue;
      ++differ;
      EXPECT_EQ(got[i], given_up) << "line " << i;
    }
    EXPECT_EQ(differ, plan.failed.load() == 0 ? 0u : 1u);
    if (plan.failed.load() == 0 || HasFailure()) break;
    ++calls;
  }
  std::printf("giving lines up: %ld allocations failed in turn\n", calls);
  EXPECT_GT(calls, 5);
}

// The answer to a line memory could not hold, with the id as written.
std::string unheld_answer(const std::string& id) {
  return R"({"error":{"code":-32600,"message":"invalid request: the line is too long to be held with the memory )"
         R"(left"},"id":)" +
         id + R"(,"jsonrpc":"2.0"})";
}

// True when each line of input got exactly one answer: its own, or the
// answer to a line memory could not hold, with its id or a null one.
void expect_one_answer_a_line(const std::vector<std::string>& written,
                              const std::vector<std::pair<std::string, std::string>>& answer_and_id) {
  EXPECT_EQ(written.size(), answer_and_id.size());
  auto told = static_cast<std::size_t>(std::count(written.begin(), written.end(), unheld_answer("null")));
  for (const auto& [answer, id] : answer_and_id) {
    const auto count = std::count(written.begin(), written.end(), answer) +
                       std::count(written.begin(), written.end(), unheld_answer(id));
    EXPECT_LE(count, 1) << answer;
    told += static_cast<std::size_t>(count);
  }
  EXPECT_EQ(told, answer_and_id.size());
}

// While a request is being answered (its answer held, so that it is still in
// hand), every allocation of the reading thread fails from the nth on, as a
// memory limit does while a call holds memory: the reader waits for the
// request to end. When its memory is back, the line it could not hold (a long
// id, echoed whole) and every later line are answered, and nothing ends;
// when memory stays short with nothing left being answered, each line it
// cannot hold is passed over and answered as such, and nothing ends either.
TEST(AllocFailureWhileReading, ALineThatCannotBeHeldWhileARequestRunsIsReadOnceItEnds) {
  const std::string long_id(3000, 'i');
  const std::string first = R"({"id":1,"method":"prompts/list"})" "\n";
  const std::string long_line = R"({"id":")" + long_id + R"(","method":"prompts/list"})" "\n";
  const std::string later = R"({"id":3,"method":"ping"})" "\n"
                            R"({"id":4,"method":"resources/list"})" "\n";
  const std::vector<std::string> all_answers = {
      R"({"id":1,"jsonrpc":"2.0","result":{"prompts":[]}})",
      R"({"id":")" + long_id + R"(","jsonrpc":"2.0","result":{"prompts":[]}})",
      R"({"id":3,"jsonrpc":"2.0","result":{}})",
      R"({"id":4,"jsonrpc":"2.0","result":{"resources":[]}})",
  };
  const std::vector<std::pair<std::string, std::string>> answer_and_id = {
      {all_answers[0], "1"}, {all_answers[1], "\"" + long_id + "\""}, {all_answers[2], "3"}, {all_answers[3], "4"}};
  for (const bool memory_comes_back : {true, false}) {
    SCOPED_TRACE(memory_comes_back ? "memory comes back" : "memory stays short");
    long calls = 0;
    long given_up = 0;  // runs where a line was answered as not held
    for (long n = 1;; ++n) {
      Session session = new_session(".");
      HeldOutput out;
      std::atomic<bool> armed{false};
      std::atomic<bool> long_line_taken{false};
      // Armed on the reading thread as it reaches the long line: only its
      // allocations fail.
      PartedInput input({first, long_line, later}, [&](std::size_t part) {
        if (part == 1) {
          arm(n, true, true);
          armed.store(true);
        }
        if (part == 2) long_line_taken.store(true);
      });
      // The first request stays in hand until the reader ran out of memory
      // or took the long line (a ping after it is answered by the reader,
      // through the held output).
      std::thread request_end([&] {
        while (!(armed.load() && plan.failed.load() > 0) && !long_line_taken.load()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (memory_comes_back) disarm();
        out.release();
      });
      std::istream in(&input);
      FixedStream errors;
      const int status = run_message_loop(session, in, out, errors);
      request_end.join();
      disarm();
      const bool failed = plan.failed.load() > 0;
      SCOPED_TRACE(::testing::Message() << "allocation " << n << ": " << errors.text());
      std::vector<std::string> lines;
      std::istringstream written(out.text());
      for (std::string line; std::getline(written, line);) lines.push_back(line);
      if (memory_comes_back || !failed) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(errors.text(), "");
        std::sort(lines.begin(), lines.end());
        std::vector<std::string> want = all_answers;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(lines, want);
      } else {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(errors.text(), "");
        // What was read before memory ran short is answered as usual.
        EXPECT_NE(std::find(lines.begin(), lines.end(), all_answers[0]), lines.end());
        expect_one_answer_a_line(lines, answer_and_id);
        given_up += std::count(lines.begin(), lines.end(), unheld_answer("null")) +
                            std::count(lines.begin(), lines.end(), unheld_answer("\"" + long_id + "\"")) >
                    0;
      }
      if (!failed || HasFailure()) break;
      ++calls;
    }
    std::printf("reading while a request runs (%s): %ld allocations failed in turn\n",
                memory_comes_back ? "memory comes back" : "memory stays short", calls);
    EXPECT_GT(calls, 5);
    if (!memory_comes_back) {
      EXPECT_GT(given_up, 5);
    }
  }
}

// With nothing being answered, a line memory cannot hold is passed over and
// answered at once, with its id when the start held shows it, and reading goes
// on with the next line: with the reading thread's allocations failing once,
// each in turn, from the long line on, every line gets one answer (the long
// line its own or the error), and the session ends with status 0, saying
// nothing. A notification before it leaves the line buffer's first room, and
// no request in hand.
TEST(AllocFailureWhileReading, ALineThatCannotBeHeldWithNothingRunningIsAnsweredAndReadingGoesOn) {
  const std::string first = R"({"method":"notifications/initialized"})" "\n";
  const std::string pad(3000, 'p');
  // The first allocation grows the line past the 64 bytes held: the line is
  // given up there, and answered with its id, read from the whole line
  // however far past those bytes it stands.
  const struct {
    std::string line;
    std::string id;
    std::string id_when_given_up_first;
  } long_lines[] = {
      {R"({"id":"x","method":"prompts/list","params":{"pad":")" + pad + "\"}}", R"("x")", R"("x")"},
      {R"({"id":")" + pad + R"(","method":"prompts/list"})", "\"" + pad + "\"", "\"" + pad + "\""},
      {R"({"method":"prompts/list","params":{"pad":")" + pad + R"("},"id":"last"})", R"("last")", R"("last")"},
  };
  const std::string pong = R"({"id":3,"jsonrpc":"2.0","result":{}})";
  for (const auto& long_line : long_lines) {
    SCOPED_TRACE(long_line.line.substr(0, 40));
    const std::vector<std::pair<std::string, std::string>> answer_and_id = {
        {R"({"id":)" + long_line.id + R"(,"jsonrpc":"2.0","result":{"prompts":[]}})", long_line.id},
        {pong, "3"}};
    long calls = 0;
    for (long n = 1;; ++n) {
      Session session = new_session(".");
      HeldOutput out;
      out.release();
      PartedInput input({first, long_line.line + "\n" + R"({"id":3,"method":"ping"})" "\n"}, [&](std::size_t part) {
        if (part == 1) arm(n, false, true);
      });
      std::istream in(&input);
      FixedStream errors;
      const int status = run_message_loop(session, in, out, errors);
      disarm();
      SCOPED_TRACE(::testing::Message() << "allocation " << n << ": " << errors.text());
      EXPECT_EQ(status, 0);
      EXPECT_EQ(errors.text(), "");
      std::vector<std::string> lines;
      std::istringstream written(out.text());
      for (std::string line; std::getline(written, line);) lines.push_back(line);
      expect_one_answer_a_line(lines, answer_and_id);
      if (n == 1) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), unheld_answer(long_line.id_when_given_up_first)), 1);
      }
      if (plan.failed.load() == 0 || HasFailure()) break;
      ++calls;
    }
    std::printf("a line not held with nothing running: %ld allocations failed in turn\n", calls);
    EXPECT_GT(calls, 5);
  }
}

}  // namespace
}  // namespace wren::mcp

namespace wren::mcp {
namespace {

// Batch lines, a line that is not JSON, a request whose tree is large and a
// small one, the catalogue's, with any allocation of the reading thread or of the answering
// thread failing, once or from then on: nothing ends, and each line gets at
// most one answer, from those it may get: its usual one, or the error that
// says memory ran short. Batches are answered always, with their fixed
// answer, held or not: no tree of theirs is built.
// Failing once, every line is answered. The last line is read once memory is
// back, and answered as usual: the session goes on.
TEST(AllocFailureOnTheLoop, BatchLinesAndTheirAnswersAtEveryAllocation) {
  std::string pings;
  for (int i = 0; i < 40; ++i) {
    pings += (i ? "," : "") + std::string(R"({"jsonrpc":"2.0","id":)") + std::to_string(100 + i) +
             R"(,"method":"ping","params":{"a":[1,"two",{"x":null}]}})";
  }
  std::string pad;
  for (int i = 0; i < 40; ++i) pad += (i ? "," : "") + std::string(R"([1,"two",{"x":[true,{"y":"z"}]}])");
  const std::string batch = "[" + pings + "]";
  const std::string small_batch = R"( [{"id":7,"method":"ping"}])";
  const std::string not_json = R"([{"id":3,"method":"ping"},)";
  const std::string large = R"({"id":4,"method":"prompts/list","params":{"pad":[)" + pad + "]}}";
  const std::string small = R"({"id":2,"method":"prompts/list"})";
  const std::string list = R"({"id":6,"method":"tools/list"})";
  const std::string last = R"({"id":5,"method":"resources/list"})";
  const std::string batch_answer =
      R"({"error":{"code":-32600,"message":"invalid request: batches are not supported; send one request per line"},)"
      R"("id":null,"jsonrpc":"2.0"})";
  const std::string parse_error = R"({"error":{"code":-32700,"message":"parse error: )" +
                                  parse_json_line(not_json).error().message + R"("},"id":null,"jsonrpc":"2.0"})";
  const auto memory_error = [](const std::string& id, const std::string& method = "prompts/list") {
    return R"({"error":{"code":-32603,"message":")" + method +
           R"x( ran out of memory; the request was abandoned (narrow it, or free memory)"},"id":)x" + id +
           R"(,"jsonrpc":"2.0"})";
  };
  const auto internal_error = [](const std::string& id) {
    return R"({"error":{"code":-32603,"message":"internal error"},"id":)" + id + R"(,"jsonrpc":"2.0"})";
  };
  const std::string prompts = R"(,"jsonrpc":"2.0","result":{"prompts":[]}})";
  struct Line {
    std::string text;
    std::vector<std::string> answers;  // any one of these
    bool always;                       // answered even while memory stays short
  };
  const std::vector<Line> lines = {
      {batch, {batch_answer}, true},
      {small, {R"({"id":2)" + prompts, memory_error("2"), internal_error("2"), unheld_answer("2")}, false},
      {small_batch, {batch_answer}, true},
      {not_json, {parse_error, unheld_answer("null")}, false},
      {large, {R"({"id":4)" + prompts, memory_error("4"), internal_error("4"), unheld_answer("4")}, false},
      {batch, {batch_answer}, true},
      // The catalogue's tree is built before the loop reads: a tree whose
      // build fails may allocate again as it is destroyed, which would end
      // the process.
      {list,
       {R"({"id":6,"jsonrpc":"2.0","result":{"tools":)" + write_json(tool_list()) + "}}",
        memory_error("6", "tools/list"), internal_error("6"), unheld_answer("6")},
       false},
  };
  const std::string last_answer = R"({"id":5,"jsonrpc":"2.0","result":{"resources":[]}})";
  std::string input;
  for (const Line& line : lines) input += line.text + "\n";
  long calls = 0;
  const std::thread::id answering = std::this_thread::get_id();  // the loop answers on the calling thread
  for (const bool reader : {true, false}) {
  for (const bool keep_failing : {false, true}) {
    for (long n = 1;; ++n) {
      Session session = new_session(".");
      HeldOutput out;
      out.release();
      std::atomic<long> failed_before_last{0};
      PartedInput parted({std::string(), input, last + "\n"}, [&](std::size_t part) {
        // Armed once the loop runs: its start may fail, and ends the session.
        if (part == 1) arm(n, keep_failing, true, reader ? std::thread::id() : answering);
        if (part == 2) {
          // The answering thread has answered every line before the last
          // once the last batch is answered.
          const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
          while (!reader) {
            const std::string now = out.text_now();
            std::size_t batches = 0;
            for (std::size_t at = now.find(batch_answer); at != std::string::npos; at = now.find(batch_answer, at + 1)) {
              ++batches;
            }
            if (batches == 3 || std::chrono::steady_clock::now() > given_up) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          disarm();
          failed_before_last.store(plan.failed.load());
        }
      });
      std::istream in(&parted);
      FixedStream errors;
      const int status = run_message_loop(session, in, out, errors);
      disarm();
      SCOPED_TRACE(::testing::Message() << (reader ? "reading" : "answering") << " allocation " << n
                                        << (keep_failing ? " on" : "") << ": " << errors.text());
      EXPECT_EQ(status, 0);
      EXPECT_EQ(errors.text(), "");
      std::vector<std::string> written;
      std::istringstream text(out.text());
      for (std::string line; std::getline(text, line);) written.push_back(line);
      // Answers come in the order of their lines: each line takes the next
      // answer when it is one of its own, or none where it may go without.
      const std::function<bool(std::size_t, std::size_t)> matches = [&](std::size_t l, std::size_t a) {
        if (l == lines.size()) return a + 1 == written.size() && written[a] == last_answer;
        const Line& line = lines[l];
        if (a < written.size() && std::find(line.answers.begin(), line.answers.end(), written[a]) != line.answers.end() &&
            matches(l + 1, a + 1)) {
          return true;
        }
        return keep_failing && !line.always && matches(l + 1, a);
      };
      EXPECT_TRUE(matches(0, 0)) << out.text();
      if (failed_before_last.load() == 0 || HasFailure()) break;
      ++calls;
    }
  }
  }
  std::printf("batch lines on the loop: %ld allocations failed in turn\n", calls);
  EXPECT_GT(calls, 100);
}

}  // namespace
}  // namespace wren::mcp
