/*
 * Gives a merge direct access to a model's objects, id table, class lists and storage, so that
 * several threads can fill them in bulk. Room is made first, by append_blank_objects and
 * extend_class_lists, and the caller then writes into the spans it gets back. The id table is lent
 * out by take_id_table and comes back through replace_id_table. Nothing here ties these steps
 * together: between them the objects, lists and table may disagree, and the caller has to bring
 * them back in line.
 */
#include "model/merge_access.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "util/big_alloc.h"
#include "util/core_count.h"
#include "util/thread_crew.h"

namespace wren::model::internal {

ChunkResource& MergeAccess::storage(ModelIndex& model) { return model.held_.storage.chunks(); }

void MergeAccess::adopt_texts(ModelIndex& model, ModelIndex& other) {
  if (&other != &model) model.held_.storage.adopt(other.held_.storage);
}

void MergeAccess::adopt_texts(ModelIndex& model, ModelStorage& other) { model.held_.storage.adopt(other); }

ObjectList MergeAccess::release_objects(ModelIndex& model) {
  model.forget_listed();
  ObjectList out = std::move(model.held_.objects);
  model.held_.objects.clear();
  model.slots_.clear();
  model.classes_.clear();
  model.class_slot_.clear();
  model.last_class_ = 0;
  return out;
}

std::vector<std::uint32_t> MergeAccess::id_tags(const ModelIndex& model) {
  std::vector<std::uint32_t> tags(model.held_.objects.size());
  for (const ModelIndex::Slot& s : model.slots_) {
    // Slots number objects from 1, with 0 for an empty slot: a slot with index 3 gives the tag of
    // object 2.
    if (s.index != 0) tags[s.index - 1] = s.tag;
  }
  return tags;
}

std::vector<std::span<std::string_view>> MergeAccess::extend_class_lists(
    ModelIndex& model, std::span<const std::pair<std::string_view, std::size_t>> growth) {
  model.forget_listed();
  // By place in classes_, which moves its lists while new ones are made.
  std::vector<std::size_t> at(growth.size());
  for (std::size_t i = 0; i < growth.size(); ++i) {
    at[i] = static_cast<std::size_t>(&model.class_list(growth[i].first) - model.classes_.data());
  }
  std::vector<std::span<std::string_view>> room(growth.size());
  // Each task grows its own list without a lock, so the type keys in growth must be distinct.
  util::run_on_crew(growth.size(), std::min(growth.size(), util::core_count()), [&](std::size_t i) {
    auto& list = model.classes_[at[i]].ids;
    const std::size_t from = list.size();
    // Reserved before the pages are touched, so that the resize below stays within this room and
    // does not move the list.
    list.reserve(from + growth[i].second);
    // A large list's new room is fresh pages: faulted in side by side, not by
    // the zeroing below, one at a time.
    util::populate_pages(list.data() + from, growth[i].second * sizeof(std::string_view));
    list.resize(from + growth[i].second);
    room[i] = std::span<std::string_view>(list).subspan(from);
  });
  return room;
}

void MergeAccess::erase_class_ids(ModelIndex& model, std::string_view type_key,
                                  const std::function<bool(std::size_t, std::string_view)>& gone) {
  model.forget_listed();
  auto it = model.class_slot_.find(type_key);
  if (it == model.class_slot_.end()) return;
  auto& ids = model.classes_[it->second].ids;
  std::size_t kept = 0;
  // Closes the gaps in place. As kept never passes i, gone still sees each id at its old position:
  // of a, b, c with b gone, c is asked about as 2 and lands at 1.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!gone(i, ids[i])) ids[kept++] = ids[i];
  }
  ids.resize(kept);
  model.drop_if_empty(it->second);
}

ModelIndex MergeAccess::with_storage(ModelStorage&& storage) {
  ModelIndex model;
  model.held_.storage = std::move(storage);
  return model;
}

ModelStorage MergeAccess::take_storage(ModelIndex& model) {
  assert(model.held_.objects.empty() && "no object outlives its storage");
  return std::move(model.held_.storage);
}

std::span<CimObject> MergeAccess::append_blank_objects(ModelIndex& model, std::size_t count) {
  ObjectList& objects = model.held_.objects;
  const std::size_t from = objects.size();
  // May move the array, so pointers and spans to earlier objects do not outlast this call.
  objects.reserve(from + count);
  // Many MB of fresh pages: faulted in side by side, not by the loop below.
  util::populate_pages(objects.data() + from, count * sizeof(CimObject));
  objects.resize(from + count);
  return std::span<CimObject>(objects).subspan(from);
}

ModelIndex::IdTable MergeAccess::take_id_table(ModelIndex& model, std::size_t size) {
  // The model's own table may be larger than asked: with 1024 slots and a size of 512, all 1024
  // are handed over.
  ModelIndex::IdTable taken = model.slots_.size() >= size ? std::move(model.slots_) : model.slots_placed_anew(size);
  model.slots_ = ModelIndex::IdTable();
  return taken;
}

void MergeAccess::replace_id_table(ModelIndex& model, ModelIndex::IdTable table) {
  assert(model.held_.objects.size() * 2 <= table.size() && "the table is at most half full");
  model.slots_ = std::move(table);
}

void MergeAccess::adopt_objects(ModelIndex& model, ObjectList objects, ModelIndex::IdTable table) {
  assert(model.held_.objects.empty() && "adopted in place of none");
  model.forget_listed();
  // The array is taken whole: its room, reserved for a whole document, stays.
  model.held_.objects = std::move(objects);
  // Comes after the objects are in place, since its half-full check counts them: 500 objects need
  // at least 1000 slots.
  replace_id_table(model, std::move(table));
}

}  // namespace wren::model::internal
