#include "model/read_pipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "model/chunk_source.h"
#include "model/file_parts.h"
#include "model/merge.h"
#include "model/piece_join.h"
#include "model/windowed_file.h"
#include "util/background_drop.h"
#include "util/big_alloc.h"
#include "util/byte_digest.h"
#include "util/descriptors.h"
#include "util/mutex.h"
#include "util/thread_crew.h"

namespace wren::model {

namespace {

using KeptDecode = internal::FileDecode<internal::PieceJoin>;
using PartsDecode = internal::FileDecode<internal::PartsJoin>;

// What one file gave: its model or its objects for a merge (as it was decoded
// for), its error, or an exception that is rethrown on the calling thread (out
// of memory, say) as if it had decoded there.
struct Outcome {
  std::optional<util::Error> error;
  std::optional<ModelIndex> model;  // of a file kept as a model of its own
  std::optional<FileParts> parts;   // of a file decoded only to be merged
  std::exception_ptr thrown;

  bool settled() const { return error || model || parts; }
  template <class Made>
  void take(util::Result<Made>&& result) {
    if (!result.ok()) {
      error.emplace(result.take_error());
    } else if constexpr (std::is_same_v<Made, ModelIndex>) {
      model.emplace(std::move(result).value());
    } else {
      parts.emplace(std::move(result).value());
    }
  }
  // The objects of a file that decoded, else none.
  std::optional<std::size_t> object_count() const {
    if (thrown || error) return std::nullopt;
    if (model) return model->object_count();
    if (parts) return parts->object_count();
    return std::nullopt;
  }
};

util::Error stopped_error() { return util::Error{util::ErrorCode::Cancelled, "decoding was stopped", {}}; }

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
  // Frees the windows no piece holds, once nothing is left to read, rather
  // than hold them idle to the decode's end.
  void free_idle() {
    for (char* w : free_) {
      free_big(w, bytes_);
      all_.erase(std::find(all_.begin(), all_.end(), w));
    }
    free_.clear();
  }

 private:
  std::size_t most_;
  std::size_t bytes_;
  std::size_t made_ = 0;  // taken to be made, made or not yet
  std::vector<char*> all_;
  std::vector<char*> free_;
};

// One file on its way through the pipeline below.
struct FileWork {
  std::optional<std::variant<KeptDecode, PartsDecode>> decode;  // once opened
  bool reading_now = false;
  bool finishing = false;
  bool done = false;            // its outcome is set; no job for it starts
  std::size_t read = 0;         // pieces read
  std::size_t handed_out = 0;   // pieces given to a thread to decode
  std::size_t decoded = 0;      // pieces decoded
  std::vector<char*> windows;   // by piece: the window it holds until it has decoded
};

// Arrays of an entry per file: for a set of thousands of small files, MBs
// made and freed among the files' own small blocks. As big blocks they go
// back whole, rather than stay behind as holes in the heap. The outcomes are
// an array apart from the work, handed over as it is: copied out of the work,
// both arrays were held at once (some 20 MB for 20,000 files).
using FileWorks = util::BigVector<FileWork>;
using Outcomes = util::BigVector<Outcome>;

// The files of a set read and decoded on one crew of threads, each thread
// taking whichever job is ready: reading a file's next window (first, so that
// windows keep coming in), decoding a piece read (the earliest first), or
// finishing a file whose pieces have all decoded. Reading so goes on beside
// decoding, and a window comes back as soon as its piece has decoded. A file
// is read by one thread at a time, from its start to its end; files are read
// side by side, in file order, at most `open_files` of them at once (a file
// stays open from its first read to its finish): a set of many files neither
// runs out of file descriptors nor costs a look at every file per job.
class Pipeline {
 public:
  // The first `kept_files` files are decoded into models of their own; the
  // files after them only to be merged into the last of those (see
  // FileParts), whose model then has object room for all the set's bytes
  // (set_bytes). With `pack`, the small ones among those merged pack their
  // storage (see FileDecode::decode_piece): a room for each decode under way.
  Pipeline(std::span<const std::filesystem::path> files, const TypeRegistry& registry, const SplitPolicy& policy,
           std::size_t kept_files, std::size_t set_bytes, bool pack, const util::StopFlag* stop, std::size_t windows,
           std::size_t window_bytes, std::size_t open_files)
      : files_(files),
        registry_(registry),
        policy_(policy),
        kept_files_(kept_files),
        set_bytes_(set_bytes),
        stop_(stop),
        open_files_(std::max<std::size_t>(open_files, 1)),
        pack_(pack && kept_files < files.size()),
        work_(files.size()),
        outcomes_(files.size()),
        pool_(windows, window_bytes) {
    active_.reserve(open_files_);
    // No more decodes run at once than there are threads, fewer than the
    // windows: giving a room back never throws.
    if (pack_) packs_.reserve(windows);
    if (kept_files < files.size()) {
      merged_texts_ = std::make_shared<ChunkSource>();
    }
  }

