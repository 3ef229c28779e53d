// Decoding a model set: its files side by side, then merged in file order.

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/decode.h"
#include "model/decode_internal.h"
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

Error stopped_error() { return Error{ErrorCode::Cancelled, "decoding was stopped", {}}; }

// The windows that files are read into, made as they are first needed, up to
// a number, and handed on from piece to piece: a fresh page costs a fault and
// its zeroing, so a set's bytes go through a few windows rather than through
// fresh buffers as large as its files. One thread at a time.
class WindowPool {
 public:
  WindowPool(std::size_t most, std::size_t bytes) : most_(std::max<std::size_t>(most, 1)), bytes_(bytes) {
    // Room for every window up front: giving one back never throws.
    all_.reserve(most_);
    free_.reserve(most_);
  }
  ~WindowPool() {
    for (char* w : all_) free_big(w, bytes_);
  }
  WindowPool(const WindowPool&) = delete;
  WindowPool& operator=(const WindowPool&) = delete;

  bool any() const { return !free_.empty() || made_ < most_; }
  // A free window, or one without bytes yet that the caller makes (outside
  // any lock) and hands to made().
  internal::Window take() {
    if (free_.empty()) {
      ++made_;
      return internal::Window{nullptr, bytes_};
    }
    char* w = free_.back();
    free_.pop_back();
    return internal::Window{w, bytes_};
  }
  void made(char* w) { all_.push_back(w); }
  void not_made() { --made_; }
  void give_back(char* w) { free_.push_back(w); }

 private:
  std::size_t most_;
  std::size_t bytes_;
  std::size_t made_ = 0;  // taken to be made, made or not yet
  std::vector<char*> all_;
  std::vector<char*> free_;
};

// One file on its way through the pipeline below.
struct FileWork {
  std::optional<internal::FileDecode> decode;  // once opened
  bool reading_now = false;
  bool finishing = false;
  bool done = false;            // its outcome is set; no job for it starts
  std::size_t read = 0;         // pieces read
  std::size_t handed_out = 0;   // pieces given to a thread to decode
  std::size_t decoded = 0;      // pieces decoded
  std::vector<char*> windows;   // by piece: the window it holds until it has decoded
  Outcome outcome;
};

// The files of a set read and decoded on one crew of threads, each thread
// taking whichever job is ready: reading a file's next window (first, so that
// windows keep coming in), decoding a piece read (the earliest first), or
// finishing a file whose pieces have all decoded. Reading so goes on beside
// decoding, and a window comes back as soon as its piece has decoded. A file
// is read by one thread at a time, from its start to its end; files are read
// side by side.
class Pipeline {
 public:
  Pipeline(std::span<const std::filesystem::path> files, const TypeRegistry& registry, const SplitPolicy& policy,
           const util::StopFlag* stop, std::size_t windows)
      : files_(files),
        registry_(registry),
        policy_(policy),
        stop_(stop),
        work_(files.size()),
        pool_(windows, std::max<std::size_t>(policy.piece_bytes, 1)) {}

  // One thread's part: jobs until every file is done, or until the stop flag
  // is raised and no job runs.
  void work();
  std::vector<FileWork>& files() { return work_; }

 private:
  enum class JobKind : std::uint8_t { None, Read, Decode, Finish };
  struct Job {
    JobKind kind = JobKind::None;
    std::size_t file = 0;
    std::size_t piece = 0;
    internal::Window window;
    bool fresh = false;  // the window was made for this job
    bool kept = false;   // a piece was read into it
  };

  Job pick();
  void run(Job& job);
  void complete(const Job& job, const std::exception_ptr& thrown);
  bool all_done() const { return done_ == work_.size() || (stopped_ && running_ == 0); }

  std::span<const std::filesystem::path> files_;
  const TypeRegistry& registry_;
  const SplitPolicy& policy_;
  const util::StopFlag* stop_;

  std::mutex mutex_;  // guards what follows; a running job's file is touched by its thread alone
  std::condition_variable changed_;
  std::vector<FileWork> work_;
  WindowPool pool_;
  std::size_t done_ = 0;
  std::size_t running_ = 0;
  bool stopped_ = false;
};

void Pipeline::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Job job = pick();
    if (job.kind == JobKind::None) {
      if (all_done()) break;
      changed_.wait(lock);
      continue;
    }
    ++running_;
    lock.unlock();
    std::exception_ptr thrown;
    try {
      run(job);
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    --running_;
    complete(job, thrown);
    changed_.notify_all();
  }
  changed_.notify_all();
}

