#pragma once
// Conversion of parsed, simplified shape files into shape rows with owned
// texts (the form a shape import hands to the shape loader, which interns
// them into process-lifetime NodeShape rows). Whatever cannot be represented
// is left out without a message; the rest of the shape stays.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "schema/rdfs_schema.h"
#include "schema/shacl/manifests.h"
#include "schema/shacl/resolve.h"
#include "schema/shacl/shape_graph.h"
#include "schema/shacl/shape_row.h"

namespace wren::schema::shacl {

struct ImportedTarget {
  TargetKind kind = TargetKind::TargetClass;
  std::vector<std::string> type_keys;  // TargetClass
  std::string property;                // TargetSubjectsOf
};

struct ImportedConstraint {
  ResolvedCheck check;
  std::string shape;
  std::string rule_name;
  std::string message;
  std::string description;
  std::string severity;
};

struct ImportedPropertyShape {
  OwnedShapePath path;
  std::vector<ImportedConstraint> constraints;
};

struct ImportedBranch {
  std::vector<ImportedPropertyShape> properties;
  bool negated = false;
};

struct ImportedLogical {
  LogicalKind kind = LogicalKind::And;
  std::vector<ImportedBranch> branches;
  std::string shape;
  std::string rule_name;
  std::string message;
  std::string description;
  std::string severity;
};

struct ImportedClosed {
  std::vector<std::string> allowed;
  std::string shape;
  std::string rule_name;
  std::string message;
  std::string description;
  std::string severity;
};

// The owned form of a NodeShape row; same fields, same order.
struct ImportedShape {
  std::vector<ImportedTarget> targets;
  std::vector<ImportedPropertyShape> properties;
  std::vector<ImportedLogical> logical;
  std::vector<std::string> keys;
  std::string source;
  std::optional<ImportedClosed> closed;
};

// The rows of every shape file whose stem the group map gives keys, file by
// file and node shape by node shape (a node shape's main row before its
// closed-shape row). Never fails.
std::vector<ImportedShape> convert_shapes(const RdfsSchema& own, std::span<const RdfsSchema* const> others,
                                          std::span<const ShapesFile> files, const GroupMap& groups);

// One row: keys and stem copied, the other parts taken over.
ImportedShape build_imported_shape(std::span<const std::string> keys, std::string_view stem,
                                   std::vector<ImportedTarget> targets,
                                   std::vector<ImportedPropertyShape> properties,
                                   std::optional<ImportedClosed> closed, std::vector<ImportedLogical> logical);

// Keeps concrete class c under the closed shape of X unless a more specific
// class above c (not X, below X) is targeted by another closed shape of the
// same file.
bool closed_target_filter(const ClassIndex& index, std::string_view x, std::string_view c,
                          std::span<const std::string> closed_classes);

}  // namespace wren::schema::shacl