  // One thread's part: jobs until every file is done, or until the stop flag
  // is raised and no job runs.
  void work();
  // What the files gave, by file, once every thread's work() has returned.
  Outcomes take_outcomes() {
    util::MutexLock lock(mutex_);
    return std::move(outcomes_);
  }
  // The files' work as it stands, once every thread's work() has returned:
  // for a stopped decode, what its files were still making.
  FileWorks take_files() {
    util::MutexLock lock(mutex_);
    return std::move(work_);
  }

 private:
  enum class JobKind : std::uint8_t { None, Read, Decode, Finish };
  struct Job {
    JobKind kind = JobKind::None;
    std::size_t file = 0;
    std::size_t piece = 0;
    internal::Window window;
    bool fresh = false;  // the window was made for this job
    bool kept = false;   // a piece was read into it
    bool packs = false;  // a decode that may pack its storage into `pack`
    PackRoom pack;
    std::size_t later_objects = 0;  // for a finish (see later_objects())
  };

  Job pick() REQUIRES(mutex_);
  void run(Job& job);
  // Opens the file's decode, for what the file is decoded into; false (the
  // outcome an error) when it cannot be opened.
  bool open(std::size_t file, FileWork& w, Outcome& outcome);
  void complete(const Job& job, std::exception_ptr thrown) REQUIRES(mutex_);
  void mark_done(std::size_t file) REQUIRES(mutex_) {
    FileWork& w = work_[file];
    if (w.done) return;
    w.done = true;
    ++done_;
    const auto at = std::find(active_.begin(), active_.end(), file);
    assert(at != active_.end() && "a file with a job is active until done");
    active_.erase(at);
  }
  bool all_done() const REQUIRES(mutex_) { return done_ == work_.size() || (stopped_ && running_ == 0); }
  // Whether every file is opened and no more of any is to be read. (A file
  // being finished was read through; its decode is its finishing thread's.)
  bool all_read() const REQUIRES(mutex_) {
    if (opened_ != work_.size()) return false;
    for (const std::size_t f : active_) {
      const FileWork& w = work_[f];
      if (!w.finishing && (w.reading_now || reading(w))) return false;
    }
    return true;
  }
  // Whether the file's decode is opened and has more to read.
  static bool reading(const FileWork& w) {
    return w.decode && std::visit([](const auto& d) { return d.reading(); }, *w.decode);
  }
  // Whether every file is opened and done, being finished, or read through
  // with every piece handed out: no job but a finish can come any more. (A
  // file being finished is its finishing thread's: its decode is not looked at.)
  bool nothing_to_start() const REQUIRES(mutex_) {
    if (opened_ != work_.size()) return false;
    for (const std::size_t f : active_) {
      const FileWork& w = work_[f];
      if (!(w.finishing || (!w.reading_now && w.decode && !reading(w) && w.handed_out == w.read))) {
        return false;
      }
    }
    return true;
  }
  // For the first file's finish: the objects of all the files after it, when
  // every one has its model, so that the first file's id table is made at the
  // size the merge into it needs and is not made again; else 0. (A file that
  // is done is no thread's any more: its outcome is read under the lock.)
  std::size_t later_objects(std::size_t file) const REQUIRES(mutex_) {
    if (file != 0) return 0;
    std::size_t n = 0;
    for (std::size_t f = 1; f < work_.size(); ++f) {
      const FileWork& w = work_[f];
      // Done first: until then a job may be moving its parts into the
      // outcome without the lock.
      if (!w.done) return 0;
      const std::optional<std::size_t> objects = outcomes_[f].object_count();
      if (!objects) return 0;
      n += *objects;
    }
    return n;
  }
  // The file of a running job, touched by the job's thread without the lock:
  // pick() marked it busy for a read or a finish, and handed a decode its own
  // piece, so no other thread changes what the job touches; the list never
  // changes size.
  FileWork& file_of(const Job& job) NO_THREAD_SAFETY_ANALYSIS { return work_[job.file]; }
  // The same for the file's outcome, which only the job that finishes or
  // opens the file sets.
  Outcome& outcome_of(const Job& job) NO_THREAD_SAFETY_ANALYSIS { return outcomes_[job.file]; }

