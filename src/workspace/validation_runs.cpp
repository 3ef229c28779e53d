/*
 * Answers a validation request from a list of finished runs, or makes the run and appends it. On a
 * miss, control passes from the decode callback through validate_decoded to cached_run, and a
 * decoding error or a stop returns before the list is touched. Findings hold views into a model,
 * so each stored run shares ownership of the model its findings view.
 */
#include "workspace/validation_runs.h"

#include <utility>

#include "model/base.h"
#include "util/background_drop.h"
#include "validation/options.h"

namespace wren::workspace {

const CachedValidation* find_cached_validation(std::span<const CachedValidation> validations, const RunKey& key) {
  for (const CachedValidation& run : validations) {
    if (run.common == key.common && run.quality == key.quality) return &run;
  }
  return nullptr;
}

std::size_t findings_bytes(const FindingLists& findings) { return validation::findings_heap_bytes(findings); }

CachedValidation cached_run(const RunKey& key, std::shared_ptr<const model::ModelIndex> model,
                            FindingLists findings) {
  // Measured before the findings are moved into the result, because afterwards the parameter no
  // longer holds them.
  const std::size_t bytes = findings_bytes(findings);
  return CachedValidation{key.common, key.quality, std::move(findings), bytes, std::move(model)};
}

validation::ValidationRun validate_decoded(std::vector<model::ModelIndex> files, const RunKey& key,
                                           const util::StopFlag* stop, util::BackgroundDropper* dropper) {
  // The options are derived while `files` is still whole; the call that runs the validation moves
  // it away.
  const validation::ValidationOptions options =
      validation::options_for_model_set(files, std::nullopt, std::nullopt, key.common, key.quality, {});
  validation::build_program_tables();
  return validation::validate_model_set(std::move(files), options, stop, dropper);
}

util::Result<const FindingLists*> cached_validation(std::vector<CachedValidation>& validations, const RunKey& key,
                                                    const std::shared_ptr<const model::ModelIndex>& merged,
                                                    const DecodeFiles& decode_files, const util::StopFlag* stop,
                                                    util::BackgroundDropper* dropper) {
  if (const CachedValidation* hit = find_cached_validation(validations, key)) return &hit->findings;
  // The per-file passes need each file's own model, which the entry does not keep.
  util::Result<std::vector<model::ModelIndex>> decoded = decode_files();
  if (!decoded.ok()) return decoded.take_error();
  validation::ValidationRun run = validate_decoded(std::move(decoded).value(), key, stop, dropper);
  // A stopped run is incomplete: it must never answer a later call, and the
  // server need not wait for it to go.
  if (util::stop_requested(stop)) {
    util::drop_with(dropper, std::move(run));
    return util::Error{util::ErrorCode::Cancelled, "validation was stopped", {}};
  }
  std::shared_ptr<const model::ModelIndex> model = std::move(run.model);
  // Without a merged model from the caller, the run's own model is stored with its findings and
  // keeps their views valid.
  if (merged && merged != model) {
    // The entry already holds a merged model of the same files: the findings
    // view it, and the run's copy goes.
    validation::move_focus_views(run.findings, *model, *merged);
    // Only after the views have moved may this hold on the run's own model be given up; in the
    // other order they would be read from a model already freed.
    model = merged;
  }
  validations.push_back(cached_run(key, std::move(model), std::move(run.findings)));
  return &validations.back().findings;
}

util::Result<const FindingLists*> cached_validation(std::vector<CachedValidation>& validations, const RunKey& key,
                                                    const DecodeFiles& decode_files, const util::StopFlag* stop,
                                                    util::BackgroundDropper* dropper) {
  // The null merged model selects the longer overload and makes the stored run keep its own model.
  return cached_validation(validations, key, nullptr, decode_files, stop, dropper);
}

}  // namespace wren::workspace
