/*
 * Checks the triple store and its bulk loader: which triples a pattern matches, how terms get
 * their ids, and what a refused load leaves behind. A typical test opens a loader on a store,
 * queues triples as text, as ids or as batches encoded apart, commits, and then reads the store
 * back. Results are compared with a plain filter or sort, or with a reference store filled by
 * simple loads in order. Queued triples show up in the store after the commit, so the order of
 * open, load, commit and read matters throughout.
 */
#include "rdf/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace wren::rdf {
namespace {


// Builds the terms on the caller's text without keeping it, so the strings passed in have to live
// as long as the triple is used.
TripleText iri_triple(std::string_view s, std::string_view p, TermText o) {
  return {TermText::iri(s), TermText::iri(p), o};
}

// Uses EXPECT and not ASSERT because a failing ASSERT returns without a value, which a function
// returning a Store cannot do.
Store committed_store(const std::vector<TripleText>& triples, StoreLimits limits = {}) {
  util::Result<Store> st = Store::create(limits);
  EXPECT_TRUE(st.ok());
  Store store = std::move(st).value();
  util::Result<BulkLoader> l = BulkLoader::open(store);
  EXPECT_TRUE(l.ok());
  BulkLoader loader = std::move(l).value();
  EXPECT_TRUE(loader.load(triples).ok());
  EXPECT_TRUE(loader.commit().ok());
  return store;
}

// Puts a range into subject, predicate, object order. Which index answers a pattern decides the
// order of its range, so sets of triples can be compared only after this.
std::vector<Triple> sorted(TripleRange r) {
  std::vector<Triple> v(r.begin(), r.end());
  std::sort(v.begin(), v.end(), [](const Triple& a, const Triple& b) {
    return std::tie(a.s, a.p, a.o) < std::tie(b.s, b.p, b.o);
  });
  return v;
}

// Keys in one word each (the default where ids fit) and keys of three ids
// must answer alike.
class StoreLayouts : public testing::TestWithParam<bool> {
 protected:
  StoreLimits limits() const { return {.packed_keys = GetParam()}; }
};
// Runs every StoreLayouts test twice, once for each value of packed_keys, and names the runs Wide
// and Packed.
INSTANTIATE_TEST_SUITE_P(Keys, StoreLayouts, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Packed" : "Wide"; });

TEST_P(StoreLayouts, MatchesEveryBoundUnboundCombination) {
  // A small grid: subjects a, b; predicates p, q; objects x, y and literals.
  std::vector<TripleText> data;
  for (std::string_view s : {"http://e/a", "http://e/b"})
    for (std::string_view p : {"http://e/p", "http://e/q"})
      for (std::string_view o : {"http://e/x", "http://e/y"}) data.push_back(iri_triple(s, p, TermText::iri(o)));
  data.push_back(iri_triple("http://e/a", "http://e/p", TermText::literal("1")));
  Store store = committed_store(data, limits());
  // Two subjects, two predicates and two IRI objects make eight triples, and the literal adds the
  // ninth.
  ASSERT_EQ(store.size(), 9u);
  const TermDictionary& d = store.terms();
  TermId a = d.find_iri("http://e/a"), p = d.find_iri("http://e/p"), x = d.find_iri("http://e/x");
  TermId lit = d.find(TermText::literal("1"));

  // Reference: filter all triples by the pattern.
  std::vector<Triple> all = sorted(store.match({}));
  ASSERT_EQ(all.size(), 9u);
  // The bits of the mask choose the bound places: 1 for the subject, 2 for the predicate, 4 for
  // the object. Mask 5 with object x asks for subject a, any predicate and object x. While bit 4
  // is clear both objects ask the same pattern.
  for (int mask = 0; mask < 8; ++mask) {
    for (TermId o : {x, lit}) {
      TriplePattern q{(mask & 1) ? a : no_term, (mask & 2) ? p : no_term, (mask & 4) ? o : no_term};
      SCOPED_TRACE("mask " + std::to_string(mask) + " object " + std::to_string(o));
      std::vector<Triple> expected;
      for (const Triple& t : all)
        if ((q.s == no_term || q.s == t.s) && (q.p == no_term || q.p == t.p) && (q.o == no_term || q.o == t.o))
          expected.push_back(t);
      EXPECT_EQ(sorted(store.match(q)), expected);
      // The count must agree with what a walk over the same pattern yields.
      EXPECT_EQ(store.count(q), expected.size());
      for (Triple t : store.match(q)) EXPECT_EQ(d.kind(t.p), TermKind::Iri);
    }
  }
  // Subject a with predicate p has the objects x, y and "1", hence three. Object x is reached from
  // two subjects through two predicates, hence four.
  EXPECT_EQ(store.count({a, p, no_term}), 3u);
  EXPECT_EQ(store.count({no_term, no_term, x}), 4u);
  EXPECT_TRUE(store.contains({a, p, lit}));
  // A term the store does not hold, and the order within one index range.
  EXPECT_EQ(store.count({a, p, d.find_iri("http://e/b")}), 0u);
  // Ids no term of the store has (past its last, an overlay's) in any
  // bound place: a packed key cannot hold them, and they match nothing.
  const TermId past = static_cast<TermId>(d.size() + 1);
  for (TermId far : {past, TermId{1} << 21, overlay_first_id, TermId{0xffff'ffffu}}) {
    SCOPED_TRACE("id " + std::to_string(far));
    // The patterns put the foreign id in each place, alone or next to known ids, so that it meets
    // different leading keys. A key that cut the id down to fit could hit a real triple and give a
    // count above zero.
    EXPECT_EQ(store.count({far, no_term, no_term}), 0u);
    EXPECT_EQ(store.count({a, far, no_term}), 0u);
    EXPECT_EQ(store.count({a, p, far}), 0u);
    EXPECT_EQ(store.count({no_term, far, x}), 0u);
    EXPECT_EQ(store.count({no_term, no_term, far}), 0u);
    EXPECT_EQ(store.count({far, no_term, x}), 0u);
  }
  // With the predicate alone bound, the answer is one run of the index ordered by predicate,
  // object, subject. The predicate is the same throughout, so the run must be ordered by object
  // and then subject.
  TripleRange r = store.match({no_term, p, no_term});
  EXPECT_EQ(r.order(), IndexOrder::Pos);
  EXPECT_TRUE(std::is_sorted(r.begin(), r.end(), [](const Triple& l, const Triple& rr) {
    return std::tie(l.o, l.s) < std::tie(rr.o, rr.s);
  }));
}

TEST(Store, RemovesDuplicatesAndKeepsLiteralKindsApart) {
  std::vector<TripleText> data = {
      iri_triple("http://e/s", "http://e/p", TermText::literal("1")),
      iri_triple("http://e/s", "http://e/p", TermText::typed_literal("1", xsd::integer)),
      iri_triple("http://e/s", "http://e/p", TermText::lang_literal("1", "en")),
      iri_triple("http://e/s", "http://e/p", TermText::literal("1")),
      iri_triple("http://e/s", "http://e/p", TermText::typed_literal("1", xsd::string)),
      iri_triple("http://e/s", "http://e/p", TermText::typed_literal("1", xsd::integer)),
      {TermText::blank("b"), TermText::iri("http://e/p"), TermText::blank("b")},
  };
  Store store = committed_store(data);
  // Seven triples hold four distinct ones. The plain "1" comes twice and once more typed as
  // xsd:string, which is the same term; the integer comes twice; the tagged literal and the blank
  // node triple come once.
  EXPECT_EQ(store.size(), 4u);
  const TermDictionary& d = store.terms();
  std::vector<std::string> objects;
  for (Triple t : store.match({d.find_iri("http://e/s"), no_term, no_term}))
    objects.push_back(to_ntriples(d.text(t.o)));
  // The range is not in the order of the texts, so they are sorted before the comparison. '@'
  // sorts before '^', which puts the tagged literal ahead of the typed one.
  std::sort(objects.begin(), objects.end());
  EXPECT_EQ(objects, (std::vector<std::string>{"\"1\"", "\"1\"@en",
                                               "\"1\"^^<http://www.w3.org/2001/XMLSchema#integer>"}));
}

TEST(Store, LoadsInSeveralBatchesAndCommitsTwice) {
  Store store = committed_store({iri_triple("http://e/a", "http://e/p", TermText::literal("1"))});
  util::Result<BulkLoader> l = BulkLoader::open(store);
  ASSERT_TRUE(l.ok());
  BulkLoader loader = std::move(l).value();
  TermId s = loader.intern(TermText::iri("http://e/b")).value();
  // The predicate was interned by the first commit, and the new loader finds it under the id it
  // already has.
  TermId p = loader.terms().find_iri("http://e/p");
  TermId o = loader.intern(TermText::literal("2")).value();
  Triple ids[] = {{s, p, o}, {s, p, o}};
  ASSERT_TRUE(loader.load_ids(ids).ok());
  TripleText more[] = {iri_triple("http://e/a", "http://e/p", TermText::literal("1"))};
  ASSERT_TRUE(loader.load(more).ok());
  // Pending triples are counted as queued, duplicates included: two by id and one by text.
  EXPECT_EQ(loader.pending(), 3u);
  EXPECT_EQ(store.size(), 1u);  // nothing visible before the commit
  ASSERT_TRUE(loader.commit().ok());
  // The commit drops the repeated new triple and the one the store already held, so one old and
  // one new triple remain.
  EXPECT_EQ(store.size(), 2u);
  EXPECT_EQ(store.count({no_term, p, no_term}), 2u);
}

TEST(Store, LoaderReportsFailures) {
  Store store = Store::create().value();
  struct Case {
    TripleText triple;
    std::string_view message;
  } cases[] = {
      {{TermText::literal("s"), TermText::iri("http://e/p"), TermText::literal("o")},
       "subject is neither an IRI nor a blank node"},
      {{TermText::iri("http://e/s"), TermText::blank("p"), TermText::literal("o")}, "predicate is not an IRI"},
      {{TermText::iri(""), TermText::iri("http://e/p"), TermText::literal("o")}, "empty IRI as subject"},
      {{TermText::iri("http://e/s"), TermText::iri("http://e/p"), {TermKind::TypedLiteral, "1", "", {}}},
       "typed literal without datatype as object"},
      {{TermText::iri("http://e/s"), TermText::iri("http://e/p"), {TermKind::LangLiteral, "1", {}, ""}},
       "language literal without tag as object"},
      {{TermText::blank(""), TermText::iri("http://e/p"), TermText::literal("o")},
       "blank node without label as subject"},
  };
  {
    // The inner block ends the life of this loader. The store accepts one open loader at a time,
    // and the check after the block depends on this one being gone.
    BulkLoader loader = BulkLoader::open(store).value();
    // A second loader on the same store is refused while the first is open.
    util::Result<BulkLoader> second = BulkLoader::open(store);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, "a loader is already open on this store");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.message);
      // A good triple goes before the faulty one, so a loader that queued triples as it went would
      // have one pending after the refusal.
      TripleText batch[] = {iri_triple("http://e/ok", "http://e/p", TermText::literal("v")), c.triple};
      util::Status st = loader.load(batch);
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error().code, util::ErrorCode::Invalid);
      EXPECT_EQ(st.error().message, c.message);
      EXPECT_EQ(loader.pending(), 0u);  // the batch is refused whole
    }
    TermId lit = loader.intern(TermText::literal("x")).value();
    // The literal's id stands in all three places, and the message shows that the subject is
    // examined first. Ids get the same checks on kind as terms given as text.
    Triple bad_ids[] = {{lit, lit, lit}};
    EXPECT_EQ(loader.load_ids(bad_ids).error().message, "subject is neither an IRI nor a blank node");
    Triple unknown[] = {{12345, 12345, 12345}};
    EXPECT_EQ(loader.load_ids(unknown).error().message, "triple with an id that names no term of the store");
    // Committing with nothing queued succeeds, and it still uses up the loader: a later commit or
    // load is refused.
    ASSERT_TRUE(loader.commit().ok());
    util::Status again = loader.commit();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "the loader has already committed");
    TripleText late[] = {iri_triple("http://e/a", "http://e/p", TermText::literal("1"))};
    EXPECT_EQ(loader.load(late).error().message, "the loader has already committed");
  }
  // Once the first loader is gone another may open.
  EXPECT_TRUE(BulkLoader::open(store).ok());
  EXPECT_EQ(store.size(), 0u);
}

