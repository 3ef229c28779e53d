// The decoder's name memos (decode_memos.h) only spare work: decoding with
// them and without them (NameMemos::Off) gives the same model, object for
// object and value for value, or the same error. Generated documents go at
// the memos' edges (shuffled, missing and repeated properties, more classes
// than their tables hold, prefixes rebound and doubled, names too long to
// keep); each is decoded whole, in pieces and as part of a file set, both
// ways, and so is every shared model set.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "model/compiled_vocabularies.h"
#include "model/decode.h"
#include "model/read_pipeline.h"
#include "model/type_registry.h"
#include "plain_merge.h"

namespace wren::model {
namespace {

namespace fs = std::filesystem;
using testing::first_difference;

constexpr std::string_view rdf_ns = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view cim_ns = "http://iec.ch/TC57/CIM100#";
// The NC profiles' CIM namespace: 119 of its class names are CIM100's too.
constexpr std::string_view nc_cim_ns = "https://cim.ucaiug.io/ns#";

const TypeRegistry& registry() {
  static const TypeRegistry r = build_type_registry(compiled_cgmes_vocabulary(), compiled_nc_vocabulary());
  return r;
}

SplitPolicy with(SplitPolicy policy, NameMemos memos) {
  policy.name_memos = memos;
  return policy;
}

constexpr SplitPolicy one_piece{std::numeric_limits<std::size_t>::max(), 1, 1};
// A cut guessed every kilobyte or so: most pieces begin with cold memos.
constexpr SplitPolicy small_pieces{0, 1024, 4096};

// What was compared, for the record.
struct Tally {
  std::size_t documents = 0;
  std::size_t objects = 0;
  std::size_t values = 0;
  void add(const ModelIndex& model) {
    ++documents;
    objects += model.object_count();
    for (const CimObject& o : model.objects()) {
      for (const Property& p : o.properties) values += p.value.items().size();
    }
  }
  void record(const char* what) const {
    ::testing::Test::RecordProperty(std::string(what) + "_documents", std::to_string(documents));
    ::testing::Test::RecordProperty(std::string(what) + "_objects", std::to_string(objects));
    ::testing::Test::RecordProperty(std::string(what) + "_values", std::to_string(values));
  }
};

// The first way two outcomes differ (models as first_difference compares
// them; errors by code, message and position), or nothing.
std::string outcome_difference(const util::Result<ModelIndex>& got, const util::Result<ModelIndex>& expected) {
  if (got.ok() != expected.ok()) {
    return got.ok() ? "a model against the error " + expected.error().message : "the error " + got.error().message;
  }
  if (got.ok()) return first_difference(got.value(), expected.value());
  const util::Error& a = got.error();
  const util::Error& b = expected.error();
  if (a.code != b.code || a.message != b.message || a.where.line != b.where.line ||
      a.where.column != b.where.column || a.where.offset != b.where.offset) {
    return "error " + a.message + " @" + std::to_string(a.where.offset) + " against " + b.message + " @" +
           std::to_string(b.where.offset);
  }
  return {};
}

// --- Generated documents ----------------------------------------------------

// A concrete class and its own and inherited attributes, by name (the
// registry gives them in no defined order).
struct ClassShape {
  const ClassDef* cls;
  std::vector<const AttributeDef*> attributes;
};

// The concrete classes of a namespace with at least `least` attributes, by type key.
std::vector<ClassShape> classes_of(std::string_view namespace_iri, std::size_t least) {
  std::vector<ClassShape> out;
  for (const auto& [name, cls] : *namespace_classes(registry(), namespace_iri)) {
    if (!cls->concrete) continue;
    ClassShape shape{cls, class_attributes(registry(), *cls)};
    if (shape.attributes.size() < least) continue;
    std::sort(shape.attributes.begin(), shape.attributes.end(),
              [](const AttributeDef* a, const AttributeDef* b) { return a->name < b->name; });
    out.push_back(std::move(shape));
  }
  std::sort(out.begin(), out.end(), [](const ClassShape& a, const ClassShape& b) { return a.cls->type_key < b.cls->type_key; });
  return out;
}

const std::vector<ClassShape>& cim_classes() {
  static const std::vector<ClassShape> all = classes_of(cim_ns, 2);
  return all;
}

// The class names both CIM namespaces hold, with each one's class.
struct SharedName {
  const ClassShape* cim;
  const ClassShape* nc;
};
const std::vector<SharedName>& shared_names() {
  static const std::vector<ClassShape> nc = classes_of(nc_cim_ns, 2);
  static const std::vector<SharedName> all = [] {
    std::vector<SharedName> out;
    for (const ClassShape& a : cim_classes()) {
      for (const ClassShape& b : nc) {
        if (a.cls->name == b.cls->name) out.push_back(SharedName{&a, &b});
      }
    }
    return out;
  }();
  return all;
}

// One document written from a seeded generator: the same seed, the same bytes.
class Writer {
 public:
  explicit Writer(std::uint64_t seed) : rng_(seed) {}

  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  bool chance(std::size_t percent) { return pick(100) < percent; }
  template <class T>
  void shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[pick(i)]);
  }
  std::string new_id() { return "_" + std::to_string(ids_++); }
  // An id written before (or a fresh one, before any).
  std::string old_id() { return ids_ == 0 ? new_id() : "_" + std::to_string(pick(ids_)); }

