// SPARQL queries a grid modeller writes, over the RealGrid model loaded into
// the store: a type scan with a count, a three-pattern join, a GROUP BY over
// all classes, a '+' path over containment, an OPTIONAL with FILTER NOT
// EXISTS, a case-insensitive REGEX over names, the distinct predicates of the
// graph and a SUM of cast values. Over the CGMES 3 MicroGrid and SmallGrid
// sets, two queries whose filter no row passes, over what would be a product
// of unconnected patterns and an OPTIONAL: FILTER(false), and FILTER(?x) on
// an IRI (an error). Property paths and join order, over SmallGrid (names
// ending in S) and RealGrid (R): a sequence of two steps that may match
// nothing with its object written, its subject written, or neither; a
// sequence holding a closure over an alternative with its object written,
// and the same walk through inverses from its subject; a product holding an
// alternative path joined to a sub-select. Each model is converted to N-Triples once with rapper
// (all files under one base IRI, so objects described in several files meet)
// and cached under the build directory. Each query's answer is first checked
// against one made directly from the store's indexes.
//
// Before the timed benchmarks, the same triples are loaded once into Oxigraph
// (npm package in bench/oxigraph) and each query text runs there too: the
// answers must agree with ours (solution counts, the COUNT or SUM value),
// then each side runs the query repeatedly and the table prints, per query,
// our median, Oxigraph's median and their ratio against the target.

#include <benchmark/benchmark.h>
#include <serd/serd.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "sparql/algebra_build.h"
#include "sparql/sparql_optimize.h"
#include "sparql/sparql_eval.h"
#include "rdf/store.h"

namespace fs = std::filesystem;
using namespace wren::rdf;
using namespace wren::sparql;
using wren::util::Result;

namespace {

// A model's RDF/XML files (all in one folder), read under one base IRI.
struct DataSet {
  const char* name;
  fs::path dir;
  std::string base;
  std::string cim;  // the CIM namespace of its files
  fs::path cache;   // its N-Triples
};

const fs::path models = fs::path(WREN_DATA_DIR) / "models";
const fs::path cache_dir = fs::path(WREN_BINARY_DIR) / "bench-cache";
const DataSet realgrid{"RealGrid", models / "cgmes2415-RealGrid/CGMES_v2.4.15_RealGridTestConfiguration_v2",
                       "http://model.example/realgrid", "http://iec.ch/TC57/2013/CIM-schema-cim16#",
                       cache_dir / "realgrid-onebase.nt"};
const DataSet microgrid{"MicroGrid", models / "cgmes3-MicroGrid", "http://model.example/microgrid",
                        "http://iec.ch/TC57/CIM100#", cache_dir / "cgmes3-microgrid-onebase.nt"};
const DataSet smallgrid{"SmallGrid", models / "cgmes3-SmallGrid", "http://model.example/smallgrid",
                        "http://iec.ch/TC57/CIM100#", cache_dir / "cgmes3-smallgrid-onebase.nt"};
const DataSet* const data_sets[] = {&realgrid, &microgrid, &smallgrid};

// The CIM namespace of the RealGrid queries' references.
const std::string cim = realgrid.cim;

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string ensure_ntriples(const DataSet& data) {
  if (fs::exists(data.cache)) return "";
  if (!fs::is_directory(data.dir)) return std::string("no ") + data.name + " model at " + data.dir.string();
  if (std::system("command -v rapper >/dev/null 2>&1") != 0) return "rapper is not installed";
  fs::create_directories(data.cache.parent_path());
  fs::path tmp = data.cache;
  tmp += ".tmp";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(data.dir)) {
    if (e.path().extension() == ".xml") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::string cmd = ": >" + shell_quote(tmp.string());
  for (const fs::path& f : files) {
    cmd += " && rapper -q -i rdfxml -o ntriples " + shell_quote(f.string()) + " " + shell_quote(data.base) + " >>" +
           shell_quote(tmp.string());
  }
  if (std::system(cmd.c_str()) != 0) return std::string("rapper failed on the ") + data.name + " model";
  fs::rename(tmp, data.cache);
  return "";
}

// serd's nodes live only during its callback: a batch keeps their text.
struct Loader {
  BulkLoader* loader = nullptr;
  std::deque<std::string> text;
  std::vector<TripleText> batch;
  bool failed = false;