TEST(Store, EnforcesLimits) {
  // A limit equal to overlay_first_id is already too high. Ids of a store have to stay below those
  // an overlay hands out, or one id could name two terms.
  util::Result<Store> bad = Store::create({.max_triples = 1, .max_terms = overlay_first_id});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "term limit beyond the id space of a store");

  Store store = Store::create({.max_triples = 2, .max_terms = 3}).value();
  BulkLoader loader = BulkLoader::open(store).value();
  // These would break both limits, with three triples and five terms: a, p and three literals. The
  // error expected is the one for triples.
  TripleText three[] = {iri_triple("http://e/a", "http://e/p", TermText::literal("1")),
                        iri_triple("http://e/a", "http://e/p", TermText::literal("2")),
                        iri_triple("http://e/a", "http://e/p", TermText::literal("3"))};
  util::Status st = loader.load(three);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().code, util::ErrorCode::Limit);
  EXPECT_EQ(st.error().message, "the store holds its maximum number of triples");
  // Two triples fit, but they need four terms where three are allowed, so now the term limit is
  // the one reported.
  st = loader.load(std::span(three, 2));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().code, util::ErrorCode::Limit);
  EXPECT_EQ(st.error().message, "the store holds its maximum number of terms");
  EXPECT_EQ(loader.pending(), 0u);
  // One triple needs exactly three terms, which shows that the limit itself may be reached. The
  // refusals before it have not used up the room for its terms.
  ASSERT_TRUE(loader.load(std::span(three, 1)).ok());
  ASSERT_TRUE(loader.commit().ok());
  EXPECT_EQ(store.size(), 1u);
}

