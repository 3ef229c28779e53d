/*
 * Builds small models in memory with ModelBuilder and reads them back through the validation
 * accessors. The tests fix how a property's values are told apart as literals, single references
 * or reference lists, and what is returned when the wrong kind is asked for. The number parsers
 * are tested directly on text first, then through the accessors, which trim the text before
 * parsing.
 */
#include "validation/accessors.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "model_builder.h"

namespace wren::validation {
namespace {

using testing::lit;
using testing::ModelBuilder;
using testing::ref;

// The property named ref_list_of_one holds the same single reference as the one named reference
// and differs just in its third field, true, which marks it as a list.
model::ModelIndex sample() {
  ModelBuilder b;
  b.add("ACLineSegment", "line",
        {{"twice", {lit("1"), lit("2")}},
         {"one", {lit(" 42 ")}},
         {"reference", {ref("sub")}},
         {"ref_list_of_one", {ref("sub")}, true},
         {"refs", {ref("a"), ref("b")}},
         {"empty", {lit("")}}});
  b.add("Substation", "sub");
  return b.take();
}

// With several literals the single-value accessor takes the last, so "twice" reads as "2". It also
// leaves whitespace alone, whereas the list accessor trims: " 42 " stays as it is in one and
// becomes "42" in the other.
TEST(ObjectAccessors, TextsReadTheLastOrEveryLiteral) {
  const model::ModelIndex m = sample();
  // The object is bound by reference, so the model is kept in a named local that outlives it.
  const model::CimObject& o = *m.find_object("line");
  EXPECT_EQ(object_attr_text(o, "twice"), std::optional<std::string_view>("2"));
  EXPECT_EQ(object_attr_texts(o, "twice"), (std::vector<std::string_view>{"1", "2"}));
  EXPECT_EQ(object_attr_text(o, "one"), std::optional<std::string_view>(" 42 "));
  EXPECT_EQ(object_attr_texts(o, "one"), (std::vector<std::string_view>{"42"}));
  EXPECT_EQ(object_attr_text(o, "reference"), std::nullopt);
  EXPECT_TRUE(object_attr_texts(o, "reference").empty());
  EXPECT_EQ(object_attr_text(o, "absent"), std::nullopt);
  // Despite its name this returns the parsed value, not a yes or no.
  EXPECT_EQ(object_attr_is_integer(o, "one"), std::optional<std::int64_t>(42));
}

// object_ref answers for a lone reference and gives nothing for a list, even a list of one;
// object_refs is the way to read lists. A literal counts as no reference in both.
TEST(ObjectAccessors, ReferencesSingleAndList) {
  const model::ModelIndex m = sample();
  const model::CimObject& o = *m.find_object("line");
  EXPECT_EQ(object_ref(o, "reference"), std::optional<std::string_view>("sub"));
  EXPECT_EQ(object_ref(o, "ref_list_of_one"), std::nullopt);
  ASSERT_EQ(object_refs(o, "ref_list_of_one").size(), 1u);
  EXPECT_EQ(object_refs(o, "ref_list_of_one")[0], "sub");
  EXPECT_EQ(object_refs(o, "refs").size(), 2u);
  EXPECT_EQ(object_ref(o, "one"), std::nullopt);
  EXPECT_TRUE(object_refs(o, "one").empty());
  EXPECT_TRUE(object_refs(o, "absent").empty());
}

// Three outcomes must stay distinct. After trimming, lower-case "true" alone is True; other
// literals here, including "1" and the empty string, are False. Absent means there is no literal
// at all, which also covers a property that holds a reference.
TEST(ObjectAccessors, Flags) {
  struct Case {
    std::string_view text;
    Flag want;
  };
  const Case cases[] = {{"true", Flag::True},   {" true\n", Flag::True}, {"True", Flag::False}, {"TRUE", Flag::False},
                        {"1", Flag::False},     {"false", Flag::False},  {"", Flag::False}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ModelBuilder b;
    b.add("Terminal", "t", {{"flag", {lit(c.text)}}});
    const model::ModelIndex m = b.take();
    EXPECT_EQ(object_attr_is_true(*m.find_object("t"), "flag"), c.want);
  }
  const model::ModelIndex m = sample();
  EXPECT_EQ(object_attr_is_true(*m.find_object("line"), "absent"), Flag::Absent);
  EXPECT_EQ(object_attr_is_true(*m.find_object("line"), "reference"), Flag::Absent);
}

TEST(ModelNumbers, IntegerSyntax) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> want;
  };
  // The rows around the 64-bit limits show that a value one past either end is refused, not
  // clamped or wrapped.
  const Case cases[] = {
      {"42", 42},
      {"+7", 7},
      {"-0", 0},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"4.0", std::nullopt},
      {"1e3", std::nullopt},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"-9223372036854775809", std::nullopt},
      {"00012", 12},
      {"1 2", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_model_integer(c.text), c.want);
  }
}

TEST(ModelNumbers, NumberSyntax) {
  struct Case {
    std::string_view text;
    std::optional<double> want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Unlike integers, out-of-range numbers are still accepted: 1e999 becomes infinity and 1e-999
  // becomes 0.
  const Case cases[] = {
      {"1e3", 1000.0},  {"2.5", 2.5},         {"1.", 1.0},           {".5", 0.5},          {"-.5e-1", -0.05},
      {"+5", 5.0},      {"inf", inf},         {"-Infinity", -inf},   {"INF", inf},         {"1e999", inf},
      {"-1e999", -inf}, {"1e-999", 0.0},      {"2,5", std::nullopt}, {"0x10", std::nullopt}, {".", std::nullopt},
      {"", std::nullopt}, {"1e", std::nullopt}, {"e5", std::nullopt},  {"1 e5", std::nullopt}, {"infinit", std::nullopt},
      {"1..2", std::nullopt}, {"--1", std::nullopt}, {"1e+5", 100000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_model_number(c.text), c.want);
  }
  // Kept out of the table because NaN is unequal to itself, so EXPECT_EQ would fail even on a
  // correct result.
  const auto nan = parse_model_number("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(ObjectAccessors, NumbersAreTrimmedFirst) {
  ModelBuilder b;
  b.add("Terminal", "t", {{"x", {lit(" 2.5 ")}}, {"n", {lit("\u00a042\u2003")}}});
  const model::ModelIndex m = b.take();
  EXPECT_EQ(object_attr_f64(*m.find_object("t"), "x"), std::optional<double>(2.5));
  EXPECT_EQ(object_attr_is_integer(*m.find_object("t"), "n"), std::optional<std::int64_t>(42));
  EXPECT_EQ(object_attr_f64(*m.find_object("t"), "absent"), std::nullopt);
}

// Neither the superclass Conductor nor the added class Terminal matches, so callers that want
// subclasses or extra types need another lookup. An unknown id gives null as well.
TEST(ObjectAccessors, ObjectOfClassComparesThePrimaryTypeKey) {
  ModelBuilder b;
  b.add("ACLineSegment", "line").extra_class("line", "Terminal");
  const model::ModelIndex m = b.take();
  EXPECT_NE(object_of_class(m, "line", "ACLineSegment"), nullptr);
  EXPECT_EQ(object_of_class(m, "line", "Conductor"), nullptr);
  EXPECT_EQ(object_of_class(m, "line", "Terminal"), nullptr);
  EXPECT_EQ(object_of_class(m, "nothing", "ACLineSegment"), nullptr);
}

}  // namespace
}  // namespace wren::validation
