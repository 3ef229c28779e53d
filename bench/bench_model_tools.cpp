// find_objects and get_object over the RealGrid model set with a warm cache:
// both scan the whole merged model on every call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "mcp/json_line.h"
#include "mcp/session.h"
#include "mcp/tools.h"

namespace {

namespace fs = std::filesystem;
using wren::mcp::ToolOutcome;

const fs::path real_grid =
    fs::path(WREN_DATA_DIR) / "models" / "cgmes2415-RealGrid" / "CGMES_v2.4.15_RealGridTestConfiguration_v2";

// Built on the first call and kept until the process ends, so a model set loaded for one benchmark
// is still there for the next.
wren::mcp::Session& session() {
  static wren::mcp::Session s = wren::mcp::new_session(real_grid);
  return s;
}

ToolOutcome call(const char* tool, const std::string& args) {
  return wren::mcp::call_tool(session(), tool, wren::mcp::parse_json_line(args).value());
}

// expected_head is a prefix that the first answer must begin with. An empty one matches any text,
// so then the outcome's kind alone is checked.
void run(benchmark::State& state, const char* tool, const std::string& args, const std::string& expected_head) {
  if (!fs::exists(real_grid)) {
    state.SkipWithError("RealGrid data not found");
    return;
  }
  // Warm the cache and check the answer before timing.
  const ToolOutcome first = call(tool, args);
  if (first.kind != ToolOutcome::Kind::Ok || first.text.rfind(expected_head, 0) != 0) {
    state.SkipWithError(("unexpected answer: " + first.text.substr(0, 200)).c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(call(tool, args));
}

void BM_FindObjectsByClass(benchmark::State& state) {
  run(state, "find_objects", R"({"class":"ConductingEquipment"})", "");
}
void BM_FindObjectsByText(benchmark::State& state) {
  // No object is expected to match, so the time is that of the scan without rows to write out.
  run(state, "find_objects", R"({"text":"zzz-no-such-name"})", "No matching objects.");
}
void BM_GetObjectWithReferences(benchmark::State& state) {
  static std::string mrid;
  // The library may enter this function several times while it settles the iteration count, so the
  // id is looked up once and kept. Without the data it stays empty and run() skips.
  if (mrid.empty() && fs::exists(real_grid)) {
    // The first base voltage: referenced by many objects.
    const ToolOutcome bv = call("find_objects", R"({"class":"BaseVoltage","limit":1})");
    // Takes the second word of the second line: a row "X abc Y" gives "abc". With no newline, line
    // + 1 wraps to 0 and the whole text serves as the row.
    const std::size_t line = bv.text.find('\n');
    const std::string row = bv.text.substr(line + 1);
    mrid = row.substr(row.find(' ') + 1);
    mrid = mrid.substr(0, mrid.find_first_of(" \n"));
  }
  run(state, "get_object", R"({"mrid":")" + mrid + R"("})", "BaseVoltage ");
}

BENCHMARK(BM_FindObjectsByClass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindObjectsByText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetObjectWithReferences)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
