/*
 * Builds a ShapeSet from a directory of shape files. Control runs from load_shapes_from_dir, which
 * picks vocabulary patterns through locate_rdfs_dir, imports the vocabularies and then the shapes,
 * to intern_shape_strings, which turns each imported shape into a row. Rows refer to strings and
 * arrays held elsewhere, so nested lists are built from the inside out: each inner list is handed
 * to keep_forever before the row that refers to it is stored. The steps that can return an error
 * all come before the first interning here.
 */
#include "validation/shape_loading.h"

#include <iostream>
#include <system_error>
#include <utility>

#include "schema/rdfs_reader.h"
#include "schema/shacl/import.h"
#include "schema/vocabulary_source.h"
#include "util/text.h"

namespace wren::validation {

namespace fs = std::filesystem;
namespace sh = schema::shacl;

namespace {

// Serves the messages and also the patterns passed to import_rdfs, so a change here can change
// which files are looked up.
std::string path_text(const fs::path& p) { return util::to_utf8_lossy(p.string()); }

std::string schema_error(std::string_view message) {
  return "cannot read the schema the shapes resolve against: " + std::string(message);
}

// Gives a single value the lifetime of kept lists by wrapping it in a one-element vector. The
// pointer stays valid because the array is never freed.
template <class T>
const T* keep_one(T value) {
  std::vector<T> one;
  one.push_back(std::move(value));
  return util::keep_forever(std::move(one)).data();
}

schema::shacl::ShapePath intern_path(const sh::OwnedShapePath& path, util::InternMap& map) {
  std::vector<schema::shacl::PathStep> steps;
  steps.reserve(path.steps.size());
  for (const sh::OwnedPathStep& s : path.steps) steps.push_back({s.kind, util::intern_static(map, s.property)});
  return {path.kind, util::intern_static(map, path.property), util::keep_forever(std::move(steps))};
}

// The last line assumes a list of strings, the one alternative left after the two checks. A new
// alternative in OwnedOperand needs its own check above it, or std::get throws.
schema::shacl::ConstraintOperand intern_operand(const sh::OwnedOperand& operand, util::InternMap& map) {
  if (const double* d = std::get_if<double>(&operand)) return *d;
  if (const std::string* s = std::get_if<std::string>(&operand)) return util::intern_static(map, *s);
  return util::intern_static_all(map, std::span<const std::string>(std::get<std::vector<std::string>>(operand)));
}

std::span<const schema::shacl::Constraint> intern_constraints(const std::vector<sh::ImportedConstraint>& list,
                                                             util::InternMap& map) {
  std::vector<schema::shacl::Constraint> out;
  out.reserve(list.size());
  for (const sh::ImportedConstraint& c : list) {
    schema::shacl::Constraint row;
    row.kind = c.check.kind;
    row.node_kind = c.check.node_kind;
    row.count = c.check.count;
    row.operand = intern_operand(c.check.operand, map);
    // The four texts go in by position: shape, rule name, description, severity. They all come
    // from the same call, so the compiler would not notice a swap. The logical and closed rules
    // below use the same order.
    row.rule = {util::intern_static(map, c.shape), util::intern_static(map, c.rule_name),
                 util::intern_static(map, c.description), util::intern_static(map, c.severity)};
    row.message = util::intern_static(map, c.message);
    out.push_back(row);
  }
  return util::keep_forever(std::move(out));
}

schema::shacl::PropertyShape intern_property(const sh::ImportedPropertyShape& p, util::InternMap& map) {
  return {intern_path(p.path, map), intern_constraints(p.constraints, map)};
}

}  // namespace

NodeShape intern_shape_strings(const sh::ImportedShape& shape, util::InternMap& map) {
  using namespace schema::shacl;
  NodeShape row;

  std::vector<ShapeTarget> targets;
  for (const sh::ImportedTarget& t : shape.targets) {
    ShapeTarget target;
    target.kind = t.kind;
    target.type_keys = util::intern_static_all(map, std::span<const std::string>(t.type_keys));
    target.property = util::intern_static(map, t.property);
    targets.push_back(target);
  }
  row.targets = util::keep_forever(std::move(targets));

  std::vector<PropertyShape> properties;
  for (const sh::ImportedPropertyShape& p : shape.properties) properties.push_back(intern_property(p, map));
  // Pointers are taken from the kept array, not from the growing vector, whose elements move
  // whenever it reallocates.
  const std::span<const PropertyShape> kept = util::keep_forever(std::move(properties));
  std::vector<const PropertyShape*> pointers;
  for (const PropertyShape& p : kept) pointers.push_back(&p);
  row.properties = util::keep_forever(std::move(pointers));

  std::vector<LogicalConstraint> logical;
  for (const sh::ImportedLogical& l : shape.logical) {
    std::vector<LogicalBranch> branches;
    for (const sh::ImportedBranch& b : l.branches) {
      // A branch holds its property shapes by value in one span, unlike the row itself, which
      // holds a list of pointers.
      std::vector<PropertyShape> props;
      for (const sh::ImportedPropertyShape& p : b.properties) props.push_back(intern_property(p, map));
      branches.push_back({util::keep_forever(std::move(props)), b.negated});
    }
    LogicalConstraint c;
    c.branches = util::keep_forever(std::move(branches));
    c.rule = {util::intern_static(map, l.shape), util::intern_static(map, l.rule_name),
                 util::intern_static(map, l.description), util::intern_static(map, l.severity)};
    c.message = util::intern_static(map, l.message);
    // The row stores the kind as one byte, so the enum's values must stay within 0 to 255.
    c.kind = static_cast<std::uint8_t>(l.kind);
    logical.push_back(c);
  }
  row.logical = util::keep_forever(std::move(logical));

  row.keys = util::intern_static_all(map, std::span<const std::string>(shape.keys));
  row.source = util::intern_static(map, shape.source);
  // A shape without a closed part leaves row.closed at its default. Otherwise the row needs a
  // pointer that outlives this call, hence keep_one rather than the address of the local.
  if (shape.closed) {
    ClosedSpec closed;
    closed.allowed = util::intern_static_all(map, std::span<const std::string>(shape.closed->allowed));
    closed.rule = {util::intern_static(map, shape.closed->shape), util::intern_static(map, shape.closed->rule_name),
                 util::intern_static(map, shape.closed->description), util::intern_static(map, shape.closed->severity)};
    closed.message = util::intern_static(map, shape.closed->message);
    row.closed = keep_one(closed);
  }
  return row;
}

std::string locate_rdfs_dir(const schema::SchemaFamily& family, const fs::path& shapes_directory,
                            const fs::path& grandparent, const std::optional<std::vector<std::string>>& rdfs_dirs) {
  (void)shapes_directory;
  const std::string_view file_pattern = schema::rdfs_file_pattern(family);
  if (rdfs_dirs) {
    for (const std::string& dir : *rdfs_dirs) {
      const schema::SchemaFamily* found = schema::dir_has_family_rdfs(dir);
      // A directory that holds no known family, or a different one, is passed over, and the search
      // goes on with the next entry.
      if (found == nullptr || found->name != family.name) continue;
      // A family without a file-name pattern falls back to every .rdf file in the directory.
      const fs::path joined = fs::path(dir) / (file_pattern.empty() ? std::string_view("*.rdf") : file_pattern);
      return path_text(joined);
    }
  }
  const fs::path pattern(std::string(family.rdfs_pattern));
  if (!grandparent.empty()) {
    fs::path rest;
    bool first = true;
    for (const fs::path& part : pattern) {
      if (first) {
        first = false;
        continue;
      }
      rest /= part;
    }
    const fs::path joined = grandparent / rest;
    std::error_code ec;
    // Only the parent folder is tested, because the last component may be a wildcard and not a
    // real file name. The error_code overload makes a failed lookup count as "no folder", so the
    // unchanged pattern is used instead of an exception being thrown.
    if (fs::is_directory(joined.parent_path(), ec)) return path_text(joined);
  }
  return path_text(pattern);
}

util::Result<ShapeSet> load_shapes_from_dir(std::string_view family_name, const fs::path& directory,
                                      const std::optional<std::vector<std::string>>& rdfs_dirs,
                                      std::ostream& warnings) {
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) {
    return util::make_error(util::ErrorCode::NotFound, "not a directory: " + path_text(directory));
  }
  const schema::SchemaFamily* family = schema::family_by_name(family_name);
  if (family == nullptr) return util::make_error(util::ErrorCode::NotFound, "unknown family: " + std::string(family_name));

