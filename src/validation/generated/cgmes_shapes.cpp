// Generated shape table of the cgmes family. The generator that fills it from
// the published constraint files has not been run for this build, so the
// table has no rows yet.

#include "validation/generated/compiled_shapes.h"

namespace wren::validation {

std::span<const schema::shacl::NodeShape> compiled_cgmes_shapes() { return {}; }

}  // namespace wren::validation
