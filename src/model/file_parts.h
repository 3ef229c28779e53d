#pragma once
// A file's objects as a merge takes them (see merge_models): no model of
// their own, only what the merge needs to place them in its model.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/base.h"

namespace wren::model {

// The objects in the parts a file's pieces decoded them into, in document
// order, each with its id's tag (the low half of the id's hash, as
// ModelIndex::id_tags gives it). There is no id table and there are no class
// lists: the merge places every id once, in its own table, and lists the
// objects itself. So an id the file describes twice is two objects here, for
// the merge to find and fold as the file's own table would have.
struct FileParts {
  std::vector<ObjectList> objects;               // by part
  std::vector<std::vector<std::uint32_t>> tags;  // by part, by object
  // Where the objects' texts and property arrays live (it holds no objects).
  ModelIndex storage;

  // The objects go before the storage they live in, whether replaced (they
  // are assigned first) or destroyed.
  FileParts() = default;
  FileParts(FileParts&&) noexcept = default;
  FileParts& operator=(FileParts&&) noexcept = default;
  ~FileParts() { objects.clear(); }

  std::size_t object_count() const;
};

// The model's objects as one part, with the tags its table holds; the model
// is consumed (its class lists are dropped).
FileParts file_parts(ModelIndex&& model);

}  // namespace wren::model
