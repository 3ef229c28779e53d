// Decoding a model set: its files side by side, then merged in file order.

#include <algorithm>
#include <cassert>
#include <exception>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/decode.h"
#include "model/storage.h"
#include "util/background_drop.h"
#include "util/thread_crew.h"

namespace wren::model {

namespace {

// What one file gave: its model, its error, or an exception that is rethrown
// on the calling thread (out of memory, say) as if it had decoded there.
struct Outcome {
  std::optional<Result<ModelIndex>> result;
  std::exception_ptr thrown;
};

// One file on its way: read and prepared, then its pieces decoded.
struct FileWork {
  std::optional<Result<DocumentDecode>> prepared;
  std::exception_ptr thrown;
};

struct PieceTask {
  std::size_t file;
  std::size_t piece;
};

Error stopped_error() { return Error{ErrorCode::Cancelled, "decoding was stopped", {}}; }

// Three rounds on one crew of decode threads: every file is read and
// prepared, then the pieces of all files decode (the crew takes them in file
// order, so a large file's pieces spread over the threads the small files
// leave free), then each file's pieces are checked and merged. The stop flag
// is read before each task: once it is raised, no task starts and no file is
// merged, so the outcome is one Cancelled error.
std::vector<Outcome> decode_all(std::span<const std::filesystem::path> files, const TypeRegistry& registry,
                                const SplitPolicy& policy, const util::StopFlag* stop) {
  std::vector<FileWork> work(files.size());
  // What the files gave so far goes on a thread of its own: the caller need
  // not wait for large models to be destroyed.
  const auto stopped = [&work] {
    util::drop_in_background(std::move(work));
    std::vector<Outcome> outcomes(1);
    outcomes.front().result.emplace(stopped_error());
    return outcomes;
  };
  util::run_on_crew(files.size(), decode_thread_count(files.size()), [&](std::size_t i) {
    if (util::stop_requested(stop)) return;
    try {
      work[i].prepared.emplace(DocumentDecode::of_file(files[i], registry, policy, stop));
    } catch (...) {
      work[i].thrown = std::current_exception();
    }
  });
  if (util::stop_requested(stop)) return stopped();
  std::vector<PieceTask> tasks;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!work[i].prepared || !work[i].prepared->ok()) continue;
    const std::size_t pieces = work[i].prepared->value().piece_count();
    for (std::size_t p = 0; p < pieces; ++p) tasks.push_back(PieceTask{i, p});
  }
  std::vector<std::exception_ptr> piece_thrown(tasks.size());
  util::run_on_crew(tasks.size(), decode_thread_count(tasks.size()), [&](std::size_t t) {
    if (util::stop_requested(stop)) return;
    try {
      work[tasks[t].file].prepared->value().decode_piece(tasks[t].piece, stop);
    } catch (...) {
      piece_thrown[t] = std::current_exception();
    }
  });
  // A piece skipped for the flag reads as finished: no file may be merged then.
  if (util::stop_requested(stop)) return stopped();
  // The first piece to throw, in file order, speaks for its file.
  for (std::size_t t = 0; t < tasks.size(); ++t) {
    FileWork& w = work[tasks[t].file];
    if (piece_thrown[t] && !w.thrown) w.thrown = piece_thrown[t];
  }
  std::vector<Outcome> outcomes(files.size());
  util::run_on_crew(files.size(), decode_thread_count(files.size()), [&](std::size_t i) {
    FileWork& w = work[i];
    if (util::stop_requested(stop)) return;
    if (w.thrown) {
      outcomes[i].thrown = w.thrown;
      return;
    }
    try {
      Result<DocumentDecode>& prepared = *w.prepared;
      if (!prepared.ok()) {
        outcomes[i].result.emplace(prepared.take_error());
      } else {
        outcomes[i].result.emplace(prepared.value().finish());
      }
    } catch (...) {
      outcomes[i].thrown = std::current_exception();
    }
    w.prepared.reset();
  });
  if (util::stop_requested(stop)) {
    util::drop_in_background(std::move(outcomes));
    return stopped();
  }
  return outcomes;
}

// The models in file order, or the first failure in file order.
Result<std::vector<ModelIndex>> collect_decode_results(std::vector<Outcome>&& outcomes) {
  std::vector<ModelIndex> models;
  models.reserve(outcomes.size());
  for (Outcome& o : outcomes) {
    if (o.thrown) std::rethrow_exception(o.thrown);
    assert(o.result && "every file has an outcome");
    if (!o.result->ok()) return o.result->take_error();
    models.push_back(std::move(*o.result).value());
  }
  return models;
}

}  // namespace

std::size_t decode_thread_count(std::size_t files) {
  return std::max<std::size_t>(1, std::min(files, util::core_count()));
}

Result<std::vector<ModelIndex>> decode_files(std::span<const std::filesystem::path> files, const TypeRegistry& registry,
                                             const SplitPolicy& policy, const util::StopFlag* stop) {
  return collect_decode_results(decode_all(files, registry, policy, stop));
}

Result<std::vector<ModelIndex>> decode_files(std::span<const std::filesystem::path> files, const TypeRegistry& registry,
                                             const util::StopFlag* stop) {
  return decode_files(files, registry, SplitPolicy{}, stop);
}

namespace {

std::vector<std::filesystem::path> as_paths(std::span<const std::string> files) {
  return std::vector<std::filesystem::path>(files.begin(), files.end());
}

}  // namespace

Result<std::vector<ModelIndex>> decode_files(std::span<const std::string> files, const TypeRegistry& registry,
                                             const util::StopFlag* stop) {
  return decode_files(as_paths(files), registry, stop);
}