// Loads large enough to be indexed by counting passes, committed twice so
// the second merges with the first: every index holds the distinct triples in
// its own key order, as a plain sort would give.
TEST_P(StoreLayouts, LargeLoadsIndexAsASortWould) {
  Store store = Store::create(limits()).value();
  std::vector<Triple> all;
  // A fixed seed gives the same triples on every run, so a failure can be repeated.
  std::uint64_t seed = 12345;
  const auto next = [&seed](std::uint64_t n) {
    // Unsigned arithmetic wraps at 64 bits, which this generator relies on. The shift takes the
    // upper bits because the low bits of such a generator repeat after short periods.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % n;
  };
  // The second round interns the same texts and so gets the same ids, while the generator runs on
  // and draws other triples. The second commit therefore has to merge new rows between old ones.
  for (int round = 0; round < 2; ++round) {
    BulkLoader loader = BulkLoader::open(store).value();
    std::vector<TermId> subjects, predicates, objects;
    for (int i = 0; i < 700; ++i) subjects.push_back(loader.intern(TermText::iri("http://e/s" + std::to_string(i))).value());
    for (int i = 0; i < 15; ++i) predicates.push_back(loader.intern(TermText::iri("http://e/p" + std::to_string(i))).value());
    for (int i = 0; i < 300; ++i) objects.push_back(loader.intern(TermText::literal(std::to_string(i))).value());
    // A hundred subjects serve as objects too, so the same ids occur in both places and there are
    // 400 objects to draw from.
    objects.insert(objects.end(), subjects.begin(), subjects.begin() + 100);
    std::vector<Triple> batch;
    for (int i = 0; i < 12000; ++i) {
      batch.push_back({subjects[next(subjects.size())], predicates[next(predicates.size())],
                       objects[next(objects.size())]});
    }
    ASSERT_TRUE(loader.load_ids(batch).ok());
    ASSERT_TRUE(loader.commit().ok());
    all.insert(all.end(), batch.begin(), batch.end());
  }
  const auto in_order = [](auto key) {
    return [key](const Triple& a, const Triple& b) { return key(a) < key(b); };
  };
  const auto spo = [](const Triple& t) { return std::tie(t.s, t.p, t.o); };
  // Sorting has to come before unique, which removes only equal neighbours.
  std::sort(all.begin(), all.end(), in_order(spo));
  all.erase(std::unique(all.begin(), all.end()), all.end());
  ASSERT_EQ(store.size(), all.size());
  // Compared without sorting, so the full match must itself come in subject, predicate, object
  // order.
  EXPECT_EQ(std::vector<Triple>(store.match({}).begin(), store.match({}).end()), all);
  // Tries every id of the dictionary as predicate and as object. Many are never used that way, and
  // for those both sides have to be empty.
  for (TermId id = 1; id <= store.terms().size(); ++id) {
    std::vector<Triple> by_p, by_o;
    for (const Triple& t : all) {
      if (t.p == id) by_p.push_back(t);
      if (t.o == id) by_o.push_back(t);
    }
    // Within one predicate the index runs by object and then subject, and within one object by
    // subject and then predicate. The walks below are compared in that order, not merely as sets.
    std::sort(by_p.begin(), by_p.end(), in_order([](const Triple& t) { return std::tie(t.o, t.s); }));
    std::sort(by_o.begin(), by_o.end(), in_order([](const Triple& t) { return std::tie(t.s, t.p); }));
    const TripleRange p = store.match({no_term, id, no_term});
    const TripleRange o = store.match({no_term, no_term, id});
    ASSERT_EQ(std::vector<Triple>(p.begin(), p.end()), by_p) << "predicate " << id;
    ASSERT_EQ(std::vector<Triple>(o.begin(), o.end()), by_o) << "object " << id;
  }
  // Random access and distances agree with the walk, in every index.
  for (IndexOrder order : {IndexOrder::Spo, IndexOrder::Pos, IndexOrder::Osp}) {
    const TripleRange r = store.scan(order);
    ASSERT_EQ(r.size(), all.size());
    const std::vector<Triple> walked(r.begin(), r.end());
    // Steps through the range in jumps of 997, which samples a couple of dozen places in some
    // 24000 rows. Indexing from the start and subtracting iterators must both agree with the
    // position in the walk.
    for (std::size_t i = 0; i < walked.size(); i += 997) {
      EXPECT_EQ(r.begin()[static_cast<std::ptrdiff_t>(i)], walked[i]);
      EXPECT_EQ(static_cast<std::size_t>((r.begin() + static_cast<std::ptrdiff_t>(i)) - r.begin()), i);
    }
  }
  // One word a key where the ids fit, three ids otherwise.
  EXPECT_LE(store.index_bytes(), 3 * (GetParam() ? 8u : 12u) * 24000u);
  EXPECT_GE(store.index_bytes(), 3 * (GetParam() ? 8u : 12u) * all.size());
}

