#include "model_graph/graph.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/decode.h"
#include "model/read_pipeline.h"
#include "model_graph/iri.h"
#include "rdf/term.h"
#include "schema/vocabulary_source.h"

namespace wren::model_graph {
namespace {

constexpr const char* file_head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<rdf:RDF xmlns:cim=\"http://iec.ch/TC57/CIM100#\" xmlns:nc=\"https://cim4.eu/ns/nc#\" "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";

const std::string model_xml =
    std::string(file_head) +
    "<cim:ACLineSegment rdf:ID=\"_3f2504e0-4f89-11d3-9a0c-0305e82c3301\">"
    "<cim:IdentifiedObject.name>Line 1</cim:IdentifiedObject.name>"
    "<cim:ACLineSegment.r>not a number</cim:ACLineSegment.r>"
    "<nc:Extra.note>free</nc:Extra.note>"
    "</cim:ACLineSegment>\n"
    "<cim:PowerTransformerEnd rdf:ID=\"end1\">"
    "<cim:PowerTransformerEnd.connectionKind rdf:resource=\"http://iec.ch/TC57/CIM100#WindingConnection.D\"/>"
    "<cim:TransformerEnd.Terminal rdf:resource=\"#_gone\"/>"
    "<cim:TransformerEnd.BaseVoltage rdf:resource=\"#bad id\"/>"
    "<cim:IdentifiedObject.name>E</cim:IdentifiedObject.name>"
    "<nc:Extra.note>again</nc:Extra.note>"
    "</cim:PowerTransformerEnd>\n"
    "<nc:PowerSchedule rdf:ID=\"ps\"><cim:IdentifiedObject.name>P</cim:IdentifiedObject.name></nc:PowerSchedule>\n"
    "<cim:Terminal rdf:ID=\"t1\"><cim:Terminal.ConductingEquipment "
    "rdf:resource=\"#_3f2504e0-4f89-11d3-9a0c-0305e82c3301\"/></cim:Terminal>\n"
    "</rdf:RDF>\n";

// The store's triples in N-Triples form, sorted.
std::vector<std::string> dump(const rdf::Store& store) {
  std::vector<std::string> out;
  const rdf::TermDictionary& terms = store.terms();
  for (rdf::Triple t : store.match({})) {
    out.push_back(rdf::to_ntriples(terms.text(t.s)) + " " + rdf::to_ntriples(terms.text(t.p)) + " " +
                  rdf::to_ntriples(terms.text(t.o)));
  }
  std::sort(out.begin(), out.end());
  return out;
}

model::ModelIndex decode(const std::string& text) {
  auto m = model::decode_rdfxml(text, schema::type_registry());
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error().message);
  return std::move(m).value();
}

TEST(BuildStore, OneTriplePerTypeAndValue) {
  const model::ModelIndex m = decode(model_xml);
  SparqlResult<GraphStore> built = build_store(m);
  ASSERT_TRUE(built.ok()) << error_text(built.error());
  const std::string cim = "<http://iec.ch/TC57/CIM100#";
  const std::string type = "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type>";
  const std::string line = "<urn:uuid:3f2504e0-4f89-11d3-9a0c-0305e82c3301>";
  const std::string end = "<" + std::string(object_base_iri) + "end1>";
  const std::string ps = "<" + std::string(object_base_iri) + "ps>";
  const std::string t1 = "<" + std::string(object_base_iri) + "t1>";
  std::vector<std::string> expected = {
      line + " " + type + " " + cim + "ACLineSegment>",
      line + " " + cim + "IdentifiedObject.name> \"Line 1\"",
      // Typed even though the text is no number.
      line + " " + cim + "ACLineSegment.r> \"not a number\"^^<http://www.w3.org/2001/XMLSchema#double>",
      // Unknown to the vocabulary: fallback namespace, plain literal.
      line + " " + cim + "Extra.note> \"free\"",
      end + " " + type + " " + cim + "PowerTransformerEnd>",
      end + " " + cim + "PowerTransformerEnd.connectionKind> " + cim + "WindingConnection.D>",
      // A dangling reference still gives an IRI; "bad id" gives none and only it goes.
      end + " " + cim + "TransformerEnd.Terminal> <" + std::string(object_base_iri) + "_gone>",
      end + " " + cim + "IdentifiedObject.name> \"E\"",
      end + " " + cim + "Extra.note> \"again\"",
      ps + " " + type + " " + cim + "nc:PowerSchedule>",
      ps + " " + cim + "IdentifiedObject.name> \"P\"",
      t1 + " " + type + " " + cim + "Terminal>",
      t1 + " " + cim + "Terminal.ConductingEquipment> " + line,
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dump(built.value().store), expected);
  EXPECT_EQ(built.value().counters.triples, 13u);
  EXPECT_EQ(built.value().counters.objects, 4u);
  EXPECT_EQ(built.value().counters.unknown_attributes, 2u);  // once per object that has it
}

// Each class a later description names is one more type of the object, so a
// query by class finds what a search by class finds; typing can be left out.
TEST(BuildStore, EveryClassOfAnObjectIsATypeTriple) {
  const model::ModelIndex m = decode(std::string(file_head) +
                                     "<cim:Breaker rdf:ID=\"b\"><cim:Switch.open>true</cim:Switch.open></cim:Breaker>\n"
                                     "<cim:Disconnector rdf:about=\"#b\"/>\n"
                                     "<nc:PowerSchedule rdf:about=\"#b\"/>\n"
                                     "<cim:Breaker rdf:about=\"#b\"/>\n"
                                     "</rdf:RDF>\n");
  const model::CimObject* b = m.find_object("b");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->extra_classes.size(), 2u);
  const std::string cim = "<http://iec.ch/TC57/CIM100#";
  const std::string subject = "<" + std::string(object_base_iri) + "b>";
  const std::string type = " <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> ";
  const std::string value = subject + " " + cim + "Switch.open> \"true\"^^<http://www.w3.org/2001/XMLSchema#boolean>";
  std::vector<std::string> expected = {
      subject + type + cim + "Breaker>",
      subject + type + cim + "Disconnector>",
      subject + type + cim + "nc:PowerSchedule>",
      value,
  };
  std::sort(expected.begin(), expected.end());
  for (std::size_t threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    StoreOptions options;
    options.threads = threads;
    SparqlResult<GraphStore> built = build_store_with(m, options);
    ASSERT_TRUE(built.ok()) << error_text(built.error());
    EXPECT_EQ(dump(built.value().store), expected);
    EXPECT_EQ(built.value().counters.triples, 4u);
    options.emit_types = false;
    SparqlResult<GraphStore> untyped = build_store_with(m, options);
    ASSERT_TRUE(untyped.ok());
    EXPECT_EQ(dump(untyped.value().store), std::vector<std::string>{value});
  }
}

