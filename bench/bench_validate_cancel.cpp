// How soon a cancelled validate lets the server go on: a cold validate of a
// model set (a fresh session, its files not yet decoded) with common and
// quality checks is started on one thread, its session's stop flag is raised
// from this thread t ms later, and the time from raising the flag to the call
// returning is recorded ("cancel to free"). t runs over the whole call, and
// past its end. The call is run as a request runs it (run_tool): a cancelled
// one must come back Cancelled, and the session must keep nothing of it.
//
// The phase each t falls in (decoding, per-file passes, merge, merged-model
// passes, join, report) comes from a reference run of the same steps timed
// one by one before the sweep, after an uncancelled tool call whose report is
// checked against the reference run's.
//
//   bench_validate_cancel [model-set-dir] [--step-ms N | --points N] [--repeat N]
//
// Without a directory, the RealGrid set; it skips (exit 0) when that is absent.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "mcp/message_loop.h"
#include "mcp/object_text.h"
#include "mcp/session.h"
#include "mcp/tool_validate.h"
#include "mcp/tools.h"
#include "model/merge.h"
#include "model/read_pipeline.h"
#include "schema/vocabulary_source.h"
#include "util/thread_crew.h"
#include "validation/options.h"
#include "validation/par.h"
#include "validation/run.h"
#include "workspace/discovery.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using wren::mcp::ToolOutcome;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

nlohmann::json validate_arguments(const fs::path& dir) {
  return nlohmann::json{{"path", dir.string()}, {"common", true}, {"quality", true}};
}

// The end of each phase of a validate, in ms from its start, measured on the
// steps the tool runs, one after the other.
struct Phases {
  static constexpr const char* names[] = {"decode", "per-file", "merge", "merged", "join", "report"};
  double ends[6] = {};
  std::string report;
  std::size_t findings = 0;  // of the whole run

  const char* of(double t) const {
    for (std::size_t i = 0; i < 6; ++i) {
      if (t < ends[i]) return names[i];
    }
    return "after";
  }
};

Phases reference_phases(const fs::path& dir) {
  namespace v = wren::validation;
  Phases p;
  const std::vector<fs::path> paths = wren::workspace::model_set_files(dir);
  const auto start = Clock::now();
  auto decoded = wren::model::decode_files(paths, wren::schema::type_registry());
  if (!decoded.ok()) {
    std::fprintf(stderr, "decoding failed: %s\n", decoded.error().message.c_str());
    std::exit(1);
  }
  std::vector<wren::model::ModelIndex> files = std::move(decoded).value();
  p.ends[0] = ms_between(start, Clock::now());
  const v::ValidationOptions options = v::options_for_model_set(files, std::nullopt, std::nullopt, true, true, {});
  const v::RunSources sources = v::program_run_sources();
  std::vector<v::FindingLists> per_file(files.size());
  wren::util::run_on_crew(files.size(), std::min(files.size(), wren::util::core_count()),
                          [&](std::size_t i) { per_file[i] = v::validate_file(files[i], options, sources); });
  v::FindingLists findings;
  for (v::FindingLists& file : per_file) findings.add(std::move(file));
  p.ends[1] = ms_between(start, Clock::now());
  auto merged = std::make_shared<wren::model::ModelIndex>(std::move(files.front()));
  for (std::size_t i = 1; i < files.size(); ++i) {
    wren::model::merge_decoded(*merged, std::move(files[i]), *sources.registry);
  }
  v::move_focus_views(findings, *merged, *merged);
  p.ends[2] = ms_between(start, Clock::now());
  findings.add(v::validate_merged_model(*merged, options, sources));
  p.ends[3] = ms_between(start, Clock::now());
  // The run reads its lists where they are: nothing is joined any more.
  p.ends[4] = ms_between(start, Clock::now());
  p.findings = findings.size();
  wren::mcp::ValidateArguments args;
  args.common = true;
  args.quality = true;
  p.report = wren::mcp::validate_report(
      findings, args, wren::mcp::model_object_lookup(*merged, &wren::mcp::find_object_by_mrid));
  p.ends[5] = ms_between(start, Clock::now());
  return p;
}

struct Trial {
  double at_ms = 0;        // when the flag was raised, from the call's start
  double free_ms = 0;      // from raising the flag to the call returning
  bool finished = false;   // the call returned before the flag was raised
  bool answered = false;   // it would be answered although the flag was raised
  bool kept = false;       // the session kept a run that is not whole
  const char* phase = "";
};