// Batches encoded apart, each term interned into the batch's own dictionary
// in the order a load of all triples in turn would meet it.
std::vector<LocalBatch> local_batches(const std::vector<std::vector<TripleText>>& groups) {
  std::vector<LocalBatch> batches(groups.size());
  for (std::size_t b = 0; b < groups.size(); ++b) {
    for (const TripleText& t : groups[b]) {
      TermDictionary& d = batches[b].terms;
      // Inside braces the calls run from left to right, so subject, predicate and object are
      // interned in that order. As arguments of an ordinary call their order would be open, and
      // the ids with it.
      batches[b].triples.push_back({d.intern(t.s).value(), d.intern(t.p).value(), d.intern(t.o).value()});
    }
  }
  return batches;
}

TEST(Store, LocalBatchesTakeTheIdsOfALoadInOrder) {
  // This IRI is a datatype in several literals and later a subject as well, so both uses have to
  // end up under one id.
  constexpr std::string_view dt = "http://e/dt";
  const std::vector<std::vector<TripleText>> groups = {
      {iri_triple("http://e/a", "http://e/p", TermText::typed_literal("1", dt)),
       iri_triple("http://e/a", "http://e/q", TermText::lang_literal("x", "en")),
       iri_triple("http://e/b", "http://e/p", TermText::iri("http://e/a"))},
      {},
      {iri_triple("http://e/c", "http://e/p", TermText::typed_literal("1", dt)),
       iri_triple("http://e/c", "http://e/p", TermText::lang_literal("y", "en-US")),
       iri_triple("http://e/a", "http://e/p", TermText::typed_literal("1", dt))},
      {iri_triple("http://e/dt", "http://e/q", TermText::lang_literal("y", "EN-us")),
       iri_triple("http://e/d", "http://e/p", TermText::typed_literal("2", dt)),
       {TermText::blank("n"), TermText::iri("http://e/p"), TermText::literal("")}},
  };
  // Terms already in the store keep their ids and spelling.
  const TermText before[] = {TermText::iri("http://e/q"), TermText::lang_literal("x", "EN")};
  // The yardstick is a store filled by plain loads, one group after another. Its ids, spellings
  // and triples are what the batches must reproduce.
  Store reference = Store::create().value();
  {
    BulkLoader loader = BulkLoader::open(reference).value();
    for (const TermText& t : before) ASSERT_TRUE(loader.intern(t).ok());
    for (const auto& g : groups) ASSERT_TRUE(loader.load(g).ok());
    ASSERT_TRUE(loader.commit().ok());
  }
  // One thread and four must give the same ids, so the numbering may not depend on which batch is
  // finished first.
  for (std::size_t threads : {1u, 4u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    Store store = Store::create().value();
    BulkLoader loader = BulkLoader::open(store).value();
    for (const TermText& t : before) ASSERT_TRUE(loader.intern(t).ok());
    std::vector<LocalBatch> batches = local_batches(groups);
    ASSERT_TRUE(loader.load_local(batches, threads).ok());
    // The groups hold three, none, three and three triples, counted before duplicates are dropped.
    EXPECT_EQ(loader.pending(), 9u);
    // Loading consumes the batches, leaving their triples and dictionaries empty.
    for (const LocalBatch& b : batches) EXPECT_TRUE(b.triples.empty() && b.terms.size() == 0);
    ASSERT_TRUE(loader.commit().ok());
    const TermDictionary& d = store.terms();
    const TermDictionary& r = reference.terms();
    ASSERT_EQ(d.size(), r.size());
    // Compares id by id, so a term under another number fails even when the set of terms is the
    // same. Language tags that differ in case are one term: "x" tagged "en" has to be found under
    // the "EN" spelling interned first.
    for (TermId id = 1; id <= d.size(); ++id) {
      EXPECT_EQ(to_ntriples(d.text(id)), to_ntriples(r.text(id))) << "term " << id;
      EXPECT_EQ(d.datatype_id(id), r.datatype_id(id)) << "term " << id;
    }
    // Looks terms up by text too, since the loop above went from id to text alone. The tag "en-us"
    // is spelled as in neither batch and must still find the term.
    EXPECT_EQ(d.find(TermText::typed_literal("2", dt)), r.find(TermText::typed_literal("2", dt)));
    EXPECT_EQ(d.find(TermText::lang_literal("y", "en-us")), r.find(TermText::lang_literal("y", "en-us")));
    const std::vector<Triple> all = sorted(store.match({}));
    EXPECT_EQ(all, sorted(reference.match({})));
    EXPECT_EQ(all.size(), 8u);  // one triple came twice
  }
}

TEST(Store, LocalBatchesAreRefusedWhole) {
  struct Case {
    StoreLimits limits;
    std::vector<TripleText> bad;
    util::ErrorCode code;
    std::string_view message;
  } cases[] = {
      {{}, {{TermText::literal("s"), TermText::iri("http://e/p"), TermText::literal("o")}}, util::ErrorCode::Invalid,
       "subject is neither an IRI nor a blank node"},
      {{}, {{TermText::iri("http://e/s"), TermText::blank("p"), TermText::literal("o")}}, util::ErrorCode::Invalid,
       "predicate is not an IRI"},
      {{.max_triples = 2}, {iri_triple("http://e/s", "http://e/p", TermText::literal("o"))}, util::ErrorCode::Limit,
       "the store holds its maximum number of triples"},
      {{.max_terms = 4}, {iri_triple("http://e/s", "http://e/p", TermText::literal("o"))}, util::ErrorCode::Limit,
       "the store holds its maximum number of terms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Store store = Store::create(c.limits).value();
    BulkLoader loader = BulkLoader::open(store).value();
    // Leaves one term in the dictionary before the load, which is the state a refusal has to
    // return to.
    ASSERT_TRUE(loader.intern(TermText::iri("http://e/p")).ok());
    // The faulty batch comes last, behind two good ones. The limits are also passed there: it
    // brings the third triple where two are allowed, and raises the terms from four (p, a, "1",
    // "2") to six.
    std::vector<LocalBatch> batches =
        local_batches({{iri_triple("http://e/a", "http://e/p", TermText::literal("1"))},
                       {iri_triple("http://e/a", "http://e/p", TermText::literal("2"))}, c.bad});
    util::Status st = loader.load_local(batches, 2);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().code, c.code);
    EXPECT_EQ(st.error().message, c.message);
    EXPECT_EQ(loader.pending(), 0u);
    // The terms of the good batches are gone as well, and the one interned beforehand is left.
    EXPECT_EQ(store.terms().size(), 1u);
  }
  Store store = Store::create().value();
  BulkLoader loader = BulkLoader::open(store).value();
  // The batch's dictionary stays empty, so id 7 names nothing in it and the triple has to be
  // refused before any translation.
  Triple unknown[] = {{7, 7, 7}};
  std::vector<LocalBatch> batches(1);
  batches[0].triples.assign(std::begin(unknown), std::end(unknown));
  EXPECT_EQ(loader.load_local(batches, 1).error().message, "triple with an id that names no term of the store");
}

// The same batches encoded straight into room the loader lends, each run
// `spare` triples longer than its batch (room a bound over-counted).
std::vector<PlacedBatch> placed_batches(BulkLoader& loader, const std::vector<std::vector<TripleText>>& groups,
                                        std::size_t spare) {
  std::size_t total = 0;
  for (const auto& g : groups) total += g.size() + spare;
  std::span<Triple> room = loader.lend_room(total).value();
  std::vector<PlacedBatch> batches(groups.size());
  // The offset is advanced before the index, because the step uses the size of the group just
  // placed.
  for (std::size_t b = 0, at = 0; b < groups.size(); at += groups[b].size() + spare, ++b) {
    batches[b].room = room.subspan(at, groups[b].size() + spare);
    for (const TripleText& t : groups[b]) {
      TermDictionary& d = batches[b].terms;
      // Fills the run from its front and counts in `used`, so the places after that count are the
      // spare ones. The braces keep the interning order of subject, predicate, object.
      batches[b].room[batches[b].used++] = {d.intern(t.s).value(), d.intern(t.p).value(), d.intern(t.o).value()};
    }
  }
  return batches;
}

TEST(Store, PlacedBatchesTakeTheIdsAndPlacesOfALoadInOrder) {
  constexpr std::string_view dt = "http://e/dt";
  // Queued before the room is lent, so the batches' triples do not start at the front of the queue
  // and their terms are not the first to get ids.
  const std::vector<TripleText> first = {iri_triple("http://e/z", "http://e/q", TermText::literal("queued before"))};
  const std::vector<std::vector<TripleText>> groups = {
      {iri_triple("http://e/a", "http://e/p", TermText::typed_literal("1", dt)),
       iri_triple("http://e/b", "http://e/p", TermText::iri("http://e/a"))},
      {},
      {iri_triple("http://e/c", "http://e/p", TermText::typed_literal("1", dt)),
       iri_triple("http://e/a", "http://e/q", TermText::lang_literal("y", "en-US")),
       iri_triple("http://e/a", "http://e/p", TermText::typed_literal("1", dt))},
      {iri_triple("http://e/dt", "http://e/q", TermText::lang_literal("y", "EN-us")),
       {TermText::blank("n"), TermText::iri("http://e/p"), TermText::literal("")}},
  };
  Store reference = Store::create().value();
  {
    BulkLoader loader = BulkLoader::open(reference).value();
    ASSERT_TRUE(loader.load(first).ok());
    for (const auto& g : groups) ASSERT_TRUE(loader.load(g).ok());
    ASSERT_TRUE(loader.commit().ok());
  }
  struct Case {
    std::size_t threads;
    std::size_t spare;  // room past each batch's triples, closed up by the load
  } cases[] = {{1, 0}, {4, 0}, {1, 3}, {4, 1}};
  // Covers runs that touch and runs with gaps between them, each on one thread and on four.
  for (const Case& c : cases) {
    SCOPED_TRACE("threads " + std::to_string(c.threads) + ", spare " + std::to_string(c.spare));
    Store store = Store::create().value();
    BulkLoader loader = BulkLoader::open(store).value();
    ASSERT_TRUE(loader.load(first).ok());
    std::vector<PlacedBatch> batches = placed_batches(loader, groups, c.spare);
    ASSERT_TRUE(loader.load_placed(batches, c.threads).ok());
    // One triple queued earlier and seven from the batches. The spare places are not counted,
    // whatever their number.
    EXPECT_EQ(loader.pending(), 8u);
    // The batches give up their view of the lent room as well as their terms, so nothing can write
    // there after the load.
    for (const PlacedBatch& b : batches) EXPECT_TRUE(b.room.empty() && b.used == 0 && b.terms.size() == 0);
    // The room is given back: the loader takes triples again.
    ASSERT_TRUE(loader.load(first).ok());
    ASSERT_TRUE(loader.commit().ok());
    const TermDictionary& d = store.terms();
    const TermDictionary& r = reference.terms();
    ASSERT_EQ(d.size(), r.size());
    for (TermId id = 1; id <= d.size(); ++id) {
      EXPECT_EQ(to_ntriples(d.text(id)), to_ntriples(r.text(id))) << "term " << id;
      EXPECT_EQ(d.datatype_id(id), r.datatype_id(id)) << "term " << id;
    }
    EXPECT_EQ(sorted(store.match({})), sorted(reference.match({})));
    EXPECT_EQ(store.size(), 7u);  // one triple came twice, and `first` twice
  }
}

TEST(Store, PlacedBatchesAreRefusedWholeAndTheRoomGoes) {
  const std::vector<TripleText> good = {iri_triple("http://e/a", "http://e/p", TermText::literal("1"))};
  struct Case {
    StoreLimits limits;
    std::vector<TripleText> bad;
    util::ErrorCode code;
    std::string_view message;
  } cases[] = {
      {{}, {{TermText::literal("s"), TermText::iri("http://e/p"), TermText::literal("o")}}, util::ErrorCode::Invalid,
       "subject is neither an IRI nor a blank node"},
      {{}, {{TermText::iri("http://e/s"), TermText::blank("p"), TermText::literal("o")}}, util::ErrorCode::Invalid,
       "predicate is not an IRI"},
      {{.max_terms = 4}, {iri_triple("http://e/s", "http://e/p", TermText::literal("o"))}, util::ErrorCode::Limit,
       "the store holds its maximum number of terms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Store store = Store::create(c.limits).value();
    BulkLoader loader = BulkLoader::open(store).value();
    // Queues one triple and interns three terms, the state expected again after the refusal below.
    // With a limit of four terms, the two new ones of the last case are one too many.
    ASSERT_TRUE(loader.load(good).ok());
    std::vector<PlacedBatch> batches = placed_batches(loader, {good, c.bad}, 2);
    util::Status st = loader.load_placed(batches, 2);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().code, c.code);
    EXPECT_EQ(st.error().message, c.message);
    EXPECT_EQ(loader.pending(), 1u);  // what was queued before the room stays
    EXPECT_EQ(store.terms().size(), 3u);
    // The loader stays usable after the refusal, so the lent room must have been returned, or this
    // load would be turned down.
    ASSERT_TRUE(loader.load(good).ok());
  }
  // Past the triple limit no room is lent.
  Store small = Store::create({.max_triples = 2}).value();
  BulkLoader limited = BulkLoader::open(small).value();
  // Room for three is refused and room for two granted, so the limit itself may be filled.
  EXPECT_EQ(limited.lend_room(3).error().code, util::ErrorCode::Limit);
  EXPECT_TRUE(limited.lend_room(2).ok());
  // While room is lent, nothing else is queued; once dropped, all is as before.
  Store store = Store::create().value();
  BulkLoader loader = BulkLoader::open(store).value();
  ASSERT_TRUE(loader.load(good).ok());
  ASSERT_TRUE(loader.lend_room(5).ok());
  // Lent places count as pending from the moment they are lent: one queued triple and five places.
  EXPECT_EQ(loader.pending(), 6u);
  EXPECT_EQ(loader.load(good).error().code, util::ErrorCode::Invalid);
  // The store has three terms by now, so these ids are known ones and it is the outstanding room
  // that refuses them.
  const Triple ids[] = {{1, 2, 3}};
  EXPECT_EQ(loader.load_ids(ids).error().code, util::ErrorCode::Invalid);
  std::vector<LocalBatch> local(1);
  EXPECT_EQ(loader.load_local(local, 1).error().code, util::ErrorCode::Invalid);
  // A second stretch cannot be borrowed while the first is out.
  EXPECT_EQ(loader.lend_room(1).error().code, util::ErrorCode::Invalid);
  loader.drop_lent();
  EXPECT_EQ(loader.pending(), 1u);
  // After the drop there is no room to load from, and the call is refused even though it passes no
  // batches.
  std::vector<PlacedBatch> none;
  EXPECT_EQ(loader.load_placed(none, 1).error().code, util::ErrorCode::Invalid);
  // Room lent and never loaded goes at the commit.
  ASSERT_TRUE(loader.lend_room(4).ok());
  ASSERT_TRUE(loader.commit().ok());
  // The four lent places were not filled and add no triples, so the one queued before them is what
  // gets committed.
  EXPECT_EQ(store.size(), 1u);
}

TEST(Store, EmptyStoreMatchesNothing) {
  Store store = Store::create().value();
  EXPECT_EQ(store.size(), 0u);
  EXPECT_TRUE(store.match({}).empty());
  // Asks for ids that no term has yet, which must count zero on a store without any rows.
  EXPECT_EQ(store.count({1, 2, 3}), 0u);
  BulkLoader loader = BulkLoader::open(store).value();
  EXPECT_TRUE(loader.commit().ok());
  EXPECT_EQ(store.size(), 0u);
}

TEST(Store, QueryOverlayLeavesTheStoreAlone) {
  Store store = committed_store({iri_triple("http://e/a", "http://e/p", TermText::literal("1"))});
  std::size_t terms = store.terms().size();
  // A dictionary laid over that of the store. A term the store knows comes back with the store's
  // id, so it can be used in patterns, and a new term gets an id of the overlay.
  TermDictionary overlay(store.terms());
  TermId computed = overlay.intern_literal("computed");
  TermId a = overlay.intern_iri("http://e/a");
  EXPECT_EQ(a, store.terms().find_iri("http://e/a"));
  EXPECT_EQ(store.count({a, no_term, no_term}), 1u);
  EXPECT_EQ(store.count({computed, no_term, no_term}), 0u);  // an overlay id matches nothing
  // Interning through the overlay has added nothing to the dictionary below it.
  EXPECT_EQ(store.terms().size(), terms);
}

// Loads spelled out in batches, over terms interned first; the texts they
// view live in `texts`.
struct LoadCase {
  std::string name;
  // A deque keeps its elements in place as it grows. In a vector the strings would move, and views
  // of short ones, which are held inside the string object, would dangle.
  std::deque<std::string> texts;
  std::vector<TermText> before;
  std::vector<std::vector<TripleText>> batches;
  StoreLimits limits;

  std::string_view keep(std::string text) { return texts.emplace_back(std::move(text)); }
  TermText iri(std::string text) { return TermText::iri(keep(std::move(text))); }
};

// What a load ended with: each batch's status, then the committed store.
struct LoadOutcome {
  // Two entries a batch: "ok" or the error message, then the number of pending triples.
  std::vector<std::string> statuses;
  Store store;
};

LoadOutcome load_case(const LoadCase& c, bool recent_terms) {
  StoreLimits limits = c.limits;
  // Overrides the case's own setting, so two runs of one case differ in this flag alone.
  limits.recent_terms = recent_terms;
  LoadOutcome out{{}, Store::create(limits).value()};
  BulkLoader loader = BulkLoader::open(out.store).value();
  for (const TermText& t : c.before) EXPECT_TRUE(loader.intern(t).ok());
  for (const auto& batch : c.batches) {
    const util::Status st = loader.load(batch);
    // A refused batch is noted and the next one is tried, which lets a case show how loading goes
    // on after a failure.
    out.statuses.push_back(st.ok() ? "ok" : st.error().message);
    out.statuses.push_back("pending " + std::to_string(loader.pending()));
  }
  EXPECT_TRUE(loader.commit().ok());
  return out;
}

// Every term under the same id, spelled the same, and the same triples.
void expect_same_store(const Store& a, const Store& b) {
  const TermDictionary& ta = a.terms();
  const TermDictionary& tb = b.terms();
  ASSERT_EQ(ta.size(), tb.size());
  for (TermId id = 1; id <= ta.size(); ++id) {
    ASSERT_EQ(to_ntriples(ta.text(id)), to_ntriples(tb.text(id))) << "term " << id;
    ASSERT_EQ(ta.language(id), tb.language(id)) << "term " << id;
    ASSERT_EQ(ta.datatype_id(id), tb.datatype_id(id)) << "term " << id;
  }
  // The ranges are compared as they come, so the order of the triples has to agree too.
  EXPECT_EQ(std::vector<Triple>(a.match({}).begin(), a.match({}).end()),
            std::vector<Triple>(b.match({}).begin(), b.match({}).end()));
}

// In a deque: a case never moves once made, so its texts stay where they are viewed.
std::deque<LoadCase> recent_term_cases() {
  std::deque<LoadCase> cases;
  // Returns a reference to the new case, which the caller fills in place. Later additions at the
  // end of a deque do not invalidate it.
  const auto add = [&cases](std::string name) -> LoadCase& {
    cases.emplace_back();
    cases.back().name = std::move(name);
    return cases.back();
  };
  {
    LoadCase& c = add("a subject over a few predicates, repeated");
    std::vector<TripleText> batch;
    // A subject stays for ten triples while the six predicates and three objects keep coming
    // round, so most terms have been met shortly before.
    for (int i = 0; i < 40; ++i) {
      batch.push_back({c.iri("http://e/s" + std::to_string(i / 10)), c.iri("http://e/p" + std::to_string(i % 6)),
                       TermText::literal(c.keep(std::to_string(i % 3)))});
    }
    c.batches.push_back(std::move(batch));
  }
  // Eight remembered a position: nine or seventeen distinct terms in turn
  // evict each before it comes again.
  for (int distinct : {7, 8, 9, 16, 17}) {
    LoadCase& c = add(std::to_string(distinct) + " terms in turn in each position");
    std::vector<TripleText> batch;
    // With nine terms, number 0 returns after eight others have passed, just too late to be
    // remembered; with eight it is still there. The counts around 8 and 16 test both sides of such
    // a boundary.
    for (int i = 0; i < 200; ++i) {
      const std::string n = std::to_string(i % distinct);
      // Every call keeps a new copy of the text, so a term that returns is at another address.
      // Recognising it takes a comparison of contents, not of pointers.
      batch.push_back({c.iri("http://e/s" + n), c.iri("http://e/p" + n), c.iri("http://e/o" + n)});
    }
    c.batches.push_back(std::move(batch));
  }
  {
    // Texts equal as terms but spelled apart (a language tag's case), or
    // spelled alike but of other kinds, datatypes or positions.
    LoadCase& c = add("spellings and kinds");
    const std::string_view s = c.keep("http://e/x");
    const TermText objects[] = {
        TermText::lang_literal("x", "en"),        TermText::lang_literal("x", "EN"),
        TermText::lang_literal("x", "en-GB"),     TermText::lang_literal("x", "En-gb"),
        TermText::literal("http://e/x"),          TermText::blank("http://e/x"),
        TermText::iri(s),                         TermText::typed_literal("1", xsd::integer),
        TermText::typed_literal("1", xsd::decimal), TermText::literal("1"),
        {TermKind::TypedLiteral, "1", xsd::string, {}},
        TermText::typed_literal("1", "http://e/x"),
    };
    std::vector<TripleText> batch;
    for (int round = 0; round < 3; ++round) {
      // The IRI stands as subject and predicate, and in one triple as object as well. The line
      // after it uses a blank node with the same text as subject, so kinds alternate in that
      // position too.
      for (const TermText& o : objects) batch.push_back({TermText::iri(s), TermText::iri(s), o});
      for (const TermText& o : objects) batch.push_back({TermText::blank("http://e/x"), TermText::iri(s), o});
    }
    c.batches.push_back(std::move(batch));
  }
  {
    // Terms interned before the load keep their ids and spellings, and a
    // batch starts with nothing remembered.
    LoadCase& c = add("terms before, many batches");
    // The "DE" spelling is in place before the batches bring "de" and "De", which both have to
    // resolve to it.
    c.before = {TermText::lang_literal("v", "DE"), c.iri("http://e/p1"), TermText::literal("3")};
    std::uint64_t seed = 99;
    const auto next = [&seed](std::uint64_t n) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      return (seed >> 33) % n;
    };
    // Sizes run from a single triple to 4096, and a batch of one follows a larger one, so anything
    // carried over from the batch before would show.
    for (std::size_t size : {1u, 2u, 7u, 1u, 300u, 4096u}) {
      std::vector<TripleText> batch;
      for (std::size_t i = 0; i < size; ++i) {
        const std::string n = std::to_string(next(12));
        // About a third of the objects are tagged literals, a third IRIs and a third plain
        // numbers. The object IRIs share their names with subjects, so one term turns up in
        // different positions.
        const TermText o = next(3) == 0   ? TermText::lang_literal("v", next(2) == 0 ? "de" : "De")
                           : next(2) == 0 ? c.iri("http://e/s" + n)
                                          : TermText::literal(c.keep(std::to_string(next(5))));
        batch.push_back({c.iri("http://e/s" + std::to_string(next(20))), c.iri("http://e/p" + n), o});
      }
      c.batches.push_back(std::move(batch));
    }
  }
  {
    // The term limit reached within a batch: it is refused whole, the terms
    // interned before the fault stay, and the next batch loads.
    LoadCase& c = add("term limit within a batch");
    c.limits.max_terms = 12;
    std::vector<TripleText> first, second;
    // Two subjects, one predicate and the numbers "0" to "8" make twelve terms, so the triple with
    // "9" is the first that does not fit.
    for (int i = 0; i < 30; ++i) {
      first.push_back({c.iri("http://e/s" + std::to_string(i % 2)), c.iri("http://e/p"),
                       TermText::literal(c.keep(std::to_string(i)))});
    }
    // Needs just terms interned by the refused batch, both subjects, the predicate and "0" to "2",
    // so it loads although the dictionary is full.
    for (int i = 0; i < 6; ++i) {
      second.push_back({c.iri("http://e/s" + std::to_string(i % 2)), c.iri("http://e/p"),
                        TermText::literal(c.keep(std::to_string(i % 3)))});
    }
    c.batches = {first, second};
  }
  return cases;
}

// A load with the recent terms remembered and one looking every term up
// give the same statuses, ids and triples.
TEST(Store, RecentTermsAreTheTermsALookupFinds) {
  // The deque returned by the call lives until the loop ends, and with it the texts the cases
  // view.
  for (const LoadCase& c : recent_term_cases()) {
    SCOPED_TRACE(c.name);
    const LoadOutcome remembered = load_case(c, true);
    const LoadOutcome looked_up = load_case(c, false);
    EXPECT_EQ(remembered.statuses, looked_up.statuses);
    expect_same_store(remembered.store, looked_up.store);
    // Guards against a case in which both loads refuse everything and two empty stores compare
    // equal.
    EXPECT_GT(remembered.store.size(), 0u);
  }
}

}  // namespace
}  // namespace wren::rdf
