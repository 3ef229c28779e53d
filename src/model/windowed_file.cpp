#include "model/windowed_file.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "model/chunk_source.h"
#include "model/decode_internal.h"
#include "model/file_head.h"
#include "model/piece_join.h"
#include "util/byte_digest.h"
#include "util/mutex.h"
#include "util/thread_crew.h"
#include "xml/xml_reader.h"

namespace wren::model {

using util::ErrorCode;
using util::Result;
using util::make_error;

namespace internal {

namespace {

// The guessed object start at which a window's piece ends: the first one in
// the window's last stretch (so that little is read twice, the next window
// beginning there), else the first one after `from`; npos when the window
// holds none past `from`.
std::size_t window_cut(std::string_view window, std::size_t from) {
  for (std::size_t back = std::min(std::size_t{16} << 10, (window.size() - from) / 4 + 1);; back *= 8) {
    const std::size_t at = window.size() - from > back ? window.size() - back : from;
    const std::size_t cut = next_object_start(window, at, window.size());
    if (cut != std::string_view::npos && cut > from) return cut;
    if (at == from) return std::string_view::npos;
  }
}

}  // namespace

namespace {

// The never-used room of a joined file's storage goes back (see
// ModelIndex::release_spare_storage).
void release_spare(ModelIndex& model) { model.release_spare_storage(); }
void release_spare(FileParts& parts) { parts.storage.release_spare(); }

void add_head(ModelIndex& model, FileHead head) { model.add_file_head(std::move(head)); }
void add_head(FileParts& parts, FileHead head) { parts.heads.push_back(std::move(head)); }

}  // namespace

template <class Join>
struct FileDecode<Join>::State {
  std::filesystem::path path;
  const TypeRegistry* registry = nullptr;
  SplitPolicy policy;
  OpenFile file;
  std::size_t size_hint = 0;
  std::size_t room_bytes = 0;  // see FileDecode::open
  bool arrays_apart = false;   // see FileDecode::open

  // Read by the one thread that reads at a time.
  std::size_t next_offset = 0;  // where the next window begins in the file
  // Nothing more to read; read by the join too (see keep_spare_arrays).
  std::atomic<bool> ended{false};
  std::string head;             // the file's first bytes as the windows read them (file_head_bytes at most)
  std::size_t read_to = 0;      // the end of what the windows read
  // Of the bytes the pieces read decode, in file order, for the file's head
  // (FileHead::digest); the reading thread's.
  util::ByteDigest digest;
  std::size_t digested_to = 0;  // the end of the bytes digested
  // The objects the pieces decoded so far held, and their bytes: what the
  // object arrays of the pieces begun later are sized by (see
  // reserve_for_later_piece).
  std::atomic<std::size_t> seen_objects{0};
  std::atomic<std::size_t> seen_bytes{0};
  // Set by any thread once the file must go whole: read no further, decode
  // no further, and let finish() decode it whole.
  std::atomic<bool> whole{false};

  // What every piece after the first needs of the document's start, as
  // copies: the first window goes back to the pool like any other.
  std::string root_name;
  std::string prefix_texts;
  PrefixTable root_table;
  // Where the pieces' texts and arrays take their chunks: shared, so that
  // the file leaves one partly filled huge page rather than one a piece.
  std::shared_ptr<ChunkSource> source;
  // The same for the property arrays of a file decoded to be merged (see
  // Decoder::keep_arrays_apart): chunks of the file's own, which the merge
  // keeps or drops with the file.
  std::shared_ptr<ChunkSource> apart_source;
  // The one given to open(), for a file in several pieces.
  std::shared_ptr<ChunkSource> shared_source;

  struct Piece {
    std::string_view bytes;  // the window's bytes, while the piece holds it
    std::size_t cut = 0;     // where the piece ends in `bytes`; npos for the file's last
    std::unique_ptr<Decoder> decoder;
    RunEnd end = RunEnd::Failed;
    std::atomic<bool> decoded{false};
  };
  // Guards the list itself, not the pieces: reading appends while pieces
  // decode. A piece is its decoding thread's, then the join's.
  util::Mutex list;
  std::vector<std::unique_ptr<Piece>> pieces GUARDED_BY(list);

