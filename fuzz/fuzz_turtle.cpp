// Any bytes as a shape file: the Turtle reader, the shape readers, the
// simplification and the path and component resolution run to the end
// without a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "schema/rdfs_schema.h"
#include "schema/schema_family.h"
#include "schema/shacl/class_index.h"
#include "schema/shacl/resolve.h"
#include "schema/shacl/shape_graph.h"
#include "schema/shacl/simplify.h"
#include "schema/shacl/turtle_reader.h"

namespace shacl = wren::schema::shacl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  shacl::TurtleGraph graph = shacl::parse_turtle(text);

  // Every subject is tried as a node shape, not only the typed ones, so the
  // shape readers see whatever the graph holds.
  std::vector<std::string> subjects;
  for (const auto& entry : graph.triples) subjects.push_back(entry.first);
  shacl::ShapesFile file;
  for (const std::string& s : subjects) {
    if (auto shape = shacl::read_node_shape(graph, s)) file.node_shapes.push_back(std::move(*shape));
  }
  file.prefixes = graph.prefixes;
  shacl::simplify_constraints(std::span<shacl::ShapesFile>(&file, 1));

  static const wren::schema::RdfsSchema empty = wren::schema::new_rdfs_schema(wren::schema::cgmes_family());
  static const shacl::ClassIndex index = shacl::build_class_index(empty, {});
  for (const auto& shape : file.node_shapes) {
    for (const auto& property : shape.properties) {
      auto path = shacl::resolve_path(property.path);
      const bool type_mode = path.ok() && shacl::is_type_mode(path.value());
      for (const auto& c : property.constraints) (void)shacl::resolve_component(c, index, file.prefixes, type_mode);
    }
  }
  return 0;
}
