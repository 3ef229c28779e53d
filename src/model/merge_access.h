#pragma once
// What only a merge (merge.cpp, file_parts.cpp) and the join of a document's
// pieces (piece_join.cpp) do to a model: they number its objects and place
// their ids side by side, on several threads, rather than one object at a
// time through put_object, so the model holds every object once in its
// table only when they are done.

#include <cstddef>
#include <span>

#include "model/base.h"
#include "model/storage.h"

namespace wren::model::internal {

struct MergeAccess {
  // A model without objects whose texts live in `storage`.
  static ModelIndex with_storage(ModelStorage&& storage);
  // The model's storage, leaving it with none (see ModelStorage's moves):
  // for a model whose objects were released (ModelIndex::release_objects).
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