  // The root start tag: rdf and cim declared, and whatever `declarations` adds.
  void open(std::string_view declarations = "") {
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rdf:RDF xmlns:rdf=\"" + std::string(rdf_ns) +
            "\" xmlns:cim=\"" + std::string(cim_ns) + "\"" + std::string(declarations) + ">\n";
  }
  std::string close() { return out_ + "</rdf:RDF>\n"; }

  // An object start tag: `element` the qualified class name, `extra` any
  // attributes besides its id (namespace declarations, say).
  void object(std::string_view element, std::string_view extra = "") {
    element_ = element;
    const char* id_attribute = chance(70) ? "rdf:ID=\"" : "rdf:about=\"#";
    out_ += "<" + element_ + " " + id_attribute + (chance(10) ? old_id() : new_id()) + "\"" + std::string(extra) + ">\n";
  }
  void end_object() { out_ += "</" + element_ + ">\n"; }
  // An object without content.
  void empty_object(std::string_view element, std::string_view extra = "") {
    out_ += "<" + std::string(element) + " rdf:about=\"#" + old_id() + "\"" + std::string(extra) + "/>\n";
  }

  // A property element named `qualified`, with a value of the attribute's
  // kind, now and then of the other kind or in another form.
  void property(std::string_view qualified, const AttributeDef* attribute, std::string_view extra = "") {
    const std::string open = "  <" + std::string(qualified) + std::string(extra);
    const bool reference = attribute != nullptr && attribute->kind != AttributeKind::Literal;
    if (reference != chance(5)) {
      const std::string target = attribute != nullptr && attribute->kind == AttributeKind::Enumeration
                                     ? std::string(cim_ns) + "PhaseCode.ABC"
                                     : "#" + old_id();
      out_ += open + " rdf:resource=\"" + target + "\"/>\n";
      return;
    }
    const std::string close = "</" + std::string(qualified) + ">\n";
    switch (pick(8)) {
      case 0:
        out_ += open + "/>\n";  // no value
        return;
      case 1:
        out_ += open + " xml:lang=\"en\">name " + std::to_string(pick(50)) + close;
        return;
      case 2:
        out_ += open + ">  a &amp; b " + std::to_string(pick(50)) + " \n  " + close;
        return;
      case 3:
        out_ += open + "><![CDATA[<" + std::to_string(pick(50)) + ">]]>" + close;
        return;
      default:
        out_ += open + ">" + std::to_string(pick(1000)) + "." + std::to_string(pick(10)) + close;
        return;
    }
  }
  // The raw text, for what the helpers above do not write.
  void raw(std::string_view text) { out_ += text; }

 private:
  std::mt19937_64 rng_;
  std::string out_;
  std::string element_;
  std::size_t ids_ = 0;
};

std::string cim(std::string_view name) { return "cim:" + std::string(name); }

// One object of the class, its properties in the given order.
void write_object(Writer& w, const ClassShape& shape, const std::vector<std::size_t>& order,
                  std::string_view prefix = "cim", std::string_view extra = "") {
  w.object(std::string(prefix) + ":" + std::string(shape.cls->name), extra);
  for (std::size_t i : order) {
    w.property(std::string(prefix) + ":" + std::string(shape.attributes[i]->name), shape.attributes[i]);
  }
  w.end_object();
}