TEST(BuildStore, RaisedStopFlagGivesACancelledError) {
  const model::ModelIndex m = decode(model_xml);
  util::StopFlag stop{true};
  StoreOptions options;
  options.stop = &stop;
  for (std::size_t threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    options.threads = threads;
    SparqlResult<GraphStore> built = build_store_with(m, options);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().cause.code, util::ErrorCode::Cancelled);
    EXPECT_EQ(error_text(built.error()), "store error: the graph build was stopped");
  }
  util::StopFlag lowered{false};
  options.stop = &lowered;
  EXPECT_TRUE(build_store_with(m, options).ok());
}

TEST(BuildStore, EmptyModel) {
  const model::ModelIndex m;
  SparqlResult<GraphStore> built = build_store(m);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built.value().store.size(), 0u);
  EXPECT_EQ(built.value().counters.triples, 0u);
  EXPECT_EQ(built.value().counters.objects, 0u);
  EXPECT_EQ(built.value().counters.unknown_attributes, 0u);
}

TEST(BuildStore, ClassFilterAndNoTypes) {
  const model::ModelIndex m = decode(model_xml);
  StoreOptions options;
  options.class_filter.emplace();
  options.class_filter->insert("Terminal");
  options.class_filter->insert("nc:PowerSchedule");
  options.emit_types = false;
  SparqlResult<GraphStore> built = build_store_with(m, options);
  ASSERT_TRUE(built.ok());
  const std::string base(object_base_iri);
  const std::vector<std::string> expected = {
      "<" + base + "ps> <http://iec.ch/TC57/CIM100#IdentifiedObject.name> \"P\"",
      "<" + base + "t1> <http://iec.ch/TC57/CIM100#Terminal.ConductingEquipment> "
      "<urn:uuid:3f2504e0-4f89-11d3-9a0c-0305e82c3301>",
  };
  EXPECT_EQ(dump(built.value().store), expected);
  EXPECT_EQ(built.value().counters.objects, 2u);
  EXPECT_EQ(built.value().counters.triples, 2u);
}

