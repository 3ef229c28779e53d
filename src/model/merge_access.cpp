#include "model/merge_access.h"

#include <cassert>
#include <utility>

#include "util/big_alloc.h"

namespace wren::model::internal {

ModelIndex MergeAccess::with_storage(ModelStorage&& storage) {
  ModelIndex model;
  model.storage_ = std::move(storage);
  return model;
}

ModelStorage MergeAccess::take_storage(ModelIndex& model) {
  assert(model.objects_.empty() && "no object outlives its storage");
  return std::move(model.storage_);
}

std::span<CimObject> MergeAccess::append_blank_objects(ModelIndex& model, std::size_t count) {
  ObjectList& objects = model.objects_;
  const std::size_t from = objects.size();
  objects.reserve(from + count);
  // Many MB of fresh pages: faulted in side by side, not by the loop below.
  util::populate_pages(objects.data() + from, count * sizeof(CimObject));
  objects.resize(from + count);
  return std::span<CimObject>(objects).subspan(from);
}

ModelIndex::IdTable MergeAccess::take_id_table(ModelIndex& model, std::size_t size) {
  ModelIndex::IdTable taken = model.slots_.size() >= size ? std::move(model.slots_) : model.slots_placed_anew(size);
  model.slots_ = ModelIndex::IdTable();
  return taken;
}

void MergeAccess::replace_id_table(ModelIndex& model, ModelIndex::IdTable table) {
  assert(model.objects_.size() * 2 <= table.size() && "the table is at most half full");
  model.slots_ = std::move(table);
}

void MergeAccess::adopt_objects(ModelIndex& model, ObjectList objects, ModelIndex::IdTable table) {
  assert(model.objects_.empty() && "adopted in place of none");
  model.forget_listed();
  // The array is taken whole: its room, reserved for a whole document, stays.
  model.objects_ = std::move(objects);
  replace_id_table(model, std::move(table));
}

}  // namespace wren::model::internal
