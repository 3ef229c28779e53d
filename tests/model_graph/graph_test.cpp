#include "model_graph/graph.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <set>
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

// A model, and lookup tables of its own, made to stress what each chunk
// remembers of the terms it made (StoreOptions::term_memos).
struct MemoCase {
  const char* name;
  int objects;
  int names;        // property names the objects draw from
  int classes;      // classes the objects are described under
  int enum_values;  // values each enumeration draws from
  int datatypes;    // literal datatypes
};

struct MemoModel {
  std::deque<std::string> texts;  // what the tables view
  LookupTables tables;
  model::ModelIndex model;

  std::string_view keep(std::string text) { return texts.emplace_back(std::move(text)); }
};

// Property "X.p<n>" is, by n: unknown to the tables; a literal of one of
// the datatypes (xsd:string, one that is no IRI, the others of their own);
// an enumeration under one of four namespaces (two of them one text and its
// head, so alike but for their size; one that makes no IRI); a reference;
// and, one in seven, under a predicate namespace that makes no IRI. The
// classes are the vocabulary's first, each given a namespace of its own, none
// (the fallback) or one that makes no IRI; one object in five is described
// again under another class.
MemoModel memo_model(const MemoCase& c) {
  // The decoder keeps objects of the vocabulary's classes alone.
  std::vector<std::string_view> vocabulary_classes;
  for (const auto& [cls, ns] : lookup_tables().class_namespaces) {
    if (ns == fallback_cim_namespace) vocabulary_classes.push_back(cls);
  }
  std::sort(vocabulary_classes.begin(), vocabulary_classes.end());
  EXPECT_GE(vocabulary_classes.size(), static_cast<std::size_t>(c.classes));
  vocabulary_classes.resize(std::min(vocabulary_classes.size(), static_cast<std::size_t>(c.classes)));
  MemoModel out;
  LookupTables& t = out.tables;
  const std::string_view enum_text = out.keep("http://e/enum#");
  const std::string_view enum_namespaces[] = {enum_text, enum_text.substr(0, 9), out.keep("http://e/other#"),
                                              out.keep("bad ns ")};
  for (int n = 0; n < c.names; ++n) {
    const std::string_view name = out.keep("X.p" + std::to_string(n));
    const std::string_view predicate_namespace = n % 7 == 6 ? "bad ns " : "http://e/p#";
    switch (n % 5) {
      case 0: break;
      case 1: {
        const int d = n / 5 % c.datatypes;
        const std::string_view datatype = d == 0   ? rdf::xsd::string
                                          : d == 1 ? out.keep("no iri")
                                                   : out.keep("http://e/dt" + std::to_string(d));
        t.attribute_table[name] = {predicate_namespace, datatype, AttributeTermKind::Literal};
        break;
      }
      case 2:
        t.attribute_table[name] = {predicate_namespace, enum_namespaces[n / 5 % 4], AttributeTermKind::Enumeration};
        break;
      case 3: t.attribute_table[name] = {predicate_namespace, "", AttributeTermKind::Reference}; break;
      default: t.attribute_table[name] = {predicate_namespace, rdf::xsd::float_, AttributeTermKind::Literal};
    }
  }
  for (std::size_t k = 0; k < vocabulary_classes.size(); ++k) {
    if (k % 3 == 1) t.class_namespaces[vocabulary_classes[k]] = "http://e/c#";
    if (k % 3 == 2) t.class_namespaces[vocabulary_classes[k]] = "bad ns ";
  }
  const int classes = static_cast<int>(vocabulary_classes.size());
  std::uint64_t seed = 2024;
  const auto next = [&seed](int n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(n));
  };
  std::string text = file_head;
  for (int i = 0; i < c.objects; ++i) {
    const std::string cls(vocabulary_classes[static_cast<std::size_t>(next(classes))]);
    text += "<cim:" + cls + " rdf:ID=\"o" + std::to_string(i) + "\">";
    for (int v = 0; v < 6; ++v) {
      const std::string name = "X.p" + std::to_string(next(c.names));
      std::string value;
      switch (next(4)) {
        case 0: value = "v" + std::to_string(next(c.enum_values)); break;
        case 1: value = "o" + std::to_string(next(c.objects)); break;
        case 2: value = "a b"; break;
        default: value = std::to_string(next(50));
      }
      text += "<cim:" + name + ">" + value + "</cim:" + name + ">";
    }
    text += "</cim:" + cls + ">\n";
    if (i % 5 == 0) {
      const std::string again(vocabulary_classes[static_cast<std::size_t>(next(classes))]);
      text += "<cim:" + again + " rdf:about=\"#o" + std::to_string(i) + "\"/>\n";
    }
  }
  out.model = decode(text + "</rdf:RDF>\n");
  return out;
}

// The same build with the chunks' term memos and without them: one store,
// ids included, and the same counts, on one thread (one chunk) and several.
void expect_same_without_memos(const LookupTables& tables, const model::ModelIndex& m) {
  for (std::size_t threads : {1u, 4u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    StoreOptions options;
    options.threads = threads;
    SparqlResult<GraphStore> remembered = build_store_with(tables, m, options);
    ASSERT_TRUE(remembered.ok()) << error_text(remembered.error());
    options.term_memos = false;
    SparqlResult<GraphStore> made_again = build_store_with(tables, m, options);
    ASSERT_TRUE(made_again.ok()) << error_text(made_again.error());
    expect_same_store(remembered.value().store, made_again.value().store);
    EXPECT_EQ(remembered.value().counters.triples, made_again.value().counters.triples);
    EXPECT_EQ(remembered.value().counters.objects, made_again.value().counters.objects);
    EXPECT_EQ(remembered.value().counters.unknown_attributes, made_again.value().counters.unknown_attributes);
  }
}

TEST(BuildStore, TermMemosGiveTheStoreMadeWithoutThem) {
  const MemoCase cases[] = {
      {"a few of each", 300, 40, 6, 5, 4},
      {"more names than the 256 slots", 2000, 1500, 6, 5, 4},
      {"many enumeration values", 2000, 40, 6, 3000, 4},
      {"many classes", 2000, 40, 400, 5, 4},
      {"many datatypes", 2000, 600, 6, 5, 100},
  };
  for (const MemoCase& c : cases) {
    SCOPED_TRACE(c.name);
    const MemoModel m = memo_model(c);
    ASSERT_GE(m.model.object_count(), static_cast<std::size_t>(c.objects));
    if (c.names > 256) {
      // Names whose texts share a slot of the remembered names, by address.
      std::vector<std::set<std::string_view>> by_slot(256);
      for (const model::CimObject& o : m.model.objects()) {
        for (const model::Property& p : o.properties) {
          by_slot[(reinterpret_cast<std::uintptr_t>(p.name().data()) >> 3) % 256].insert(p.name());
        }
      }
      const auto shared = std::count_if(by_slot.begin(), by_slot.end(), [](const auto& n) { return n.size() > 1; });
      EXPECT_GT(shared, 64) << "slots shared by two names or more";
    }
    expect_same_without_memos(m.tables, m.model);
  }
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

// With the process-wide tables: the graph with the term memos and without them.
TEST(BuildStore, TermMemosGiveTheStoreMadeWithoutThemOnSharedSets) {
  if (!for_each_shared_set([](const model::ModelIndex& m) { expect_same_without_memos(lookup_tables(), m); })) {
    GTEST_SKIP() << "no shared model data";
  }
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