  const fs::path folder = directory.has_filename() ? directory : directory.parent_path();  // "dir/" is "dir"
  // For "lib/a/b/" the folder is "lib/a/b" and the grandparent "lib"; with the trailing slash left
  // in, it would be "lib/a". A bare relative name such as "shapes" gives an empty grandparent,
  // which makes locate_rdfs_dir skip that step.
  const fs::path grandparent = folder.parent_path().parent_path();
  util::Result<schema::RdfsSchema> own =
      schema::import_rdfs(locate_rdfs_dir(*family, directory, grandparent, rdfs_dirs), *family);
  // The family's own vocabulary is required, so a failure ends the load. A failure for another
  // family below only writes a warning and leaves that family out.
  if (!own.ok()) return util::make_error(own.error().code, schema_error(own.error().message));

  std::vector<schema::RdfsSchema> others;
  for (const schema::SchemaFamily* other : {&schema::cgmes_family(), &schema::nc_family()}) {
    if (other->name == family->name) continue;
    util::Result<schema::RdfsSchema> s =
        schema::import_rdfs(locate_rdfs_dir(*other, directory, grandparent, rdfs_dirs), *other);
    if (!s.ok()) {
      warnings << "warning: the " << other->name << " schema could not be read (" << schema_error(s.error().message)
               << "); its classes will be missing from " << family->name << "'s cross-family value-type rules\n";
      warnings.flush();
      continue;
    }
    others.push_back(std::move(s.value()));
  }
  // Pointers are collected only once others is complete, since a later push_back could move its
  // elements. The vector must then outlive the import_shapes call.
  std::vector<const schema::RdfsSchema*> other_refs;
  for (const schema::RdfsSchema& s : others) other_refs.push_back(&s);