std::vector<std::size_t> places(std::size_t n) {
  std::vector<std::size_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

// Objects of one class: now the order of the object before, now another.
std::string one_class_shuffled(Writer& w) {
  std::vector<const ClassShape*> wide;
  for (const ClassShape& s : cim_classes()) {
    if (s.attributes.size() >= 12) wide.push_back(&s);
  }
  const ClassShape& shape = *wide[w.pick(wide.size())];
  w.open();
  std::vector<std::size_t> order = places(shape.attributes.size());
  for (int i = 0; i < 150; ++i) {
    if (i == 0 || w.chance(40)) w.shuffle(order);
    write_object(w, shape, order);
  }
  return w.close();
}

// Objects of a few classes, each property now left out, now given twice in a
// row, now again at the end, with names no class has among them.
std::string missing_and_repeated(Writer& w) {
  const std::vector<ClassShape>& all = cim_classes();
  const ClassShape* shapes[3] = {&all[w.pick(all.size())], &all[w.pick(all.size())], &all[w.pick(all.size())]};
  w.open();
  for (int i = 0; i < 200; ++i) {
    const ClassShape& shape = *shapes[w.pick(3)];
    w.object(cim(shape.cls->name));
    std::vector<const AttributeDef*> again;
    for (const AttributeDef* a : shape.attributes) {
      if (w.chance(25)) continue;
      w.property(cim(a->name), a);
      if (w.chance(10)) w.property(cim(a->name), a);
      if (w.chance(10)) again.push_back(a);
      if (w.chance(5)) w.property(cim("Unknown.p" + std::to_string(w.pick(4))), nullptr);
    }
    for (const AttributeDef* a : again) w.property(cim(a->name), a);
    w.end_object();
  }
  return w.close();
}

// Objects of 150 classes in no order: more classes than the memos have
// slots, so that classes take each other's slots. Each class keeps a layout
// of its own, mostly, which may begin with a name some classes hold as an
// attribute and others do not, given again at the end of some objects.
std::string many_classes(Writer& w) {
  std::vector<const ClassShape*> shapes;
  for (const ClassShape& s : cim_classes()) shapes.push_back(&s);
  w.shuffle(shapes);
  shapes.resize(std::min<std::size_t>(shapes.size(), 150));
  std::vector<const AttributeDef*> some_hold;
  for (const ClassShape* s : shapes) {
    for (const AttributeDef* a : s->attributes) {
      const auto holds = [a](const ClassShape* t) {
        return std::find(t->attributes.begin(), t->attributes.end(), a) != t->attributes.end();
      };
      const auto holding = static_cast<std::size_t>(std::count_if(shapes.begin(), shapes.end(), holds));
      const bool listed = std::find(some_hold.begin(), some_hold.end(), a) != some_hold.end();
      if (!listed && holding * 5 >= shapes.size() && holding * 5 <= shapes.size() * 4) some_hold.push_back(a);
    }
  }
  std::vector<std::vector<const AttributeDef*>> layouts;
  for (const ClassShape* s : shapes) {
    std::vector<const AttributeDef*> layout = s->attributes;
    w.shuffle(layout);
    layout.resize(1 + w.pick(layout.size()));
    if (!some_hold.empty() && w.chance(50)) layout.insert(layout.begin(), some_hold[w.pick(some_hold.size())]);
    layouts.push_back(std::move(layout));
  }
  w.open();
  for (int i = 0; i < 900; ++i) {
    const std::size_t k = w.pick(shapes.size());
    std::vector<const AttributeDef*> layout = layouts[k];
    if (w.chance(20)) layout.erase(layout.begin() + static_cast<std::ptrdiff_t>(w.pick(layout.size())));
    if (!layout.empty() && w.chance(50)) layout.push_back(layout.front());
    w.object(cim(shapes[k]->cls->name));
    for (const AttributeDef* a : layout) w.property(cim(a->name), a);
    w.end_object();
  }
  return w.close();
}

// Objects of class names both CIM namespaces hold, the cim prefix rebound
// on some: to the other namespace, to its own again, to its own without the
// closing '#', or to one the registry does not know (where the plain name
// decides). Some are empty elements.
std::string rebound_on_objects(Writer& w) {
  const std::vector<SharedName>& names = shared_names();
  const std::string bindings[] = {"", " xmlns:cim=\"" + std::string(nc_cim_ns) + "\"",
                                  " xmlns:cim=\"" + std::string(cim_ns) + "\"", " xmlns:cim=\"http://iec.ch/TC57/CIM100\"",
                                  " xmlns:cim=\"urn:unknown#\""};
  w.open();
  for (int i = 0; i < 300; ++i) {
    const SharedName& name = names[w.pick(names.size())];
    const std::size_t b = w.pick(std::size(bindings));
    const ClassShape& shape = b == 1 ? *name.nc : *name.cim;
    if (w.chance(15)) {
      w.empty_object(cim(shape.cls->name), bindings[b]);
      continue;
    }
    std::vector<std::size_t> order = places(shape.attributes.size());
    if (w.chance(30)) w.shuffle(order);
    order.resize(1 + w.pick(order.size()));
    write_object(w, shape, order, "cim", bindings[b]);
  }
  return w.close();
}

// Property elements that rebind their prefix, or declare one of their own.
std::string rebound_on_properties(Writer& w) {
  const std::vector<ClassShape>& all = cim_classes();
  const ClassShape* shapes[4] = {&all[w.pick(all.size())], &all[w.pick(all.size())], &all[w.pick(all.size())],
                                 &all[w.pick(all.size())]};
  w.open();
  for (int i = 0; i < 200; ++i) {
    const ClassShape& shape = *shapes[w.pick(4)];
    w.object(cim(shape.cls->name));
    for (const AttributeDef* a : shape.attributes) {
      switch (w.pick(5)) {
        case 0:
          w.property(cim(a->name), a, " xmlns:cim=\"" + std::string(nc_cim_ns) + "\"");
          break;
        case 1:
          w.property("p:" + std::string(a->name), a, " xmlns:p=\"" + std::string(cim_ns) + "\"");
          break;
        case 2:
          w.property(cim(a->name), a, " xmlns:cim=\"urn:unknown#\"");
          break;
        default:
          w.property(cim(a->name), a);
          break;
      }
    }
    w.end_object();
  }
  return w.close();
}

// Two more prefixes for the CIM namespace (one without its closing '#'),
// and the default namespace, taken at random by objects and properties.
std::string second_prefix(Writer& w) {
  const std::vector<ClassShape>& all = cim_classes();
  const ClassShape* shapes[5];
  for (const ClassShape*& s : shapes) s = &all[w.pick(all.size())];
  const std::string_view prefixes[] = {"cim:", "c2:", "c3:", ""};
  w.open(" xmlns:c2=\"" + std::string(cim_ns) + "\" xmlns:c3=\"http://iec.ch/TC57/CIM100\" xmlns=\"" +
         std::string(cim_ns) + "\"");
  for (int i = 0; i < 300; ++i) {
    const ClassShape& shape = *shapes[w.pick(5)];
    w.object(std::string(prefixes[w.pick(4)]) + std::string(shape.cls->name));
    for (const AttributeDef* a : shape.attributes) {
      if (w.chance(20)) continue;
      w.property(std::string(prefixes[w.pick(4)]) + std::string(a->name), a);
    }
    w.end_object();
  }
  return w.close();
}

// Class names both CIM namespaces hold, under a prefix for each and under
// the default namespace (the NC one), one after another.
std::string one_name_two_namespaces(Writer& w) {
  const std::vector<SharedName>& names = shared_names();
  w.open(" xmlns:eu=\"" + std::string(nc_cim_ns) + "\" xmlns=\"" + std::string(nc_cim_ns) + "\"");
  for (int i = 0; i < 300; ++i) {
    const SharedName& name = names[w.pick(std::min<std::size_t>(names.size(), 12))];
    const std::size_t form = w.pick(3);
    const ClassShape& shape = form == 0 ? *name.cim : *name.nc;
    std::vector<std::size_t> order = places(shape.attributes.size());
    order.resize(1 + w.pick(order.size()));
    if (form == 2) {
      w.object(shape.cls->name);
      for (std::size_t k : order) w.property(shape.attributes[k]->name, shape.attributes[k]);
      w.end_object();
    } else {
      write_object(w, shape, order, form == 0 ? "cim" : "eu");
    }
  }
  return w.close();
}

// rdf:Description elements (typed by rdf:type, describing earlier ids or
// new ones) among typed objects of the same classes.
std::string descriptions(Writer& w) {
  const std::vector<ClassShape>& all = cim_classes();
  const ClassShape* shapes[4];
  for (const ClassShape*& s : shapes) s = &all[w.pick(all.size())];
  w.open();
  for (int i = 0; i < 250; ++i) {
    const ClassShape& shape = *shapes[w.pick(4)];
    std::vector<std::size_t> order = places(shape.attributes.size());
    order.resize(1 + w.pick(order.size()));
    if (!w.chance(30)) {
      write_object(w, shape, order);
      continue;
    }
    w.object("rdf:Description");
    w.raw("  <rdf:type rdf:resource=\"" + std::string(cim_ns) + std::string(shape.cls->name) + "\"/>\n");
    for (std::size_t k : order) w.property(cim(shape.attributes[k]->name), shape.attributes[k]);
    w.end_object();
  }
  return w.close();
}

// A prefix long enough that no object element name fits the element memo,
// beside cim; and objects past the layouts' bound of places, many with more
// property names than the open object's short list holds.
std::string long_names_and_wide_objects(Writer& w) {
  const std::string long_prefix = "a_prefix_long_enough_that_no_element_name_is_kept";
  std::vector<const ClassShape*> wide;
  for (const ClassShape& s : cim_classes()) {
    if (s.attributes.size() >= 20) wide.push_back(&s);
  }
  w.open(" xmlns:" + long_prefix + "=\"" + std::string(cim_ns) + "\"");
  for (int i = 0; i < 120; ++i) {
    const ClassShape& shape = *wide[w.pick(std::min<std::size_t>(wide.size(), 3))];
    const std::string prefix = w.chance(50) ? long_prefix : "cim";
    w.object(prefix + ":" + std::string(shape.cls->name));
    const std::size_t count = w.chance(50) ? 40 + w.pick(60) : 5 + w.pick(10);
    for (std::size_t k = 0; k < count; ++k) {
      if (w.chance(15)) {
        w.property(prefix + ":Extra.p" + std::to_string(w.pick(30)), nullptr);
      } else {
        const AttributeDef* a = shape.attributes[w.pick(shape.attributes.size())];
        w.property(prefix + ":" + std::string(a->name), a);
      }
    }
    w.end_object();
  }
  return w.close();
}

struct Case {
  const char* what;
  std::string (*write)(Writer&);
};
const Case cases[] = {
    {"objects of one class in shuffled property orders", one_class_shuffled},
    {"properties missing and repeated", missing_and_repeated},
    {"more classes than the memos hold, in no order", many_classes},
    {"the cim prefix rebound on objects", rebound_on_objects},
    {"prefixes rebound and declared on property elements", rebound_on_properties},
    {"a second and third prefix and the default namespace for CIM", second_prefix},
    {"one class name under two namespaces", one_name_two_namespaces},
    {"rdf:Description among typed objects", descriptions},
    {"names too long to remember, objects past the layout bound", long_names_and_wide_objects},
};
constexpr std::uint64_t seeds = 6;

std::string generated(const Case& c, std::uint64_t seed) {
  Writer w(seed * 7919 + 17);
  return c.write(w);
}

TEST(NameMemos, GeneratedDocumentsDecodeAlikeWholeAndInPieces) {
  ASSERT_GE(cim_classes().size(), 150u);
  ASSERT_GE(shared_names().size(), 12u);
  Tally tally;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::uint64_t seed = 0; seed < seeds; ++seed) {
      SCOPED_TRACE(seed);
      const std::string text = generated(c, seed);
      auto expected = decode_rdfxml(text, registry(), one_piece);
      ASSERT_TRUE(expected.ok()) << expected.error().message;
      ASSERT_GT(expected.value().object_count(), 50u);
      EXPECT_EQ(outcome_difference(decode_rdfxml(text, registry(), small_pieces), expected), "");
      for (const SplitPolicy& policy : {one_piece, small_pieces}) {
        SCOPED_TRACE(policy.piece_bytes);
        EXPECT_EQ(outcome_difference(decode_rdfxml(text, registry(), with(policy, NameMemos::Off)), expected), "");
      }
      tally.add(expected.value());
    }
  }
  tally.record("generated");
  EXPECT_GT(tally.objects, 10000u);
}