  std::span<const std::filesystem::path> files_;
  const TypeRegistry& registry_;
  const SplitPolicy& policy_;
  std::size_t kept_files_;
  std::size_t set_bytes_;
  const util::StopFlag* stop_;
  std::size_t open_files_;
  bool pack_;

  util::Mutex mutex_;
  util::CondVar changed_;
  FileWorks work_ GUARDED_BY(mutex_);  // but see file_of()
  Outcomes outcomes_ GUARDED_BY(mutex_);  // by file; but see outcome_of()
  // The files from their first read to their finish, in file order: the
  // only ones a job can be for, with files_[opened_] the next to come.
  std::vector<std::size_t> active_ GUARDED_BY(mutex_);
  std::size_t opened_ GUARDED_BY(mutex_) = 0;
  WindowPool pool_ GUARDED_BY(mutex_);
  // Where the decodes of small files pack their storage next (see
  // FileDecode::decode_piece): rooms in the chunks of merged_texts_, one
  // taken by each such decode while it runs.
  std::vector<PackRoom> packs_ GUARDED_BY(mutex_);
  // The chunks that the files merged into one model take their texts and
  // arrays from (see FileDecode::open), so that the model holds one partly
  // filled huge page of them rather than one a file; none when no file is
  // merged. The arrays a later file keeps apart take chunks of its own: the
  // merge drops or keeps them file by file (see merge_models).
  std::shared_ptr<ChunkSource> merged_texts_;
  std::size_t done_ GUARDED_BY(mutex_) = 0;
  std::size_t running_ GUARDED_BY(mutex_) = 0;
  bool stopped_ GUARDED_BY(mutex_) = false;
};

void Pipeline::work() {
  util::MutexLock lock(mutex_);
  for (;;) {
    Job job = pick();
    if (job.kind == JobKind::None) {
      if (all_done()) break;
      // What is left is running and the finishes it leads to, which the
      // threads that end those jobs take; this thread goes back to the
      // budget, for the crews a finish starts (joining a large file's pieces).
      if (nothing_to_start()) break;
      changed_.wait(mutex_);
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
    for (const std::size_t f : active_) {
      FileWork& w = work_[f];
      if (busy(w) || !reading(w)) continue;
      job.kind = JobKind::Read;
      job.file = f;
      break;
    }
    if (job.kind == JobKind::None && active_.size() < open_files_ && opened_ < work_.size()) {
      // The next file's first read opens it.
      job.kind = JobKind::Read;
      job.file = opened_++;
      active_.push_back(job.file);
    }
    if (job.kind == JobKind::Read) {
      job.window = pool_.take();
      job.fresh = job.window.bytes == nullptr;
      work_[job.file].reading_now = true;
      return job;
    }
  }
  for (const std::size_t f : active_) {
    FileWork& w = work_[f];
    if (w.handed_out == w.read) continue;
    job.kind = JobKind::Decode;
    job.file = f;
    job.piece = w.handed_out++;
    job.packs = pack_ && f >= kept_files_ && job.piece == 0;
    if (job.packs && !packs_.empty()) {
      job.pack = packs_.back();
      packs_.pop_back();
    }
    return job;
  }
  for (const std::size_t f : active_) {
    FileWork& w = work_[f];
    if (busy(w) || !w.decode || reading(w) || w.decoded != w.read) continue;
    job.kind = JobKind::Finish;
    job.file = f;
    job.later_objects = later_objects(f);
    w.finishing = true;
    return job;
  }
  return job;
}

void Pipeline::run(Job& job) {
  FileWork& w = file_of(job);
  switch (job.kind) {
    case JobKind::Read:
      if (job.fresh) job.window.bytes = static_cast<char*>(allocate_big(job.window.capacity));
      if (!w.decode && !open(job.file, w, outcome_of(job))) return;
      job.kept = std::visit([&](auto& d) { return d.read_piece(job.window, stop_); }, *w.decode);
      return;
    case JobKind::Decode:
      std::visit([&](auto& d) { d.decode_piece(job.piece, stop_, job.packs ? &job.pack : nullptr); }, *w.decode);
      return;
    case JobKind::Finish:
      std::visit([&](auto& d) { outcome_of(job).take(d.finish(stop_, job.later_objects)); }, *w.decode);
      // Only what it made goes on to the merge.
      w.decode.reset();
      return;
    case JobKind::None:
      return;
  }
}

bool Pipeline::open(std::size_t file, FileWork& w, Outcome& outcome) {
  if (file >= kept_files_) {
    util::Result<PartsDecode> opened =
        PartsDecode::open(files_[file], registry_, policy_, 0, merged_texts_);
    if (!opened.ok()) {
      outcome.error.emplace(opened.take_error());
      return false;
    }
    w.decode.emplace(std::in_place_type<PartsDecode>, std::move(opened).value());
    return true;
  }
  const bool merged_into = file + 1 == kept_files_ && kept_files_ < files_.size();
  // One model per file: those after the first are what a validation run
  // merges into the first (see decode_files).
  const bool merged_later = kept_files_ == files_.size() && file > 0;
  util::Result<KeptDecode> opened =
      merged_into ? KeptDecode::open(files_[file], registry_, policy_, set_bytes_, merged_texts_)
                  : KeptDecode::open(files_[file], registry_, policy_, 0, nullptr, merged_later);
  if (!opened.ok()) {
    outcome.error.emplace(opened.take_error());
    return false;
  }
  w.decode.emplace(std::in_place_type<KeptDecode>, std::move(opened).value());
  return true;
}

void Pipeline::complete(const Job& job, std::exception_ptr thrown) {
  FileWork& w = work_[job.file];
  Outcome& outcome = outcomes_[job.file];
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
      // A file given up while this read ran decodes none of its pieces: the
      // window goes back rather than waiting for a decode that never comes.
      if (job.kept && !w.done) {
        try {
          w.windows.push_back(job.window.bytes);
          ++w.read;
        } catch (...) {
          pool_.give_back(job.window.bytes);
          if (!thrown) thrown = std::current_exception();
        }
      } else if (job.window.bytes != nullptr) {
        pool_.give_back(job.window.bytes);
      }
      if (outcome.settled()) mark_done(job.file);  // it could not be opened
      break;
    case JobKind::Decode:
      if (job.pack.bytes != 0 && packs_.size() < packs_.capacity()) packs_.push_back(job.pack);
      ++w.decoded;
      pool_.give_back(w.windows[job.piece]);
      w.windows[job.piece] = nullptr;
      break;
    case JobKind::Finish:
      w.finishing = false;
      mark_done(job.file);
      break;
    case JobKind::None:
      break;
  }
  if (thrown && !outcome.thrown) {
    // Memory ran out, say: the file is given up, and the windows of its pieces
    // that no thread decodes go back; those decoding give theirs back as they end.
    outcome.thrown = thrown;
    for (std::size_t p = w.handed_out; p < w.read; ++p) {
      pool_.give_back(w.windows[p]);
      w.windows[p] = nullptr;
    }
    w.handed_out = w.read;
    mark_done(job.file);
  }
  if (all_read()) pool_.free_idle();
}

// What the files' sizes tell before reading: how many pieces of a window
// each they make, for the crew's size, and how large a window need be. A set
// of small files gets windows no larger than its largest file: a window of
// the full piece size would be faulted in (in huge pages) for a few KB.
struct SetShape {
  std::size_t pieces = 0;
  std::size_t window_bytes = 1;
  std::size_t bytes = 0;        // of all the files
  std::size_t small_later = 0;  // bytes of the small files after the first (see FileDecode::decode_piece)
};

SetShape set_shape(std::span<const std::filesystem::path> files, const SplitPolicy& policy) {
  const std::size_t piece = std::max<std::size_t>(policy.piece_bytes, 1);
  SetShape shape;
  for (const std::filesystem::path& f : files) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(f, ec);
    // A file that grew since is read in more pieces: any window size reads it.
    const std::size_t need = ec ? piece : static_cast<std::size_t>(std::min<std::uintmax_t>(size + 1, piece));
    shape.window_bytes = std::max(shape.window_bytes, need);
    shape.pieces += ec ? 1 : 1 + static_cast<std::size_t>(size / piece);
    if (ec) continue;
    shape.bytes += static_cast<std::size_t>(size);
    if (&f != &files.front() && size < std::min(ModelStorage::small_document_bytes, piece)) {
      shape.small_later += static_cast<std::size_t>(size);
    }
  }
  return shape;
}

