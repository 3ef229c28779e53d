#pragma once
// What only a merge (merge.cpp, file_parts.cpp) and the join of a document's
// pieces (piece_join.cpp) do to a model: they number its objects and place
// their ids side by side, on several threads, rather than one object at a
// time through put_object, so the model holds every object once in its
// table only when they are done.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory_resource>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "model/base.h"
#include "model/storage.h"

namespace wren::model::internal {

struct MergeAccess {
  // Where the model's texts and property arrays live; they stay as long as
  // the model (or a model that absorbs its storage through adopt_texts).
  static ChunkResource& storage(ModelIndex& model);
  // Takes over the other model's storage so that views into it stay valid
  // in `model` (a model's own storage is left as it is).
  static void adopt_texts(ModelIndex& model, ModelIndex& other);
  // The same for storage without a model (a file's parts, say).
  static void adopt_texts(ModelIndex& model, ModelStorage& other);
  // Moves every object out, leaving the model without objects or class lists
  // (its texts stay until adopted or dropped).
  static ObjectList release_objects(ModelIndex& model);
  // The low half of each object's id hash, by object, as the id table holds
  // them. A model built from other models hands these on, so that no id text
  // is read again: on a large model each such read is a cache miss, and those
  // misses were most of the time of joining models.
  static std::vector<std::uint32_t> id_tags(const ModelIndex& model);
  // Appends growth[i].second ids to the list of the type key growth[i].first,
  // for the caller to fill in: the room each gives, by i. Lists new to the
  // model are made in that order, as if first listed then; the lists grow
  // side by side (fresh pages fault in on several threads).
  static std::vector<std::span<std::string_view>> extend_class_lists(
      ModelIndex& model, std::span<const std::pair<std::string_view, std::size_t>> growth);
  // Removes the ids of the type key's list for which gone(position, id)
  // holds, position counting from 0 before any is removed; a list left empty
  // goes.
  static void erase_class_ids(ModelIndex& model, std::string_view type_key,
                              const std::function<bool(std::size_t, std::string_view)>& gone);
  // A model without objects whose texts live in `storage`.
  static ModelIndex with_storage(ModelStorage&& storage);
  // The model's storage, leaving it with none (see ModelStorage's moves):
  // for a model whose objects were released (release_objects).
  static ModelStorage take_storage(ModelIndex& model);
  // Appends `count` default objects, for the caller to make anew in place
  // (destroy, then construct; moving into a default object's property array
  // would copy it into the heap). The id table is not touched.
  static std::span<CimObject> append_blank_objects(ModelIndex& model, std::size_t count);
  // The id table, with at least `size` slots (a power of two), for a merge to
  // add other models' ids to: the model's own, taken whole when large enough,
  // else placed anew. The model then has no table (finds nothing) until
  // replace_id_table.
  static ModelIndex::IdTable take_id_table(ModelIndex& model, std::size_t size);
  // Takes a table in place of the model's own: it must list every object
  // once, under its id's tag, and be at most half full.
  static void replace_id_table(ModelIndex& model, ModelIndex::IdTable table);
  // Takes the objects, in order, in place of none, with their table (as
  // replace_id_table's): for a join that numbers the objects of several
  // pieces and places their ids side by side before any is stored. The
  // objects' texts must live as long as the model.
  static void adopt_objects(ModelIndex& model, ObjectList objects, ModelIndex::IdTable table);
};

}  // namespace wren::model::internal
