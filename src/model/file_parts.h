#pragma once
// A file's objects as a merge takes them (see merge_models): no model of
// their own, only what the merge needs to place them in its model.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/base.h"
#include "model/file_head.h"
#include "model/storage.h"

namespace wren::model {

// The objects in the parts a file's pieces decoded them into (`objects`, by
// part), in document order, with the storage their texts and property arrays
// live in, and each object's id's tag (the low half of the id's hash, as
// internal::MergeAccess::id_tags gives it). There is no id table and there
// are no class lists: the merge places every id once, in its own table, and
// lists the objects itself. So an id the file describes twice is two objects
// here, for the merge to find and fold as the file's own table would have.
struct FileParts : ObjectsIn<std::vector<ObjectList>> {
  std::vector<std::vector<std::uint32_t>> tags;  // by part, by object
  std::vector<FileHead> heads;                   // the file's (see ModelIndex::file_heads)

  std::size_t object_count() const;
};

// The model's objects as one part, with the tags its table holds; the model
// is consumed (its class lists are dropped).
FileParts file_parts(ModelIndex&& model);

}  // namespace wren::model