// How many files a decode keeps open at once: `wanted` (32 at most), fewer
// when the limit of open files leaves fewer descriptors free than that, one
// of them kept for what the process opens meanwhile; at least one, so that
// a process with none free fails on its first file, as reading one file does.
std::size_t files_open_at_once(std::size_t wanted) {
  const std::uint64_t free = util::free_descriptors();
  const std::uint64_t room = free > 1 ? free - 1 : 1;
  return static_cast<std::size_t>(std::min<std::uint64_t>({wanted, 32, room}));
}

// The threads a set's pieces are decoded on: one for every few pieces, not
// one per piece up to the cores. Each thread has a window and a part of the
// model growing in fresh memory at once, and the kernel's zeroing of fresh
// pages is a third of a cold decode's time: on RealGrid (23 pieces) on eight
// cores, five threads took 13 % less CPU and 14 MiB less peak than eight,
// for the same wall time. Large sets still use every core, and two pieces
// or more at least two threads, so that one piece decodes while the next is
// read.
constexpr std::size_t pieces_per_thread = 4;
std::size_t threads_wanted(std::size_t pieces) {
  return std::max(std::min<std::size_t>(pieces, 2), pieces / pieces_per_thread);
}

// Every file read, digested and decoded (see Pipeline; `kept_files` as
// there). The stop flag is read before each job: once it is raised, no job
// starts, and the outcome is one Cancelled error.
Outcomes decode_all(std::span<const std::filesystem::path> files, const TypeRegistry& registry,
                    const SplitPolicy& policy, std::size_t kept_files, const util::StopFlag* stop,
                    util::BackgroundDropper* dropper) {
  const SetShape shape = set_shape(files, policy);
  const std::size_t threads = decode_thread_count(threads_wanted(shape.pieces));
  // A window for each thread and one to read ahead into: each is a fresh
  // block faulted in as it is first read into, and a second one to read
  // ahead into kept no thread busier (RealGrid, cold summary: 4 MiB less
  // fresh memory and 1-3 MB less peak, the same wall time). Twice as many
  // files open, so that files whose windows have all come back can wait for
  // their finish while others are read (a set of thousands of files is never
  // open all at once: the usual limit of open files is 1,024, often less).
  const std::size_t windows = threads + 1;
  Pipeline pipeline(files, registry, policy, kept_files, shape.bytes, shape.small_later >= policy.pack_bytes, stop,
                    windows, shape.window_bytes, files_open_at_once(2 * windows));
  util::run_on_crew(threads, threads, [&](std::size_t) { pipeline.work(); });
  if (util::stop_requested(stop)) {
    // What the files gave so far goes to the dropping thread: the caller
    // need not wait for large models to be destroyed.
    util::drop_with(dropper, std::make_pair(pipeline.take_files(), pipeline.take_outcomes()));
    Outcomes outcomes(1);
    outcomes.front().error.emplace(stopped_error());
    return outcomes;
  }
  return pipeline.take_outcomes();
}

