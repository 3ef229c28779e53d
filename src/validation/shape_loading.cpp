#include "validation/shape_source.h"

#include <system_error>

#include "util/text.h"

namespace wren::validation {

Result<ShapeSet> load_shapes_from_dir(std::string_view family, const std::filesystem::path& directory) {
  (void)family;
  std::error_code ec;
  if (!std::filesystem::is_directory(directory, ec)) {
    return make_error(ErrorCode::NotFound, "not a directory: " + util::to_utf8_lossy(directory.string()));
  }
  // The shape-file import is not part of this build yet; the compiled-in
  // tables serve, and the shape source says so in its fallback warning.
  return make_error(ErrorCode::Unsupported, "reading SHACL shape files is not supported by this build");
}

}  // namespace wren::validation