TEST(BuildStore, ObjectWithoutValidIriIsSkippedWhole) {
  const model::ModelIndex m = decode(std::string(file_head) +
                                     "<cim:Terminal rdf:about=\"bad:a b\"><cim:IdentifiedObject.name>x"
                                     "</cim:IdentifiedObject.name></cim:Terminal>\n"
                                     "<cim:Terminal rdf:ID=\"ok\"/>\n</rdf:RDF>\n");
  SparqlResult<GraphStore> built = build_store(m);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built.value().counters.objects, 1u);
  EXPECT_EQ(built.value().counters.triples, 1u);
  EXPECT_EQ(built.value().store.size(), 1u);
}

// A vocabulary of our own: the attribute's kind alone decides the term.
constexpr std::string_view cim_ns = "http://example.org/CIM#";
constexpr std::string_view eq_profiles[] = {"EQ"};
constexpr model::AttributeDef thing_attrs[] = {
    {"Thing.bad", "bad ns#", "String", "string", "", eq_profiles, "", model::AttributeKind::Literal, false, true},
    {"Thing.count", cim_ns, "Integer", "integer", "", eq_profiles, "", model::AttributeKind::Literal, true, true},
    {"Thing.note", cim_ns, "Note", "", "", eq_profiles, "", model::AttributeKind::Literal, false, true},
    {"Thing.other", cim_ns, "Thing", "", "", eq_profiles, "", model::AttributeKind::Reference, false, true},
};
constexpr model::ClassDef classes[] = {{std::nullopt, cim_ns, "Thing", "Thing", thing_attrs, eq_profiles, "", true}};
constexpr model::Vocabulary test_vocabulary{classes, {}, {}, {}};

TEST(BuildStore, KindOfTheAttributeDecides) {
  const LookupTables tables = build_lookup_tables(test_vocabulary);
  model::ModelIndex m;
  model::CimObject o;
  o.id = m.keep_text("x");
  o.primary_class = &classes[0];
  model::add_property_value(o, thing_attrs[0].name, model::PropertyValue::literal(m.keep_text("dropped")));
  model::add_property_value(o, thing_attrs[1].name, model::PropertyValue::reference(m.keep_text("7")));
  model::add_property_value(o, thing_attrs[1].name, model::PropertyValue::reference(m.keep_text("8")));
  model::add_property_value(o, thing_attrs[2].name, model::PropertyValue::literal(m.keep_text("plain")));
  model::add_property_value(o, thing_attrs[3].name, model::PropertyValue::literal(m.keep_text("x")));
  m.put_object(std::move(o));
  SparqlResult<GraphStore> built = build_store_with(tables, m, StoreOptions{});
  ASSERT_TRUE(built.ok());
  const std::string x = "<" + std::string(object_base_iri) + "x>";
  std::vector<std::string> expected = {
      x + " <http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://example.org/CIM#Thing>",
      x + " <http://example.org/CIM#Thing.count> \"7\"^^<http://www.w3.org/2001/XMLSchema#integer>",
      x + " <http://example.org/CIM#Thing.count> \"8\"^^<http://www.w3.org/2001/XMLSchema#integer>",
      x + " <http://example.org/CIM#Thing.note> \"plain\"",  // no datatype name: a simple literal
      x + " <http://example.org/CIM#Thing.other> " + x,
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dump(built.value().store), expected);
  EXPECT_EQ(built.value().counters.triples, 5u);
  EXPECT_EQ(built.value().counters.unknown_attributes, 0u);
}