// The first failure in file order, if any: an error, or an exception, which
// is rethrown.
std::optional<util::Error> first_failure(Outcomes& outcomes) {
  for (Outcome& o : outcomes) {
    if (o.thrown) std::rethrow_exception(o.thrown);
    assert(o.settled() && "every file has an outcome");
    if (o.error) return std::move(*o.error);
  }
  return std::nullopt;
}

}  // namespace

util::Result<std::vector<ModelIndex>> decode_files(std::span<const std::filesystem::path> files, const TypeRegistry& registry,
                                             const SplitPolicy& policy, const util::StopFlag* stop,
                                             util::BackgroundDropper* dropper) {
  Outcomes outcomes = decode_all(files, registry, policy, files.size(), stop, dropper);
  if (std::optional<util::Error> failed = first_failure(outcomes)) return std::move(*failed);
  std::vector<ModelIndex> models;
  models.reserve(outcomes.size());
  for (Outcome& o : outcomes) models.push_back(std::move(*o.model));
  return models;
}

util::Result<std::vector<ModelIndex>> decode_files(std::span<const std::filesystem::path> files, const TypeRegistry& registry,
                                             const util::StopFlag* stop, util::BackgroundDropper* dropper) {
  return decode_files(files, registry, SplitPolicy{}, stop, dropper);
}