  TermText term(const SerdNode* n, const SerdNode* dt, const SerdNode* lang) {
    text.emplace_back(reinterpret_cast<const char*>(n->buf), n->n_bytes);
    std::string_view v = text.back();
    switch (n->type) {
      case SERD_BLANK: return TermText::blank(v);
      case SERD_LITERAL:
        if (lang != nullptr && lang->n_bytes > 0) {
          text.emplace_back(reinterpret_cast<const char*>(lang->buf), lang->n_bytes);
          return TermText::lang_literal(v, text.back());
        }
        if (dt != nullptr && dt->n_bytes > 0) {
          text.emplace_back(reinterpret_cast<const char*>(dt->buf), dt->n_bytes);
          return TermText::typed_literal(v, text.back());
        }
        return TermText::literal(v);
      default: return TermText::iri(v);
    }
  }
  void flush() {
    if (!batch.empty() && !loader->load(batch).ok()) failed = true;
    batch.clear();
    text.clear();
  }
};

SerdStatus on_statement(void* h, SerdStatementFlags, const SerdNode*, const SerdNode* s, const SerdNode* p,
                        const SerdNode* o, const SerdNode* dt, const SerdNode* lang) {
  auto* l = static_cast<Loader*>(h);
  TermText ts = l->term(s, nullptr, nullptr);
  TermText tp = l->term(p, nullptr, nullptr);
  TermText to = l->term(o, dt, lang);
  l->batch.push_back({ts, tp, to});
  if (l->batch.size() >= 4096) l->flush();
  return SERD_SUCCESS;
}

// Each data set is loaded once, on first use.
Store* load_model(const DataSet& data, std::string& skip) {
  struct Loaded {
    Store* store = nullptr;
    std::string reason;
    bool tried = false;
  };
  static Loaded loaded[std::size(data_sets)];
  std::size_t at = 0;
  while (data_sets[at] != &data) ++at;
  Loaded& l = loaded[at];
  if (!l.tried) {
    l.tried = true;
    l.reason = ensure_ntriples(data);
    if (l.reason.empty()) {
      Result<Store> created = Store::create();
      l.store = new Store(std::move(created).value());
      BulkLoader bl = BulkLoader::open(*l.store).value();
      Loader in;
      in.loader = &bl;
      SerdReader* reader = serd_reader_new(SERD_NTRIPLES, &in, nullptr, nullptr, nullptr, on_statement, nullptr);
      SerdStatus st = serd_reader_read_file(reader, reinterpret_cast<const std::uint8_t*>(data.cache.c_str()));
      serd_reader_free(reader);
      in.flush();
      if (st != SERD_SUCCESS || in.failed || !bl.commit().ok() || l.store->size() == 0) {
        l.reason = std::string("loading the ") + data.name + " model failed";
      }
    }
  }
  skip = l.reason;
  return l.reason.empty() ? l.store : nullptr;
}

TermId id_of(const Store& s, const std::string& iri) { return s.terms().find_iri(iri); }

// Reference counts straight from the indexes, independent of the engine.
std::size_t ref_type_count(const Store& s) {
  return s.count({no_term, id_of(s, std::string(rdf_type)), id_of(s, cim + "Terminal")});
}

std::size_t ref_join(const Store& s) {
  TermId type = id_of(s, std::string(rdf_type)), term = id_of(s, cim + "Terminal");
  TermId eq = id_of(s, cim + "Terminal.ConductingEquipment"), tn = id_of(s, cim + "Terminal.TopologicalNode");
  std::size_t n = 0;
  for (Triple t : s.match({no_term, type, term})) n += s.count({t.s, eq, no_term}) * s.count({t.s, tn, no_term});
  return n;
}

std::size_t ref_classes(const Store& s) {
  std::unordered_set<TermId> classes;
  for (Triple t : s.match({no_term, id_of(s, std::string(rdf_type)), no_term})) classes.insert(t.o);
  return classes.size();
}

std::size_t ref_path(const Store& s) {
  TermId container = id_of(s, cim + "Equipment.EquipmentContainer");
  std::vector<TermId> steps = {id_of(s, cim + "VoltageLevel.Substation"), id_of(s, cim + "Substation.Region"),
                               id_of(s, cim + "SubGeographicalRegion.Region")};
  std::size_t n = 0;
  for (Triple t : s.match({no_term, container, no_term})) {
    std::unordered_set<TermId> seen;
    std::vector<TermId> queue{t.o};
    for (std::size_t i = 0; i < queue.size(); ++i) {
      for (TermId p : steps) {
        for (Triple u : s.match({queue[i], p, no_term})) {
          if (seen.insert(u.o).second) queue.push_back(u.o);
        }
      }
    }
    n += seen.size();
  }
  return n;
}

std::size_t ref_not_exists(const Store& s) {
  TermId type = id_of(s, std::string(rdf_type)), cls = id_of(s, cim + "EnergyConsumer");
  TermId name = id_of(s, cim + "IdentifiedObject.name"), eq = id_of(s, cim + "Terminal.ConductingEquipment");
  TermId connected = id_of(s, cim + "ACDCTerminal.connected"), f = s.terms().find(TermText::literal("false"));
  std::size_t n = 0;
  for (Triple t : s.match({no_term, type, cls})) {
    bool excluded = false;
    for (Triple term : s.match({no_term, eq, t.s})) excluded = excluded || s.count({term.s, connected, f}) > 0;
    if (!excluded) n += std::max<std::size_t>(1, s.count({t.s, name, no_term}));
  }
  return n;
}

// The sum of the SvPowerFlow.p values as doubles, in the engine's order of
// answers would be exact; the check allows for another order of addition.
double ref_sum_p(const Store& s) {
  double total = 0;
  for (Triple t : s.match({no_term, id_of(s, cim + "SvPowerFlow.p"), no_term})) {
    total += std::strtod(std::string(s.terms().lexical(t.o)).c_str(), nullptr);
  }
  return total;
}

std::size_t ref_sum_count(const Store& s) { return s.count({no_term, id_of(s, cim + "SvPowerFlow.p"), no_term}); }

// Names matching a case-insensitive pattern without regex operators, so the
// reference is a plain search of the lower-cased text.
constexpr std::string_view name_pattern = "limits at port";

std::size_t ref_names_matching(const Store& s) {
  std::size_t n = 0;
  for (Triple t : s.match({no_term, id_of(s, cim + "IdentifiedObject.name"), no_term})) {
    std::string text(s.terms().lexical(t.o));
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    n += text.find(name_pattern) != std::string::npos;
  }
  return n;
}

std::size_t ref_distinct_predicates(const Store& s) {
  std::unordered_set<TermId> predicates;
  for (Triple t : s.match({})) predicates.insert(t.p);
  return predicates.size();
}

// FILTER(false): no solutions, whatever the data. The parts it filters must
// be there, or the query would be empty anyway: the reference multiplies the
// triple counts of its three predicates (0 when one is missing).
std::size_t ref_false_product(const Store& s) {
  const std::string c = microgrid.cim;
  std::size_t diagram = s.count({no_term, id_of(s, c + "DiagramObject.Diagram"), no_term});
  std::size_t equipment = s.count({no_term, id_of(s, c + "Terminal.ConductingEquipment"), no_term});
  std::size_t objects = s.count({no_term, id_of(s, c + "DiagramObject.IdentifiedObject"), no_term});
  return diagram * equipment * objects;
}

// FILTER(?x1) over the operational limit types: an IRI's effective boolean
// value is an error, so the answer is true only when some type is a
// literal; 1 for true. The limits must be there.
std::size_t ref_iri_filter(const Store& s) {
  const std::string c = smallgrid.cim;
  TermId type = id_of(s, c + "OperationalLimit.OperationalLimitType"), mrid = id_of(s, c + "IdentifiedObject.mRID");
  std::size_t literals = 0;
  for (Triple t : s.match({no_term, type, no_term})) {
    if (s.count({t.s, mrid, no_term}) > 0 && is_literal(s.terms().kind(t.o))) ++literals;
  }
  return literals > 0 ? 1 : 0;
}

// ---- path sequences and products: their references walk the indexes the
// way the query's meaning does (a sequence is a join over a hidden middle
// node; a middle node handed over by the join must be in the graph for a
// zero-length step to match it, a node written in the query matches itself).

std::string model_iri(const DataSet& data, const char* id) { return "<" + data.base + "#" + id + ">"; }

// The IRI of model_iri, as the store holds it.
TermId model_node(const Store& s, const DataSet& data, const char* id) {
  return id_of(s, data.base + "#" + id);
}

bool in_graph(const Store& s, TermId x) {
  return x != no_term && (s.count({x, no_term, no_term}) > 0 || s.count({no_term, no_term, x}) > 0);
}

// The nodes one step over `p` from x (each triple once), forward or backward.
std::vector<TermId> step(const Store& s, TermId x, TermId p, bool backward) {
  std::vector<TermId> out;
  if (x == no_term || p == no_term) return out;
  for (Triple t : s.match(backward ? TriplePattern{no_term, p, x} : TriplePattern{x, p, no_term})) {
    out.push_back(backward ? t.s : t.o);
  }
  return out;
}

// x and the nodes one step over `p` from it, each once.
std::vector<TermId> zero_or_one(const Store& s, TermId x, TermId p, bool backward) {
  std::vector<TermId> out = step(s, x, p, backward);
  out.push_back(x);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The nodes reached from x over any of `ps` in one or more steps (with x
// itself for zero or more), each once.
std::vector<TermId> closure(const Store& s, TermId x, const std::vector<TermId>& ps, bool backward, bool zero) {
  std::unordered_set<TermId> seen;
  std::vector<TermId> queue;
  if (zero) {
    seen.insert(x);
    queue.push_back(x);
  } else {
    for (TermId p : ps) {
      for (TermId y : step(s, x, p, backward)) {
        if (seen.insert(y).second) queue.push_back(y);
      }
    }
  }
  for (std::size_t i = 0; i < queue.size(); ++i) {
    for (TermId p : ps) {
      for (TermId y : step(s, queue[i], p, backward)) {
        if (seen.insert(y).second) queue.push_back(y);
      }
    }
  }
  return queue;
}

std::vector<TermId> all_nodes(const Store& s) {
  std::vector<TermId> nodes;
  for (Triple t : s.match({})) {
    nodes.push_back(t.s);
    nodes.push_back(t.o);
  }
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  return nodes;
}

// Where the control area / region sequences end: a GeographicalRegion of
// each model, the EnergyArea of SmallGrid's control area, that control
// area, and a SubGeographicalRegion of RealGrid.
constexpr const char* small_region = "_0472f5a6-c766-11e1-8775-005056c00008";
constexpr const char* small_energy_area = "_f8372951-21a5-4508-9315-d2b76ccf7486";
constexpr const char* small_control_area = "_1f9ecd81-e069-4040-bd64-f34b0fac3a60";
constexpr const char* real_region = "_1555284823_GR";
constexpr const char* real_subregion = "_1055343234_SGR";

// ?s a?/b? <o>: the middle node steps back from o over b?; from it (in the
// graph, as the join hands it over) back over a?.
std::size_t ref_optional_pair_to(const Store& s, const DataSet& data, const char* o) {
  TermId a = id_of(s, data.cim + "ControlArea.EnergyArea"), b = id_of(s, data.cim + "SubGeographicalRegion.Region");
  TermId end = model_node(s, data, o);
  std::size_t n = 0;
  for (TermId v : zero_or_one(s, end, b, true)) {
    if (in_graph(s, v)) n += zero_or_one(s, v, a, true).size();
  }
  return n;
}

// <x> a?/b? ?o, forward from x.
std::size_t ref_optional_pair_from(const Store& s, const DataSet& data, const char* x) {
  TermId a = id_of(s, data.cim + "ControlArea.EnergyArea"), b = id_of(s, data.cim + "SubGeographicalRegion.Region");
  std::size_t n = 0;
  for (TermId v : zero_or_one(s, model_node(s, data, x), a, false)) {
    if (in_graph(s, v)) n += zero_or_one(s, v, b, false).size();
  }
  return n;
}

// ?s a?/b? ?o: every node of the graph starts the first step.
std::size_t ref_optional_pair_free(const Store& s, const DataSet& data) {
  TermId a = id_of(s, data.cim + "ControlArea.EnergyArea"), b = id_of(s, data.cim + "SubGeographicalRegion.Region");
  std::size_t n = 0;
  for (TermId x : all_nodes(s)) {
    for (TermId v : zero_or_one(s, x, a, false)) n += zero_or_one(s, v, b, false).size();
  }
  return n;
}

// ?eq container/(VoltageLevel.Substation|Substation.Region)*/SubGeographicalRegion.Region <region>.
std::size_t ref_equipment_to_region(const Store& s) {
  const DataSet& d = realgrid;
  TermId container = id_of(s, d.cim + "Equipment.EquipmentContainer");
  std::vector<TermId> up = {id_of(s, d.cim + "VoltageLevel.Substation"), id_of(s, d.cim + "Substation.Region")};
  TermId region = id_of(s, d.cim + "SubGeographicalRegion.Region"), gr = model_node(s, d, real_region);
  std::size_t n = 0;
  for (Triple t : s.match({no_term, container, no_term})) {
    for (TermId m : closure(s, t.o, up, false, true)) n += s.count({m, region, gr});
  }
  return n;
}

// <region> ^SubGeographicalRegion.Region/(^Substation.Region|^VoltageLevel.Substation)+/^container ?eq.
std::size_t ref_region_to_equipment(const Store& s) {
  const DataSet& d = realgrid;
  TermId container = id_of(s, d.cim + "Equipment.EquipmentContainer");
  std::vector<TermId> down = {id_of(s, d.cim + "Substation.Region"), id_of(s, d.cim + "VoltageLevel.Substation")};
  TermId region = id_of(s, d.cim + "SubGeographicalRegion.Region");
  std::size_t n = 0;
  for (TermId sub : step(s, model_node(s, d, real_region), region, true)) {
    for (TermId m : closure(s, sub, down, true, false)) n += s.count({no_term, container, m});
  }
  return n;
}

// ?eq container ?c . ?x (l1|l2) ?v . { SELECT ?eq { ?eq sub ?y } }: the
// equipment both parts name, times every triple of the alternative (each
// distinct pair once with `distinct_pairs`, as Oxigraph counts them).
// The pairs an alternative l1|l2 gives: each once with `distinct_pairs`
// (as Oxigraph gives them), else once per branch that matches.
std::vector<std::pair<TermId, TermId>> alternative_pairs(const Store& s, const DataSet& d, const char* l1,
                                                         const char* l2, bool distinct_pairs) {
  std::vector<std::pair<TermId, TermId>> pairs;
  for (const char* l : {l1, l2}) {
    TermId p = id_of(s, d.cim + l);
    if (p == no_term) continue;
    for (Triple t : s.match({no_term, p, no_term})) pairs.emplace_back(t.s, t.o);
  }
  if (distinct_pairs) {
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  }
  return pairs;
}

std::size_t ref_alternative_product(const Store& s, const DataSet& d, const char* sub, const char* l1,
                                    const char* l2, bool distinct_pairs = false) {
  TermId container = id_of(s, d.cim + "Equipment.EquipmentContainer"), in_sub = id_of(s, d.cim + sub);
  std::size_t named = 0;
  for (Triple t : s.match({no_term, container, no_term})) named += in_sub == no_term ? 0 : s.count({t.s, in_sub, no_term});
  return named * alternative_pairs(s, d, l1, l2, distinct_pairs).size();
}

// The same shape as users write it: the alternative's subject is joined to
// a pattern of its own, and the sub-select walks a sequence path (a row per
// middle node). Its count made from the indexes.
std::size_t ref_alternative_product_as_written(const Store& s, const DataSet& d, bool distinct_pairs = false) {
  TermId container = id_of(s, d.cim + "Equipment.EquipmentContainer"), b0ch = id_of(s, d.cim + "ACLineSegment.b0ch");
  std::size_t first = 0;
  for (Triple t : s.match({no_term, container, no_term})) {
    for (Triple in : s.match({no_term, container, t.o})) first += s.count({in.s, b0ch, no_term});
  }
  std::size_t second = 0;
  for (const auto& [b, q] : alternative_pairs(s, d, "Switch.locked", "Switch.open", distinct_pairs)) {
    second += s.count({b, container, no_term});
  }
  return first * second;
}

enum class Answer {
  Rows,   // the reference is the number of solutions
  Count,  // the reference is the single COUNT value
  Sum,    // the single SUM value is checked against ref_sum_p
  Ask,    // the reference is 1 for true, 0 for false
  None,   // no solutions; the reference is the size of what the query's filter empties
};

struct BenchQuery {
  const char* name;
  std::string text;  // without the prefixes, which `prologue` declares
  std::function<std::size_t(const Store&)> reference;
  Answer answer = Answer::Rows;
  // How many times faster than Oxigraph we aim to be; below 1, how much
  // slower we accept (0.2: at most five times its time).
  double target = 4;
  const DataSet* data = &realgrid;
  // Where Oxigraph is known to answer otherwise, its answer made from the
  // indexes: it gives each pair of an alternative path once, where the
  // alternative's branches are a union that keeps both.
  std::function<std::size_t(const Store&)> oxigraph_answer = nullptr;
};

// Both engines get the same text: the prefixes are declared in it.
std::string prologue(const DataSet& data) {
  return "PREFIX cim: <" + data.cim + "> PREFIX xsd: <http://www.w3.org/2001/XMLSchema#> ";
}

const std::vector<BenchQuery>& queries() {
  static const std::vector<BenchQuery> q = {
      {"TypeScanCount", "SELECT (COUNT(?t) AS ?n) WHERE { ?t a cim:Terminal }", ref_type_count, Answer::Count},
      {"ThreePatternJoin",
       "SELECT ?t ?eq ?node WHERE { ?t a cim:Terminal ; cim:Terminal.ConductingEquipment ?eq ; "
       "cim:Terminal.TopologicalNode ?node }",
       ref_join},
      {"GroupByClass", "SELECT ?c (COUNT(?s) AS ?n) WHERE { ?s a ?c } GROUP BY ?c", ref_classes},
      {"ContainmentPath",
       "SELECT ?eq ?top WHERE { ?eq cim:Equipment.EquipmentContainer ?c . ?c "
       "(cim:VoltageLevel.Substation|cim:Substation.Region|cim:SubGeographicalRegion.Region)+ ?top }",
       ref_path},
      {"OptionalNotExists",
       "SELECT ?eq ?name WHERE { ?eq a cim:EnergyConsumer OPTIONAL { ?eq cim:IdentifiedObject.name ?name } "
       "FILTER NOT EXISTS { ?t cim:Terminal.ConductingEquipment ?eq ; cim:ACDCTerminal.connected \"false\" } }",
       ref_not_exists},
      {"RegexNames",
       "SELECT ?o ?name WHERE { ?o cim:IdentifiedObject.name ?name FILTER REGEX(?name, \"" +
           std::string(name_pattern) + "\", \"i\") }",
       ref_names_matching},
      {"DistinctPredicates", "SELECT DISTINCT ?p WHERE { ?s ?p ?o }", ref_distinct_predicates},
      {"SumCast", "SELECT (SUM(xsd:double(?p)) AS ?t) WHERE { ?f cim:SvPowerFlow.p ?p }", ref_sum_count,
       Answer::Sum, 2},
      {"FalseOverProduct",
       "SELECT ?q1 WHERE { ?x1 ^cim:DiagramObject.Diagram? ?q1 . ?x2 cim:Terminal.ConductingEquipment ?x3 . "
       "OPTIONAL { ?x4 cim:DiagramObject.IdentifiedObject ?x5 . } FILTER(false) }",
       ref_false_product, Answer::None, 4, &microgrid},
      {"IriFilterOverOptional",
       "ASK { ?x1 ^cim:OperationalLimit.OperationalLimitType/cim:IdentifiedObject.mRID ?q1 . FILTER(?x1) "
       "OPTIONAL { ?x2 cim:OperationalLimit.OperationalLimitType ?x1 . ?x3 cim:CurrentLimit.value ?l1 . } }",
       ref_iri_filter, Answer::Ask, 4, &smallgrid},
      // A sequence of steps that may match nothing, one end written, over
      // both grids; then the same with the other end written, and with none.
      {"OptionalPairToRegionS",
       "SELECT ?s WHERE { ?s cim:ControlArea.EnergyArea?/cim:SubGeographicalRegion.Region? " +
           model_iri(smallgrid, small_region) + " }",
       [](const Store& s) { return ref_optional_pair_to(s, smallgrid, small_region); }, Answer::Rows, 0.2,
       &smallgrid},
      {"OptionalPairToAreaS",
       "SELECT ?s WHERE { ?s cim:ControlArea.EnergyArea?/cim:SubGeographicalRegion.Region? " +
           model_iri(smallgrid, small_energy_area) + " }",
       [](const Store& s) { return ref_optional_pair_to(s, smallgrid, small_energy_area); }, Answer::Rows, 0.2,
       &smallgrid},
      {"OptionalPairToRegionR",
       "SELECT ?s WHERE { ?s cim:ControlArea.EnergyArea?/cim:SubGeographicalRegion.Region? " +
           model_iri(realgrid, real_region) + " }",
       [](const Store& s) { return ref_optional_pair_to(s, realgrid, real_region); }, Answer::Rows, 0.2},
      {"OptionalPairFromS",
       "SELECT ?o WHERE { " + model_iri(smallgrid, small_control_area) +
           " cim:ControlArea.EnergyArea?/cim:SubGeographicalRegion.Region? ?o }",
       [](const Store& s) { return ref_optional_pair_from(s, smallgrid, small_control_area); }, Answer::Rows, 0.2,
       &smallgrid},
      {"OptionalPairFromR",
       "SELECT ?o WHERE { " + model_iri(realgrid, real_subregion) +
           " cim:ControlArea.EnergyArea?/cim:SubGeographicalRegion.Region? ?o }",
       [](const Store& s) { return ref_optional_pair_from(s, realgrid, real_subregion); }, Answer::Rows, 0.2},
      {"OptionalPairFreeS",
       "SELECT (COUNT(*) AS ?n) WHERE { ?s cim:ControlArea.EnergyArea?/cim:SubGeographicalRegion.Region? ?o }",
       [](const Store& s) { return ref_optional_pair_free(s, smallgrid); }, Answer::Count, 0.2, &smallgrid},
      {"OptionalPairFreeR",
       "SELECT (COUNT(*) AS ?n) WHERE { ?s cim:ControlArea.EnergyArea?/cim:SubGeographicalRegion.Region? ?o }",
       [](const Store& s) { return ref_optional_pair_free(s, realgrid); }, Answer::Count, 0.2},
      // Closures and alternatives inside a sequence: the object written, then
      // the same walk written backwards from the subject through inverses
      // (the equipment of a region, counted).
      {"StarAltToRegionR",
       "SELECT (COUNT(*) AS ?n) WHERE { ?eq cim:Equipment.EquipmentContainer/(cim:VoltageLevel.Substation|"
       "cim:Substation.Region)*/cim:SubGeographicalRegion.Region " +
           model_iri(realgrid, real_region) + " }",
       ref_equipment_to_region, Answer::Count, 0.2},
      {"PlusInverseFromRegionR",
       "SELECT (COUNT(*) AS ?n) WHERE { " + model_iri(realgrid, real_region) +
           " ^cim:SubGeographicalRegion.Region/(^cim:Substation.Region|^cim:VoltageLevel.Substation)+/"
           "^cim:Equipment.EquipmentContainer ?eq }",
       ref_region_to_equipment, Answer::Count, 0.2},
      // A product holding an alternative path, joined to a sub-select that
      // names few of the first pattern's rows. Large answers are counted:
      // Oxigraph's package would spend most of its time handing each row to
      // JavaScript.
      {"AltProductSubselectS",
       "SELECT (COUNT(*) AS ?n) WHERE { ?eq cim:Equipment.EquipmentContainer ?c . ?sw (cim:Switch.locked|cim:Switch.open) "
       "?state . { SELECT ?eq WHERE { ?eq cim:ConductingEquipment.BaseVoltage ?bv } } }",
       [](const Store& s) {
         return ref_alternative_product(s, smallgrid, "ConductingEquipment.BaseVoltage", "Switch.locked",
                                        "Switch.open");
       },
       Answer::Count, 0.33, &smallgrid,
       [](const Store& s) {
         return ref_alternative_product(s, smallgrid, "ConductingEquipment.BaseVoltage", "Switch.locked",
                                        "Switch.open", true);
       }},
      {"AltProductSubselectAsWrittenS",
       "SELECT (COUNT(*) AS ?n) WHERE { ?a cim:Equipment.EquipmentContainer ?c . ?b (cim:Switch.locked|"
       "cim:Switch.open) ?q . ?b cim:Equipment.EquipmentContainer ?z . { SELECT ?c WHERE { ?c "
       "^cim:Equipment.EquipmentContainer/cim:ACLineSegment.b0ch ?q2 . } } }",
       [](const Store& s) { return ref_alternative_product_as_written(s, smallgrid); }, Answer::Count, 0.33,
       &smallgrid, [](const Store& s) { return ref_alternative_product_as_written(s, smallgrid, true); }},
      {"AltProductSubselectR",
       "SELECT (COUNT(*) AS ?n) WHERE { ?eq cim:Equipment.EquipmentContainer ?c . ?x (cim:FossilFuel.fossilFuelType|"
       "cim:WindGeneratingUnit.windGenUnitType) ?t . { SELECT ?eq WHERE { ?eq cim:ShuntCompensator.nomU ?u } } }",
       [](const Store& s) {
         return ref_alternative_product(s, realgrid, "ShuntCompensator.nomU", "FossilFuel.fossilFuelType",
                                        "WindGeneratingUnit.windGenUnitType");
       },
       Answer::Count, 0.33},
  };
  return q;
}

// Runs a query to the end with the server's default budgets: the number of
// solutions, the COUNT value, or 1 for an ASK that is true. A SUM's value
// goes to `sum`; a run that fails (its time budget passed) leaves its
// message in `failed`.
std::size_t run_query(const Store& store, const Query& q, Answer answer, double* sum = nullptr,
                      std::string* failed = nullptr) {
  Result<QueryRun> started = execute(q, store);
  if (!started.ok()) {
    if (failed != nullptr) *failed = started.error().message;
    return 0;
  }
  QueryRun& run = started.value();
  if (answer == Answer::Ask) return run.boolean() ? 1 : 0;
  std::size_t n = 0;
  for (;;) {
    Result<bool> more = run.next();
    if (!more.ok()) {
      if (failed != nullptr) *failed = more.error().message;
      return n;
    }
    if (!more.value()) return n;
    if (answer == Answer::Count) return std::stoul(std::string(run.terms().lexical(run.solution()[0])));
    if (answer == Answer::Sum && sum != nullptr) {
      *sum = std::strtod(std::string(run.terms().lexical(run.solution()[0])).c_str(), nullptr);
    }
    ++n;
  }
}

Result<Query> prepare(const BenchQuery& bq) { return prepare_query(prologue(*bq.data) + bq.text, ParseOptions{}); }

bool same_sum(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b)); }

// Our answer checked against the one made from the indexes: the solution
// count (or COUNT value, or the SUM in `sum`), or the reason it is off.
struct Checked {
  std::size_t answer = 0;
  double sum = 0;
  std::string problem;
};

Checked check_ours(const Store& store, const Query& q, const BenchQuery& bq) {
  Checked out;
  std::size_t expected = bq.reference(store);
  std::string failed;
  std::size_t got = run_query(store, q, bq.answer, &out.sum, &failed);
  if (!failed.empty()) {
    out.problem = "the run failed: " + failed;
    return out;
  }
  if (bq.answer == Answer::Sum) {
    // One row; its value against the sum made from the index.
    double want = ref_sum_p(store);
    if (got != 1 || !same_sum(out.sum, want)) {
      out.problem = "sum " + std::to_string(out.sum) + " differs from reference " + std::to_string(want);
    }
    out.answer = expected;  // the number of values summed
  } else if (bq.answer == Answer::None) {
    if (expected == 0) out.problem = "nothing for the filter to empty";
    if (got != 0) out.problem = "result " + std::to_string(got) + " where no solutions are asked for";
  } else if (bq.answer == Answer::Ask) {
    if (got != expected) {
      out.problem = "answer " + std::to_string(got) + " differs from reference " + std::to_string(expected);
    }
  } else if (got != expected || expected == 0) {
    out.problem = "result " + std::to_string(got) + " differs from reference " + std::to_string(expected);
  }
  if (bq.answer != Answer::Sum) out.answer = got;
  return out;
}

// --only=TEXT[,TEXT...]: the comparison table times only the queries whose
// name holds one of the texts (a slow query measured alone).
std::string only_queries;

bool selected(const BenchQuery& q) {
  std::string_view rest = only_queries;
  for (;;) {
    const std::size_t comma = rest.find(',');
    if (std::string_view(q.name).find(rest.substr(0, comma)) != std::string_view::npos) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

// Runs `once` at least 5 times and until a second has passed (at most 101
// runs), as the Oxigraph side does; the median in milliseconds.
template <class F>
double median_ms(F once) {
  std::vector<double> times;
  double total = 0;
  while ((times.size() < 5 || total < 1000) && times.size() < 101) {
    auto t0 = std::chrono::steady_clock::now();
    once();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    times.push_back(ms);
    total += ms;
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

struct OxigraphRow {
  std::string name;
  std::size_t rows = 0;
  std::string value;
  double ms = 0;
  int runs = 0;
};

// The queries of one data set in one node process that loads its triples
// once; false when that failed.
bool run_oxigraph_on(const DataSet& data, const fs::path& dir, std::vector<OxigraphRow>& rows) {
  const fs::path list = fs::temp_directory_path() / ("wren-bench-sparql-" + std::to_string(getpid()) + ".tsv");
  std::size_t asked = 0;
  {
    std::ofstream out(list);
    for (const BenchQuery& q : queries()) {
      if (q.data != &data || !selected(q)) continue;
      out << q.name << '\t' << prologue(data) << q.text << '\n';
      ++asked;
    }
  }
  std::string cmd = "node " + shell_quote((dir / "query.mjs").string()) + " " + shell_quote(data.cache.string()) +
                    " " + shell_quote(list.string());
  std::size_t got = 0;
  bool ok = false;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p != nullptr) {
    char line[4096] = {};
    while (std::fgets(line, sizeof line, p) != nullptr) {
      OxigraphRow r;
      char name[128] = {};
      int end = 0;
      if (std::sscanf(line, "%127s %zu %lf %d %n", name, &r.rows, &r.ms, &r.runs, &end) == 4) {
        r.name = name;
        r.value = line + end;
        while (!r.value.empty() && r.value.back() == '\n') r.value.pop_back();
        rows.push_back(r);
        ++got;
      }
    }
    ok = pclose(p) == 0;
  }
  fs::remove(list);
  return ok && got == asked;
}

// Every selected query on Oxigraph, in the order of queries() (others get
// an empty row); empty when node or
// the package is missing, with the reason in `missing`.
std::vector<OxigraphRow> run_oxigraph(std::string& missing) {
  const fs::path dir = fs::path(WREN_SOURCE_DIR) / "bench" / "oxigraph";
  if (!fs::exists(dir / "node_modules" / "oxigraph")) {
    missing = "the Oxigraph package is not installed (npm ci in bench/oxigraph)";
    return {};
  }
  if (std::system("command -v node >/dev/null 2>&1") != 0) {
    missing = "node is not installed";
    return {};
  }
  std::vector<OxigraphRow> found;
  for (const DataSet* data : data_sets) {
    if (!run_oxigraph_on(*data, dir, found)) {
      missing = std::string("Oxigraph failed to run the ") + data->name + " queries";
      return {};
    }
  }
  std::vector<OxigraphRow> rows;
  for (const BenchQuery& q : queries()) {
    if (!selected(q)) {
      rows.emplace_back();
      continue;
    }
    auto at = std::find_if(found.begin(), found.end(), [&](const OxigraphRow& r) { return r.name == q.name; });
    if (at == found.end()) {
      missing = std::string("Oxigraph gave no answer to ") + q.name;
      return {};
    }
    rows.push_back(*at);
  }
  return rows;
}

// Whether Oxigraph's answer is ours (or the one it is known to give): the
// solution count, or the single value.
bool agrees(const BenchQuery& bq, const Store& store, const Checked& ours, const OxigraphRow& theirs) {
  if (theirs.name != bq.name) return false;
  switch (bq.answer) {
    case Answer::Rows:
    case Answer::None: return theirs.rows == (bq.oxigraph_answer ? bq.oxigraph_answer(store) : ours.answer);
    case Answer::Ask: return theirs.value == (ours.answer == 1 ? "true" : "false");
    case Answer::Count:
      return theirs.rows == 1 &&
             theirs.value == std::to_string(bq.oxigraph_answer ? bq.oxigraph_answer(store) : ours.answer);
    case Answer::Sum: return theirs.rows == 1 && same_sum(std::strtod(theirs.value.c_str(), nullptr), ours.sum);
  }
  return false;
}

// The table of medians, ours against Oxigraph's; false when an answer is off.
bool compare_with_oxigraph() {
  for (const DataSet* data : data_sets) {
    std::string skip;
    if (load_model(*data, skip) == nullptr) {
      std::printf("no comparison: %s\n", skip.c_str());
      return true;
    }
  }
  std::string missing;
  std::vector<OxigraphRow> theirs = run_oxigraph(missing);
  if (!missing.empty()) std::printf("Oxigraph reference missing: %s; timing ours only\n", missing.c_str());
  bool all_agree = true;
  std::printf("%-30s %12s %12s %8s %7s  %s\n", "query", "ours ms", "Oxigraph ms", "ratio", "target", "answer");
  for (std::size_t i = 0; i < queries().size(); ++i) {
    const BenchQuery& bq = queries()[i];
    if (!selected(bq)) continue;
    std::string skip;
    const Store* store = load_model(*bq.data, skip);
    Result<Query> q = prepare(bq);
    if (!q.ok()) {
      std::printf("%-30s does not prepare: %s\n", bq.name, q.error().message.c_str());
      all_agree = false;
      continue;
    }
    Checked ours = check_ours(*store, q.value(), bq);
    if (!ours.problem.empty()) {
      std::printf("%-30s off reference: %s\n", bq.name, ours.problem.c_str());
      all_agree = false;
      continue;
    }
    std::string answer = bq.answer == Answer::Sum   ? std::to_string(ours.sum)
                         : bq.answer == Answer::Ask ? (ours.answer == 1 ? "true" : "false")
                                                    : std::to_string(ours.answer);
    if (!theirs.empty() && !agrees(bq, *store, ours, theirs[i])) {
      std::printf("%-30s answers differ: ours %s, Oxigraph %zu rows, first value %s\n", bq.name, answer.c_str(),
                  theirs[i].rows, theirs[i].value.c_str());
      all_agree = false;
      continue;
    }
    if (!theirs.empty() && bq.oxigraph_answer) {
      answer += " (Oxigraph " + std::to_string(bq.oxigraph_answer(*store)) + ", as expected of it)";
    }
    double ms = median_ms([&] { benchmark::DoNotOptimize(run_query(*store, q.value(), bq.answer)); });
    if (theirs.empty()) {
      std::printf("%-30s %12.3f %12s %8s %6.2gx  %s\n", bq.name, ms, "-", "-", bq.target, answer.c_str());
    } else {
      double ratio = theirs[i].ms / ms;
      std::printf("%-30s %12.3f %12.3f %7.2fx %6.2gx  %s%s\n", bq.name, ms, theirs[i].ms, ratio, bq.target,
                  answer.c_str(), ratio < bq.target ? "  BELOW TARGET" : "");
    }
  }
  double load[3] = {0, 0, 0};
  (void)getloadavg(load, 3);
  std::printf("medians of at least 5 runs and 1 s per query and side; load average %.1f %.1f %.1f\n", load[0],
              load[1], load[2]);
  return all_agree;
}

std::size_t peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

void BM_Query(benchmark::State& state, const BenchQuery* bq) {
  std::string skip;
  Store* store = load_model(*bq->data, skip);
  if (store == nullptr) {
    state.SkipWithError(skip.c_str());
    return;
  }
  Result<Query> q = prepare(*bq);
  if (!q.ok()) {
    state.SkipWithError(q.error().message.c_str());
    return;
  }
  Checked checked = check_ours(*store, q.value(), *bq);
  if (!checked.problem.empty()) {
    state.SkipWithError(checked.problem.c_str());
    return;
  }
  if (bq->answer == Answer::Sum) state.counters["values"] = static_cast<double>(checked.answer);
  std::size_t got = checked.answer;
  for (auto _ : state) benchmark::DoNotOptimize(run_query(*store, q.value(), bq->answer));
  state.counters["results"] = static_cast<double>(got);
  state.counters["triples"] = static_cast<double>(store->size());
  state.counters["peak_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
}

// A reference timed in the same run: a full scan of the SPO index.
void BM_ScanAllTriples(benchmark::State& state) {
  std::string skip;
  Store* store = load_model(realgrid, skip);
  if (store == nullptr) {
    state.SkipWithError(skip.c_str());
    return;
  }
  for (auto _ : state) {
    std::size_t n = 0;
    for (Triple t : store->match({})) n += t.o != no_term;
    benchmark::DoNotOptimize(n);
  }
  state.counters["triples"] = static_cast<double>(store->size());
}

const bool registered = [] {
  benchmark::RegisterBenchmark("ScanAllTriples", BM_ScanAllTriples)->Unit(benchmark::kMillisecond);
  for (const BenchQuery& q : queries()) {
    benchmark::RegisterBenchmark(q.name, BM_Query, &q)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

// --no_oxigraph leaves out the comparison table (and Oxigraph's load), for
// profiling our side alone; --only=TEXT narrows the table (see above).
int main(int argc, char** argv) {
  bool compare = true;
  for (int i = 1; i < argc;) {
    std::string_view arg = argv[i];
    if (arg == "--no_oxigraph") {
      compare = false;
    } else if (arg.starts_with("--only=")) {
      only_queries = arg.substr(7);
    } else {
      ++i;
      continue;
    }
    std::copy(argv + i + 1, argv + argc, argv + i);
    --argc;
  }
  if (compare && !compare_with_oxigraph()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