  // The join of the pieces' models in file order, one thread at a time.
  util::Mutex joining;
  Join pieces_joined GUARDED_BY(joining);  // the pieces that held
  std::atomic<std::size_t> joined{0};  // written under `joining`, read without it

  // Whether the join hands back the object arrays it is done with.
  static constexpr bool keeps_spares = requires(Join& j) { j.take_spares(); };
  // Object arrays of joined pieces, kept for pieces read but not begun: a
  // piece's array is faulted in for room it mostly leaves unused (each
  // touched a fresh huge page), and copied out at its join.
  util::Mutex spare_lock;
  std::vector<ObjectList> spare_arrays GUARDED_BY(spare_lock);
  std::size_t begun GUARDED_BY(spare_lock) = 0;  // pieces after the first that took a decoder

  Piece& piece(std::size_t i) {
    util::MutexLock guard(list);
    return *pieces[i];
  }
  std::size_t piece_count() {
    util::MutexLock guard(list);
    return pieces.size();
  }
  void add(std::unique_ptr<Piece> p) {
    util::MutexLock guard(list);
    pieces.push_back(std::move(p));
  }
  void drop_pieces() {
    util::MutexLock guard(list);
    pieces.clear();
  }
  void keep_root(Decoder& first);
  // A piece's decoder made ready for the join; once the file is known to
  // come in several pieces, its storage takes slices of the sources (a small
  // file's storage is small, and a slice would be mostly idle) and, for a
  // file decoded to be merged, keeps its arrays apart.
  void for_join(Decoder& d) {
    if constexpr (!Join::lists_classes) d.list_no_classes();
    if (source == nullptr) return;
    d.storage().draw_from(source);
    if (!Join::lists_classes || arrays_apart) d.keep_arrays_apart(apart_source);
  }
  void join_ready() REQUIRES(joining);
  // Keeps the arrays the join is done with for pieces yet to begin: those
  // read and waiting, and while more is to be read, a few for the pieces
  // read next (a piece is read as soon as one ends, and begins at once).
  void keep_spare_arrays() REQUIRES(joining) {
    if constexpr (keeps_spares) {
      std::vector<ObjectList> done = pieces_joined.take_spares();
      const std::size_t later = piece_count() - 1 + (ended.load() ? 0 : spares_for_reading);
      util::MutexLock guard(spare_lock);
      for (ObjectList& a : done) {
        if (begun + spare_arrays.size() >= later) break;
        spare_arrays.push_back(std::move(a));
      }
    }
  }
  static constexpr std::size_t spares_for_reading = 2;
  // Every piece has begun: the kept arrays go.
  void drop_spares() REQUIRES(joining) {
    if constexpr (keeps_spares) (void)pieces_joined.take_spares();
    util::MutexLock guard(spare_lock);
    spare_arrays.clear();
  }
  // A kept array for a piece about to begin, if any.
  std::optional<ObjectList> begin_piece() {
    util::MutexLock guard(spare_lock);
    ++begun;
    if (spare_arrays.empty()) return std::nullopt;
    ObjectList a = std::move(spare_arrays.back());
    spare_arrays.pop_back();
    // The last piece has begun: those kept for pieces read next would sit
    // idle through the end of the decode, when the set's memory peaks.
    if (ended.load() && begun + 1 >= piece_count()) spare_arrays.clear();
    return a;
  }
  // Whether the next piece to join has decoded (and the file does not go whole).
  bool next_ready() {
    const std::size_t next = joined.load();
    return !whole.load() && next < piece_count() && piece(next).decoded.load();
  }
};

template <class Join>
void FileDecode<Join>::State::keep_root(Decoder& first) {
  root_name = std::string(first.reader().root_name());
  const PrefixTable& table = first.table();
  std::size_t bytes = 0;
  for (const PrefixEntry& e : table.entries) bytes += e.prefix.size();
  prefix_texts.reserve(bytes);  // so that the views taken below stay where they are
  root_table.default_classes = table.default_classes;
  for (const PrefixEntry& e : table.entries) {
    const std::size_t at = prefix_texts.size();
    prefix_texts += e.prefix;
    root_table.entries.push_back(PrefixEntry{std::string_view(prefix_texts).substr(at, e.prefix.size()), e.classes});
  }
}

template <class Join>
void FileDecode<Join>::State::join_ready() {
  const std::size_t count = piece_count();
  while (!whole.load() && joined.load() < count) {
    Piece& p = piece(joined.load());
    if (!p.decoded.load()) return;
    Decoder& d = *p.decoder;
    // The piece must end where the next begins, in the state one reader going
    // through the whole file would be in there; the last at the document's end.
    const bool held = p.cut == std::string_view::npos
                          ? p.end == RunEnd::Document
                          : p.end == RunEnd::Limit && d.reader().stopped_on_boundary() && d.reader().offset() == p.cut;
    if (!held) {
      whole.store(true);
      pieces_joined = Join();
      p.decoder.reset();
      return;
    }
    pieces_joined.add(std::move(d.piece()));
    p.decoder.reset();
    joined.fetch_add(1);
  }
}

template <class Join>
FileDecode<Join>::FileDecode(std::unique_ptr<State> state) : state_(std::move(state)) {}
template <class Join>
FileDecode<Join>::FileDecode(FileDecode&&) noexcept = default;
template <class Join>
FileDecode<Join>& FileDecode<Join>::operator=(FileDecode&&) noexcept = default;
template <class Join>
FileDecode<Join>::~FileDecode() = default;

template <class Join>
Result<FileDecode<Join>> FileDecode<Join>::open(const std::filesystem::path& path, const TypeRegistry& registry,
                                                const SplitPolicy& policy, std::size_t room_bytes,
                                                std::shared_ptr<ChunkSource> texts, bool arrays_apart) {
  Result<OpenFile> opened = open_file(path);
  if (!opened.ok()) return opened.take_error();
  auto st = std::make_unique<State>();
  st->path = path;
  st->registry = &registry;
  st->policy = policy;
  st->room_bytes = room_bytes;
  st->arrays_apart = arrays_apart;
  st->shared_source = std::move(texts);
  if constexpr (State::keeps_spares) {
    const util::MutexLock guard(st->joining);
    st->pieces_joined.keep_spares();
  }
  st->file = std::move(opened).value();
  std::error_code ec;
  const std::uintmax_t hint = std::filesystem::file_size(path, ec);
  st->size_hint = ec ? 0 : static_cast<std::size_t>(hint);
  // Only a regular file can be read at offsets; a pipe, say, is read whole,
  // through the stream opened here.
  struct stat info {};
  if (::fstat(::fileno(st->file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
    st->whole.store(true);
    st->ended.store(true);
  }
  return FileDecode(std::move(st));
}

template <class Join>
bool FileDecode<Join>::reading() const { return !state_->ended.load() && !state_->whole.load(); }

template <class Join>
bool FileDecode<Join>::goes_whole() const { return state_->whole.load(); }

// Small enough to stay in a core's caches between its read and its digest.
constexpr std::size_t digest_step_bytes = std::size_t{256} << 10;

template <class Join>
bool FileDecode<Join>::read_piece(Window window, const util::StopFlag* stop) {
  State& st = *state_;
  if (util::stop_requested(stop) || st.whole.load()) {
    st.ended.store(true);
    return false;
  }
  // Whatever goes wrong while reading is left to the whole read in finish(),
  // which meets it again and reports it as reading the whole file does.
  const auto go_whole = [&st] {
    st.whole.store(true);
    st.ended.store(true);
    return false;
  };
  const int fd = ::fileno(st.file.get());
  std::size_t got = 0;
  // Read in steps that stay in the caches until digested: a window read
  // whole has left them by then. The bytes past a piece's cut are read again
  // by the next window; each byte is digested once, in file order.
  while (got < window.capacity) {
    const std::size_t want = std::min(digest_step_bytes, window.capacity - got);
    const ssize_t n = ::pread(fd, window.bytes + got, want, static_cast<off_t>(st.next_offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return go_whole();
    if (n == 0) break;
    const std::size_t end = st.next_offset + got + static_cast<std::size_t>(n);
    if (end > st.digested_to) {
      const std::size_t from = std::max(st.digested_to, st.next_offset + got);
      st.digest.add(std::string_view(window.bytes + (from - st.next_offset), end - from));
      st.digested_to = end;
    }
    got += static_cast<std::size_t>(n);
  }
  // A file cut short since a window before ended is no file to read in windows.
  if (got == 0) return go_whole();
  // Windows follow one another from the file's start: the head is what the
  // first of them read.
  const std::size_t at = st.next_offset;
  if (st.head.size() < file_head_bytes && at <= st.head.size() && at + got > st.head.size()) {
    const std::size_t from = st.head.size() - at;
    st.head.append(window.bytes + from, std::min(got, file_head_bytes - at) - from);
  }
  st.read_to = std::max(st.read_to, at + got);
  const bool last = got < window.capacity;
  auto p = std::make_unique<typename State::Piece>();
  p->bytes = std::string_view(window.bytes, got);
  if (st.piece_count() == 0) {
    auto first = std::make_unique<Decoder>(p->bytes, *st.registry, st.policy.name_memos);
    st.for_join(*first);
    if (last) {
      // The whole file in one window: one piece, read from its start.
      reserve_for_piece(*first, got, std::max(got, st.room_bytes));
      p->cut = std::string_view::npos;
    } else {
      first->pause_at_root();
      if (first->run() != RunEnd::Root) return go_whole();
      // A transcoded document is read from the reader's own copy, and the
      // windows after this one would not be transcoded: it goes whole. (A
      // UTF-8 one is read in place, past its byte order mark if any.)
      const std::string_view doc = first->reader().document();
      if (doc.data() < p->bytes.data() || doc.data() + doc.size() > p->bytes.data() + p->bytes.size()) {
        return go_whole();
      }
      const std::size_t cut = window_cut(doc, first->reader().offset());
      if (cut == std::string_view::npos) return go_whole();
      st.keep_root(*first);
      reserve_for_piece(*first, cut, std::max({st.size_hint, got, st.room_bytes}));
      st.source = st.shared_source != nullptr ? st.shared_source : std::make_shared<ChunkSource>();
      st.apart_source = std::make_shared<ChunkSource>();
      st.for_join(*first);
      first->reader().stop_at(cut);
      p->cut = cut;
      st.next_offset += static_cast<std::size_t>(doc.data() - p->bytes.data()) + cut;
    }
    p->decoder = std::move(first);
  } else if (last) {
    p->cut = std::string_view::npos;
  } else {
    p->cut = window_cut(p->bytes, 0);
    if (p->cut == std::string_view::npos) return go_whole();
    st.next_offset += p->cut;
  }
  if (last) st.ended.store(true);
  st.add(std::move(p));
  return true;
}

template <class Join>
void FileDecode<Join>::decode_piece(std::size_t i, const util::StopFlag* stop, PackRoom* pack) {
  State& st = *state_;
  typename State::Piece& p = st.piece(i);
  // Once the file goes whole, its pieces are read again in finish(): no use decoding them here.
  if (!st.whole.load()) {
    if (i > 0) {
      const xml::ContentPiece stretch{0, p.cut == std::string_view::npos ? std::numeric_limits<std::size_t>::max() : p.cut,
                                      st.root_name};
      p.decoder = std::make_unique<Decoder>(p.bytes, stretch, st.root_table, *st.registry, st.policy.name_memos);
      st.for_join(*p.decoder);
      if (std::optional<ObjectList> room = st.begin_piece()) p.decoder->decode_into(std::move(*room));
      reserve_for_later_piece(*p.decoder, std::min(p.cut, p.bytes.size()), st.seen_objects.load(), st.seen_bytes.load());
    }
    p.decoder->stop_on(stop);
    const bool packs = pack != nullptr && st.shared_source != nullptr && i == 0 && p.cut == std::string_view::npos &&
                       p.bytes.size() < ModelStorage::small_document_bytes;
    // Should the run throw, the room stays with the storage and the next file takes a slice.
    if (packs) p.decoder->storage().pack_into(st.shared_source, std::exchange(*pack, PackRoom{}));
    // Its spare room goes back with the joined file's (see DocumentDecode::decode_piece).
    p.end = p.decoder->run();
    if (packs) *pack = p.decoder->storage().unpack();
    if (p.end == RunEnd::Limit || p.end == RunEnd::Document) {
      st.seen_objects.fetch_add(p.decoder->piece().objects.size());
      st.seen_bytes.fetch_add(std::min(p.cut, p.bytes.size()));
    }
  }
  p.bytes = {};
  p.decoded.store(true);
  // Join what is ready. A piece that ends while another thread joins is seen
  // by that thread's next look, or by this loop's.
  while (!util::stop_requested(stop)) {
    util::MutexLock guard(st.joining, std::defer_lock);
    if (!guard.try_lock()) return;
    st.join_ready();
    st.keep_spare_arrays();
    guard.unlock();
    if (!st.next_ready()) return;
  }
}

template <class Join>
Result<typename Join::Made> FileDecode<Join>::finish(const util::StopFlag* stop, std::size_t later_objects) {
  State& st = *state_;
  const util::MutexLock guard(st.joining);
  if (util::stop_requested(stop)) return make_error(ErrorCode::Cancelled, "decoding was stopped");
  st.join_ready();
  st.drop_spares();
  if (!st.whole.load() && st.joined.load() == st.piece_count() && st.joined.load() > 0) {
    st.drop_pieces();
    Made made = st.pieces_joined.finish(*st.registry, later_objects);
    release_spare(made);
    FileHead head = file_head_of(st.head, st.read_to);
    head.digest = st.digest.value();
    add_head(made, std::move(head));
    return made;
  }
  // Decoded whole, from one buffer, as a document in memory is; what the
  // windows gave goes first.
  st.drop_pieces();
  st.pieces_joined = Join();
  // Read through the file opened here (the windows read at offsets, never
  // from its stream): a file that was renamed or removed since is read as
  // it was opened, and a pipe's writer never sees its reader go.
  Result<DocumentDecode> opened = DocumentDecode::of_stream(st.file.get(), st.path, *st.registry, st.policy, stop);
  st.file.reset();
  if (!opened.ok()) return opened.take_error();
  DocumentDecode& d = opened.value();
  // Before the pieces decode: a document decoded in one piece lets go of its
  // bytes once done.
  const std::uint64_t digest = util::byte_digest(d.read_bytes());
  util::run_on_crew(d.piece_count(), decode_thread_count(d.piece_count()),
                    [&](std::size_t i) { d.decode_piece(i, stop); });
  if (util::stop_requested(stop)) return make_error(ErrorCode::Cancelled, "decoding was stopped");
  FileHead head = d.head();
  head.digest = digest;
  Result<ModelIndex> whole = d.finish();
  if (!whole.ok()) return whole.take_error();
  Made made = Join::from_whole(std::move(whole).value());
  add_head(made, std::move(head));
  return made;
}

template class FileDecode<PieceJoin>;
template class FileDecode<PartsJoin>;

}  // namespace internal

}  // namespace wren::model
