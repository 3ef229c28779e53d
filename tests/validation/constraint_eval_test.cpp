/*
 * Pins down which values break a SHACL constraint and which texts fit a datatype. One model holds
 * an object, focus, with a property for each situation; its values are fetched by name with
 * property_values and handed to check_constraint with a constraint from ShapeRows, and the answer
 * is true for a violation. Two further tests build PathValues by hand to reach the Unresolved,
 * Collected and Count kinds. The last test calls matches_datatype directly and needs no model.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "model_builder.h"
#include "shape_rows.h"
#include "validation/bag.h"

namespace wren::validation {
namespace {

using testing::lit;
using testing::ModelBuilder;
using testing::ref;
using testing::ShapeRows;
using K = schema::shacl::ConstraintKind;

// The case table looks properties up by these names, so renaming one here makes it absent and
// quietly turns its rows into tests of missing values. No object is added for missing, a or b, so
// references to them lead nowhere. The padding matters: some kinds trim literals, while the
// reference " sub" must keep its space.
model::ModelIndex eval_model() {
  ModelBuilder b;
  b.add("ACLineSegment", "focus",
        {{"one", {lit("1")}},
         {"two", {lit("1"), lit("2")}},
         {"padded_a", {lit("  A ")}},
         {"padded_five", {lit(" 5 ")}},
         {"nan", {lit("NaN")}},
         {"neg", {lit("-1")}},
         {"neg_inf", {lit("-inf")}},
         {"zero", {lit("0")}},
         {"word", {lit("abc")}},
         {"ten_chars", {lit("\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df\u00e9\u00e8\u00ea")}},
         {"eic", {lit("10XDE-VE-TRANSMK")}},
         {"padded_eic", {lit(" 10XDE-VE-TRANSM ")}},
         {"to_sub", {ref("sub")}},
         {"to_missing", {ref("missing")}},
         {"to_nc", {ref("nc1")}},
         {"to_dual", {ref("dual")}},
         {"padded_ref", {ref(" sub")}},
         {"refs_ab", {ref("a"), ref("b")}},
         {"lits_ab", {lit("a"), lit(" b")}},
         {"three", {lit("3")}},
         {"two_val", {lit("2")}},
         {"same_twice", {lit("true"), lit("true")}},
         {"same_ref_twice", {ref("a"), ref("a"), ref("b")}}});
  b.add("Substation", "sub");
  // Listed under both Substation and Terminal. Class is content with one match, so Terminal alone
  // satisfies it; TypeIn wants each class of the object in its list, so Substation alone does not.
  b.add("Substation", "dual").extra_class("dual", "Terminal");
  // A class of the other vocabulary family is still tested, so asking for Substation fails instead
  // of being passed over.
  b.add("nc:AssessedElement", "nc1");
  return b.take();
}

struct Case {
  const char* what;
  std::string_view property;
  Constraint constraint;
  // The expected return of check_constraint, where true means the constraint is broken: the
  // reverse sense of ok in the datatype table below.
  bool violated;
};

TEST(CheckConstraint, EveryKindOnPredicateValues) {
  ShapeRows r;
  // Counting and length kinds use count; NodeKind aside, the others take a bound, a text, a
  // property name or a list of texts from operand. The defaults let a row give just the part its
  // kind uses.
  auto c = [&](K kind, std::uint32_t count = 0, schema::shacl::ConstraintOperand operand = {}) {
    return r.constraint(kind, "k", count, operand);
  };
  // NodeKind has a field of its own, so it is set after the constraint is made. In the rows 1
  // expects literals, while 0 and 2 both expect IRIs.
  auto node_kind = [&](std::uint8_t nk) {
    auto x = c(K::NodeKind);
    x.node_kind = nk;
    return x;
  };
  using sv = std::string_view;
  const double inf = std::numeric_limits<double>::infinity();
  // With no values, MinCount 1 and QualifiedMinCount 1 fail, while NodeKind, In and HasValue pass.
  // Counts are of distinct values: same_ref_twice holds a, a, b, which makes 2, so MaxCount 2
  // passes and MaxCount 1 fails. Lengths are code points of the untrimmed text: ten_chars has 10
  // although UTF-8 needs 20 bytes, and "  A " has 4. MinInclusive skips NaN and words, but
  // LessThan fails when either side is NaN. Its operand names another property of focus: three
  // against two_val asks 3 < 2, a violation.
  const Case cases[] = {
      {"MinCount on an absent property", "absent", c(K::MinCount, 1), true},
      {"MinCount met", "one", c(K::MinCount, 1), false},
      {"MaxCount exceeded", "two", c(K::MaxCount, 1), true},
      {"MaxCount of references", "refs_ab", c(K::MaxCount, 2), false},
      // Values are a set: the same text written twice is one value.
      {"MaxCount with one value written twice", "same_twice", c(K::MaxCount, 1), false},
      {"MinCount with one value written twice", "same_twice", c(K::MinCount, 2), true},
      {"MaxCount of a reference written twice", "same_ref_twice", c(K::MaxCount, 2), false},
      {"MaxCount of distinct references", "same_ref_twice", c(K::MaxCount, 1), true},
      {"Datatype on references never fails", "to_sub", c(K::Datatype, 0, sv("integer")), false},
      {"Datatype trims", "padded_five", c(K::Datatype, 0, sv("integer")), false},
      {"Datatype stops at a failing text", "lits_ab", c(K::Datatype, 0, sv("float")), true},
      {"NodeKind literal expected, references found", "to_sub", node_kind(1), true},
      {"NodeKind literal expected, literal found", "one", node_kind(1), false},
      {"NodeKind IRI expected, literal found", "one", node_kind(0), true},
      {"NodeKind 2 reads as IRI expected", "one", node_kind(2), true},
      {"NodeKind 2 with a reference", "to_sub", node_kind(2), false},
      {"NodeKind on an absent property", "absent", node_kind(0), false},
      {"Class held", "to_sub", c(K::Class, 0, r.texts({"VoltageLevel", "Substation"})), false},
      {"Class not held", "to_sub", c(K::Class, 0, r.texts({"VoltageLevel"})), true},
      {"Class of no object passes", "to_missing", c(K::Class, 0, r.texts({"VoltageLevel"})), false},
      {"Class of the other family is tested", "to_nc", c(K::Class, 0, r.texts({"Substation"})), true},
      {"Class through an extra class", "to_dual", c(K::Class, 0, r.texts({"Terminal"})), false},
      {"In trims literals", "padded_a", c(K::In, 0, r.texts({"A", "B"})), false},
      {"In keeps references as they are", "padded_ref", c(K::In, 0, r.texts({"sub"})), true},
      {"In with an empty list", "one", c(K::In, 0, r.texts({})), true},
      {"In on an absent property", "absent", c(K::In, 0, r.texts({})), false},
      {"HasValue on an absent property", "absent", c(K::HasValue, 0, sv("x")), false},
      {"HasValue trims literals", "padded_a", c(K::HasValue, 0, sv("A")), false},
      {"HasValue missing", "two", c(K::HasValue, 0, sv("3")), true},
      {"HasValue on a reference", "to_sub", c(K::HasValue, 0, sv("sub")), false},
      {"MaxLength counts code points", "ten_chars", c(K::MaxLength, 10), false},
      {"MaxLength exceeded", "ten_chars", c(K::MaxLength, 9), true},
      {"MinLength short", "one", c(K::MinLength, 2), true},
      {"MinLength counts untrimmed text", "padded_a", c(K::MinLength, 4), false},
      {"Length exact", "eic", c(K::Length, 16), false},
      {"Length counts untrimmed text", "padded_eic", c(K::Length, 16), true},
      {"TypeIn within", "to_sub", c(K::TypeIn, 0, r.texts({"Substation"})), false},
      {"TypeIn outside", "to_sub", c(K::TypeIn, 0, r.texts({"VoltageLevel"})), true},
      {"TypeIn with an extra class outside", "to_dual", c(K::TypeIn, 0, r.texts({"Substation"})), true},
      {"TypeIn of no object", "to_missing", c(K::TypeIn, 0, r.texts({})), false},
      {"MinInclusive passes a word", "word", c(K::MinInclusive, 0, 0.0), false},
      {"MinInclusive passes NaN", "nan", c(K::MinInclusive, 0, 0.0), false},
      {"MinInclusive passes a padded 5", "padded_five", c(K::MinInclusive, 0, 0.0), false},
      {"MinInclusive fails -1", "neg", c(K::MinInclusive, 0, 0.0), true},
      {"MinInclusive fails -inf", "neg_inf", c(K::MinInclusive, 0, 0.0), true},
      {"MaxInclusive", "padded_five", c(K::MaxInclusive, 0, 4.5), true},
      {"MaxInclusive at the bound", "padded_five", c(K::MaxInclusive, 0, 5.0), false},
      {"MinExclusive at the bound", "zero", c(K::MinExclusive, 0, 0.0), true},
      {"MinExclusive above", "one", c(K::MinExclusive, 0, 0.0), false},
      {"MaxExclusive at the bound", "one", c(K::MaxExclusive, 0, 1.0), true},
      {"MaxExclusive below infinity", "one", c(K::MaxExclusive, 0, inf), false},
      {"LessThan holds", "one", c(K::LessThan, 0, sv("two_val")), false},
      {"LessThan fails", "three", c(K::LessThan, 0, sv("two_val")), true},
      {"LessThan fails on NaN", "nan", c(K::LessThan, 0, sv("two_val")), true},
      {"LessThan fails on NaN of the other side", "one", c(K::LessThan, 0, sv("nan")), true},
      {"LessThan other absent", "three", c(K::LessThan, 0, sv("absent")), false},
      {"LessThan other references", "three", c(K::LessThan, 0, sv("to_sub")), false},
      {"LessThan skips texts that are no numbers", "word", c(K::LessThan, 0, sv("one")), false},
      {"LessThanOrEquals equal", "two_val", c(K::LessThanOrEquals, 0, sv("two_val")), false},
      {"LessThanOrEquals greater", "three", c(K::LessThanOrEquals, 0, sv("two_val")), true},
      {"NotClass held", "to_sub", c(K::NotClass, 0, r.texts({"Substation"})), true},
      {"NotClass not held", "to_sub", c(K::NotClass, 0, r.texts({"Terminal"})), false},
      {"QualifiedMinCount short", "refs_ab", c(K::QualifiedMinCount, 2, r.texts({"a"})), true},
      {"QualifiedMinCount met", "refs_ab", c(K::QualifiedMinCount, 2, r.texts({"a", "b"})), false},
      {"QualifiedMinCount trims literals", "lits_ab", c(K::QualifiedMinCount, 2, r.texts({"a", "b"})), false},
      {"QualifiedMinCount of an absent property", "absent", c(K::QualifiedMinCount, 1, r.texts({"a"})), true},
  };
  const model::ModelIndex m = eval_model();
  // A reference into m, so m has to outlive the loop. The pointer is dereferenced unchecked, which
  // relies on eval_model adding focus.
  const model::CimObject& focus = *m.find_object("focus");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const PathValues values = property_values(focus, k.property);
    // The model is needed to find the classes of referenced objects, and focus to read the second
    // property that LessThan and LessThanOrEquals name.
    EXPECT_EQ(check_constraint(m, focus, values, k.constraint), k.violated);
  }
}

// Unresolved differs from empty: an absent property fails MinCount 1, but Unresolved values must
// pass every kind.
TEST(CheckConstraint, UnresolvedValuesViolateNothing) {
  ShapeRows r;
  const model::ModelIndex m = eval_model();
  PathValues unresolved;
  unresolved.kind = PathValues::Kind::Unresolved;
  // Walks the enum by number, so a new kind is covered once constraint_kind_count includes it;
  // this needs enumerators numbered from 0 without gaps.
  for (std::size_t k = 0; k < schema::shacl::constraint_kind_count; ++k) {
    SCOPED_TRACE(k);
    // Count 1 would fail MinCount on an absent property. The empty text list also goes to kinds
    // that take a number or a single text elsewhere, so the result must not hinge on the operand.
    EXPECT_FALSE(check_constraint(m, *m.find_object("focus"), unresolved,
                                  r.constraint(static_cast<K>(k), "k", 1, r.texts({}))));
  }
}

// Unlike an absent property, which passes HasValue, a Collected path without values fails it. The
// checks reuse one PathValues, so each depends on the assignments before it.
TEST(CheckConstraint, HasValueOnCollectedValues) {
  ShapeRows r;
  const model::ModelIndex m = eval_model();
  const Constraint has_a = r.constraint(K::HasValue, "k", 0, std::string_view("a"));
  PathValues collected;
  collected.kind = PathValues::Kind::Collected;
  EXPECT_TRUE(check_constraint(m, *m.find_object("focus"), collected, has_a));  // reaches no value
  // As a literal, " a " is trimmed and matches "a".
  collected.collected = {" a "};
  collected.references = false;
  EXPECT_FALSE(check_constraint(m, *m.find_object("focus"), collected, has_a));
  // The same text as a reference is compared untrimmed, so it no longer equals "a".
  collected.references = true;
  EXPECT_TRUE(check_constraint(m, *m.find_object("focus"), collected, has_a));
  // Count carries a number, not values, so there is nothing to compare with "a" and HasValue
  // passes.
  PathValues count;
  count.kind = PathValues::Kind::Count;
  count.count = 4;
  EXPECT_FALSE(check_constraint(m, *m.find_object("focus"), count, has_a));
}

TEST(MatchesDatatype, LexicalForms) {
  struct DCase {
    std::string_view datatype;
    std::string_view text;
    bool ok;
  };
  // integer refuses 9223372036854775808, one above the signed 64-bit maximum, and unsignedLong
  // ends at 18446744073709551615, which is 2^64 - 1. byte, negativeInteger and positiveInteger are
  // not held to narrower bounds of their own: the last two accept 5 and 0. boolean trims, so " 1 "
  // fits, but letter case counts, so "True" does not. An empty text fits string but not integer.
  const DCase cases[] = {
      {"integer", "+12", true},
      {"integer", "-0", true},
      {"integer", "1.0", false},
      {"integer", "", false},
      {"integer", "9223372036854775808", false},
      {"negativeInteger", "5", true},
      {"byte", "-9223372036854775808", true},
      {"unsignedLong", "-1", false},
      {"unsignedLong", "18446744073709551615", true},
      {"unsignedLong", "18446744073709551616", false},
      {"positiveInteger", "0", true},
      {"nonNegativeInteger", "+3", true},
      {"boolean", "True", false},
      {"boolean", "yes", false},
      {"boolean", " 1 ", true},
      {"boolean", "false", true},
      {"dateTime", "2024-01-01T00:00:00", true},
      {"dateTime", "2024-01-01", false},
      {"dateTimeStamp", "2024-01-01T00:00:00Z", true},
      {"date", "2024-01-01", true},
      {"date", "2024/01/01", false},
      {"gMonthDay", "--12-24", true},
      {"gMonthDay", "12-24", false},
      {"float", "1e5", true},
      {"float", ".5", true},
      {"double", "5.", true},
      {"decimal", "infinity", true},
      {"float", "1,5", false},
      {"anyURI", " ", false},
      {"anyURI", "x", true},
      {"string", "", true},
      {"duration", "anything", true},
  };
  for (const DCase& c : cases) {
    // The quotes keep empty and padded texts readable in a failure message.
    SCOPED_TRACE(std::string(c.datatype) + " '" + std::string(c.text) + "'");
    EXPECT_EQ(matches_datatype(c.datatype, c.text), c.ok);
  }
}

}  // namespace
}  // namespace wren::validation