// A document cut short, or with a name that is no UTF-8, fails alike both
// ways: the same error at the same place, or the same model.
TEST(NameMemos, FaultyDocumentsFailAlike) {
  std::size_t compared = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = generated(c, 0);
    for (std::size_t at = 0; at < text.size(); at += 1 + at / 8) {
      SCOPED_TRACE(at);
      const std::string_view cut = std::string_view(text).substr(0, at);
      EXPECT_EQ(outcome_difference(decode_rdfxml(cut, registry(), with(one_piece, NameMemos::Off)),
                                   decode_rdfxml(cut, registry(), one_piece)),
                "");
      ++compared;
    }
    // A byte no UTF-8 text holds, in an object's element name and in a
    // property's (one with a value: an empty one is passed over), further
    // down than the memos' first look at each.
    for (const std::string_view element : {"\n<cim:", "\n  <cim:"}) {
      std::string bad = text;
      std::size_t at = bad.find(element, bad.size() / 2);
      while (at != std::string::npos && bad.compare(bad.find('\n', at + 1) - 2, 2, "/>") == 0) {
        at = bad.find(element, at + 1);
      }
      ASSERT_NE(at, std::string::npos);
      bad.insert(at + element.size() + 2, "\xC3");
      const auto expected = decode_rdfxml(bad, registry(), one_piece);
      EXPECT_FALSE(expected.ok());
      EXPECT_EQ(outcome_difference(decode_rdfxml(bad, registry(), with(one_piece, NameMemos::Off)), expected), "");
      ++compared;
    }
  }
  ::testing::Test::RecordProperty("compared_outcomes", std::to_string(compared));
}