Pipeline::Job Pipeline::pick() {
  Job job;
  if (util::stop_requested(stop_)) stopped_ = true;
  if (stopped_) return job;
  // A file being read or finished is left alone: its thread changes it.
  const auto busy = [](const FileWork& w) { return w.done || w.reading_now || w.finishing; };
  if (pool_.any()) {
    for (std::size_t f = 0; f < work_.size(); ++f) {
      FileWork& w = work_[f];
      if (busy(w) || (w.decode && !w.decode->reading())) continue;
      job.kind = JobKind::Read;
      job.file = f;
      job.window = pool_.take();
      job.fresh = job.window.bytes == nullptr;
      w.reading_now = true;
      return job;
    }
  }
  for (std::size_t f = 0; f < work_.size(); ++f) {
    FileWork& w = work_[f];
    if (w.done || w.handed_out == w.read) continue;
    job.kind = JobKind::Decode;
    job.file = f;
    job.piece = w.handed_out++;
    return job;
  }
  for (std::size_t f = 0; f < work_.size(); ++f) {
    FileWork& w = work_[f];
    if (busy(w) || !w.decode || w.decode->reading() || w.decoded != w.read) continue;
    job.kind = JobKind::Finish;
    job.file = f;
    w.finishing = true;
    return job;
  }
  return job;
}

void Pipeline::run(Job& job) {
  FileWork& w = work_[job.file];
  switch (job.kind) {
    case JobKind::Read:
      if (job.fresh) job.window.bytes = static_cast<char*>(allocate_big(job.window.capacity));
      if (!w.decode) {
        Result<internal::FileDecode> opened = internal::FileDecode::open(files_[job.file], registry_, policy_);
        if (!opened.ok()) {
          w.outcome.result.emplace(opened.take_error());
          return;
        }
        w.decode.emplace(std::move(opened).value());
      }
      job.kept = w.decode->read_piece(job.window, stop_);
      return;
    case JobKind::Decode:
      w.decode->decode_piece(job.piece, stop_);
      return;
    case JobKind::Finish:
      w.outcome.result.emplace(w.decode->finish(stop_));
      // Only the model goes on to the merge.
      w.decode.reset();
      return;
    case JobKind::None:
      return;
  }
}

void Pipeline::complete(const Job& job, const std::exception_ptr& thrown) {
  FileWork& w = work_[job.file];
  const auto mark_done = [&] {
    if (w.done) return;
    w.done = true;
    ++done_;
  };
  switch (job.kind) {
    case JobKind::Read:
      w.reading_now = false;
      if (job.fresh) {
        if (job.window.bytes == nullptr) {
          pool_.not_made();
        } else {
          pool_.made(job.window.bytes);
        }
      }
      if (job.kept) {
        w.windows.push_back(job.window.bytes);
        ++w.read;
      } else if (job.window.bytes != nullptr) {
        pool_.give_back(job.window.bytes);
      }
      if (w.outcome.result) mark_done();  // it could not be opened
      break;
    case JobKind::Decode:
      ++w.decoded;
      pool_.give_back(w.windows[job.piece]);
      w.windows[job.piece] = nullptr;
      break;
    case JobKind::Finish:
      w.finishing = false;
      mark_done();
      break;
    case JobKind::None:
      break;
  }
  if (thrown && !w.outcome.thrown) {
    // Memory ran out, say: the file is given up, and the windows of its pieces
    // that no thread decodes go back; those decoding give theirs back as they end.
    w.outcome.thrown = thrown;
    for (std::size_t p = w.handed_out; p < w.read; ++p) {
      pool_.give_back(w.windows[p]);
      w.windows[p] = nullptr;
    }
    w.handed_out = w.read;
    mark_done();
  }
}

// The files' bytes as pieces of a window each, for the crew's size.
std::size_t expected_pieces(std::span<const std::filesystem::path> files, const SplitPolicy& policy) {
  std::size_t pieces = 0;
  for (const std::filesystem::path& f : files) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(f, ec);
    pieces += ec ? 1 : 1 + static_cast<std::size_t>(size / std::max<std::size_t>(policy.piece_bytes, 1));
  }
  return pieces;
}

// Every file read and decoded (see Pipeline). The stop flag is read before
// each job: once it is raised, no job starts, and the outcome is one
// Cancelled error.
std::vector<Outcome> decode_all(std::span<const std::filesystem::path> files, const TypeRegistry& registry,
                                const SplitPolicy& policy, const util::StopFlag* stop) {
  const std::size_t threads = decode_thread_count(expected_pieces(files, policy));
  // A window for each thread and two to read ahead into.
  Pipeline pipeline(files, registry, policy, stop, threads + 2);
  util::run_on_crew(threads, threads, [&](std::size_t) { pipeline.work(); });
  std::vector<FileWork>& work = pipeline.files();
  if (util::stop_requested(stop)) {
    // What the files gave so far goes on a thread of its own: the caller need
    // not wait for large models to be destroyed.
    util::drop_in_background(std::move(work));
    std::vector<Outcome> outcomes(1);
    outcomes.front().result.emplace(stopped_error());
    return outcomes;
  }
  std::vector<Outcome> outcomes;
  outcomes.reserve(work.size());
  for (FileWork& w : work) outcomes.push_back(std::move(w.outcome));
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
