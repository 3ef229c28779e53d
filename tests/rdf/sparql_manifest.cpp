/*
 * Turns a tree of Turtle test manifests into one flat list of tests. Each file is parsed by serd,
 * whose callbacks fill a Graph of subjects with their predicates and objects as plain text. The
 * walk then looks for manifest subjects, goes into their included files first and afterwards
 * appends a test for each entry. Every file has its own Graph and serd environment, and the output
 * list is what the recursion shares.
 */
#include "sparql_manifest.h"

#include <serd/serd.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace wren::rdf::testing {
namespace {

constexpr std::string_view rdf_ns = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view mf_ns = "http://www.w3.org/2001/sw/DataAccess/tests/test-manifest#";
constexpr std::string_view qt_ns = "http://www.w3.org/2001/sw/DataAccess/tests/test-query#";
constexpr std::string_view dawgt_ns = "http://www.w3.org/2001/sw/DataAccess/tests/test-dawg#";

// Holds one parsed file. The environment is a raw pointer without a destructor here: read_turtle
// creates it and read_into frees it.
struct Graph {
  SerdEnv* env = nullptr;
  // subject -> (predicate, object) in file order
  std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> edges;
  // Subjects in the order first seen, since the hash map has no useful order of its own.
  std::vector<std::string> subjects;
};

// Blank nodes get a "_:" prefix, which read_into later uses to recognise them. Literals are
// reduced to their text, without datatype or language. Other nodes may be relative or prefixed, so
// they are expanded with the environment as it stands at that point of the file; the expanded node
// is owned here and must be freed.
std::string node_text(const Graph& g, const SerdNode* n) {
  if (n->type == SERD_BLANK) return "_:" + std::string(reinterpret_cast<const char*>(n->buf), n->n_bytes);
  if (n->type == SERD_LITERAL) return std::string(reinterpret_cast<const char*>(n->buf), n->n_bytes);
  SerdNode full = serd_env_expand_node(g.env, n);
  std::string out(reinterpret_cast<const char*>(full.buf), full.n_bytes);
  serd_node_free(&full);
  return out;
}

// Keeps the environment in step with the file, so that nodes read after a base or prefix directive
// expand correctly.
SerdStatus on_base(void* h, const SerdNode* uri) {
  return serd_env_set_base_uri(static_cast<Graph*>(h)->env, uri);
}
SerdStatus on_prefix(void* h, const SerdNode* name, const SerdNode* uri) {
  return serd_env_set_prefix(static_cast<Graph*>(h)->env, name, uri);
}
SerdStatus on_statement(void* h, SerdStatementFlags, const SerdNode*, const SerdNode* s,
                        const SerdNode* p, const SerdNode* o, const SerdNode*, const SerdNode*) {
  Graph& g = *static_cast<Graph*>(h);
  std::string subject = node_text(g, s);
  // Inserts on the first statement about a subject and otherwise finds the existing entry, so a
  // subject is listed once however many statements it has.
  auto [it, inserted] = g.edges.try_emplace(subject);
  if (inserted) g.subjects.push_back(subject);
  it->second.emplace_back(node_text(g, p), node_text(g, o));
  return SERD_SUCCESS;
}

bool read_turtle(const std::string& path, Graph& g) {
  std::string base_uri = "file://" + path;
  // The node points into base_uri without copying it, so the string has to outlive its use.
  SerdNode base = serd_node_from_string(SERD_URI, reinterpret_cast<const uint8_t*>(base_uri.c_str()));
  g.env = serd_env_new(&base);
  SerdReader* reader = serd_reader_new(SERD_TURTLE, &g, nullptr, on_base, on_prefix, on_statement, nullptr);
  // Blank node labels of different files must not meet.
  serd_reader_add_blank_prefix(reader, reinterpret_cast<const uint8_t*>("m"));
  SerdStatus st = serd_reader_read_file(reader, reinterpret_cast<const uint8_t*>(path.c_str()));
  serd_reader_free(reader);
  return st == SERD_SUCCESS;
}

std::vector<std::string> objects(const Graph& g, const std::string& s, std::string_view p) {
  std::vector<std::string> out;
  auto it = g.edges.find(s);
  if (it == g.edges.end()) return out;
  for (const auto& [pred, obj] : it->second) {
    if (pred == p) out.push_back(obj);
  }
  return out;
}

// Gives the first object in file order, or an empty string when there is none; callers take empty
// to mean absent.
std::string object(const Graph& g, const std::string& s, std::string_view p) {
  auto all = objects(g, s, p);
  return all.empty() ? std::string() : all.front();
}

std::vector<std::string> list_items(const Graph& g, std::string node) {
  std::vector<std::string> out;
  const std::string first = std::string(rdf_ns) + "first";
  const std::string rest = std::string(rdf_ns) + "rest";
  const std::string nil = std::string(rdf_ns) + "nil";
  // Follows the rdf:rest links until rdf:nil or a node without a rest. The size bound ends the
  // walk on a list that loops back on itself.
  while (!node.empty() && node != nil && out.size() < 100000) {
    out.push_back(object(g, node, first));
    node = object(g, node, rest);
  }
  return out;
}

std::string local_name(const std::string& iri) {
  auto cut = iri.find_last_of("#/");
  return cut == std::string::npos ? iri : iri.substr(cut + 1);
}

std::string to_path(const std::string& iri) {
  return iri.rfind("file://", 0) == 0 ? iri.substr(7) : iri;
}

void read_into(const std::string& path, std::vector<ManifestTest>& out, int depth) {
  Graph g;
  bool good = read_turtle(path, g);
  if (g.env == nullptr) return;
  // The top manifest has depth 0. A file reached at depth 8 is parsed but adds nothing, which ends
  // the recursion when manifests include each other.
  if (good && depth < 8) {
    const std::string type = std::string(rdf_ns) + "type";
    for (const std::string& s : g.subjects) {
      if (object(g, s, type) != std::string(mf_ns) + "Manifest") continue;
      for (const std::string& list : objects(g, s, std::string(mf_ns) + "include")) {
        for (const std::string& m : list_items(g, list)) read_into(to_path(m), out, depth + 1);
      }
      for (const std::string& list : objects(g, s, std::string(mf_ns) + "entries")) {
        for (const std::string& t : list_items(g, list)) {
          ManifestTest test;
          test.id = t;
          test.type = local_name(object(g, t, type));
          test.name = object(g, t, std::string(mf_ns) + "name");
          test.approval = local_name(object(g, t, std::string(dawgt_ns) + "approval"));
          std::string action = object(g, t, std::string(mf_ns) + "action");
          // An action is either the query file itself or a blank node that names the query
          // together with its data files.
          if (action.rfind("_:", 0) == 0) {
            test.action = to_path(object(g, action, std::string(qt_ns) + "query"));
            for (const std::string& d : objects(g, action, std::string(qt_ns) + "data"))
              test.data.push_back(to_path(d));
            for (const std::string& d : objects(g, action, std::string(qt_ns) + "graphData"))
              test.graph_data.push_back(to_path(d));
          } else {
            test.action = to_path(action);
          }
          std::string result = object(g, t, std::string(mf_ns) + "result");
          if (!result.empty()) test.result = to_path(result);
          out.push_back(std::move(test));
        }
      }
    }
  }
  // Reached after a failed parse too, so the environment is released in both cases.
  serd_env_free(g.env);
}

}  // namespace

std::vector<ManifestTest> read_manifests(const std::string& path) {
  std::vector<ManifestTest> out;
  read_into(path, out, 0);
  return out;
}

}  // namespace wren::rdf::testing
