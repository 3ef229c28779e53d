#pragma once
// The join of a document's pieces (see DocumentDecode and
// internal::FileDecode): their objects, each piece decoded on its own, become
// what decoding the document in one go would give: a model of its own
// (PieceJoin), or the objects a merge takes (PartsJoin).

#include <cstdint>
#include <vector>

#include "model/base.h"
#include "model/file_parts.h"
#include "model/storage.h"
#include "model/type_registry.h"

namespace wren::model::internal {

// One piece's decode: its objects in document order, each with its id's tag,
// the storage their texts live in and, when the decoder listed them, the
// piece's class lists. No id table: an id the piece describes twice is two
// objects, for the join to find.
struct DecodedPiece : ObjectsIn<ObjectList> {
  std::vector<std::uint32_t> tags;  // by object
  std::vector<ClassIds> classes;    // in the order first listed
};

// Takes the pieces in document order, one thread at a time, while later
// pieces still decode, and gives the document's model once all have come: an
// id met again has its description folded into the first (see
// store_descriptions), new ids follow in document order, and each class list
// continues with the later pieces' ids.
//
// As a piece comes, only its objects move in behind those before (into the
// room the first piece's array reserved for the document); its ids' tags and
// class lists are kept aside. finish() then places every id in one table,
// side by side on the decode threads: one piece after another, the table
// was the longest stretch of a large file's decode after its last piece.
// Should memory run out, everything stays safe to destroy.
class PieceJoin {
 public:
  using Made = ModelIndex;
  // Its pieces list their classes (see Decoder).
  static constexpr bool lists_classes = true;

  void add(DecodedPiece&& piece);
  // Keeps the arrays of the pieces joined from now on, emptied, for
  // take_spares: room that a later piece of the file can decode into,
  // faulted in already. Otherwise they go at the join.
  void keep_spares() { keep_spares_ = true; }
  // The arrays kept since the last call.
  std::vector<ObjectList> take_spares();
  // The document's model; at least one piece has come. Its id table has room
  // for later_objects more ids, as a merge into it would size its own (see
  // merge_models): the merge then takes it as it is.
  ModelIndex finish(const TypeRegistry& registry, std::size_t later_objects = 0);
  // A document decoded whole instead (see DocumentDecode), as this join gives it.
  static ModelIndex from_whole(ModelIndex&& model) { return std::move(model); }

 private:
  // Every piece's tags in order, taken from tags_.
  std::vector<std::uint32_t> all_tags();

  ObjectsIn<ObjectList> joined_;  // every piece's objects, in the storage of all
  std::vector<std::vector<std::uint32_t>> tags_;  // by piece, by object
  std::vector<std::vector<ClassIds>> lists_;      // by piece
  std::vector<ObjectList> spares_;                // see take_spares
  bool keep_spares_ = false;
};

// Takes the pieces of a file decoded only to be merged, as PieceJoin does,
// and gives its objects as the merge takes them: each piece's objects stay in
// the piece's array, which the merge moves once, to their places, and no
// table or class list is made (the merge makes its own).
class PartsJoin {
 public:
  using Made = FileParts;
  // The merge lists the objects itself.
  static constexpr bool lists_classes = false;

  void add(DecodedPiece&& piece);
  // The file's objects; at least one piece has come. (later_objects is for
  // PieceJoin's table: there is none here.)
  FileParts finish(const TypeRegistry& registry, std::size_t later_objects = 0);
  static FileParts from_whole(ModelIndex&& model) { return file_parts(std::move(model)); }

 private:
  FileParts parts_;
};

}  // namespace wren::model::internal
