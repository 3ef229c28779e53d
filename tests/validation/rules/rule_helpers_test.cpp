#include "validation/rules/rule_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "model_builder.h"
#include "finding_texts.h"
#include "rule_test_support.h"

namespace wren::validation {
namespace {

using testing::as_vector;
using testing::lit;
using testing::ModelBuilder;
using testing::ref;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(NumberFormat, ShortestRoundTripWithoutExponent) {
  struct Case {
    double value;
    std::string text;
  };
  const Case cases[] = {
      {400.0, "400"},
      {0.5, "0.5"},
      {0.8999999999999999, "0.8999999999999999"},
      {1e-7, "0.0000001"},
      {1e30, "1" + std::string(30, '0')},
      {-0.0, "-0"},
      {0.0, "0"},
      {nan, "NaN"},
      {-nan, "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
      {10.5, "10.5"},
      {-150.25, "-150.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456.789, "123456.789"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_number(c.value), c.text);
  }
  // Every text reads back as the value it came from.
  for (const double v : {0.1, 2.0 / 3.0, 1e-300, 9007199254740993.0, 1e22, 123.456e10}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(std::stod(format_number(v)), v);
    EXPECT_EQ(format_number(v).find('e'), std::string::npos);
  }
}

TEST(NumberFormat, Integers) {
  EXPECT_EQ(format_integer(0), "0");
  EXPECT_EQ(format_integer(-42), "-42");
  EXPECT_EQ(format_integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

TEST(NumberFormat, FixedDecimals) {
  struct Case {
    double v;
    int decimals;
    std::string_view text;
  };
  const Case cases[] = {
      {60.0, 4, "60.0000"},
      {10.0, 1, "10.0"},
      {1.0 / 0.003, 4, "333.3333"},
      {110.0, 4, "110.0000"},
      {0.11, 4, "0.1100"},
      {2.0 / 3.0, 1, "0.7"},
      {-0.5, 4, "-0.5000"},
      {1e20, 1, "100000000000000000000.0"},
      {std::numeric_limits<double>::quiet_NaN(), 4, "NaN"},
      {std::numeric_limits<double>::infinity(), 4, "inf"},
      {-std::numeric_limits<double>::infinity(), 1, "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_fixed(c.v, c.decimals), c.text);
  }
  EXPECT_EQ(format_fixed(std::numeric_limits<double>::max(), 4).size(), 309u + 5u);
  // The plain hole keeps the shortest form.
  EXPECT_EQ(format_number(50.0), "50");
}

TEST(MessageText, PrecisionHoles) {
  EXPECT_EQ(fill_message("ratio ({:.4}) exceeds {}.", {"60.0000", "50"}), "ratio (60.0000) exceeds 50.");
  EXPECT_EQ(fill_message("{:.4} kV, {:.1}%, {:.4}", {"1", "2", "3"}), "1 kV, 2%, 3");
  EXPECT_EQ(fill_message("{x} {:.} {:.12} {}", {"A"}), "{x} {:.} {:.12} A");
  EXPECT_EQ(fill_message("{:.4} and {:.1}", {"a"}), "a and {:.1}");
}

TEST(NumberOps, TruncationSaturatesAndNanGivesZero) {
  struct Case {
    double value;
    std::int64_t expected;
  };
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const Case cases[] = {
      {nan, 0},       {1e30, max},  {-1e30, min},         {inf, max},           {-inf, min},
      {150.0, 150},   {-150.5, -150}, {0.9, 0},           {-0.9, 0},            {9223372036854775808.0, max},
      {-9223372036854775808.0, min}, {9223372036854774784.0, 9223372036854774784},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(truncate_to_i64(c.value), c.expected);
  }
}

TEST(NumberOps, WrappingSum) {
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const std::vector<std::int64_t> over = {max, 1};
  const std::vector<std::int64_t> under = {min, -1};
  const std::vector<std::int64_t> plain = {1, 2, 3};
  EXPECT_EQ(wrapping_sum(over), min);
  EXPECT_EQ(wrapping_sum(under), max);
  EXPECT_EQ(wrapping_sum(plain), 6);
  EXPECT_EQ(wrapping_sum({}), 0);
}

TEST(NumberOps, NegationWholeNumbersAndNanSkippingExtremes) {
  EXPECT_FALSE(std::signbit(negated(0.0)));
  EXPECT_FALSE(std::signbit(negated(-0.0)));
  EXPECT_EQ(negated(2.5), -2.5);
  EXPECT_TRUE(std::isnan(negated(nan)));

  EXPECT_TRUE(is_whole_number(3.0));
  EXPECT_TRUE(is_whole_number(-0.0));
  EXPECT_TRUE(is_whole_number(inf));
  EXPECT_FALSE(is_whole_number(2.5));
  EXPECT_FALSE(is_whole_number(nan));

  const std::vector<double> mixed = {nan, 3.0, -1.0, nan, 7.0};
  const std::vector<double> only_nan = {nan};
  EXPECT_EQ(min_skip_nan(mixed), -1.0);
  EXPECT_EQ(max_skip_nan(mixed), 7.0);
  EXPECT_EQ(min_skip_nan(only_nan), inf);
  EXPECT_EQ(max_skip_nan(only_nan), -inf);
  EXPECT_EQ(max_skip_nan({}), -inf);
}

TEST(MessageText, FillsPlacesInOrder) {
  EXPECT_EQ(fill_message("a {} b {}.", {"1", "2"}), "a 1 b 2.");
  EXPECT_EQ(fill_message("code:{} code: {}.", {"X", ""}), "code:X code: .");
  EXPECT_EQ(fill_message("no places", {"1"}), "no places");
  EXPECT_EQ(fill_message("{} and {}", {"{}"}), "{} and {}");
}

TEST(References, LeadingHashesRemoved) {
  EXPECT_EQ(reference_id("#_a"), "_a");
  EXPECT_EQ(reference_id("##_a#b"), "_a#b");
  EXPECT_EQ(reference_id("_a"), "_a");
  EXPECT_EQ(reference_id("###"), "");

  model::ModelIndex m = ModelBuilder()
                            .add("Terminal", "t1",
                                 {{"Terminal.ConnectivityNode", {ref("##n1")}},
                                  {"IdentifiedObject.name", {lit("x")}},
                                  {"Terminal.phases", {ref("a"), ref("b")}}})
                            .take();
  const model::CimObject& t = *m.find_object("t1");
  EXPECT_EQ(object_ref_id(t, "Terminal.ConnectivityNode"), "n1");
  EXPECT_EQ(object_ref_id(t, "IdentifiedObject.name"), std::nullopt);
  EXPECT_EQ(object_ref_id(t, "Terminal.phases"), std::nullopt);  // a list is no single reference
  EXPECT_TRUE(has_property(t, "Terminal.phases"));
  EXPECT_FALSE(has_property(t, "Terminal.sequenceNumber"));
}

TEST(Visiting, ClassTestListOrderAndRepeatedListing) {
  model::ModelIndex m = ModelBuilder()
                            .add("Terminal", "t2")
                            .add("Substation", "s1")
                            .add("Terminal", "t1")
                            .list_again("t2")
                            .take();
  // An object listed under a key that is not its class's.
  m.add_id_to_class("Terminal", m.find_object("s1")->id);

  std::vector<std::string_view> seen;
  for_each_object_of_class(m, "Terminal", [&](const model::CimObject& o) { seen.push_back(o.id); });
  EXPECT_EQ(seen, (std::vector<std::string_view>{"t2", "t1", "t2"}));

  seen.clear();
  for_each_listed_object(m, "Terminal", [&](const model::CimObject& o) { seen.push_back(o.id); });
  EXPECT_EQ(seen, (std::vector<std::string_view>{"t2", "t1", "t2", "s1"}));

  seen.clear();
  for_each_object_of_class(m, "VoltageLevel", [&](const model::CimObject& o) { seen.push_back(o.id); });
  EXPECT_TRUE(seen.empty());
}

// An object described under a second class is visited by the walks of each
// class it holds, once: a further class that is a superclass of one held
// before it is left to the walk of that class.
TEST(Visiting, FurtherClassesOfAnObject) {
  model::ModelIndex m = testing::builder()
                            .add("SeriesCompensator", "s")
                            .add("ACLineSegment", "line")
                            .extra_class("line", "SeriesCompensator")
                            .add("Breaker", "b")
                            .extra_class("b", "Switch")
                            .add("Breaker", "bf")
                            .extra_class("bf", "Switch")
                            .extra_class("bf", "Fuse")
                            .add("Switch", "sw")
                            .take();
  struct Case {
    const char* type_key;
    std::vector<std::string_view> of_class;  // for_each_object_of_class
    std::vector<std::string_view> listed;    // for_each_listed_object
  };
  const Case cases[] = {
      {"SeriesCompensator", {"s", "line"}, {"s", "line"}},
      {"ACLineSegment", {"line"}, {"line"}},
      {"Breaker", {"b", "bf"}, {"b", "bf"}},
      {"Switch", {"sw"}, {"sw"}},
      {"Fuse", {"bf"}, {"bf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type_key);
    std::vector<std::string_view> seen;
    for_each_object_of_class(m, c.type_key, [&](const model::CimObject& o) { seen.push_back(o.id); });
    EXPECT_EQ(seen, c.of_class);
    seen.clear();
    for_each_listed_object(m, c.type_key, [&](const model::CimObject& o) { seen.push_back(o.id); });
    EXPECT_EQ(seen, c.listed);
    EXPECT_EQ(class_walk_ids(m, c.type_key), c.listed);
  }
}

// A group of classes walked with one check visits each object once: an
// object whose primary class is in the group there alone, one reached only
// through further classes at the first of them in the group, in its own
// class order; a class outside the group adds nothing, and another group
// visits the object again.
TEST(Visiting, GroupOfClassesVisitsAnObjectOnce) {
  model::ModelIndex m = testing::builder()
                            .add("Fuse", "f")
                            .add("Breaker", "b")
                            .add("Breaker", "bf")
                            .extra_class("bf", "Fuse")
                            .add("ACLineSegment", "lfb")
                            .extra_class("lfb", "Fuse")
                            .extra_class("lfb", "Breaker")
                            .add("ACLineSegment", "lsb")
                            .extra_class("lsb", "Switch")
                            .extra_class("lsb", "Breaker")
                            .add("ThermalGeneratingUnit", "u")
                            .extra_class("u", "HydroGeneratingUnit")
                            .extra_class("u", "Breaker")
                            .list_again("b")
                            .take();
  using Visits = std::vector<std::pair<std::string_view, std::string_view>>;  // (id, class visited at)
  struct Case {
    std::vector<std::string_view> group;
    Visits of_classes;  // for_each_object_of_classes
  };
  const Case cases[] = {
      // bf is a Breaker first, lfb a Fuse first, whatever the group's order;
      // lsb's and u's Breaker is their only class of the group.
      {{"Fuse", "Breaker"},
       {{"f", "Fuse"}, {"lfb", "Fuse"}, {"b", "Breaker"}, {"bf", "Breaker"}, {"b", "Breaker"}, {"lsb", "Breaker"},
        {"u", "Breaker"}}},
      {{"Breaker", "Fuse"},
       {{"b", "Breaker"}, {"bf", "Breaker"}, {"b", "Breaker"}, {"lsb", "Breaker"}, {"u", "Breaker"}, {"f", "Fuse"},
        {"lfb", "Fuse"}}},
      // A class alone walks as for_each_object_of_class does.
      {{"Breaker"}, {{"b", "Breaker"}, {"bf", "Breaker"}, {"b", "Breaker"}, {"lfb", "Breaker"}, {"lsb", "Breaker"},
                     {"u", "Breaker"}}},
      // lsb holds Switch before Breaker: visited at Switch.
      {{"Breaker", "Switch"}, {{"b", "Breaker"}, {"bf", "Breaker"}, {"b", "Breaker"}, {"lfb", "Breaker"},
                               {"u", "Breaker"}, {"lsb", "Switch"}}},
      // Two generating unit classes: the unit once, at its primary class.
      {{"HydroGeneratingUnit", "ThermalGeneratingUnit"}, {{"u", "ThermalGeneratingUnit"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.group));
    Visits seen;
    for_each_object_of_classes(m, c.group, [&](const model::CimObject& o, std::string_view key) {
      seen.emplace_back(o.id, key);
    });
    EXPECT_EQ(seen, c.of_classes);
    // Every object here is listed under its primary class: the walk without
    // the class test visits the same, and class_walk_ids names them.
    Visits listed;
    std::vector<std::string_view> ids;
    for_each_listed_object_of_classes(m, c.group, [&](const model::CimObject& o, std::string_view key) {
      listed.emplace_back(o.id, key);
    });
    EXPECT_EQ(listed, c.of_classes);
    for (const auto& [id, key] : c.of_classes) ids.push_back(id);
    EXPECT_EQ(class_walk_ids(m, c.group), ids);
    // Each object at one class of the group, however many it holds; a
    // visit without the class passed in is the same walk.
    std::vector<std::string_view> plain;
    for_each_object_of_classes(m, c.group, nullptr, [&](const model::CimObject& o) { plain.push_back(o.id); });
    EXPECT_EQ(plain, ids);
  }
}

// The stop flag ends a group walk, as it ends the walk of one class.
TEST(Visiting, GroupWalkEndsOnStop) {
  model::ModelIndex m = testing::builder().add("Fuse", "f1").add("Fuse", "f2").add("Breaker", "b").take();
  util::StopFlag stop{false};
  constexpr std::string_view group[] = {"Fuse", "Breaker"};
  std::vector<std::string_view> seen;
  for_each_object_of_classes(m, group, &stop, [&](const model::CimObject& o) {
    seen.push_back(o.id);
    stop.store(true);
  });
  EXPECT_EQ(seen, (std::vector<std::string_view>{"f1"}));
}

TEST(VisitingDeathTest, ListedIdWithoutObjectStops) {
  model::ModelIndex m = ModelBuilder().list_only("Terminal", "ghost").take();
  EXPECT_DEATH(for_each_object_of_class(m, "Terminal", [](const model::CimObject&) {}), "no entry found for key");
}

TEST(Findings, MadeFromCatalogueRow) {
  constexpr RuleRow row{"equ:X-check", "C:301:EQ:X:check", "ConductingEquipment", "X.y", sh_warning};
  const Finding f = make_finding(row, "_id", "message");
  EXPECT_EQ(f, (FindingTexts{"_id", "equ:X-check", "ConductingEquipment", "X.y", "message", "sh:Warning",
                        "C:301:EQ:X:check", ""}));
  EXPECT_EQ(make_finding(row, "_id", "m", "Breaker").focus_class, "Breaker");
}

TEST(KeyedListsTable, FirstSeenOrder) {
  KeyedLists<int> t;
  t.add("b", 1);
  t.add("a", 2);
  t.add("b", 3);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t.entries()[0].key, "b");
  EXPECT_EQ(as_vector(t.entries()[0].values), (std::vector<int>{1, 3}));
  EXPECT_EQ(t.entries()[1].key, "a");
  EXPECT_FALSE(t.find("c").has_value());
  ASSERT_TRUE(t.find("a").has_value());
  EXPECT_EQ(as_vector(*t.find("a")), std::vector<int>{2});
}

// The lists share one array: a list grown while others were added after it
// moves, one that ends the array grows in place, and either way each key keeps
// its own values in the order added.
TEST(KeyedListsTable, ListsKeepTheirValuesAsTheyGrowAndMove) {
  // Key by key, in turns, and one long run at the end after many keys.
  std::vector<std::pair<std::string, int>> adds;
  for (int i = 0; i < 6; ++i) adds.emplace_back("run", i);
  for (int round = 0; round < 5; ++round) {
    for (int k = 0; k < 300; ++k) adds.emplace_back("k" + std::to_string(k), round * 1000 + k);
  }
  for (int i = 0; i < 40; ++i) adds.emplace_back("run", 100 + i);
  adds.emplace_back("k7", -1);

  KeyedLists<int> t;
  std::map<std::string, std::vector<int>, std::less<>> want;
  std::vector<std::string> order;
  for (const auto& [key, value] : adds) {
    if (!want.contains(key)) order.push_back(key);
    want[key].push_back(value);
    t.add(key, value);
  }
  ASSERT_EQ(t.size(), want.size());
  std::size_t i = 0;
  for (const auto& entry : t.entries()) {
    ASSERT_LT(i, order.size());
    EXPECT_EQ(entry.key, order[i++]);
    EXPECT_EQ(as_vector(entry.values), want.find(entry.key)->second) << entry.key;
  }
  for (const auto& [key, values] : want) EXPECT_EQ(as_vector(*t.find(key)), values) << key;
}

}  // namespace
}  // namespace wren::validation