Trial cancel_at(const fs::path& dir, double at_ms, const Phases& phases) {
  wren::mcp::Session session = wren::mcp::new_session(dir);
  wren::util::StopFlag stop{false};
  session.stop = &stop;
  const nlohmann::json args = validate_arguments(dir);
  std::atomic<bool> done{false};
  Clock::time_point returned;
  ToolOutcome outcome;
  const auto start = Clock::now();
  std::thread call([&] {
    outcome = wren::mcp::run_tool(session, "validate", args);
    returned = Clock::now();
    done.store(true);
  });
  std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long long>(at_ms * 1000)));
  Trial t;
  t.at_ms = at_ms;
  t.finished = done.load();
  const auto raised = Clock::now();
  stop.store(true);
  call.join();
  t.free_ms = t.finished ? 0 : ms_between(raised, returned);
  t.answered = !t.finished && outcome.kind != ToolOutcome::Kind::Cancelled;
  // A run that ended just before the flag was raised may be kept whole (only
  // its answer is not written); anything else kept is a fault.
  for (const auto& [path, entry] : session.workspace.model_sets) {
    for (const wren::mcp::CachedValidation& run : entry.validations) {
      t.kept = t.kept || (!t.finished && run.findings.size() != phases.findings);
    }
    t.kept = t.kept || (!t.finished && entry.validations.empty());
  }
  t.phase = t.finished ? "after" : phases.of(ms_between(start, raised));
  return t;
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

void print_row(const char* name, const std::vector<double>& v) {
  if (v.empty()) return;
  std::printf("  %-9s %4zu  %8.1f %8.1f %8.1f %8.1f\n", name, v.size(), percentile(v, 0.5), percentile(v, 0.9),
              percentile(v, 0.99), *std::max_element(v.begin(), v.end()));
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = wren::bench::realgrid_dir;
  double step_ms = 50;
  std::size_t points = 0;
  std::size_t repeat = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--step-ms" && i + 1 < argc) {
      step_ms = std::atof(argv[++i]);
    } else if (a == "--points" && i + 1 < argc) {
      points = static_cast<std::size_t>(std::atol(argv[++i]));
    } else if (a == "--repeat" && i + 1 < argc) {
      repeat = static_cast<std::size_t>(std::atol(argv[++i]));
    } else {
      dir = argv[i];
    }
  }
  if (!fs::is_directory(dir) || wren::workspace::model_set_files(dir).empty()) {
    std::printf("skipped: no model set at %s\n", dir.c_str());
    return 0;
  }
  dir = fs::canonical(dir);

  // An uncancelled call first: its report must be the reference run's.
  const Phases phases = reference_phases(dir);
  wren::mcp::Session session = wren::mcp::new_session(dir);
  const auto start = Clock::now();
  const ToolOutcome whole = wren::mcp::call_tool(session, "validate", validate_arguments(dir));
  const double whole_ms = ms_between(start, Clock::now());
  if (whole.kind != ToolOutcome::Kind::Ok || whole.text != phases.report) {
    std::fprintf(stderr, "the uncancelled call's report is not the reference run's\n");
    return 1;
  }
  std::printf("%s\nuncancelled call %.0f ms; reference phases end at", dir.c_str(), whole_ms);
  for (std::size_t i = 0; i < 6; ++i) std::printf(" %s %.0f", Phases::names[i], phases.ends[i]);
  std::printf(" ms; %s", phases.report.substr(0, phases.report.find('\n') + 1).c_str());

  if (points != 0) step_ms = whole_ms / static_cast<double>(points);
  std::vector<Trial> trials;
  for (std::size_t r = 0; r < repeat; ++r) {
    for (double at = 0; at < whole_ms + 2 * step_ms; at += step_ms) {
      trials.push_back(cancel_at(dir, at, phases));
      const Trial& t = trials.back();
      std::fprintf(stderr, "cancel at %7.1f ms (%-8s): %s %.1f ms%s%s\n", t.at_ms, t.phase,
                   t.finished ? "finished before," : "free after", t.free_ms, t.answered ? " ANSWERED" : "",
                   t.kept ? " KEPT" : "");
    }
  }

  std::printf("cancel to free (ms), by the phase the flag was raised in:\n");
  std::printf("  %-9s %4s  %8s %8s %8s %8s\n", "phase", "n", "p50", "p90", "p99", "max");
  std::vector<double> all;
  for (const char* name : Phases::names) {
    std::vector<double> v;
    for (const Trial& t : trials) {
      if (!t.finished && std::string_view(t.phase) == name) v.push_back(t.free_ms);
    }
    print_row(name, v);
    all.insert(all.end(), v.begin(), v.end());
  }
  std::vector<double> after;
  for (const Trial& t : trials) {
    if (!t.finished && std::string_view(t.phase) == "after") after.push_back(t.free_ms);
  }
  print_row("after", after);
  all.insert(all.end(), after.begin(), after.end());
  print_row("all", all);
  const auto count = [&](auto pred) { return std::count_if(trials.begin(), trials.end(), pred); };
  std::printf("trials %zu, finished before the flag %td, answered though cancelled %td, kept though cancelled %td\n",
              trials.size(), count([](const Trial& t) { return t.finished; }),
              count([](const Trial& t) { return t.answered; }), count([](const Trial& t) { return t.kept; }));
  return 0;
}
