/*
 * Tests the expansion of packed vocabulary tables, in which entries refer to texts and to one
 * another by index, into records that can be read field by field. A small handwritten table is
 * expanded and compared with literal values, so an index read into the wrong field shows up as a
 * wrong text. The two compiled tables are too large for that. They are first scanned for indexes
 * and ranges that leave their arrays, then checked for size, text layout and a stable expanded
 * result.
 */
#include "model/packed_vocabulary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "model/compiled_vocabularies.h"

namespace wren::model {
namespace {

// A vocabulary of two classes (one a subclass with two attributes) and one
// enumeration, field for field.
TEST(PackedVocabulary, ExpandsEveryField) {
  // The number before each colon is the text's index in texts, the one after it its offset here.
  // Changing the length of one text moves every later offset, in texts and in the check against
  // offset 46 below.
  constexpr std::string_view chars =
      "ns#"           // 1: 0
      "Base"          // 2: 3
      "Line"          // 3: 7
      "cim:Line"      // 4: 11
      "Line.r"        // 5: 19
      "Resistance"    // 6: 25
      "double"        // 7: 35
      "EQ"            // 8: 41
      "SSH"           // 9: 43
      "A line."       // 10: 46
      "Line.kind"     // 11: 53
      "Kind"          // 12: 62
      "Kind.a"        // 13: 66
      "urn:eq"        // 14: 72
      "cim";          // 15: 78
  // Each entry is an offset and a length: {11, 8} is text 4, "cim:Line". Text 0 is empty, so a
  // field holding index 0 expands to an empty string.
  constexpr util::PackedText texts[] = {{0, 0},  {0, 3},   {3, 4},  {7, 4},  {11, 8}, {19, 6}, {25, 10}, {35, 6},
                                  {41, 2}, {43, 3},  {46, 7}, {53, 9}, {62, 4}, {66, 6}, {72, 6},  {78, 3}};
  // Text indexes that profile ranges select from by first item and count. {0, 2} gives texts 8 and
  // 9, "EQ" and "SSH"; {2, 1} gives the last item, "EQ" again.
  constexpr std::uint32_t lists[] = {8, 9, 8};
  constexpr PackedAttribute attributes[] = {
      {5, 1, 6, 7, 0, {2, 1}, 0, 0, false, true},
      {11, 1, 12, 0, 1, {0, 2}, 10, 2, true, false},
  };
  // The first class has no superclass and an empty attribute range; the second names class 0 as
  // its superclass and takes both attributes with {0, 2}.
  constexpr PackedClass classes[] = {
      {util::packed_none, 1, 2, 2, {0, 0}, {0, 1}, 0, false},
      {0, 1, 3, 4, {0, 2}, {0, 2}, 10, true},
  };
  constexpr PackedEnumLiteral literals[] = {{13, 10}};
  constexpr PackedEnumeration enumerations[] = {{1, 12, 0, {0, 1}}};
  constexpr PackedProfile profiles[] = {{8, 14}};
  constexpr PackedPrefix prefixes[] = {{15, 1}};
  const PackedVocabulary table{{chars, texts}, lists,    attributes, classes,
                               literals,       enumerations, profiles,   prefixes};

  const VocabularyRecords records = expand_vocabulary(table);
  const Vocabulary& v = records.vocabulary;
  ASSERT_EQ(v.classes.size(), 2u);
  const ClassDef& base = v.classes[0];
  EXPECT_FALSE(base.superclass.has_value());
  EXPECT_EQ(base.namespace_iri, "ns#");
  EXPECT_EQ(base.name, "Base");
  EXPECT_EQ(base.type_key, "Base");
  EXPECT_TRUE(base.attributes.empty());
  ASSERT_EQ(base.profiles.size(), 1u);
  EXPECT_EQ(base.profiles[0], "EQ");
  EXPECT_TRUE(base.description.empty());
  EXPECT_FALSE(base.concrete);

  const ClassDef& line = v.classes[1];
  EXPECT_EQ(line.superclass, std::optional<std::uint32_t>(0));
  EXPECT_EQ(line.name, "Line");
  EXPECT_EQ(line.type_key, "cim:Line");
  EXPECT_EQ(line.description, "A line.");
  EXPECT_TRUE(line.concrete);
  ASSERT_EQ(line.profiles.size(), 2u);
  EXPECT_EQ(line.profiles[1], "SSH");
  ASSERT_EQ(line.attributes.size(), 2u);
  const AttributeDef& r = line.attributes[0];
  EXPECT_EQ(r.name, "Line.r");
  EXPECT_EQ(r.namespace_iri, "ns#");
  EXPECT_EQ(r.range, "Resistance");
  EXPECT_EQ(r.datatype, "double");
  EXPECT_TRUE(r.enum_namespace.empty());
  ASSERT_EQ(r.profiles.size(), 1u);
  EXPECT_EQ(r.profiles[0], "EQ");
  EXPECT_EQ(r.kind, AttributeKind::Literal);
  EXPECT_FALSE(r.many);
  EXPECT_TRUE(r.exchanged);
  const AttributeDef& kind = line.attributes[1];
  EXPECT_EQ(kind.range, "Kind");
  EXPECT_TRUE(kind.datatype.empty());
  EXPECT_EQ(kind.enum_namespace, "ns#");
  EXPECT_EQ(kind.description, "A line.");
  EXPECT_EQ(kind.kind, AttributeKind::Enumeration);
  EXPECT_TRUE(kind.many);
  EXPECT_FALSE(kind.exchanged);
  // Equal texts are one text: both views read the same bytes.
  EXPECT_EQ(kind.description.data(), line.description.data());
  // Text 10 starts at offset 46, so this holds only if the view points into the table's own
  // characters and not into a copy.
  EXPECT_EQ(kind.description.data(), chars.data() + 46);

  ASSERT_EQ(v.enumerations.size(), 1u);
  EXPECT_EQ(v.enumerations[0].name, "Kind");
  ASSERT_EQ(v.enumerations[0].literals.size(), 1u);
  EXPECT_EQ(v.enumerations[0].literals[0].name, "Kind.a");
  EXPECT_EQ(v.enumerations[0].literals[0].description, "A line.");
  ASSERT_EQ(v.profiles.size(), 1u);
  EXPECT_EQ(v.profiles[0].keyword, "EQ");
  EXPECT_EQ(v.profiles[0].iri, "urn:eq");
  ASSERT_EQ(v.prefixes.size(), 1u);
  EXPECT_EQ(v.prefixes[0].prefix, "cim");
  EXPECT_EQ(v.prefixes[0].namespace_iri, "ns#");

  // Moving the records keeps every view valid.
  VocabularyRecords moved = expand_vocabulary(table);
  const VocabularyRecords kept = std::move(moved);
  // The vocabulary views arrays held in the same records object. Comparing addresses after the
  // move shows that the views still point at the arrays kept now owns; equal contents alone would
  // not prove that.
  EXPECT_EQ(kept.vocabulary.classes.data(), kept.classes.data());
  EXPECT_EQ(kept.vocabulary.classes[1].attributes.data(), kept.attributes.data());
}

// The first index or range of a compiled table that lies outside its array,
// or "" when there is none.
std::string first_out_of_range(const PackedVocabulary& t) {
  const std::size_t texts = t.texts.texts.size();
  // The sum is widened before adding so that a large first plus count cannot wrap round to a small
  // number and pass. An empty range may start right at the end: first n with count 0 is accepted.
  auto range_in = [](util::PackedRange r, std::size_t n) { return std::size_t{r.first} + r.count <= n; };
  // The size is tested first because an empty table has no text 0 to read.
  if (texts == 0 || t.texts.texts[0].length != 0) return "text 0 is not the empty text";
  for (std::size_t i = 0; i < texts; ++i) {
    const util::PackedText& x = t.texts.texts[i];
    if (std::size_t{x.offset} + x.length > t.texts.chars.size()) return "text " + std::to_string(i);
  }
  for (std::size_t i = 0; i < t.text_lists.size(); ++i) {
    if (t.text_lists[i] >= texts) return "list item " + std::to_string(i);
  }
  for (std::size_t i = 0; i < t.attributes.size(); ++i) {
    const PackedAttribute& a = t.attributes[i];
    for (std::uint32_t x : {a.name, a.namespace_iri, a.range, a.datatype, a.enum_namespace, a.description}) {
      if (x >= texts) return "attribute " + std::to_string(i);
    }
    // Kinds run from 0 to 2; the small table above uses 0 for a literal and 2 for an enumeration.
    if (!range_in(a.profiles, t.text_lists.size()) || a.kind > 2) return "attribute " + std::to_string(i);
  }
  for (std::size_t i = 0; i < t.classes.size(); ++i) {
    const PackedClass& c = t.classes[i];
    for (std::uint32_t x : {c.namespace_iri, c.name, c.type_key, c.description}) {
      if (x >= texts) return "class " + std::to_string(i);
    }
    // packed_none marks a class without a superclass and is not an index, so it is let through
    // before the bound is tested.
    if ((c.superclass != util::packed_none && c.superclass >= t.classes.size()) ||
        !range_in(c.attributes, t.attributes.size()) || !range_in(c.profiles, t.text_lists.size())) {
      return "class " + std::to_string(i);
    }
  }
  for (std::size_t i = 0; i < t.literals.size(); ++i) {
    if (t.literals[i].name >= texts || t.literals[i].description >= texts) return "literal " + std::to_string(i);
  }
  for (std::size_t i = 0; i < t.enumerations.size(); ++i) {
    const PackedEnumeration& e = t.enumerations[i];
    if (e.namespace_iri >= texts || e.name >= texts || e.description >= texts ||
        !range_in(e.literals, t.literals.size())) {
      return "enumeration " + std::to_string(i);
    }
  }
  for (const PackedProfile& p : t.profiles) {
    if (p.keyword >= texts || p.iri >= texts) return "profile";
  }
  for (const PackedPrefix& p : t.prefixes) {
    if (p.prefix >= texts || p.namespace_iri >= texts) return "prefix";
  }
  return "";
}

// The generated tables: every reference inside its array, the texts laid end
// to end over the characters with none twice, and the records read back at
// the same place every time.
TEST(PackedVocabulary, CompiledTablesHoldTogether) {
  struct Case {
    std::string_view family;
    PackedVocabulary table;
    const Vocabulary& (*compiled)();
    std::size_t classes;
    std::size_t attributes;
  };
  // The class and attribute counts are exact, so a vocabulary that gains or loses either needs new
  // numbers here.
  const Case cases[] = {
      {"cgmes", generated::packed_cgmes_vocabulary(), compiled_cgmes_vocabulary, 446, 3624},
      {"nc", generated::packed_nc_vocabulary(), compiled_nc_vocabulary, 583, 1950},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    EXPECT_EQ(first_out_of_range(c.table), "");
    EXPECT_EQ(c.table.classes.size(), c.classes);
    EXPECT_EQ(c.table.attributes.size(), c.attributes);

    // The offset at which the next text must start. Lengths 3 and 4 from offset 0 require the
    // third text at 7; a gap or an overlap fails.
    std::size_t end = 0;
    std::set<std::string_view> seen;
    for (const util::PackedText& t : c.table.texts.texts) {
      // An empty text takes up no characters, so its offset says nothing about the layout.
      if (t.length == 0) continue;
      EXPECT_EQ(t.offset, end);
      end = t.offset + t.length;
      EXPECT_TRUE(seen.insert(c.table.texts.chars.substr(t.offset, t.length)).second) << t.offset;
    }
    // Characters left over after the last text would belong to no entry.
    EXPECT_EQ(end, c.table.texts.chars.size());

    const Vocabulary& v = c.compiled();
    // Compares addresses, not contents: a second call must return the same object and not expand
    // the table again into another.
    EXPECT_EQ(&v, &c.compiled());
    ASSERT_EQ(v.classes.size(), c.classes);
    // Texts view the table's characters.
    const char* first = c.table.texts.chars.data();
    // One past the last character, so a name that ends the text block still passes.
    const char* last = first + c.table.texts.chars.size();
    for (const ClassDef& k : v.classes) {
      EXPECT_TRUE(k.name.data() >= first && k.name.data() + k.name.size() <= last) << k.name;
    }
  }
}

}  // namespace
}  // namespace wren::model
