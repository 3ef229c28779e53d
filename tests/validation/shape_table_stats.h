/*
 * Walks a table of node shapes once and tallies its rows, targets, paths, constraints and
 * severities into a ShapeTableStats. The result is a plain value that owns its strings, so it can
 * be kept and compared field by field after the table is gone.
 */
#pragma once
// Counts over a shape table, for the tests of the compiled-in tables and of
// shape loading.

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "schema/shacl/shape_row.h"

namespace wren::validation::shape_stats {

using namespace schema::shacl;

struct ShapeTableStats {
  std::size_t rows = 0;
  std::vector<std::pair<std::string, std::size_t>> stems;  // in table order with their row counts
  // Taken from the first row of each run of rows with the same source; the keys of later rows in
  // the run are not looked at.
  std::map<std::string, std::vector<std::string>> stem_keys;
  std::size_t property_shapes = 0;
  std::size_t constraints = 0;
  std::array<std::size_t, 3> logical{};  // and, or, xone
  std::size_t closed_rows = 0;
  std::size_t class_targets = 0;
  std::size_t subjects_targets = 0;
  std::array<std::size_t, 4> paths{};  // predicate, inverse, alternative, sequence (by PathKind)
  std::map<std::string, std::size_t> severities;          // of property-shape constraints
  std::map<std::string, std::size_t> logical_severities;
  std::array<std::size_t, constraint_kind_count> kinds{};
  std::size_t node_kind_iri = 0;
  std::size_t node_kind_literal = 0;
  std::map<std::string, std::size_t> datatypes;
  // A row with two keys counts under both, so these numbers can add up to more than rows.
  std::map<std::string, std::size_t> rows_per_key;
  std::size_t blank_rule_keys = 0;
};

inline ShapeTableStats shape_table_stats(std::span<const NodeShape> table) {
  ShapeTableStats s;
  s.rows = table.size();
  for (const NodeShape& row : table) {
    const std::string stem(row.source);
    // A new entry starts whenever the source differs from the row before: a, a, b gives (a, 2),
    // (b, 1). Rows of one source must therefore be adjacent, or the source is listed again.
    if (s.stems.empty() || s.stems.back().first != stem) {
      s.stems.emplace_back(stem, 0);
      for (std::string_view k : row.keys) s.stem_keys[stem].emplace_back(k);
    }
    ++s.stems.back().second;
    for (std::string_view k : row.keys) ++s.rows_per_key[std::string(k)];
    if (row.closed != nullptr) ++s.closed_rows;
    for (const ShapeTarget& t : row.targets) {
      if (t.kind == TargetKind::TargetClass) ++s.class_targets;
      else ++s.subjects_targets;
    }
    for (const PropertyShape* p : row.properties) {
      ++s.property_shapes;
      // The enum value is the array index, so a new PathKind needs a larger array.
      ++s.paths[static_cast<std::size_t>(p->path.kind)];
      for (const Constraint& c : p->constraints) {
        ++s.constraints;
        ++s.severities[std::string(c.rule.severity_text)];
        ++s.kinds[static_cast<std::size_t>(c.kind)];
        if (c.kind == ConstraintKind::NodeKind) {
          if (node_kind_expects_literal(c.node_kind)) ++s.node_kind_literal;
          else ++s.node_kind_iri;
        }
        // A Datatype constraint must carry its datatype as a string_view, since std::get throws
        // for any other operand.
        if (c.kind == ConstraintKind::Datatype) ++s.datatypes[std::string(std::get<std::string_view>(c.operand))];
        if (c.rule.shape.starts_with("_:")) ++s.blank_rule_keys;
      }
    }
    // Only the kind and severity are counted; property shapes inside the branches do not add to
    // property_shapes or constraints.
    for (const LogicalConstraint& l : row.logical) {
      ++s.logical[static_cast<std::size_t>(logical_kind(l))];
      ++s.logical_severities[std::string(l.rule.severity_text)];
    }
  }
  return s;
}

}  // namespace wren::validation::shape_stats
