#pragma once
// A model set's validation runs as the cache keeps them: one finished,
// unsilenced run per run key, made once and answered from ever after.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "util/result.h"
#include "util/stop.h"
#include "validation/finding_lists.h"
#include "validation/run.h"

namespace wren::util {
class BackgroundDropper;  // util/background_drop.h
}  // namespace wren::util

namespace wren::model {
class ModelIndex;
}  // namespace wren::model

namespace wren::workspace {

using validation::FindingLists;

// What a validation run is cached under: the options that change what the
// run finds. `silence` and the filters are applied when answering.
struct RunKey {
  bool common = false;
  bool quality = false;
};

// One finished, unsilenced validation run of a model set, in run order, never
// changed. The findings' focus texts view the model it keeps: the entry's
// merged model when the tool ran it.
struct CachedValidation {
  bool common = false;
  bool quality = false;
  FindingLists findings;
  std::size_t bytes = 0;  // memory the findings hold, for the cache's bound
  std::shared_ptr<const model::ModelIndex> model;  // counted with the entry when it is the entry's
};

// The memory a list of findings holds, texts of its own included.
std::size_t findings_bytes(const FindingLists& findings);

// The run of the entry's list with exactly this key, or null.
const CachedValidation* find_cached_validation(std::span<const CachedValidation> validations, const RunKey& key);

// Decodes the model set's files again, one model per file, in file order.
using DecodeFiles = std::function<util::Result<std::vector<model::ModelIndex>>()>;

// A run of the files' own models (one per file, in file order), with options
// derived from their headers and the key's flags, nothing silenced.
validation::ValidationRun validate_decoded(std::vector<model::ModelIndex> files, const RunKey& key,
                                           const util::StopFlag* stop, util::BackgroundDropper* dropper);

// The findings of the run with this key: the run made before on the entry, or
// a new run, appended to the list (files decoded again one model per file,
// options derived from their headers with the key's flags, nothing silenced).
// A decoding failure is returned as is and nothing is stored; a run stopped
// through the flag is a Cancelled error and nothing is stored either (what it
// built goes to `dropper` to be freed; without one it is freed here). The
// findings stay where they are until the list is dropped with its entry.
//
// With `merged` (the entry's merged model, of the same files) the findings
// are moved onto it and the run's own merged model is dropped; without, the
// run keeps its own.
util::Result<const FindingLists*> cached_validation(std::vector<CachedValidation>& validations, const RunKey& key,
                                                    const DecodeFiles& decode_files,
                                                    const util::StopFlag* stop = nullptr,
                                                    util::BackgroundDropper* dropper = nullptr);
util::Result<const FindingLists*> cached_validation(std::vector<CachedValidation>& validations, const RunKey& key,
                                                    const std::shared_ptr<const model::ModelIndex>& merged,
                                                    const DecodeFiles& decode_files,
                                                    const util::StopFlag* stop = nullptr,
                                                    util::BackgroundDropper* dropper = nullptr);

// A run made on the files of a model set not yet opened, cached under the key.
CachedValidation cached_run(const RunKey& key, std::shared_ptr<const model::ModelIndex> model,
                            FindingLists findings);

}  // namespace wren::workspace