TEST(ValueToTerm, ByKind) {
  const model::ModelIndex m = decode(model_xml);
  const LookupTables& t = lookup_tables();
  std::string buffer;
  const AttributeTerm enumeration{"http://x/", "http://iec.ch/TC57/CIM100#", AttributeTermKind::Enumeration};
  auto term = value_to_term(t, enumeration, "WindingConnection.D", m, buffer);
  ASSERT_TRUE(term);
  EXPECT_EQ(*term, rdf::TermText::iri("http://iec.ch/TC57/CIM100#WindingConnection.D"));
  EXPECT_FALSE(value_to_term(t, enumeration, "a b", m, buffer));

  term = value_to_term(t, unknown_attribute_term, "a b", m, buffer);
  ASSERT_TRUE(term);
  EXPECT_EQ(*term, rdf::TermText::literal("a b"));

  const AttributeTerm reference{"http://x/", "", AttributeTermKind::Reference};
  term = value_to_term(t, reference, "t1", m, buffer);
  ASSERT_TRUE(term);
  EXPECT_EQ(*term, rdf::TermText::iri(std::string(object_base_iri) + "t1"));
  EXPECT_FALSE(value_to_term(t, reference, "a b", m, buffer));

  const AttributeTerm string{"http://x/", rdf::xsd::string, AttributeTermKind::Literal};
  term = value_to_term(t, string, " s ", m, buffer);
  ASSERT_TRUE(term);
  EXPECT_EQ(term->kind, rdf::TermKind::SimpleLiteral);
  EXPECT_EQ(term->lexical, " s ");
  const AttributeTerm floating{"http://x/", "http://www.w3.org/2001/XMLSchema#float", AttributeTermKind::Literal};
  term = value_to_term(t, floating, "abc", m, buffer);
  ASSERT_TRUE(term);
  EXPECT_EQ(*term, rdf::TermText::typed_literal("abc", "http://www.w3.org/2001/XMLSchema#float"));
  const AttributeTerm broken{"http://x/", "no iri", AttributeTermKind::Literal};
  EXPECT_FALSE(value_to_term(t, broken, "abc", m, buffer));
}

// Every term under the same id, and every index with the same contents in
// the same order.
void expect_same_store(const rdf::Store& a, const rdf::Store& b) {
  const rdf::TermDictionary& ta = a.terms();
  const rdf::TermDictionary& tb = b.terms();
  ASSERT_EQ(ta.size(), tb.size());
  ASSERT_EQ(a.size(), b.size());
  const auto same = [](rdf::TripleRange x, rdf::TripleRange y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
  };
  EXPECT_TRUE(same(a.match({}), b.match({})));
  for (rdf::TermId id = 1; id <= ta.size(); ++id) {
    ASSERT_TRUE(ta.text(id) == tb.text(id) && ta.language(id) == tb.language(id))
        << "term " << id << ": " << rdf::to_ntriples(ta.text(id)) << " against " << rdf::to_ntriples(tb.text(id));
    ASSERT_EQ(ta.datatype_id(id), tb.datatype_id(id)) << "term " << id;
    ASSERT_TRUE(same(a.match({rdf::no_term, id, rdf::no_term}), b.match({rdf::no_term, id, rdf::no_term})))
        << "predicate " << id;
    ASSERT_TRUE(same(a.match({rdf::no_term, rdf::no_term, id}), b.match({rdf::no_term, rdf::no_term, id})))
        << "object " << id;
  }
}