Result<ModelIndex> decode_model_set(std::span<const std::string> files, const TypeRegistry& registry,
                                    const util::StopFlag* stop) {
  return decode_model_set(as_paths(files), registry, stop);
}

Result<ModelIndex> decode_model_set(std::span<const std::filesystem::path> files, const TypeRegistry& registry,
                                    const util::StopFlag* stop) {
  Result<std::vector<ModelIndex>> decoded = decode_files(files, registry, stop);
  if (!decoded.ok()) return decoded.take_error();
  std::vector<ModelIndex>& models = decoded.value();
  if (models.empty()) return ModelIndex();
  ModelIndex merged = std::move(models.front());
  for (std::size_t i = 1; i < models.size(); ++i) merge_decoded(merged, std::move(models[i]), registry, stop);
  // Merged only in part: it must not be kept.
  if (util::stop_requested(stop)) return stopped_error();
  return merged;
}

bool lists_as_merged(const ModelIndex& model) {
  // Each list is walked once in step with the objects: the object at hand
  // must be the next id of its primary class's list.
  const std::span<const ClassIds> lists = model.class_lists();
  std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> next;  // type key -> (list, position)
  next.reserve(lists.size());
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (!next.try_emplace(lists[i].type_key, i, 0).second) return false;
  }
  std::size_t lists_met = 0;
  for (const CimObject& object : model.objects()) {
    const auto it = next.find(object.primary_class->type_key);
    if (it == next.end()) return false;
    auto& [list, position] = it->second;
    // A list is first met in list order, or the merge would order the lists otherwise.
    if (position == 0) {
      if (list != lists_met) return false;
      ++lists_met;
    }
    const auto& ids = lists[list].ids;
    if (position >= ids.size() || ids[position] != object.id) return false;
    ++position;
  }
  if (lists_met != lists.size()) return false;
  for (const auto& [key, at] : next) {
    if (at.second != lists[at.first].ids.size()) return false;
  }
  return true;
}

void merge_decoded(ModelIndex& accumulated, ModelIndex&& file, const TypeRegistry& registry,
                   const util::StopFlag* stop) {
  if (util::stop_requested(stop)) return;
  // Memory can run out at any step below, and the models must then still be
  // safe to destroy in any order: an object's property array lives in a
  // storage, and both must go together. So the file's objects leave it first
  // (this function's list dies before any model), and only then do its
  // texts move over whole, keeping every view the objects hold valid.
  const std::vector<std::uint32_t> tags = file.id_tags();
  auto objects = file.release_objects();
  accumulated.adopt_texts(file);
  // Finding each id among the accumulated objects and merging into the one
  // found touch the large model at random (a cache miss or two each), so they
  // run side by side, in batches of the file's objects. Each batch merges into
  // objects of its own (a file holds each id once) and grows their property
  // arrays in a storage of its own, adopted afterwards. Whatever depends on
  // order (new objects, class lists) then goes in file order on one thread.
  // One batch per thread: each batch's storage starts a block of its own.
  const std::size_t batches = decode_thread_count(objects.size() / 4096);
  std::vector<std::size_t> found(objects.size());
  std::vector<const ClassDef*> before(objects.size(), nullptr);  // set where the primary class changed
  // The batches' storages belong to the accumulated model before any of its
  // objects is given an array there.
  std::vector<ChunkResource*> grown(batches);
  for (std::size_t b = 0; b < batches; ++b) {
    ModelIndex batch;
    grown[b] = static_cast<ChunkResource*>(batch.storage());
    accumulated.adopt_texts(batch);
  }
  util::run_on_crew(batches, decode_thread_count(batches), [&](std::size_t b) {
    ChunkResource* storage = grown[b];
    const std::size_t end = objects.size() * (b + 1) / batches;
    for (std::size_t i = objects.size() * b / batches; i < end; ++i) {
      if (util::stop_requested(stop)) break;
      found[i] = accumulated.find_index(objects[i].id, tags[i]);
      if (found[i] == ModelIndex::npos) continue;
      CimObject& stored = accumulated.object_at(found[i]);
      CimObject& object = objects[i];
      const ClassDef* was = stored.primary_class;
      const ClassDef* primary = object.primary_class;
      const SmallList<const ClassDef*> extras = std::move(object.extra_classes);
      merge_object(stored, std::move(object), storage);
      bool changed = add_object_class(stored, *primary, registry);
      for (const ClassDef* cls : extras) changed = add_object_class(stored, *cls, registry) || changed;
      if (changed) before[i] = was;
    }
    storage->release_spare();
  });
  if (util::stop_requested(stop)) return;
  // Ids whose primary class changed, by their former class (in order met).
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> moved;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (util::stop_requested(stop)) return;
    if (found[i] == ModelIndex::npos) {
      CimObject& object = objects[i];
      accumulated.add_id_to_class(object.primary_class->type_key, object.id);
      accumulated.put_object(std::move(object), tags[i]);
      continue;
    }
    if (before[i] == nullptr) continue;
    const CimObject& stored = accumulated.object_at(found[i]);
    auto it = std::find_if(moved.begin(), moved.end(), [&](const auto& m) { return m.first == before[i]->type_key; });
    if (it == moved.end()) {
      moved.emplace_back(before[i]->type_key, std::vector<std::string_view>{});
      it = moved.end() - 1;
    }
    it->second.push_back(stored.id);
    accumulated.add_id_to_class(stored.primary_class->type_key, stored.id);
  }
  for (const auto& [type_key, ids] : moved) accumulated.remove_ids_from_class(type_key, ids);
  file = ModelIndex();
}

}  // namespace wren::model