// Files written for one test into a directory of its own (the process id
// keeps test runs from several checkouts at once apart).
class Files {
 public:
  Files() : dir_(fs::path(::testing::TempDir()) / ("name_memos_" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Files() { fs::remove_all(dir_); }
  void add(const std::string& text) {
    paths_.push_back(dir_ / ("f" + std::to_string(100 + paths_.size()) + ".xml"));
    std::ofstream(paths_.back(), std::ios::binary) << text;
  }
  const std::vector<fs::path>& paths() const { return paths_; }

 private:
  fs::path dir_;
  std::vector<fs::path> paths_;
};

// The generated documents as one set (their ids overlap, so objects of later
// files fold into earlier ones), read whole and in small windows.
TEST(NameMemos, GeneratedFileSetsDecodeAlike) {
  Files files;
  for (const Case& c : cases) files.add(generated(c, 1));
  Tally tally;
  for (const SplitPolicy& policy : {SplitPolicy{}, SplitPolicy{0, 4096, 0}}) {
    SCOPED_TRACE(policy.piece_bytes);
    auto expected = decode_model_set(files.paths(), registry(), policy);
    ASSERT_TRUE(expected.ok()) << expected.error().message;
    auto got = decode_model_set(files.paths(), registry(), with(policy, NameMemos::Off));
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(first_difference(got.value(), expected.value()), "");
    EXPECT_GT(expected.value().object_count(), 500u);
    tally.add(expected.value());
  }
  tally.record("set");
}

// Every model set of the shared data (each folder of XML files, in name
// order), decoded both ways.
TEST(NameMemos, SharedModelSetsDecodeAlike) {
  const fs::path root = fs::path(WREN_DATA_DIR) / "models";
  if (!fs::is_directory(root)) GTEST_SKIP() << "no model data at " << root;
  std::vector<fs::path> dirs{root};
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_directory()) dirs.push_back(e.path());
  }
  Tally tally;
  std::size_t files = 0;
  for (const fs::path& dir : dirs) {
    std::vector<fs::path> set;
    for (const auto& e : fs::directory_iterator(dir)) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
      if (e.is_regular_file() && ext == ".xml") set.push_back(e.path());
    }
    if (set.empty()) continue;
    std::sort(set.begin(), set.end());
    SCOPED_TRACE(dir.string());
    auto expected = decode_model_set(set, registry(), SplitPolicy{});
    auto got = decode_model_set(set, registry(), with(SplitPolicy{}, NameMemos::Off));
    EXPECT_EQ(outcome_difference(got, expected), "");
    if (expected.ok()) tally.add(expected.value());
    files += set.size();
  }
  tally.record("sets");
  ::testing::Test::RecordProperty("files", std::to_string(files));
  EXPECT_GT(files, 100u);
  EXPECT_GT(tally.objects, 100000u);
}

}  // namespace
}  // namespace wren::model