// A model of a few hundred objects, enough for several chunks: references
// forward and back across the whole file, to objects absent and to an id
// that makes no IRI; names, numbers and enumeration values that repeat far
// apart; a property the vocabulary does not know; an object without a valid IRI.
std::string chunked_model() {
  std::string text = file_head;
  constexpr int lines = 300;
  for (int i = 0; i < lines; ++i) {
    const std::string line = "_line" + std::to_string(i);
    text += "<cim:ACLineSegment rdf:ID=\"" + line + "\"><cim:IdentifiedObject.name>L" + std::to_string(i % 37) +
            "</cim:IdentifiedObject.name><cim:ACLineSegment.r>" + std::to_string(i % 11) +
            "</cim:ACLineSegment.r></cim:ACLineSegment>\n";
    text += "<cim:Terminal rdf:ID=\"t" + std::to_string(i) + "\"><cim:Terminal.ConductingEquipment rdf:resource=\"#_line" +
            std::to_string((i * 7919) % lines) + "\"/><cim:IdentifiedObject.name>T" + std::to_string(i % 5) +
            "</cim:IdentifiedObject.name></cim:Terminal>\n";
    if (i % 9 == 0) {
      text += "<cim:PowerTransformerEnd rdf:ID=\"end" + std::to_string(i) +
              "\"><cim:PowerTransformerEnd.connectionKind rdf:resource=\"http://iec.ch/TC57/CIM100#WindingConnection." +
              (i % 2 == 0 ? "D" : "Y") + "\"/><cim:TransformerEnd.Terminal rdf:resource=\"#t" +
              std::to_string(lines - 1 - i) + "\"/><cim:TransformerEnd.BaseVoltage rdf:resource=\"#" +
              (i % 4 == 0 ? std::string("bad id") : "_gone" + std::to_string(i % 3)) +
              "\"/><nc:Extra.note>n" + std::to_string(i % 4) + "</nc:Extra.note></cim:PowerTransformerEnd>\n";
    }
    if (i == lines / 2) {
      text += "<cim:Terminal rdf:about=\"bad:a b\"><cim:IdentifiedObject.name>x</cim:IdentifiedObject.name></cim:Terminal>\n";
    }
  }
  return text + "</rdf:RDF>\n";
}

SparqlResult<GraphStore> build_on(const model::ModelIndex& m, std::size_t threads) {
  StoreOptions options;
  options.threads = threads;
  return build_store_with(m, options);
}

// One thread loads the objects in order; more threads encode chunks side by
// side and merge them. The stores must be the same, ids included.
void expect_same_on_any_threads(const model::ModelIndex& m) {
  SparqlResult<GraphStore> one = build_on(m, 1);
  ASSERT_TRUE(one.ok()) << error_text(one.error());
  for (std::size_t threads : {2u, 3u, 8u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    SparqlResult<GraphStore> many = build_on(m, threads);
    ASSERT_TRUE(many.ok()) << error_text(many.error());
    expect_same_store(one.value().store, many.value().store);
    EXPECT_EQ(one.value().counters.triples, many.value().counters.triples);
    EXPECT_EQ(one.value().counters.objects, many.value().counters.objects);
    EXPECT_EQ(one.value().counters.unknown_attributes, many.value().counters.unknown_attributes);
  }
}

TEST(BuildStore, ChunkedBuildGivesTheOneThreadStore) {
  const model::ModelIndex m = decode(chunked_model());
  ASSERT_GT(m.object_count(), 600u);
  expect_same_on_any_threads(m);
}

// The RealGrid model set, or nothing when the shared data is absent.
std::optional<model::ModelIndex> real_grid() {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::path(WREN_DATA_DIR) / "models/cgmes2415-RealGrid/CGMES_v2.4.15_RealGridTestConfiguration_v2";
  if (!fs::is_directory(dir)) return std::nullopt;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".xml") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  util::Result<model::ModelIndex> m = model::decode_model_set(files, schema::type_registry());
  if (!m.ok()) ADD_FAILURE() << m.error().message;
  if (!m.ok()) return std::nullopt;
  return std::move(m).value();
}

TEST(BuildStore, ChunkedBuildGivesTheOneThreadStoreOnRealGrid) {
  std::optional<model::ModelIndex> m = real_grid();
  if (!m) GTEST_SKIP() << "no RealGrid model set";
  expect_same_on_any_threads(*m);
}

