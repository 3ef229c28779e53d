#pragma once
// The merge of a model set's files, in file order, into one model.

#include <span>

#include "model/base.h"
#include "model/file_parts.h"
#include "model/type_registry.h"
#include "util/stop.h"

namespace wren::model {

// Folds the later files' objects into the accumulated model in order,
// consuming them, with the result of merge_decoded called for each file's
// model in turn; the work is spread over the decode threads, and a property
// array that several files add to is made anew once, not once per file.
// Stopping and running out of memory leave the models as merge_decoded does.
void merge_models(ModelIndex& accumulated, std::span<FileParts> later, const TypeRegistry& registry,
                  const util::StopFlag* stop = nullptr);
// The same for models of their own (see file_parts).
void merge_models(ModelIndex& accumulated, std::span<ModelIndex> later, const TypeRegistry& registry,
                  const util::StopFlag* stop = nullptr);

// Folds one file's model into the model accumulated so far, consuming it: new
// ids are moved over, ids already known have their descriptions merged and
// their classes offered, and an id whose primary class changed leaves the old
// class's list once the file is merged. Once the stop flag is raised it ends
// early, leaving the accumulated model incomplete, for the caller to drop.
// Whether stopped or ended by an exception (memory running out), both models
// can still be destroyed, in any order.
void merge_decoded(ModelIndex& accumulated, ModelIndex&& file, const TypeRegistry& registry,
                   const util::StopFlag* stop = nullptr);

}  // namespace wren::model
