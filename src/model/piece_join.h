#pragma once
// The join of a document's pieces (see DocumentDecode and
// internal::FileDecode): their models, each decoded on its own, become the
// one model of decoding the document in one go.

#include <cstdint>
#include <vector>

#include "model/base.h"

namespace wren::model::internal {

// What a document's model is for: kept as a model of its own, or only merged
// into another at once (see merge_models), which places its ids in its own
// table and lists its objects by class itself. A merged one is made without
// either: no id table (its ids left untabled, see
// ModelIndex::leave_ids_untabled; an id described twice is two objects, for
// the merge to find) and no class lists.
enum class ModelUse : std::uint8_t { Kept, Merged };

// Takes the pieces' models in document order, one thread at a time, while
// later pieces still decode, and gives the document's model once all have
// come: an id met again has its description folded into the first (see
// store_descriptions), new ids follow in document order, and each class list
// continues with the later pieces' ids.
//
// As a piece comes, only its objects move in behind those before (into the
// room the first piece's model reserved for the document); its ids' tags and
// class lists are kept aside. finish() then places every id in one table,
// side by side on the decode threads: one piece after another, the table
// was the longest stretch of a large file's decode after its last piece.
// Should memory run out, everything stays safe to destroy.
class PieceJoin {
 public:
  explicit PieceJoin(ModelUse use = ModelUse::Kept) : use_(use) {}
  void add(ModelIndex&& piece);
  // The document's model; at least one piece has come. Its id table has room
  // for later_objects more ids, as a merge into it would size its own (see
  // merge_models): the merge then takes it as it is.
  // A merged model has neither table nor room, and its pieces listed no
  // classes: its objects stay in the pieces' arrays (see
  // ModelIndex::leave_ids_untabled).
  ModelIndex finish(const TypeRegistry& registry, std::size_t later_objects = 0);

 private:
  // Every piece's tags in order, taken from tags_.
  std::vector<std::uint32_t> all_tags();

  ModelUse use_;
  ModelIndex joined_;
  std::vector<std::vector<CimObject, BigAllocator<CimObject>>> parts_;  // the later pieces' objects, when merged
  std::vector<std::vector<std::uint32_t>> tags_;  // by piece, by object
  std::vector<std::vector<ClassIds>> lists_;      // by piece
};

}  // namespace wren::model::internal