  util::Result<sh::ShapeImport> imported = sh::import_shapes(*family, own.value(), other_refs, directory, warnings);
  if (!imported.ok()) return imported.take_error();

  // One map serves the shapes, the profile IRIs and the keywords, so a text used in several of
  // them is stored once.
  util::InternMap map;
  std::vector<NodeShape> rows;
  rows.reserve(imported.value().shapes.size());
  for (const sh::ImportedShape& shape : imported.value().shapes) rows.push_back(intern_shape_strings(shape, map));

  ShapeSet set;
  set.shapes = util::keep_forever(std::move(rows));
  // The flag decides, not the number of rows: a set that found profiles but lists none keeps empty
  // rows instead of taking the compiled table.
  if (imported.value().profiles_found) {
    std::vector<ProfileRow> profile_rows;
    for (const auto& [iri, keyword] : imported.value().profile_iris) {
      profile_rows.push_back({util::intern_static(map, iri), util::intern_static(map, keyword)});
    }
    set.rows = util::keep_forever(std::move(profile_rows));
    set.keywords = util::intern_static_all(map, std::span<const std::string>(imported.value().profile_keys));
  } else {
    // Every family not named "nc" gets the CGMES table, so a third family would need its own case
    // here.
    const ProfileTable& compiled =
        family->name == "nc" ? compiled_nc_profile_table() : compiled_cgmes_profile_table();
    set.rows = compiled.rows;
    set.keywords = compiled.keywords;
  }
  return set;
}

// Supplies the process-wide inputs, the configured RDFS directories and standard error, to the
// explicit overload.
util::Result<ShapeSet> load_shapes_from_dir(std::string_view family, const fs::path& directory) {
  return load_shapes_from_dir(family, directory, schema::rdfs_dirs(), std::cerr);
}

}  // namespace wren::validation
