/*
 * Builds shape tables as compile-time constants and checks that their values, enumerator numbers
 * and range handling stay fixed. The rows are made from the inside out: constraints go into a
 * property, and a node row refers to properties and targets through views and pointers. Those
 * refer to the arrays without owning them, which is why the parts sit at namespace scope.
 */
#include "schema/shacl/shape_row.h"

#include <gtest/gtest.h>

#include <string_view>

namespace wren::schema::shacl {
namespace {

// A generated shape table is a constant array of rows; this one must build at
// compile time.
constexpr std::string_view crs_value = "urn:ogc:def:crs:EPSG::4326";
constexpr std::string_view coordinate_system[] = {"CoordinateSystem"};
constexpr Constraint crs_constraints[] = {{
    ConstraintKind::HasValue,
    node_kind_iri,
    0,
    crs_value,
    {"gl13:CoordinateSystem.crsUrn-epsg", "C:13:GL:CoordinateSystem.crsUrn:epsg", "description", "sh:Info"},
    "message",
}};
constexpr PropertyShape crs_property = {{PathKind::Predicate, "CoordinateSystem.crsUrn", {}}, crs_constraints};
// The row takes pointers to property shapes, hence the extra array of addresses.
constexpr const PropertyShape* crs_properties[] = {&crs_property};
constexpr ShapeTarget crs_targets[] = {{TargetKind::TargetClass, coordinate_system, {}}};
constexpr std::string_view gl_keys[] = {"GL"};
constexpr NodeShape crs_row = {crs_targets, crs_properties, {}, gl_keys,
                               "61968-13_GeographicalLocation-AP-Con-Complex-SHACL", nullptr};

constexpr PathStep header_steps[] = {{PathStepKind::Predicate, "Model.DependentOn"}, {PathStepKind::TypeStep, {}}};
constexpr std::string_view header_classes[] = {"DifferenceModel", "FullModel"};
// The operand can hold one of several types; the explicit span selects the list of names and not a
// number or a single string.
constexpr Constraint type_in = {ConstraintKind::TypeIn, node_kind_iri, 0,
                                std::span<const std::string_view>(header_classes), {}, {}};
constexpr ClosedSpec closed = {coordinate_system, {"ae:X-AllowedProperties", "PropertyNotInProfile", "d", "sh:Info"}, "m"};

// Inserting or reordering an enumerator would still compile, but it would shift these numbers. The
// count is one more than the last kind, Length at 18.
TEST(ShapeRow, FixedNumbers) {
  EXPECT_EQ(static_cast<int>(ConstraintKind::MinCount), 0);
  EXPECT_EQ(static_cast<int>(ConstraintKind::TypeIn), 9);
  EXPECT_EQ(static_cast<int>(ConstraintKind::NotClass), 16);
  EXPECT_EQ(static_cast<int>(ConstraintKind::Length), 18);
  EXPECT_EQ(constraint_kind_count, 19u);
  EXPECT_EQ(constraint_kind_name(ConstraintKind::QualifiedMinCount), "QualifiedMinCount");
  EXPECT_EQ(constraint_kind_name(ConstraintKind::LessThanOrEquals), "LessThanOrEquals");
  EXPECT_EQ(static_cast<int>(TargetKind::TargetSubjectsOf), 1);
  EXPECT_EQ(static_cast<int>(PathKind::Sequence), 3);
  EXPECT_EQ(static_cast<int>(PathStepKind::TypeStep), 2);
  EXPECT_EQ(static_cast<int>(LogicalKind::Xone), 2);
}

TEST(ShapeRow, KindsOutsideTheirRangeReadAsTheFirst) {
  LogicalConstraint c;
  // 0 to 2 are the valid kinds; 3 is the first value past Xone and 255 the largest that a byte
  // holds.
  for (std::uint8_t k : {0, 1, 2, 3, 255}) {
    SCOPED_TRACE(static_cast<int>(k));
    c.kind = k;
    EXPECT_EQ(logical_kind(c), k <= 2 ? static_cast<LogicalKind>(k) : LogicalKind::And);
  }
  EXPECT_FALSE(node_kind_expects_literal(node_kind_iri));
  EXPECT_TRUE(node_kind_expects_literal(node_kind_literal));
  EXPECT_FALSE(node_kind_expects_literal(node_kind_blank_node));  // checked as an IRI
}

TEST(ShapeRow, ConstantRows) {
  // These two fail the build, not the run, if the row stops being a constant.
  static_assert(crs_row.properties.size() == 1);
  static_assert(crs_row.closed == nullptr);
  EXPECT_EQ(crs_row.targets[0].type_keys[0], "CoordinateSystem");
  EXPECT_EQ(std::get<std::string_view>(crs_row.properties[0]->constraints[0].operand), crs_value);
  EXPECT_EQ(crs_row.properties[0]->constraints[0].rule.severity_text, "sh:Info");
  EXPECT_EQ(std::get<std::span<const std::string_view>>(type_in.operand).size(), 2u);
  EXPECT_EQ(header_steps[1].kind, PathStepKind::TypeStep);
  EXPECT_EQ(closed.allowed.size(), 1u);
  const Constraint plain{};
  EXPECT_EQ(std::get<double>(plain.operand), 0.0);  // kinds without operand hold 0
}

}  // namespace
}  // namespace wren::schema::shacl
