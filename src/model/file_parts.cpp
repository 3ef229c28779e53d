#include "model/file_parts.h"

#include <utility>

#include "model/merge_access.h"

namespace wren::model {

std::size_t FileParts::object_count() const {
  std::size_t n = 0;
  for (const ObjectList& part : objects) n += part.size();
  return n;
}

FileParts file_parts(ModelIndex&& model) {
  // Consumed here: what the parts do not take (the id table) goes with it.
  ModelIndex taken = std::move(model);
  FileParts parts;
  parts.heads.assign(taken.file_heads().begin(), taken.file_heads().end());
  parts.tags.push_back(internal::MergeAccess::id_tags(taken));
  parts.objects.push_back(internal::MergeAccess::release_objects(taken));
  parts.storage = internal::MergeAccess::take_storage(taken);
  return parts;
}

}  // namespace wren::model
