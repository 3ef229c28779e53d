#include "rdf/term.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../model/colliding_texts.h"

namespace wren::rdf {
namespace {


TEST(TermDictionary, InternsEachTermOnceAndReadsItBack) {
  TermDictionary d;
  TermId a = d.intern_iri("http://example.org/a");
  TermId one = d.intern_literal("1");
  TermId one_int = d.intern_typed_literal("1", xsd::integer);
  TermId one_en = d.intern_lang_literal("1", "en");
  TermId blank = d.intern_blank("x");
  EXPECT_NE(a, no_term);
  EXPECT_EQ(d.intern_iri("http://example.org/a"), a);
  EXPECT_EQ(d.intern_typed_literal("1", xsd::integer), one_int);
  EXPECT_EQ(d.intern_lang_literal("1", "en"), one_en);
  EXPECT_NE(d.intern_lang_literal("1", "fr"), one_en);
  // Language tags ignore letter case: one term, spelled as first interned.
  EXPECT_EQ(d.intern_lang_literal("1", "EN"), one_en);
  EXPECT_EQ(d.find(TermText::lang_literal("1", "En")), one_en);
  EXPECT_EQ(d.language(d.intern_lang_literal("1", "EN")), "en");
  EXPECT_NE(d.intern_lang_literal("1", "en-us"), one_en);
  // Literal kinds with the same lexical form are distinct terms.
  EXPECT_NE(one, one_int);
  EXPECT_NE(one, one_en);
  EXPECT_NE(one_int, one_en);
  // An IRI and a literal with the same text too.
  EXPECT_NE(d.intern_literal("http://example.org/a"), a);

  EXPECT_EQ(d.kind(a), TermKind::Iri);
  EXPECT_EQ(d.kind(blank), TermKind::Blank);
  EXPECT_EQ(d.kind(one), TermKind::SimpleLiteral);
  EXPECT_EQ(d.kind(one_en), TermKind::LangLiteral);
  EXPECT_EQ(d.kind(one_int), TermKind::TypedLiteral);
  EXPECT_EQ(d.lexical(a), "http://example.org/a");
  EXPECT_EQ(d.lexical(blank), "x");
  EXPECT_EQ(d.lexical(one_en), "1");
  EXPECT_EQ(d.language(one_en), "en");
  EXPECT_EQ(d.language(one), "");
  EXPECT_EQ(d.datatype(one), xsd::string);
  EXPECT_EQ(d.datatype(one_en), rdf_lang_string);
  EXPECT_EQ(d.datatype(one_int), xsd::integer);
  EXPECT_EQ(d.datatype(a), "");
  EXPECT_EQ(d.datatype_id(one_int), d.find_iri(xsd::integer));
  EXPECT_EQ(d.text(one_en), TermText::lang_literal("1", "en"));
}

TEST(TermDictionary, XsdStringTypedLiteralIsTheSimpleLiteral) {
  TermDictionary d;
  TermId s = d.intern_literal("abc");
  EXPECT_EQ(d.intern_typed_literal("abc", xsd::string), s);
  EXPECT_EQ(d.find(TermText{TermKind::TypedLiteral, "abc", xsd::string, {}}), s);
}

TEST(TermDictionary, RefusesMalformedTerms) {
  TermDictionary d;
  util::Result<TermId> r = d.intern({TermKind::TypedLiteral, "1", "", {}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, util::ErrorCode::Invalid);
  EXPECT_EQ(r.error().message, "typed literal without datatype IRI");
  r = d.intern({TermKind::LangLiteral, "1", {}, ""});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "language literal without language tag");
  EXPECT_EQ(d.size(), 0u);
}

TEST(TermDictionary, ViewsStayValidWhileInterningMore) {
  TermDictionary d;
  TermId first = d.intern_literal("first");
  std::string_view view = d.lexical(first);
  for (int i = 0; i < 200000; ++i) d.intern_literal("term number " + std::to_string(i));
  EXPECT_EQ(view, "first");
  EXPECT_EQ(d.size(), 200001u);
  EXPECT_EQ(d.find(TermText::literal("term number 123456")), d.intern_literal("term number 123456"));
  // Large terms and empty ones.
  std::string big(3u << 20, 'z');
  TermId b = d.intern_literal(big);
  EXPECT_EQ(d.lexical(b), big);
  TermId e = d.intern_literal("");
  EXPECT_EQ(d.lexical(e), "");
  EXPECT_EQ(d.intern_literal(""), e);
}

TEST(TermDictionary, LiteralsMadeToShareAFixedHashAreEachTheirOwnTerm) {
  // Literals that all share one value of the fixed hash the dictionary once
  // used: interned, found and merged like any others.
  const std::vector<std::string> texts = wren::testing::colliding_texts(500, wren::testing::CollidingHash::Literal);
  TermDictionary a;
  TermDictionary b;
  std::vector<TermId> ids;
  for (const std::string& t : texts) ids.push_back(a.intern_literal(t));
  for (std::size_t i = 0; i < texts.size(); i += 2) b.intern_literal(texts[i]);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(a.find(TermText::literal(texts[i])), ids[i]);
    EXPECT_EQ(a.lexical(ids[i]), texts[i]);
  }
  EXPECT_EQ(std::set<TermId>(ids.begin(), ids.end()).size(), texts.size());
  TermDictionary merged;
  TermDictionary* parts[] = {&b, &a};
  auto r = merged.merge(parts, 1u << 20, 2);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(merged.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(merged.lexical(r.value()[1][i]), texts[i]);
}

// Parts whose lookup indexes were dropped are still read by id, and merge
// as they would whole: terms already held, repeated across parts, first met
// in a later part, typed literals whose datatype another part brought. The
// merged terms' texts outlive the parts, and terms interned afterwards leave
// them as they were.
TEST(TermDictionary, PartsWithoutLookupsMergeAsWholeOnes) {
  const auto fill = [](TermDictionary& base, TermDictionary& a, TermDictionary& b) {
    base.intern_iri("http://e/held");
    base.intern_literal("held");
    a.intern_iri("http://e/x");
    a.intern_literal("held");
    a.intern_typed_literal("1", "http://e/dt");
    a.intern_lang_literal("hi", "en");
    b.intern_iri("http://e/dt");
    b.intern_iri("http://e/x");
    b.intern_typed_literal("2", "http://e/dt");
    b.intern_iri("http://e/held");
    b.intern_blank("n");
  };
  TermDictionary whole_base, whole_a, whole_b, base;
  auto a = std::make_unique<TermDictionary>();
  auto b = std::make_unique<TermDictionary>();
  fill(whole_base, whole_a, whole_b);
  fill(base, *a, *b);
  a->drop_lookup();
  b->drop_lookup();
  EXPECT_EQ(a->find(TermText::iri("http://e/x")), no_term);
  EXPECT_EQ(a->lexical(1), "http://e/x");
  EXPECT_EQ(b->datatype(3), "http://e/dt");
  TermDictionary* whole_parts[] = {&whole_a, &whole_b};
  TermDictionary* parts[] = {a.get(), b.get()};
  auto expected = whole_base.merge(whole_parts, 100, 2);
  auto got = base.merge(parts, 100, 2);
  ASSERT_TRUE(expected.ok());
  ASSERT_TRUE(got.ok());
  a.reset();
  b.reset();
  EXPECT_EQ(std::vector<TermId>(got.value().ids.begin(), got.value().ids.end()),
            std::vector<TermId>(expected.value().ids.begin(), expected.value().ids.end()));
  for (int i = 0; i < 2000; ++i) {
    const std::string more = "later term " + std::to_string(i);
    EXPECT_EQ(base.intern_literal(more), whole_base.intern_literal(more));
  }
  ASSERT_EQ(base.size(), whole_base.size());
  for (TermId id = 1; id <= base.size(); ++id) EXPECT_EQ(to_ntriples(base.text(id)), to_ntriples(whole_base.text(id)));
  // The merged dictionary finds every term, old and new.
  for (TermId id = 1; id <= base.size(); ++id) EXPECT_EQ(base.find(base.text(id)), id);
}

TEST(TermDictionary, OverlayKeepsBaseIdsAndAddsItsOwn) {
  TermDictionary base;
  TermId a = base.intern_iri("http://example.org/a");
  TermId one = base.intern_typed_literal("1", xsd::integer);
  const TermDictionary& shared = base;

  TermDictionary q1(shared);
  TermDictionary q2(shared);
  EXPECT_EQ(q1.intern_iri("http://example.org/a"), a);
  EXPECT_EQ(q1.intern_typed_literal("1", xsd::integer), one);
  EXPECT_EQ(q1.size(), 0u);
  TermId two = q1.intern_typed_literal("2", xsd::integer);
  EXPECT_GE(two, overlay_first_id);
  EXPECT_EQ(q1.lexical(two), "2");
  EXPECT_EQ(q1.datatype(two), xsd::integer);
  EXPECT_EQ(q1.datatype_id(two), base.find_iri(xsd::integer));  // the base's datatype id
  EXPECT_EQ(q1.lexical(a), "http://example.org/a");
  EXPECT_TRUE(q1.contains(a));
  EXPECT_TRUE(q1.contains(two));
  EXPECT_FALSE(base.contains(two));
  EXPECT_EQ(base.find(TermText::typed_literal("2", xsd::integer)), no_term);
  // A second overlay over the same base is independent.
  EXPECT_EQ(q2.find(TermText::typed_literal("2", xsd::integer)), no_term);
  TermId x = q2.intern_literal("x");
  EXPECT_EQ(x, overlay_first_id);
  EXPECT_EQ(q2.lexical(x), "x");
  // Typed literal whose datatype only the overlay knows.
  TermId odd = q1.intern_typed_literal("v", "http://example.org/dt");
  EXPECT_EQ(q1.datatype(odd), "http://example.org/dt");
  EXPECT_EQ(q1.find(TermText::typed_literal("v", "http://example.org/dt")), odd);
}

// A typed literal interned by its datatype's id is the term intern() makes
// of its text: the same ids in the same order, found by either, and in an
// overlay the base's term where the base holds it.
TEST(TermDictionary, TypedLiteralsByDatatypeIdAreTheTermsOfTheirText) {
  TermDictionary by_text;
  TermDictionary by_id;
  const TermId integer = by_id.intern_iri(xsd::integer);
  const TermId dt = by_id.intern_iri("http://example.org/dt");
  EXPECT_EQ(by_text.intern_iri(xsd::integer), integer);
  EXPECT_EQ(by_text.intern_iri("http://example.org/dt"), dt);
  for (std::string_view v : {"1", "2", "1", "", "2"}) {
    SCOPED_TRACE(std::string(v));
    const TermId a = by_text.intern_typed_literal(v, xsd::integer);
    const TermId b = by_id.intern_typed(v, integer).value();
    EXPECT_EQ(a, b);
    EXPECT_EQ(by_id.find(TermText::typed_literal(v, xsd::integer)), b);
    EXPECT_EQ(by_text.intern_typed_literal(v, "http://example.org/dt"), by_id.intern_typed(v, dt).value());
  }
  // xsd:string gives the simple literal, by id too.
  const TermId str = by_id.intern_iri(xsd::string);
  EXPECT_EQ(by_id.intern_typed("s", str).value(), by_id.intern_literal("s"));

  const TermDictionary& base = by_id;
  TermDictionary overlay(base);
  EXPECT_EQ(overlay.intern_typed("1", integer).value(), by_id.intern_typed("1", integer).value());
  const TermId fresh = overlay.intern_typed("3", integer).value();
  EXPECT_GE(fresh, overlay_first_id);
  EXPECT_EQ(overlay.find(TermText::typed_literal("3", xsd::integer)), fresh);
}

TEST(TermDictionary, FreshBlankNodesAvoidTakenLabels) {
  TermDictionary base;
  base.intern_blank("q1");
  TermDictionary q(base);
  TermId b1 = q.fresh_blank();
  TermId b2 = q.fresh_blank();
  EXPECT_NE(b1, b2);
  EXPECT_EQ(q.kind(b1), TermKind::Blank);
  EXPECT_NE(q.lexical(b1), "q1");
  EXPECT_GE(b1, overlay_first_id);
}

TEST(TermText, WritesNTriples) {
  struct Case {
    TermText term;
    std::string_view expected;
  } cases[] = {
      {TermText::iri("http://e/a"), "<http://e/a>"},
      {TermText::blank("b0"), "_:b0"},
      {TermText::literal("say \"hi\"\n\\"), R"("say \"hi\"\n\\")"},
      {TermText::lang_literal("chat", "fr"), "\"chat\"@fr"},
      {TermText::typed_literal("1", xsd::integer), "\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(to_ntriples(c.term), c.expected);
  }
}

}  // namespace
}  // namespace wren::rdf
