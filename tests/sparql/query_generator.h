#pragma once
// Random queries over small random graphs, for tests that compare two ways
// of answering or analysing the same query. Members mix property paths
// (every operator: / | ^ ? * +) whose ends are variables shared with
// triples, VALUES tables, sub-selects, filters, UNIONs, OPTIONALs and
// EXISTS, or constants, often a node the graph does not hold.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sparql/rdf_names.h"

namespace wren::sparql {

class QueryGenerator {
 public:
  static constexpr const char* nodes[] = {"http://e/a", "http://e/b", "http://e/c", "http://e/d", "http://e/e"};
  static constexpr const char* predicates[] = {"p", "q", "r"};
  static constexpr const char* predicate_iris[] = {"http://e/p", "http://e/q", "http://e/r"};
  // What a path end, a VALUES cell or a triple's object may be: graph
  // nodes, a node no triple names (often: where plans most easily part),
  // and a literal.
  static constexpr const char* constants[] = {":a", ":b", ":e", ":z", ":z", "\"1\""};
  static constexpr const char* variables[] = {"?x", "?y", "?z", "?w"};

  explicit QueryGenerator(std::uint32_t seed) : rng_(seed) {}

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng_)];
  }

  std::vector<TripleText> graph() {
    std::vector<TripleText> out;
    for (const char* s : nodes) {
      for (const char* p : predicate_iris) {
        for (const char* o : nodes) {
          if (chance(0.15)) out.push_back({TermText::iri(s), TermText::iri(p), TermText::iri(o)});
        }
        if (chance(0.1)) out.push_back({TermText::iri(s), TermText::iri(p), TermText::literal("1")});
      }
    }
    return out;
  }

  std::string path(int depth) {
    if (depth == 0 || chance(0.3)) return std::string(chance(0.2) ? "^:" : ":") + pick(predicates);
    switch (between(0, 5)) {
      case 0: return "(" + path(depth - 1) + "/" + path(depth - 1) + ")";
      case 1: return "(" + path(depth - 1) + "|" + path(depth - 1) + ")";
      case 2: return "(" + path(depth - 1) + ")?";
      case 3: return "(" + path(depth - 1) + ")*";
      case 4: return "(" + path(depth - 1) + ")+";
      default: return "^(" + path(depth - 1) + ")";
    }
  }

  std::string end() { return chance(0.5) ? pick(variables) : pick(constants); }
  std::string subject() {
    std::string s = end();
    return s.front() == '"' ? ":a" : s;
  }

  // One member of a group: a path, a triple, a table, a sub-select, a
  // filter, a UNION; with `optional`, sometimes an OPTIONAL.
  std::string member(bool optional) {
    // EXISTS tests the row where it is written, whichever part binds its
    // variables; a nested group's OPTIONAL and !BOUND read variables the
    // rest of the group may bind too.
    if (chance(0.12)) {
      const std::string v = pick(variables);
      switch (between(0, 2)) {
        case 0: return "FILTER EXISTS { " + member(false) + " " + member(false) + " }";
        case 1: return "FILTER NOT EXISTS { " + v + " " + path(1) + " " + end() + " . }";
        default:
          return "{ " + member(false) + " OPTIONAL { " + member(false) + " } FILTER(!BOUND(" + v + ")) }";
      }
    }
    const int kind = between(0, optional ? 12 : 11);
    // Two members in a group make a join its OPTIONAL or UNION hands rows to.
    if (kind == 12) return "OPTIONAL { " + member(false) + " " + member(false) + " }";
    if (kind == 11) return "{ " + member(false) + " " + member(false) + " } UNION { " + member(false) + " }";
    if (kind == 10) {
      return std::string("FILTER(") + pick(variables) + " != " + (chance(0.5) ? pick(variables) : pick(constants)) +
             ")";
    }
    if (kind < 5) return subject() + " " + path(3) + " " + end() + " .";
    if (kind < 7) return std::string(pick(variables)) + " :" + pick(predicates) + " " + end() + " .";
    if (kind < 8) {
      return std::string("VALUES ") + pick(variables) + " { " + pick(constants) + " " +
             (chance(0.3) ? "UNDEF" : pick(constants)) + " }";
    }
    const std::string v = pick(variables);
    return "{ SELECT " + v + " { " + v + " " + path(2) + " " + end() + " } }";
  }

 private:
  std::mt19937 rng_;
};

}  // namespace wren::sparql
