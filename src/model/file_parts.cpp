#include "model/file_parts.h"

#include <utility>

namespace wren::model {

std::size_t FileParts::object_count() const {
  std::size_t n = 0;
  for (const ObjectList& part : objects) n += part.size();
  return n;
}

FileParts file_parts(ModelIndex&& model) {
  FileParts parts;
  parts.tags.push_back(model.id_tags());
  parts.objects.push_back(model.release_objects());
  // What is left holds only the storage the objects' texts live in.
  parts.storage = std::move(model);
  return parts;
}

}  // namespace wren::model
