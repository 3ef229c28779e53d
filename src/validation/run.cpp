#include "validation/run.h"

#include <algorithm>
#include <utility>

#include "model/base.h"
#include "model/merge.h"
#include "model/read_pipeline.h"
#include "schema/vocabulary_source.h"
#include "util/background_drop.h"
#include "util/hash.h"
#include "util/list_ops.h"
#include "util/thread_crew.h"
#include "validation/bag.h"
#include "validation/par.h"
#include "validation/rules/rule_context.h"
#include "validation/shape_source.h"

namespace wren::validation {

namespace {

// Read by the run in this fixed order.
constexpr std::string_view cross_profile_keywords[] = {"DL", "DY", "GL", "OP", "SV", "TP"};

bool is_cgmes_keyword(const RunSources& sources, std::string_view keyword) {
  return util::holds(sources.cgmes_profiles->keywords, keyword);
}

bool is_nc_keyword(const RunSources& sources, std::string_view keyword) {
  return !is_cgmes_keyword(sources, keyword) && util::holds(sources.nc_profiles->keywords, keyword);
}

bool selected(const ValidationOptions& options, std::string_view keyword) {
  return options.profiles.empty() || util::holds(options.profiles, keyword);
}

FindingLists validate_files_in_threads(std::span<const model::ModelIndex> files, const ValidationOptions& options,
                                       const RunSources& sources, const util::StopFlag* stop) {
  std::vector<FindingLists> per_file(files.size());
  util::run_on_crew(files.size(), std::min(files.size(), util::core_count()), [&](std::size_t i) {
    if (!util::stop_requested(stop)) per_file[i] = validate_file(files[i], options, sources, stop);
  });
  FindingLists out;
  if (util::stop_requested(stop)) return out;
  for (FindingLists& file : per_file) out.add(std::move(file));
  return out;
}

// The shape findings and the native-family findings of the merged model,
// computed side by side.
std::pair<FindingLists, FindingLists> run_beside_native_families(const RuleContext& context,
                                                                 const RunSources& sources) {
  FindingLists shapes;
  FindingLists natives;
  util::run_on_crew(2, 2, [&](std::size_t i) {
    if (context.stopped()) return;
    if (i == 0) {
      natives = run_native_families(context, *sources.families);
    } else {
      shapes = validate_merged_records(context.model, context.options, sources, context.stop);
    }
  });
  return {std::move(shapes), std::move(natives)};
}

const model::TypeRegistry& registry_of(const RunSources& sources) {
  return sources.registry != nullptr ? *sources.registry : schema::type_registry();
}

}  // namespace

RunSources program_run_sources() {
  RunSources sources;
  sources.cgmes_records = [](std::string_view key) {
    const auto rows = profile_rules(key);
    return std::vector<const NodeShape*>(rows.begin(), rows.end());
  };
  sources.nc_table = nc_shape_table();
  sources.cgmes_profiles = &cgmes_profile_table();
  sources.nc_profiles = &nc_profile_table();
  sources.families = &native_families();
  sources.registry = &schema::type_registry();
  return sources;
}

void build_program_tables() {
  (void)profile_rules("HDR");
  (void)nc_shape_table();
}

FindingLists validate_file(const model::ModelIndex& model, const ValidationOptions& options,
                           const RunSources& sources, const util::StopFlag* stop) {
  // Every shape and family of the file walks its class lists.
  model.resolve_listed();
  FindingLists out;
  out.add(validate_shapes(model, true, sources.cgmes_records("HDR"), {}, stop));
  for (const std::string& keyword : file_keywords(model)) {
    if (util::stop_requested(stop)) break;
    out.add(validate_profile(model, keyword, options, sources, stop));
  }
  return out;
}

FindingLists validate_profile(const model::ModelIndex& model, std::string_view keyword,
                              const ValidationOptions& options, const RunSources& sources,
                              const util::StopFlag* stop) {
  if (!selected(options, keyword)) return {};
  if (is_nc_keyword(sources, keyword)) return validate_nc_profile(model, keyword, sources, stop);
  FindingLists out;
  out.add(validate_shapes(model, true, sources.cgmes_records(keyword), {}, stop));
  out.add(run_native_rules(model, keyword, options, *sources.families, stop));
  return out;
}

FindingLists validate_nc_profile(const model::ModelIndex& model, std::string_view keyword,
                                 const RunSources& sources, const util::StopFlag* stop) {
  FindingLists out;
  out.add(validate_shapes(model, false, records_with_key(sources.nc_table, keyword), {}, stop));
  if (util::holds(sources.nc_profiles->keywords, keyword)) {
    const ValidationOptions options;
    const RuleContext context(model, registry_of(sources), options, 0, stop);
    const FamilyRows family[] = {sources.families->nc_dataset};
    out.add(run_families(context, family));
  }
  return out;
}

std::vector<const NodeShape*> cross_profile_records(const ValidationOptions& options, const RunSources& sources) {
  std::vector<const NodeShape*> out;
  for (std::string_view keyword : cross_profile_keywords) {
    if (!selected(options, keyword)) continue;
    const auto rows = sources.cgmes_records("X:" + std::string(keyword));
    out.insert(out.end(), rows.begin(), rows.end());
  }
  return out;
}

FindingLists validate_merged_records(const model::ModelIndex& merged, const ValidationOptions& options,
                                     const RunSources& sources, const util::StopFlag* stop) {
  std::vector<const NodeShape*> records = cross_profile_records(options, sources);
  if (options.not_solved) {
    for (std::string_view keyword : sources.cgmes_profiles->keywords) {
      if (!selected(options, keyword)) continue;
      const auto rows = sources.cgmes_records(std::string(keyword) + "!NS");
      records.insert(records.end(), rows.begin(), rows.end());
    }
  }
  if (options.common) {
    const auto rows = sources.cgmes_records("COMMON");
    records.insert(records.end(), rows.begin(), rows.end());
  }
  return validate_shapes(merged, true, records, {}, stop);
}

FindingLists validate_nc_all(const model::ModelIndex& merged, const RunSources& sources) {
  const ValidationOptions options;
  return validate_nc_all(RuleContext(merged, registry_of(sources), options), sources);
}

FindingLists validate_nc_all(const RuleContext& context, const RunSources& sources) {
  FindingLists out;
  out.add(validate_shapes(context.model, false, records_with_key(sources.nc_table, "ALL"), {}, context.stop));
  const FamilyRows family[] = {sources.families->nc};
  out.add(run_families(context, family));
  return out;
}

FindingLists validate_merged_model(const model::ModelIndex& merged, const ValidationOptions& options,
                               const RunSources& sources) {
  return validate_merged_model(merged, options, sources, nullptr);
}

namespace {

// The merged-model pass and the Network Code pass, their lists added to the
// parts in run order.
void merged_model_parts(const model::ModelIndex& merged, const ValidationOptions& options, const RunSources& sources,
                        const util::StopFlag* stop, FindingLists& parts) {
  // One context for every family of the merged model, so that the lookups
  // they share are built once.
  const RuleContext context(merged, registry_of(sources), options, 0, stop);
  merged.resolve_listed();
  auto [shapes, natives] = run_beside_native_families(context, sources);
  parts.add(std::move(shapes));
  parts.add(std::move(natives));
  // An empty profile list means every profile elsewhere, but does not start
  // the Network Code pass: that needs an NC keyword among the run's profiles.
  for (const std::string& keyword : options.profiles) {
    if (util::stop_requested(stop)) break;
    if (is_nc_keyword(sources, keyword)) {
      parts.add(validate_nc_all(context, sources));
      break;
    }
  }
}

}  // namespace

FindingLists validate_merged_model(const model::ModelIndex& merged, const ValidationOptions& options,
                                   const RunSources& sources, const util::StopFlag* stop) {
  FindingLists parts;
  merged_model_parts(merged, options, sources, stop, parts);
  if (util::stop_requested(stop)) parts.clear();
  return parts;
}

void retain_unsilenced(Findings& findings, const util::TextSet& silence) {
  const auto end = std::remove_if(findings.begin(), findings.end(),
                                  [&](const Finding& f) { return silence.contains(f.shape()); });
  findings.erase(end, findings.end());
}

void retain_unsilenced(FindingLists& findings, const util::TextSet& silence) {
  FindingLists kept;
  for (Findings& part : findings.take_parts()) {
    retain_unsilenced(part, silence);
    kept.add(std::move(part));
  }
  findings = std::move(kept);
}

ValidationRun validate_model_set(std::vector<model::ModelIndex> files, const ValidationOptions& options,
                                 const RunSources& sources, const util::StopFlag* stop,
                                 util::BackgroundDropper* dropper) {
  ValidationRun run;
  run.findings = validate_files_in_threads(files, options, sources, stop);

  // The per-file findings view ids of the files' texts, which the merged
  // model adopts; the run's result keeps that model. It is built as
  // decode_model_set builds the model the other tools read: the first file's
  // model grown by the later ones, so the rules walk the lists those tools
  // show (and the first file's objects are never moved).
  std::shared_ptr<model::ModelIndex> merged;
  std::size_t first = 0;
  if (!files.empty()) {
    merged = std::make_shared<model::ModelIndex>(std::move(files.front()));
    first = 1;
  } else {
    merged = std::make_shared<model::ModelIndex>();
  }
  run.model = merged;
  model::merge_models(*merged, std::span(files).subspan(first), *sources.registry, stop);
  // A stopped run is incomplete, for the caller to drop: its findings, which
  // may view texts of files left unmerged, go now, and those files go to
  // the dropping thread.
  if (util::stop_requested(stop)) {
    run.findings.clear();
    util::drop_with(dropper, std::move(files));
    return run;
  }
  files.clear();
  // Each per-file focus now views the id the merged model stores, whichever
  // file's text it was read from: the run's views are then all of that model.
  move_focus_views(run.findings, *merged, *merged);

  merged_model_parts(*merged, options, sources, stop, run.findings);
  if (util::stop_requested(stop)) {
    run.findings.clear();
    return run;
  }

  if (!options.silence.empty()) {
    const util::TextSet silence(options.silence.begin(), options.silence.end());
    retain_unsilenced(run.findings, silence);
  }
  return run;
}

ValidationRun validate_model_set(std::vector<model::ModelIndex> files, const ValidationOptions& options,
                                 const util::StopFlag* stop, util::BackgroundDropper* dropper) {
  return validate_model_set(std::move(files), options, program_run_sources(), stop, dropper);
}

Findings run_validation(std::vector<model::ModelIndex> files, const ValidationOptions& options,
                        const RunSources& sources, const util::StopFlag* stop) {
  ValidationRun run = validate_model_set(std::move(files), options, sources, stop);
  Findings findings = std::move(run.findings).joined();
  own_texts(findings);
  return findings;
}

Findings run_validation(std::vector<model::ModelIndex> files, const ValidationOptions& options,
                        const util::StopFlag* stop) {
  return run_validation(std::move(files), options, program_run_sources(), stop);
}

void move_focus_views(FindingLists& findings, const model::ModelIndex& from, const model::ModelIndex& onto) {
  FindingLists moved;
  for (Findings& part : findings.take_parts()) {
    move_focus_views(part, from, onto);
    moved.add(std::move(part));
  }
  findings = std::move(moved);
}

void move_focus_views(Findings& findings, const model::ModelIndex& from, const model::ModelIndex& onto) {
  for (Finding& f : findings) {
    if (f.focus.owned() || f.focus.empty()) continue;
    // A focus that names no object of `from` is no id of its files. One that
    // does may view the text of any file that described the object, not only
    // the stored id's.
    const model::CimObject* found = from.find_object(f.focus);
    if (found == nullptr) continue;
    const model::CimObject* target = &from == &onto ? found : onto.find_object(f.focus);
    f.focus = target ? FindingText::view(target->id) : FindingText(f.focus.str_view());
  }
}

}  // namespace wren::validation
