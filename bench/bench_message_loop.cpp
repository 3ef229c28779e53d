// The request loop as the client drives it: many small requests (ping, and
// prompts/list, which waits its turn where a ping does not), a storm of
// cancellations among waiting requests, and tool calls over the RealGrid
// model set with a warm cache (find_objects, and validate answered from its
// cached run), all through run_message_loop. What it measures is the loop's
// own cost per request: reading, handing over, answering and writing.
// Ping latency during a long call and the memory of requests piling up
// behind one are measured on the built server by loop_under_load.py.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "mcp/message_loop.h"
#include "mcp/session.h"

namespace {

namespace fs = std::filesystem;

const fs::path real_grid =
    fs::path(WREN_DATA_DIR) / "models" / "cgmes2415-RealGrid" / "CGMES_v2.4.15_RealGridTestConfiguration_v2";

std::string lines(int n, const std::string& method, const std::string& params) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    out += "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(i) + ",\"method\":\"" + method + "\"";
    if (!params.empty()) out += ",\"params\":" + params;
    out += "}\n";
  }
  return out;
}

std::size_t count_lines(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n' ? 1 : 0;
  return n;
}

// Runs the input through the loop once and checks one answer per request
// and the first answer's head before timing.
void run(benchmark::State& state, wren::mcp::Session& session, const std::string& input, int requests,
         const std::string& expected) {
  auto once = [&] {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream errors;
    wren::mcp::run_message_loop(session, in, out, errors);
    return out.str();
  };
  const std::string first = once();
  if (count_lines(first) != static_cast<std::size_t>(requests) || first.find(expected) == std::string::npos) {
    state.SkipWithError(("unexpected answer: " + first.substr(0, 200)).c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(once());
  state.SetItemsProcessed(state.iterations() * requests);
}

void BM_LoopPings(benchmark::State& state) {
  wren::mcp::Session session = wren::mcp::new_session(".");
  run(state, session, lines(10000, "ping", ""), 10000, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}");
}

void BM_LoopQueuedRequests(benchmark::State& state) {
  wren::mcp::Session session = wren::mcp::new_session(".");
  run(state, session, lines(10000, "prompts/list", ""), 10000,
      "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"prompts\":[]}}");
}

// n requests, then n cancellations of ids that none of them has: each
// cancellation looks among the requests still waiting.
void BM_LoopCancelStorm(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string input = lines(n, state.range(1) != 0 ? "ping" : "prompts/list", "");
  for (int i = 1; i <= n; ++i) {
    input += "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":" +
             std::to_string(n + i) + "}}\n";
  }
  wren::mcp::Session session = wren::mcp::new_session(".");
  run(state, session, input, n, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":");
}

wren::mcp::Session& realgrid_session() {
  static wren::mcp::Session s = wren::mcp::new_session(real_grid);
  return s;
}

// `count` tools/call lines with these params, on RealGrid's cached set.
void run_on_realgrid(benchmark::State& state, const char* params, int count, const char* want) {
  if (!fs::exists(real_grid)) {
    state.SkipWithError("RealGrid data not found");
    return;
  }
  run(state, realgrid_session(), lines(count, "tools/call", params), count, want);
}

void BM_LoopFindObjects(benchmark::State& state) {
  run_on_realgrid(state, R"({"name":"find_objects","arguments":{"class":"ConductingEquipment","limit":5}})", 20,
                  "matching object(s)");
}

void BM_LoopValidateCached(benchmark::State& state) {
  run_on_realgrid(state, R"({"name":"validate","arguments":{"common":true,"quality":true,"limit":5}})", 10,
                  "144054 finding(s)");
}

BENCHMARK(BM_LoopPings)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoopQueuedRequests)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoopCancelStorm)
    ->ArgNames({"n", "pings"})
    ->Args({10000, 1})
    ->Args({10000, 0})
    ->Args({50000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LoopFindObjects)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoopValidateCached)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
