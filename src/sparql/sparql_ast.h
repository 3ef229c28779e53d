#pragma once
// The syntax tree of a SPARQL query, as written: group graph patterns are
// still lists of elements. Prefixed names and relative IRIs are already
// resolved; the translation to the algebra (algebra_build.h) gives meaning.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sparql/algebra.h"
#include "util/result.h"

namespace wren::sparql {

// A triple of a WHERE pattern; when path is set, predicate is unused.
struct PathTriple {
  Node subject;
  Node predicate;
  std::optional<sparql::Path> path;
  Node object;
};

struct SelectQuery;

enum class ElementKind : std::uint8_t {
  Triples,    // triples
  Filter,     // expr
  Optional,   // groups[0]
  Minus,      // groups[0]
  Union,      // groups (two or more; one for a plain nested group)
  Graph,      // name, groups[0]
  Service,    // name, silent, groups[0]
  Bind,       // expr, var
  Values,     // vars, rows
  SubSelect,  // select
};

struct Element {
  ElementKind kind = ElementKind::Triples;
  util::Position where{};
  std::vector<PathTriple> triples;
  Expr expr;
  std::string var;
  std::vector<GroupPattern> groups;
  Node name;
  bool silent = false;
  std::vector<std::string> vars;
  std::vector<std::vector<std::optional<Node>>> rows;
  std::shared_ptr<const SelectQuery> select;
};

struct GroupPattern {
  std::vector<Element> elements;
};

struct SelectItem {
  std::string var;
  std::optional<Expr> expr;  // "(expr AS ?var)"
  util::Position where{};
};

struct InlineValues {
  std::vector<std::string> vars;
  std::vector<std::vector<std::optional<Node>>> rows;
};

// SELECT queries and sub-selects; the other forms reuse the pattern and
// modifier parts.
struct SelectQuery {
  bool distinct = false;
  bool reduced = false;
  bool star = false;
  std::vector<SelectItem> items;
  GroupPattern where;
  bool has_group_by = false;
  std::vector<GroupKey> group_by;
  std::vector<Expr> having;
  std::vector<OrderCondition> order_by;
  std::uint64_t offset = 0;
  std::uint64_t limit = no_limit;
  std::optional<InlineValues> values;
  util::Position where_pos{};
};

struct SyntaxQuery {
  QueryForm form = QueryForm::Select;
  SelectQuery body;
  std::vector<PatternTriple> construct_template;
  bool describe_star = false;
  std::vector<Node> describe;
  std::vector<std::string> from;
  std::vector<std::string> from_named;
  std::string base;
};

}  // namespace wren::sparql
