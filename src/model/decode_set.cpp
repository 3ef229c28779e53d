// Decoding a model set: its files side by side, then merged in file order.

#include <algorithm>
#include <atomic>
#include <cassert>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/decode.h"

namespace wren::model {

namespace {

// What one file gave: its model, its error, or an exception that is rethrown
// on the calling thread (out of memory, say) as if it had decoded there.
struct Outcome {
  std::optional<Result<ModelIndex>> result;
  std::exception_ptr thrown;
};

Error stopped_error() { return Error{ErrorCode::Cancelled, "decoding was stopped", {}}; }

std::vector<Outcome> decode_sequential(std::span<const std::filesystem::path> files, const TypeRegistry& registry,
                                       const util::StopFlag* stop) {
  std::vector<Outcome> outcomes;
  for (const std::filesystem::path& file : files) {
    if (util::stop_requested(stop)) {
      outcomes.push_back(Outcome{Result<ModelIndex>(stopped_error()), nullptr});
      break;
    }
    outcomes.push_back(Outcome{decode_file(file, registry), nullptr});
    if (!outcomes.back().result->ok()) break;  // nothing after the first failure is needed
  }
  return outcomes;
}

// A fixed crew (the calling thread included) takes files in order from a
// shared counter, so a directory of thousands of files never starts thousands
// of threads; each file's outcome lands in its own slot.
std::vector<Outcome> spawn_decode_threads(std::span<const std::filesystem::path> files, const TypeRegistry& registry,
                                          const util::StopFlag* stop) {
  std::vector<Outcome> outcomes(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= files.size()) return;
      if (util::stop_requested(stop)) {
        outcomes[i].result.emplace(stopped_error());
        continue;
      }
      try {
        outcomes[i].result.emplace(decode_file(files[i], registry));
      } catch (...) {
        outcomes[i].thrown = std::current_exception();
      }
    }
  };
  std::vector<std::thread> crew;
  const std::size_t helpers = decode_thread_count(files.size()) - 1;
  crew.reserve(helpers);
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      crew.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer helpers; the calling thread still decodes whatever is left
    }
  }
  work();
  for (std::thread& t : crew) t.join();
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
  const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1, std::min(files, cores));
}

Result<std::vector<ModelIndex>> decode_files(std::span<const std::filesystem::path> files, const TypeRegistry& registry,
                                             const util::StopFlag* stop) {
  if (files.size() < 2) return collect_decode_results(decode_sequential(files, registry, stop));
  return collect_decode_results(spawn_decode_threads(files, registry, stop));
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
  for (std::size_t i = 1; i < models.size(); ++i) merge_decoded(merged, std::move(models[i]), registry);
  return merged;
}

void merge_decoded(ModelIndex& accumulated, ModelIndex&& file, const TypeRegistry& registry) {
  // The file's texts move over whole, so every view its objects hold stays valid.
  accumulated.adopt_texts(file);
  // Ids whose primary class changed, by their former class (in order met).
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> moved;
  auto objects = file.release_objects();
  for (CimObject& object : objects) {
    CimObject* stored = accumulated.find_object(object.id);
    if (stored == nullptr) {
      accumulated.add_id_to_class(object.primary_class->type_key, object.id);
      accumulated.put_object(std::move(object));
      continue;
    }
    const ClassDef* before = stored->primary_class;
    const ClassDef* primary = object.primary_class;
    const SmallList<const ClassDef*> extras = std::move(object.extra_classes);
    merge_object(*stored, std::move(object));
    bool changed = add_object_class(*stored, *primary, registry);
    for (const ClassDef* cls : extras) changed = add_object_class(*stored, *cls, registry) || changed;
    if (!changed) continue;
    auto it = std::find_if(moved.begin(), moved.end(), [&](const auto& m) { return m.first == before->type_key; });
    if (it == moved.end()) {
      moved.emplace_back(before->type_key, std::vector<std::string_view>{});
      it = moved.end() - 1;
    }
    it->second.push_back(stored->id);
    accumulated.add_id_to_class(stored->primary_class->type_key, stored->id);
  }
  for (const auto& [type_key, ids] : moved) accumulated.remove_ids_from_class(type_key, ids);
  file = ModelIndex();
}

}  // namespace wren::model
