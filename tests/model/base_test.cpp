#include "model/base.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "colliding_texts.h"
#include "model/file_parts.h"
#include "model/merge_access.h"
#include "model_fixture.h"
#include "util/hash.h"

namespace wren::model {
namespace {

using internal::MergeAccess;
using testing::test_class;
using testing::test_registry;

// One object's properties as "name=K(a|b)" joined by spaces.
std::string props(const CimObject& o) {
  ModelIndex m;
  CimObject copy = o;
  copy.id = "x";
  copy.languages.clear();
  copy.primary_class = &test_class("Conductor");
  m.put_object(std::move(copy));
  std::string d = testing::dump(m);
  const std::size_t from = d.find("Conductor") + 10;
  return d.substr(from < d.size() ? from : d.size(), d.find('\n') - std::min(from, d.find('\n')));
}

PropertyValue lit(std::string_view t) { return PropertyValue::literal(t); }
PropertyValue ref(std::string_view t) { return PropertyValue::reference(t); }

TEST(AddPropertyValue, BuildsListsAndMarksRepeats) {
  struct Step {
    std::string_view name;
    bool literal;
    std::string_view text;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string expected;
  } cases[] = {
      {"two texts make a list and a repeat", {{"a", true, "1"}, {"a", true, "2"}}, "a=LS(1|2) rep(a)"},
      {"a third text is appended", {{"a", true, "1"}, {"a", true, "2"}, {"a", true, "3"}}, "a=LS(1|2|3) rep(a)"},
      {"a text after a reference replaces it", {{"a", false, "r"}, {"a", true, "1"}}, "a=L(1)"},
      {"a reference after a text replaces it", {{"a", true, "1"}, {"a", false, "r"}}, "a=R(r)"},
      {"a reference after a text list replaces it, the repeat stays",
       {{"a", true, "1"}, {"a", true, "2"}, {"a", false, "r"}}, "a=R(r) rep(a)"},
      {"two references make a list", {{"a", false, "r"}, {"a", false, "s"}}, "a=RS(r|s) rep(a)"},
      {"names stay sorted", {{"c", true, "1"}, {"a", true, "2"}, {"b", false, "3"}}, "a=L(2) b=R(3) c=L(1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CimObject o;
    for (const Step& s : c.steps) add_property_value(o, s.name, s.literal ? lit(s.text) : ref(s.text));
    EXPECT_EQ(props(o), c.expected);
  }
}

TEST(LiteralValue, GivesTheFirstTextOfLiteralsOnly) {
  CimObject o;
  add_property_value(o, "l", lit("one"));
  add_property_value(o, "l", lit("two"));
  add_property_value(o, "s", lit("single"));
  add_property_value(o, "r", ref("id"));
  EXPECT_EQ(literal_value(o, "l"), std::optional<std::string_view>("one"));
  EXPECT_EQ(literal_value(o, "s"), std::optional<std::string_view>("single"));
  EXPECT_EQ(literal_value(o, "r"), std::nullopt);
  EXPECT_EQ(literal_value(o, "absent"), std::nullopt);
  EXPECT_EQ(find_property(o, "absent"), nullptr);
}

CimObject with(std::vector<Property> properties, std::vector<LanguageTag> languages = {}, bool about = false) {
  CimObject o;
  for (Property& p : properties) o.properties.push_back(std::move(p));
  if (!languages.empty()) o.languages.edit() = std::move(languages);
  o.about_only = about;
  return o;
}

std::string tags(const CimObject& o) {
  std::string out;
  for (const LanguageTag& t : o.languages) out += std::string(t.property) + "@" + std::string(t.tag) + " ";
  return out;
}

TEST(MergeObject, FoldsALaterDescription) {
  struct Case {
    const char* what;
    CimObject stored;
    CimObject incoming;
    std::string properties;
    std::string languages;
  };
  Case cases[] = {
      {"reference lists add the ids not listed yet",
       with({{"a", PropertyValue::references({"1", "2"})}}), with({{"a", PropertyValue::references({"2", "3"})}}),
       "a=RS(1|2|3)", ""},
      {"a reference list already held adds nothing", with({{"a", PropertyValue::references({"1", "2"})}}),
       with({{"a", PropertyValue::references({"2", "1"})}}), "a=RS(1|2)", ""},
      {"an id the incoming list itself writes twice is kept twice", with({{"a", PropertyValue::references({"1"})}}),
       with({{"a", PropertyValue::references({"2", "2"})}}), "a=RS(1|2|2)", ""},
      {"a reference list replaces a single reference", with({{"a", ref("1")}}),
       with({{"a", PropertyValue::references({"2", "3"})}}), "a=RS(2|3)", ""},
      {"a single reference replaces a reference list", with({{"a", PropertyValue::references({"1", "2"})}}),
       with({{"a", ref("3")}}), "a=R(3)", ""},
      {"a text list replaces a text list", with({{"a", PropertyValue::literals({"1", "2"})}}),
       with({{"a", PropertyValue::literals({"3", "4"})}}), "a=LS(3|4)", ""},
      {"a literal without tags removes the stored tags of its name",
       with({{"a", lit("x")}, {"b", lit("y")}}, {{"a", "en"}, {"b", "fr"}, {"a", "de"}}), with({{"a", lit("z")}}),
       "a=L(z) b=L(y)", "b@fr "},
      {"the incoming tags of the name follow",
       with({{"a", lit("x")}, {"b", lit("y")}}, {{"a", "en"}, {"b", "fr"}}),
       with({{"a", lit("z")}, {"c", ref("q")}}, {{"a", "nl"}}), "a=L(z) b=L(y) c=R(q)", "b@fr a@nl "},
      {"a reference list leaves tags alone", with({{"a", lit("x")}}, {{"a", "en"}}),
       with({{"a", PropertyValue::references({"1"})}}, {{"a", "fr"}}), "a=RS(1)", "a@en "},
      {"stored-only properties survive", with({{"only", lit("s")}}), with({{"other", lit("i")}}),
       "only=L(s) other=L(i)", ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    merge_object(c.stored, std::move(c.incoming));
    EXPECT_EQ(props(c.stored), c.properties);
    EXPECT_EQ(tags(c.stored), c.languages);
  }
}

TEST(MergeObject, AboutOnlyNeedsBothSides) {
  for (int bits = 0; bits < 4; ++bits) {
    SCOPED_TRACE(bits);
    CimObject stored = with({}, {}, (bits & 1) != 0);
    CimObject incoming = with({{"a", PropertyValue::literals({"1", "2"})}}, {}, (bits & 2) != 0);
    merge_object(stored, std::move(incoming));
    EXPECT_EQ(stored.about_only, bits == 3);
  }
}

CimObject repeating(CimObject o, std::initializer_list<std::string_view> names) {
  o.repeated = names;
  return o;
}

// A name is repeated when the description that gave its value wrote it twice,
// whichever file that description is in.
TEST(MergeObject, RepeatsFollowTheValues) {
  struct Case {
    const char* what;
    CimObject stored;
    CimObject incoming;
    std::string expected;
  };
  Case cases[] = {
      {"a later file's name written twice is repeated",
       with({{"b", lit("x")}}), repeating(with({{"a", PropertyValue::literals({"1", "2"})}}), {"a"}),
       "a=LS(1|2) b=L(x) rep(a)"},
      {"a value that replaces a repeated one and was written once is not",
       repeating(with({{"a", PropertyValue::literals({"1", "2"})}}), {"a"}), with({{"a", lit("3")}}), "a=L(3)"},
      {"a value written twice replaces one written once",
       with({{"a", ref("r")}}), repeating(with({{"a", PropertyValue::references({"s", "t"})}}), {"a"}),
       "a=RS(s|t) rep(a)"},
      {"reference lists that add up keep the note of either",
       repeating(with({{"a", PropertyValue::references({"1", "1"})}}), {"a"}),
       with({{"a", PropertyValue::references({"1", "2"})}}), "a=RS(1|1|2) rep(a)"},
      {"names the incoming object lacks keep their note",
       repeating(with({{"a", PropertyValue::literals({"1", "2"})}, {"b", lit("x")}}), {"a"}),
       with({{"b", lit("y")}}), "a=LS(1|2) b=L(y) rep(a)"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    merge_object(c.stored, std::move(c.incoming));
    EXPECT_EQ(props(c.stored), c.expected);
  }
}

// A later description in the same file states its values too: another value
// of the same kind is a second value; one already held is no new statement.
TEST(MergeDescription, AddsWhatTheLaterDescriptionStates) {
  struct Case {
    const char* what;
    CimObject stored;
    CimObject incoming;
    std::string properties;
    std::string languages;
  };
  Case cases[] = {
      {"another text is a second value, not a repeat", with({{"a", lit("false")}}), with({{"a", lit("true")}}),
       "a=LS(false|true)", ""},
      {"the same text again adds nothing", with({{"a", lit("x")}}), with({{"a", lit("x")}}), "a=L(x)", ""},
      {"text lists add the texts not held yet", with({{"a", PropertyValue::literals({"1", "2"})}}),
       with({{"a", PropertyValue::literals({"2", "3"})}}), "a=LS(1|2|3)", ""},
      {"another reference is a second value", with({{"a", ref("tn1")}}), with({{"a", ref("tn2")}}),
       "a=RS(tn1|tn2)", ""},
      {"the same references again add nothing", with({{"a", PropertyValue::references({"tn1", "tn2"})}}),
       with({{"a", PropertyValue::references({"tn1", "tn2"})}}), "a=RS(tn1|tn2)", ""},
      {"a reference replaces a text, as within one description", with({{"a", lit("x")}}, {{"a", "en"}}),
       with({{"a", ref("r")}}), "a=R(r)", ""},
      {"a text replaces a reference", with({{"a", ref("r")}}), with({{"a", lit("x")}}), "a=L(x)", ""},
      {"the tags of an added text join the stored ones", with({{"a", lit("x")}}, {{"a", "en"}}),
       with({{"a", lit("y")}}, {{"a", "fr"}}), "a=LS(x|y)", "a@en a@fr "},
      {"a text held already brings no tag", with({{"a", lit("x")}}, {{"a", "en"}}),
       with({{"a", lit("x")}}, {{"a", "fr"}}), "a=L(x)", "a@en "},
      {"new names come with their tags; stored names stay",
       with({{"b", lit("y")}}), with({{"a", lit("x")}, {"c", ref("q")}}, {{"a", "nl"}}), "a=L(x) b=L(y) c=R(q)",
       "a@nl "},
      {"a name the later description writes twice is repeated",
       with({{"a", lit("0")}}), repeating(with({{"a", PropertyValue::literals({"2", "3"})}}), {"a"}),
       "a=LS(0|2|3) rep(a)", ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    merge_description(c.stored, std::move(c.incoming));
    EXPECT_EQ(props(c.stored), c.properties);
    EXPECT_EQ(tags(c.stored), c.languages);
  }
}

TEST(MergeObject, ObjectsWithVeryManyNamesMergeInLinearTime) {
  // Not timed: a sorted insert and a scan of the tags per name take many
  // minutes here; one merge of the sorted lists takes well under a second.
  const std::size_t n = 100000;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 2 * n; ++i) names.push_back("p" + std::to_string(1000000 + i));
  std::vector<Property> even;
  std::vector<Property> odd;
  std::vector<LanguageTag> even_tags;
  std::vector<LanguageTag> odd_tags;
  for (std::size_t i = 0; i < 2 * n; ++i) {
    (i % 2 == 0 ? even : odd).push_back(Property{names[i], lit("v")});
    (i % 2 == 0 ? even_tags : odd_tags).push_back(LanguageTag{names[i], i % 2 == 0 ? "en" : "fr"});
  }
  // One name on both sides: its value and tag come from the incoming side.
  odd.insert(odd.begin(), Property{names[0], lit("w")});
  odd_tags.push_back(LanguageTag{names[0], "de"});
  CimObject stored = with(std::move(even), std::move(even_tags));
  merge_object(stored, with(std::move(odd), std::move(odd_tags)));
  ASSERT_EQ(stored.properties.size(), 2 * n);
  for (std::size_t i = 0; i < 2 * n; ++i) ASSERT_EQ(stored.properties[i].name(), names[i]);
  EXPECT_EQ(stored.properties[0].value.first(), "w");
  ASSERT_EQ(stored.languages.size(), 2 * n);
  // Stored tags that stay keep their order; the incoming ones follow by name.
  EXPECT_EQ(stored.languages[0].property, names[2]);
  EXPECT_EQ(stored.languages[n - 2].property, names[2 * n - 2]);
  EXPECT_EQ(stored.languages[n - 1].property, names[0]);
  EXPECT_EQ(stored.languages[n - 1].tag, "de");
  EXPECT_EQ(stored.languages[n].property, names[1]);
  EXPECT_EQ(stored.languages[2 * n - 1].property, names[2 * n - 1]);
}

// One description of a run that folds into an object's list "p".
struct Step {
  bool literal = false;
  std::vector<std::string_view> items;  // one item: a single value

  PropertyValue value() const {
    if (items.size() == 1) return literal ? lit(items[0]) : ref(items[0]);
    return literal ? PropertyValue::literals({items.begin(), items.end()})
                   : PropertyValue::references({items.begin(), items.end()});
  }
};

// What a run of folds makes of "p", written plainly: a value that adds up
// brings the items the list did not hold before it, in order (its own
// repeats kept); any other replaces the list.
struct PlainList {
  bool literal = false;
  bool list = false;
  std::vector<std::string_view> items;
  std::set<std::string_view> held;

  void fold(const Step& s, bool later_file) {
    const bool step_list = s.items.size() > 1;
    const bool adds_up = later_file ? !literal && list && !s.literal && step_list : literal == s.literal;
    if (!adds_up) {
      items = s.items;
      held = std::set<std::string_view>(items.begin(), items.end());
      literal = s.literal;
      list = step_list;
      return;
    }
    std::vector<std::string_view> added;
    for (std::string_view item : s.items) {
      if (held.count(item) == 0) added.push_back(item);
    }
    items.insert(items.end(), added.begin(), added.end());
    held.insert(added.begin(), added.end());
    list = items.size() > 1;
  }
  std::string text() const {
    std::string out = std::string("p=") + (literal ? "L" : "R") + (list ? "S(" : "(");
    for (std::size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : "|") + std::string(items[i]);
    return out + ")";
  }
};

// A run of folds into long lists, as a file describing an object thousands of
// times gives them (in one file, or a description per file): two objects in
// turn, each description adding an item or two to a list, some naming an item
// held already, some naming one twice, and a value of another kind now and
// then starting the list anew. Each fold keeps just what it brought that the
// list did not hold. Not timed: with a set of the whole list made per fold,
// the run takes many seconds.
TEST(FoldDescription, ARunOfFoldsIntoLongListsKeepsEachFoldsNewItems) {
  const TypeRegistry& reg = test_registry();
  constexpr std::size_t n = 20000;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < 2 * n + 2; ++i) texts.push_back("r" + std::to_string(i));
  for (std::size_t i = 0; i < 230; ++i) texts.push_back("s" + std::to_string(i));
  const auto item = [&](std::size_t i) { return std::string_view(texts[i]); };
  const auto early = [&](std::size_t from, std::size_t to) {
    return std::vector<std::string_view>(texts.begin() + static_cast<std::ptrdiff_t>(2 * n + 2 + from),
                                         texts.begin() + static_cast<std::ptrdiff_t>(2 * n + 2 + to));
  };
  // Description i of each object. The first few make the list long enough
  // for a set while it is short, then replace it: an item of that first
  // list named again much later is new to the list then.
  const auto step = [&](std::size_t i) {
    if (i == 1) return Step{false, early(0, 30)};
    if (i == 2) return Step{false, early(30, 230)};
    if (i == 3) return Step{true, {item(i)}};
    if (i == 2400) return Step{false, {early(5, 6)[0], item(2 * i)}};
    if (i % 5000 == 2500) return Step{true, {item(i)}};                  // a text replaces the list
    if (i % 4000 == 1000) return Step{false, {item(2 * i)}};             // a single reference
    if (i % 7 == 3) return Step{false, {item(i), item(i / 2)}};          // one new, one held
    if (i % 11 == 5) return Step{false, {item(2 * i), item(2 * i)}};     // one new, named twice
    if (i % 13 == 6) return Step{false, {item(i / 3), item(i / 3 + 1)}};  // both held
    return Step{false, {item(2 * i), item(2 * i + 1)}};
  };
  struct Origin {
    const char* what;
    bool later_file;
  };
  for (const Origin origin : {Origin{"the same file", false}, Origin{"later files", true}}) {
    SCOPED_TRACE(origin.what);
    CimObject stored[2];
    PlainList plain[2];
    for (int k = 0; k < 2; ++k) {
      stored[k].id = k == 0 ? "a" : "b";
      stored[k].primary_class = &test_class("Conductor");
      stored[k].properties.push_back(Property{"p", PropertyValue::references({item(0), item(1)})});
      plain[k].fold(Step{false, {item(0), item(1)}}, false);
    }
    FoldMemo memo;
    for (std::size_t i = 1; i < n; ++i) {
      for (int k = 0; k < 2; ++k) {
        const Step s = step(i);
        CimObject incoming;
        incoming.id = stored[k].id;
        incoming.primary_class = &test_class("Conductor");
        incoming.properties.push_back(Property{"p", s.value()});
        if (origin.later_file) {
          fold_object(stored[k], std::move(incoming), reg, std::pmr::get_default_resource(), &memo);
        } else {
          fold_description(stored[k], std::move(incoming), reg, &memo);
        }
        plain[k].fold(s, origin.later_file);
        // Now and then, and before each value of another kind replaces the list.
        if (i % 500 == 499 || i + 1 == n) {
          ASSERT_TRUE(props(stored[k]) == plain[k].text()) << "object " << k << " at " << i;
        }
      }
    }
    for (int k = 0; k < 2; ++k) {
      ASSERT_GT(plain[k].items.size(), 2048u);  // long enough that a fold looks items up in a set
    }
  }
}

TEST(AddObjectClass, OnlyASubclassBecomesPrimary) {
  const TypeRegistry& reg = test_registry();
  struct Case {
    const char* what;
    const char* primary;
    std::vector<const char*> extras;
    const char* offered;
    bool changed;
    const char* primary_after;
    std::vector<const char*> extras_after;
  } cases[] = {
      {"the primary class", "Conductor", {}, "Conductor", false, "Conductor", {}},
      {"a class already extra", "Conductor", {"nc:Dataset"}, "nc:Dataset", false, "Conductor", {"nc:Dataset"}},
      {"a subclass", "Conductor", {"nc:Dataset"}, "ACLineSegment", true, "ACLineSegment",
       {"nc:Dataset", "Conductor"}},
      {"a superclass", "Conductor", {}, "IdentifiedObject", false, "Conductor", {"IdentifiedObject"}},
      {"an unrelated class", "Conductor", {}, "Terminal", false, "Conductor", {"Terminal"}},
      {"a class of the other family", "Conductor", {}, "nc:Dataset", false, "Conductor", {"nc:Dataset"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CimObject o;
    o.primary_class = &test_class(c.primary);
    for (const char* e : c.extras) o.extra_classes.push_back(&test_class(e));
    EXPECT_EQ(add_object_class(o, test_class(c.offered), reg), c.changed);
    EXPECT_EQ(o.primary_class->type_key, c.primary_after);
    std::vector<std::string_view> extras;
    for (const ClassDef* e : o.extra_classes) extras.push_back(e->type_key);
    EXPECT_EQ(extras, std::vector<std::string_view>(c.extras_after.begin(), c.extras_after.end()));
    EXPECT_TRUE(classes_contain(o, test_class(c.offered)));
    EXPECT_EQ(object_classes(o).size(), 1 + o.extra_classes.size());
  }
}

// Every listed position gives what a lookup of its id gives.
void expect_listed_as_found(const ModelIndex& m) {
  for (const ClassIds& list : m.class_lists()) {
    const ListedObjects listed = m.listed_objects(list.type_key);
    ASSERT_EQ(listed.size(), list.ids.size()) << list.type_key;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed.ids()[i], list.ids[i]);
      EXPECT_EQ(listed.object(i), m.find_object(list.ids[i])) << list.type_key << " " << i << " " << list.ids[i];
    }
  }
  EXPECT_EQ(m.listed_objects("Absent").size(), 0u);
}

TEST(ModelIndex, ListedObjectsAreTheObjectsTheIdsName) {
  ModelIndex m;
  std::vector<std::string_view> ids;
  for (int i = 0; i < 40; ++i) {
    CimObject o;
    o.id = m.keep_id("_o" + std::to_string(i));
    o.primary_class = &test_class(i % 3 == 0 ? "Terminal" : "Conductor");
    ids.push_back(o.id);
    m.put_object(std::move(o));
  }
  // Conductors listed in object order by their own texts, but for: one listed
  // ahead of its turn, one listed twice, one by a copy of its text, an id
  // naming no object, and a Terminal listed among them.
  m.add_id_to_class("Conductor", ids[38]);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i % 3 != 0 && i != 38 && i != 10) m.add_id_to_class("Conductor", ids[i]);
  }
  m.add_id_to_class("Conductor", ids[5]);
  m.add_id_to_class("Conductor", m.keep_text(ids[10]));
  m.add_id_to_class("Conductor", "_nothing");
  m.add_id_to_class("Conductor", ids[0]);
  // Terminals in reverse order.
  for (std::size_t i = ids.size(); i-- > 0;) {
    if (i % 3 == 0) m.add_id_to_class("Terminal", ids[i]);
  }
  expect_listed_as_found(m);
  EXPECT_EQ(m.listed_objects("Conductor").object(0), &m.objects()[38]);

  // Changed after the places were resolved: each change is seen.
  CimObject late;
  late.id = m.keep_id("_late");
  late.primary_class = &test_class("Conductor");
  m.put_object(std::move(late));
  m.add_id_to_class("Conductor", "_late");
  m.remove_ids_from_class("Conductor", std::vector<std::string_view>{ids[1], ids[2]});
  MergeAccess::erase_class_ids(m, "Terminal", [](std::size_t at, std::string_view) { return at == 0; });
  CimObject replacement;
  replacement.id = ids[4];
  replacement.primary_class = &test_class("Terminal");
  m.put_object(std::move(replacement));
  expect_listed_as_found(m);

  // A moved model keeps its places; the model moved from resolves anew once refilled.
  ModelIndex moved = std::move(m);
  expect_listed_as_found(moved);
  CimObject again;
  again.id = m.keep_id("_again");  // NOLINT: a moved-from model is reusable
  again.primary_class = &test_class("Conductor");
  m.put_object(std::move(again));
  m.add_id_to_class("Conductor", "_again");
  m.add_id_to_class("Conductor", "_o1");  // names an object of the other model only
  expect_listed_as_found(m);
  ASSERT_EQ(m.listed_objects("Conductor").size(), 2u);
  EXPECT_NE(m.listed_objects("Conductor").object(0), nullptr);
  EXPECT_EQ(m.listed_objects("Conductor").object(1), nullptr);
}

// The objects that hold a class beside their primary one, by that class in
// object order; an object stored or replaced afterwards is seen.
TEST(ModelIndex, FurtherListedAreTheObjectsHoldingAClassBesideTheirPrimaryOne) {
  ModelIndex m;
  const auto store = [&](std::string_view id, std::string_view primary, std::vector<std::string_view> extras) {
    CimObject o;
    o.id = m.keep_id(id);
    o.primary_class = &test_class(primary);
    for (std::string_view e : extras) o.extra_classes.push_back(&test_class(e));
    m.add_id_to_class(primary, o.id);
    m.put_object(std::move(o));
  };
  const auto ids = [&](std::string_view type_key) {
    std::vector<std::string_view> out;
    for (const CimObject* o : m.further_listed(type_key)) out.push_back(o->id);
    return out;
  };
  using Ids = std::vector<std::string_view>;
  store("a", "Conductor", {"Terminal"});
  store("b", "Terminal", {});
  store("c", "Conductor", {"nc:Dataset", "Terminal"});
  EXPECT_EQ(ids("Terminal"), (Ids{"a", "c"}));
  EXPECT_EQ(ids("nc:Dataset"), (Ids{"c"}));
  EXPECT_TRUE(ids("Conductor").empty());
  EXPECT_TRUE(ids("absent").empty());
  // Only the primary class lists an object.
  EXPECT_EQ(m.ids_of_class("Terminal").size(), 1u);

  // Later objects, without any listing of their own.
  for (int i = 0; i < 100; ++i) {
    CimObject o;
    o.id = m.keep_id("_n" + std::to_string(i));
    o.primary_class = &test_class("Conductor");
    if (i == 99) o.extra_classes.push_back(&test_class("Terminal"));
    m.put_object(std::move(o));
  }
  EXPECT_EQ(ids("Terminal"), (Ids{"a", "c", "_n99"}));
  CimObject replacement;
  replacement.id = "a";
  replacement.primary_class = &test_class("Conductor");
  m.put_object(std::move(replacement));
  EXPECT_EQ(ids("Terminal"), (Ids{"c", "_n99"}));
}

// The lists' places are resolved once, by a crew, whichever of several
// threads asks first; every thread reads the same places.
TEST(ModelIndex, ListsResolveOnceForThreadsAskingAtOnce) {
  ModelIndex m;
  const char* classes[] = {"Conductor", "Terminal", "ACLineSegment", "IdentifiedObject"};
  std::vector<std::string_view> ids;
  for (int i = 0; i < 400; ++i) {
    CimObject o;
    o.id = m.keep_id("_o" + std::to_string(i));
    o.primary_class = &test_class(classes[i % 4]);
    if (i % 7 == 0) o.extra_classes.push_back(&test_class("nc:Dataset"));
    m.add_id_to_class(classes[i % 4], o.id);
    ids.push_back(o.id);
    m.put_object(std::move(o));
  }
  // Listed out of turn and by copies of their texts: these are looked up.
  for (std::size_t i = 0; i < ids.size(); i += 5) m.add_id_to_class(classes[(i + 1) % 4], m.keep_text(ids[i]));
  std::vector<std::vector<const CimObject*>> seen(4);
  std::vector<std::thread> readers;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    readers.emplace_back([&m, &seen, &classes, t] {
      for (const char* c : classes) {
        const ListedObjects listed = m.listed_objects(c);
        for (std::size_t i = 0; i < listed.size(); ++i) seen[t].push_back(listed.object(i));
      }
      for (const CimObject* o : m.further_listed("nc:Dataset")) seen[t].push_back(o);
    });
  }
  for (std::thread& r : readers) r.join();
  std::vector<const CimObject*> expected;
  for (const char* c : classes) {
    for (std::string_view id : m.ids_of_class(c)) expected.push_back(m.find_object(id));
  }
  for (std::size_t i = 0; i < ids.size(); i += 7) expected.push_back(m.find_object(ids[i]));
  for (const auto& s : seen) EXPECT_EQ(s, expected);
  expect_listed_as_found(m);
}

TEST(ModelIndex, FindsObjectsAndListsIdsByClass) {
  ModelIndex m;
  // Enough objects to grow the id table several times.
  std::vector<std::string> ids;
  for (int i = 0; i < 5000; ++i) ids.push_back("_id" + std::to_string(i * 7919));
  for (const std::string& id : ids) {
    CimObject o;
    o.id = m.keep_text(id);
    o.primary_class = &test_class("Conductor");
    m.add_id_to_class("Conductor", o.id);
    m.put_object(std::move(o));
  }
  ASSERT_EQ(m.object_count(), ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const CimObject* o = m.find_object(ids[i]);
    ASSERT_NE(o, nullptr) << ids[i];
    EXPECT_EQ(o, &m.objects()[i]);
  }
  EXPECT_EQ(m.find_object("_absent"), nullptr);
  EXPECT_EQ(m.ids_of_class("Conductor").size(), ids.size());
  EXPECT_TRUE(m.ids_of_class("Terminal").empty());

  // Listing an id again lists it twice; replacing an object keeps its place.
  m.add_id_to_class("Conductor", ids[3]);
  EXPECT_EQ(m.ids_of_class("Conductor").size(), ids.size() + 1);
  CimObject replacement;
  replacement.id = m.keep_text(ids[3]);
  replacement.primary_class = &test_class("Terminal");
  m.put_object(std::move(replacement));
  EXPECT_EQ(m.object_count(), ids.size());
  EXPECT_EQ(m.objects()[3].primary_class->type_key, "Terminal");

  m.remove_ids_from_class("Conductor", std::vector<std::string_view>{ids[3], ids[4]});
  EXPECT_EQ(m.ids_of_class("Conductor").size(), ids.size() - 2);

  // Erasing by position: only the occurrence asked for goes, and the order stays.
  m.add_id_to_class("Terminal", ids[0]);
  m.add_id_to_class("Terminal", ids[1]);
  m.add_id_to_class("Terminal", ids[0]);
  MergeAccess::erase_class_ids(m, "Terminal",
                               [&](std::size_t at, std::string_view id) { return at == 0 && id == ids[0]; });
  EXPECT_EQ(std::vector<std::string_view>(m.ids_of_class("Terminal").begin(), m.ids_of_class("Terminal").end()),
            (std::vector<std::string_view>{ids[1], ids[0]}));
  MergeAccess::erase_class_ids(m, "Absent", [](std::size_t, std::string_view) { return true; });

  // Texts and ids survive a move of the model and adoption by another, and
  // the moved-from model keeps ids in storage of its own again.
  const std::string_view kept = m.keep_text("kept text");
  const std::string_view kept_id = m.keep_id("_kept");
  ModelIndex moved = std::move(m);
  EXPECT_EQ(m.keep_id("_after move"), "_after move");  // NOLINT: a moved-from model is reusable
  ModelIndex other;
  MergeAccess::adopt_texts(other, moved);
  EXPECT_EQ(moved.keep_id("_after adoption"), "_after adoption");
  EXPECT_EQ(kept, "kept text");
  EXPECT_EQ(kept_id, "_kept");
  EXPECT_EQ(moved.find_object(ids[0])->id, ids[0]);
}

// Assigning over a model that holds objects drops them before their storage.
TEST(ModelIndex, MoveAssignmentOverAFullModel) {
  auto make = [](std::string_view id) {
    ModelIndex m;
    // The property array in the model's own storage, as the decoder makes it.
    CimObject o{m.keep_text(id), &test_class("Conductor"), std::pmr::vector<Property>(&MergeAccess::storage(m)),
                {}, {}, {}, false};
    add_property_value(o, "a", lit("1"));
    add_property_value(o, "a", lit("2"));
    m.put_object(std::move(o));
    return m;
  };
  ModelIndex target = make("_old");
  target = make("_new");
  ASSERT_EQ(target.object_count(), 1u);
  EXPECT_EQ(target.objects()[0].id, "_new");
  EXPECT_EQ(target.find_object("_old"), nullptr);
}

// A model given up to a merge: its objects in one part, in object order, each
// with its id's tag, and the storage that keeps their texts once the model is
// gone; the model is left without objects.
TEST(FileParts, AModelGivesItsObjectsTagsAndTexts) {
  FileParts parts;
  {
    ModelIndex m;
    for (int i = 0; i < 5; ++i) {
      CimObject o{m.keep_id("_o" + std::to_string(i)), &test_class("Conductor"),
                  std::pmr::vector<Property>(&MergeAccess::storage(m)), {}, {}, {}, false};
      add_property_value(o, "a", lit(m.keep_text("v" + std::to_string(i))));
      m.add_id_to_class(o.primary_class->type_key, o.id);
      m.put_object(std::move(o));
    }
    // An id stored again replaces its object in place: still five.
    CimObject again{m.keep_id("_o2"), &test_class("Conductor"), std::pmr::vector<Property>(&MergeAccess::storage(m)),
                    {}, {}, {}, false};
    add_property_value(again, "a", lit(m.keep_text("w2")));
    m.put_object(std::move(again));
    parts = file_parts(std::move(m));
    EXPECT_EQ(m.object_count(), 0u);
    EXPECT_TRUE(m.class_lists().empty());
  }
  ASSERT_EQ(parts.objects.size(), 1u);
  ASSERT_EQ(parts.tags.size(), 1u);
  EXPECT_EQ(parts.object_count(), 5u);
  ASSERT_EQ(parts.tags[0].size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const CimObject& o = parts.objects[0][i];
    SCOPED_TRACE(i);
    EXPECT_EQ(o.id, "_o" + std::to_string(i));
    EXPECT_EQ(parts.tags[0][i], static_cast<std::uint32_t>(util::text_hash(o.id)));
    EXPECT_EQ(literal_value(o, "a"), (i == 2 ? "w2" : "v" + std::to_string(i)));
  }
  // The texts live in the parts' own storage now.
  EXPECT_GT(parts.storage.bytes(), 0u);
}

TEST(PropertyValue, CopiesListsDeeplyAndMovesThem) {
  PropertyValue a = PropertyValue::literals({"1", "2"});
  PropertyValue b = a;
  b.append("3");
  EXPECT_EQ(a.items().size(), 2u);
  EXPECT_EQ(b.items().size(), 3u);
  PropertyValue c = std::move(b);
  EXPECT_EQ(c.items().size(), 3u);
  EXPECT_EQ(c.kind(), ValueKind::Literals);
  c = a;
  EXPECT_EQ(c, a);
  c = ref("r");
  EXPECT_EQ(c.kind(), ValueKind::Reference);
  EXPECT_EQ(c.first(), "r");
}

// A property's name length shares bytes with its value's padding: no change
// to the value, and no move of the property, may touch it.
TEST(Property, KeepsItsNameThroughEveryChangeOfItsValue) {
  const std::string_view short_name = "a";
  const std::string_view long_name = "ACLineSegment.bch";
  struct Case {
    const char* what;
    void (*change)(Property& p, Property& other);
    std::string_view expected_first;
  } cases[] = {
      {"a second text makes a list", [](Property& p, Property&) { p.value.append("2"); }, "1"},
      {"a list assigned over a text", [](Property& p, Property& o) { p.value = o.value; }, "x"},
      {"a list moved over a text", [](Property& p, Property& o) { p.value = std::move(o.value); }, "x"},
      {"a text moved over a list",
       [](Property& p, Property&) {
         p.value.append("2");
         p.value = ref("r");
       },
       "r"},
      {"the other's value swapped in", [](Property& p, Property& o) { std::swap(p.value, o.value); }, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Property p(short_name, lit("1"));
    Property other(long_name, PropertyValue::references({"x", "y"}));
    c.change(p, other);
    EXPECT_EQ(p.name(), short_name);
    EXPECT_EQ(p.name().data(), short_name.data());
    EXPECT_EQ(other.name(), long_name);
    EXPECT_EQ(p.value.first(), c.expected_first);
  }
  // Whole properties moved about in an array keep their names and values.
  std::vector<Property> list;
  list.emplace_back(long_name, PropertyValue::literals({"1", "2"}));
  list.emplace_back(short_name, ref("r"));
  std::swap(list[0], list[1]);
  list.insert(list.begin(), Property("mid.name", lit("m")));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name(), "mid.name");
  EXPECT_EQ(list[1].name(), short_name);
  EXPECT_EQ(list[1].value, ref("r"));
  EXPECT_EQ(list[2].name(), long_name);
  EXPECT_EQ(list[2].value, PropertyValue::literals({"1", "2"}));
  const Property copy = list[2];
  EXPECT_EQ(copy.name(), long_name);
  EXPECT_EQ(copy.value, list[2].value);
}

TEST(ModelIndex, IdsMadeToShareAFixedHashTakeTheirOwnSlots) {
  // Ids that all share one value of the fixed hash the id table once used:
  // each was a probe through all the ids before it. Now their tags (the
  // hash's low half, which places them) are nearly all apart.
  const std::vector<std::string> ids = wren::testing::colliding_texts(1000, wren::testing::CollidingHash::Id);
  ModelIndex model;
  for (const std::string& id : ids) {
    CimObject o;
    o.id = model.keep_text(id);
    o.primary_class = &testing::test_class("Terminal");
    model.put_object(std::move(o));
  }
  ASSERT_EQ(model.object_count(), ids.size());
  for (const std::string& id : ids) {
    const CimObject* found = model.find_object(id);
    ASSERT_NE(found, nullptr) << id;
    EXPECT_EQ(found->id, id);
  }
  const std::vector<std::uint32_t> tags = MergeAccess::id_tags(model);
  EXPECT_GE(std::set<std::uint32_t>(tags.begin(), tags.end()).size(), ids.size() - 5);
}

TEST(StringInterner, GivesOneCopyPerTextInItsModel) {
  const std::string name = "Interner.test";
  ModelStorage model;
  const std::size_t before = model.bytes();
  std::string_view first;
  {
    StringInterner interner(model);
    first = interner.insert(name);
    EXPECT_EQ(first, name);
    EXPECT_NE(first.data(), name.data());
    EXPECT_EQ(interner.insert(std::string(name)).data(), first.data());
    EXPECT_NE(interner.insert("Interner.other").data(), first.data());
    EXPECT_EQ(interner.size(), 2u);
  }
  // The copy is the model's: it outlives the interner and counts in its storage.
  EXPECT_EQ(first, name);
  EXPECT_GT(model.bytes(), before);
  // Another model keeps a copy of its own.
  ModelStorage other;
  StringInterner other_interner(other);
  EXPECT_NE(other_interner.insert(name).data(), first.data());
  // A model that adopts the texts keeps the copy alive after the first one goes.
  ModelIndex adopter;
  MergeAccess::adopt_texts(adopter, model);
  model = ModelStorage();
  EXPECT_EQ(first, name);
}

}  // namespace
}  // namespace wren::model