// Each model set of the shared data (each folder of XML files, in path
// order), decoded; false when the data is absent.
template <class Fn>
bool for_each_shared_set(Fn&& fn) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(WREN_DATA_DIR) / "models";
  if (!fs::is_directory(root)) return false;
  std::vector<fs::path> dirs;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory()) dirs.push_back(e.path());
  }
  std::sort(dirs.begin(), dirs.end());
  std::size_t sets = 0;
  for (const fs::path& dir : dirs) {
    std::vector<fs::path> files;
    for (const auto& f : fs::directory_iterator(dir)) {
      if (f.is_regular_file() && f.path().extension() == ".xml") files.push_back(f.path());
    }
    if (files.empty()) continue;
    std::sort(files.begin(), files.end());
    SCOPED_TRACE(dir.string());
    util::Result<model::ModelIndex> m = model::decode_model_set(files, schema::type_registry());
    EXPECT_TRUE(m.ok()) << m.error().message;
    if (m.ok()) fn(m.value());
    ++sets;
  }
  EXPECT_GT(sets, 50u);
  return true;
}

// The graph's triples spelled out in subject order and loaded again in
// batches, with the loader's recent terms and without them: the same store.
TEST(BulkLoader, RecentTermsLoadTheStoreLookedUpOnSharedSets) {
  const auto reload = [](const model::ModelIndex& m) {
    SparqlResult<GraphStore> built = build_store(m);
    ASSERT_TRUE(built.ok()) << error_text(built.error());
    const rdf::Store& graph = built.value().store;
    std::vector<rdf::TripleText> triples;
    for (rdf::Triple t : graph.scan(rdf::IndexOrder::Spo)) {
      triples.push_back({graph.terms().text(t.s), graph.terms().text(t.p), graph.terms().text(t.o)});
    }
    const auto load = [&](bool recent_terms) {
      rdf::Store store = rdf::Store::create({.recent_terms = recent_terms}).value();
      rdf::BulkLoader loader = rdf::BulkLoader::open(store).value();
      const std::span<const rdf::TripleText> all(triples);
      for (std::size_t i = 0; i < all.size(); i += 4096) {
        EXPECT_TRUE(loader.load(all.subspan(i, std::min<std::size_t>(4096, all.size() - i))).ok());
      }
      EXPECT_TRUE(loader.commit().ok());
      return store;
    };
    const rdf::Store remembered = load(true);
    expect_same_store(remembered, load(false));
    EXPECT_EQ(remembered.size(), graph.size());
  };
  if (!for_each_shared_set(reload)) GTEST_SKIP() << "no shared model data";
}

// The calls of the build's hook for large merged batches; the tests that
// read it build one store at a time.
std::atomic<int> large_batches{0};
void count_large_batch() noexcept { large_batches.fetch_add(1); }

// The hook is the heap owner's cue: called twice for a build whose merged
// batches held many MiB (their lookup indexes dropped, then the batches
// merged), never for a small one, and the store is the same with it as
// without.
TEST(BuildStore, ReportsLargeMergedBatchesThroughItsHook) {
  const model::ModelIndex small = decode(chunked_model());
  struct Case {
    const char* name;
    const model::ModelIndex* model;
    std::size_t threads;
    int calls;
  };
  std::vector<Case> cases{{"small, 4 threads", &small, 4, 0}, {"small, 1 thread", &small, 1, 0}};
  // Without the shared data only the small model's cases run.
  std::optional<model::ModelIndex> grid = real_grid();
  if (grid) {
    cases.push_back({"RealGrid, 4 threads", &*grid, 4, 2});
    cases.push_back({"RealGrid, 8 threads", &*grid, 8, 2});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    large_batches = 0;
    StoreOptions options;
    options.threads = c.threads;
    options.after_large_batch = count_large_batch;
    SparqlResult<GraphStore> hooked = build_store_with(*c.model, options);
    ASSERT_TRUE(hooked.ok()) << error_text(hooked.error());
    EXPECT_EQ(large_batches.load(), c.calls);
    SparqlResult<GraphStore> plain = build_on(*c.model, c.threads);
    ASSERT_TRUE(plain.ok()) << error_text(plain.error());
    expect_same_store(plain.value().store, hooked.value().store);
  }
}

}  // namespace
}  // namespace wren::model_graph