namespace {

std::vector<std::filesystem::path> as_paths(std::span<const std::string> files) {
  return std::vector<std::filesystem::path>(files.begin(), files.end());
}

}  // namespace

util::Result<std::vector<ModelIndex>> decode_files(std::span<const std::string> files, const TypeRegistry& registry,
                                             const util::StopFlag* stop, util::BackgroundDropper* dropper) {
  return decode_files(as_paths(files), registry, stop, dropper);
}

util::Result<ModelIndex> decode_model_set(std::span<const std::string> files, const TypeRegistry& registry,
                                    const util::StopFlag* stop, util::BackgroundDropper* dropper) {
  return decode_model_set(as_paths(files), registry, stop, dropper);
}

util::Result<ModelIndex> decode_model_set(std::span<const std::filesystem::path> files, const TypeRegistry& registry,
                                    const util::StopFlag* stop, util::BackgroundDropper* dropper) {
  return decode_model_set(files, registry, SplitPolicy{}, stop, dropper);
}

util::Result<ModelIndex> decode_model_set(std::span<const std::filesystem::path> files, const TypeRegistry& registry,
                                    const SplitPolicy& policy, const util::StopFlag* stop,
                                    util::BackgroundDropper* dropper) {
  // The files after the first come as their objects only, without id tables
  // or class lists, which the merge would drop (see FileParts).
  Outcomes outcomes = decode_all(files, registry, policy, 1, stop, dropper);
  if (std::optional<util::Error> failed = first_failure(outcomes)) return std::move(*failed);
  if (files.empty()) return ModelIndex();
  ModelIndex merged = std::move(*outcomes.front().model);
  util::BigVector<FileParts> later;
  later.reserve(outcomes.size() - 1);
  for (std::size_t f = 1; f < outcomes.size(); ++f) later.push_back(std::move(*outcomes[f].parts));
  // An entry per file, of hundreds of bytes: gone before the merge, where
  // the set's memory peaks.
  Outcomes().swap(outcomes);
  merge_models(merged, later, registry, stop);
  // Merged only in part: it must not be kept.
  if (util::stop_requested(stop)) return stopped_error();
  return merged;
}

namespace {

struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

}  // namespace

std::optional<std::uint64_t> file_digest(const std::filesystem::path& path, const util::StopFlag* stop) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const Descriptor file{fd};
  // Small enough to stay in the caches between the read and the digest.
  constexpr std::size_t step = std::size_t{1} << 20;
  const std::unique_ptr<char[]> buffer(new char[step]);
  util::ByteDigest digest;
  for (;;) {
    if (util::stop_requested(stop)) return std::nullopt;
    const ssize_t n = ::read(fd, buffer.get(), step);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    digest.add(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
  }
  return digest.value();
}

util::Result<ModelIndex> decode_file(const std::filesystem::path& path, const TypeRegistry& registry) {
  util::Result<std::vector<ModelIndex>> decoded = decode_files(std::span(&path, 1), registry);
  if (!decoded.ok()) return decoded.take_error();
  return std::move(decoded.value().front());
}

}  // namespace wren::model
