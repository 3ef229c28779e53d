#pragma once
// For the decoding of model sets (read_pipeline.cpp): a file decoded in pieces
// while it is read, each piece read into a window that is reused once the
// piece has decoded.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "model/base.h"
#include "model/decode.h"
#include "model/piece_join.h"
#include "model/type_registry.h"
#include "util/result.h"
#include "util/stop.h"

namespace wren::model::internal {

// A buffer of `capacity` bytes that one piece is read into.
struct Window {
  char* bytes = nullptr;
  std::size_t capacity = 0;
};

// One file read a window at a time: each window begins at a guessed object
// boundary and ends past the next guessed one, and its piece (up to that
// boundary) decodes on its own, with the root's namespace declarations, as
// the pieces of a document in memory do (see DocumentDecode). Most files are
// read through once and never held whole: a set's first decode then touches
// little fresh memory for file bytes, since the windows come back for later
// pieces, and decoding starts as soon as the first window is in.
//
// What windows cannot take is decoded whole, read again into one buffer,
// when the file finishes: a transcoded document, a root start tag or an
// object larger than a window, a guess that did not hold (the piece before it
// did not stop exactly there with only the root open), a piece that failed
// (so that the first error, its text and position, are the whole document's)
// and a read that failed. So the outcome is always that of decoding the file
// whole.
//
// The pieces are read one after another (read_piece is called by one thread
// at a time), and each piece, once read, may decode on any thread, beside
// the reading of later ones and the decoding of others.
//
// The Join makes the file's outcome of its pieces: a model of its own
// (PieceJoin), or the objects a merge takes (PartsJoin).
template <class Join>
class FileDecode {
 public:
  using Made = typename Join::Made;

  // Opens the file. Errors are those of reading it whole (the operating
  // system's text).
  // Its first piece has object room for a document of room_bytes at least:
  // for the first file of a set, that the others' objects merge into (room
  // that is never used is never touched). Read in several pieces, it takes
  // its storage's chunks as slices of sources (see ChunkSource): `texts` for
  // its texts and arrays, when given, shared with the other files of the
  // model it goes into; else a source of its own. Arrays kept apart (see
  // Decoder::keep_arrays_apart) take a source of the file's own: a file made
  // into parts always keeps them apart, a model of its own with
  // `arrays_apart` (one to be merged into another later).
  static util::Result<FileDecode> open(const std::filesystem::path& path, const TypeRegistry& registry,
                                 const SplitPolicy& policy, std::size_t room_bytes = 0,
                                 std::shared_ptr<ChunkSource> texts = nullptr,
                                 bool arrays_apart = false);

  FileDecode(FileDecode&&) noexcept;
  FileDecode& operator=(FileDecode&&) noexcept;
  ~FileDecode();

  // Whether more is to be read. False once the file's end has been read, and
  // once the file goes whole (nothing more is read or decoded in windows).
  bool reading() const;
  // Reads the next piece into the window, which it holds until that piece has
  // decoded; true when a piece was read (the next number from 0), false when
  // none was (the window is not held). The stop flag is read before reading.
  bool read_piece(Window window, const util::StopFlag* stop);
  // Whether the file goes whole in finish() (see above).
  bool goes_whole() const;
  // Decodes a piece read before, on any thread; once it returns the piece's
  // window is free. Pieces that are ready are joined in file order as they
  // end, and a piece that shows the file must go whole stops further reading.
  // The stop flag is read after each object. Given a pack room, a small file
  // read in one piece with a `texts` source packs its storage there (see
  // ModelStorage::pack_into) and leaves there the room that is left.
  void decode_piece(std::size_t piece, const util::StopFlag* stop, PackRoom* pack = nullptr);
  // After every piece read has decoded and reading() is false: what the
  // Join made of the file, or its first error (decoding it whole where the
  // windows could not). A model has id table room for later_objects more ids
  // (see PieceJoin::finish).
  util::Result<Made> finish(const util::StopFlag* stop, std::size_t later_objects = 0);

 private:
  struct State;
  explicit FileDecode(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

extern template class FileDecode<PieceJoin>;
extern template class FileDecode<PartsJoin>;

}  // namespace wren::model::internal
