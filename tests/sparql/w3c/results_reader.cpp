/*
 * Turns query results stored as SPARQL XML, JSON, TSV, CSV or RDF into one QueryResult: a boolean,
 * a table of rows or a graph. read_result_file loads a file and picks a reader from the path's
 * suffix. The XML, JSON and RDF readers fill their tables through RowBuilder, because their
 * bindings are named and may come in any order. TSV and CSV rows are positional and are checked
 * against the width of the header. Malformed input comes back as an error in util::Result, and an
 * unbound variable is an empty optional in its row.
 */
#include "w3c_harness.h"

#include "harness_internal.h"

#include <expat.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace wren::w3c {
namespace {

constexpr std::string_view rs = "http://www.w3.org/2001/sw/DataAccess/tests/result-set#";

std::string cat(std::string_view ns, std::string_view local) {
  std::string s(ns);
  s += local;
  return s;
}

// Builds rows whose columns follow the variable list, adding variables a
// binding names that the header left out.
class RowBuilder {
 public:
  // Keeps a reference to the caller's ResultSet, which must stay alive and in place while rows are
  // added. For each row the order is begin_row, bind, end_row; finish comes once, after the last
  // row.
  explicit RowBuilder(ResultSet& out) : out_(out) {}

  // A linear search keeps names unique and in order of first appearance, so a variable's position
  // is its column number.
  void add_variable(const std::string& name) {
    if (std::find(out_.variables.begin(), out_.variables.end(), name) == out_.variables.end()) {
      out_.variables.push_back(name);
    }
  }
  void begin_row() { row_.clear(); }
  // Binding a name a second time in the same row replaces the first value.
  void bind(const std::string& name, Term value) {
    add_variable(name);
    const auto col = static_cast<std::size_t>(
        std::find(out_.variables.begin(), out_.variables.end(), name) - out_.variables.begin());
    // The row grows only as far as the column needed, and the gap is filled with unbound cells.
    // Binding just the third variable gives col 2 and a row of size 3 whose first two cells are
    // empty.
    if (row_.size() <= col) row_.resize(col + 1);
    row_[col] = std::move(value);
  }
  // Leaves row_ moved from, so begin_row has to clear it before the next bind.
  void end_row() { out_.rows.push_back(std::move(row_)); }
  // Pads every row to the final width.
  void finish() {
    // This has to wait until all rows are in, because a late row can still add a variable. If the
    // first row was built with two variables and the fifth adds a third, the first gets its third,
    // unbound cell here.
    for (Row& r : out_.rows) r.resize(out_.variables.size());
  }

 private:
  ResultSet& out_;
  Row row_;
};

// ---------------------------------------------------------------------------
// SPARQL XML results

struct SrxState {
  XML_Parser parser = nullptr;
  QueryResult result;
  // Refers to the member above, so result must be constructed first, and the struct must not be
  // copied or moved while rows is in use.
  RowBuilder rows{result.solutions};
  bool failed = false;
  util::Error error;
  bool in_boolean = false;
  bool in_term = false;
  bool saw_boolean = false;
  std::string binding_name;
  std::string term_element;
  std::string lang;
  std::string datatype;
  // Shared by terms and booleans; srx_start clears it when either one opens.
  std::string text;
};

// In namespace mode expat reports a name as namespace, separator and local part. Only the local
// part is kept, so elements match whatever their namespace; a name without a separator is returned
// whole.
std::string local_name(const char* ns_name) {
  std::string_view s(ns_name);
  const std::size_t sep = s.rfind(xml_ns_separator);
  return std::string(sep == std::string_view::npos ? s : s.substr(sep + 1));
}

void srx_fail(SrxState& st, std::string msg) {
  if (st.failed) return;
  st.failed = true;
  // Expat counts columns from zero, hence the + 1. The position must be read now, while the parser
  // still stands at the element that failed.
  st.error = util::make_error(util::ErrorCode::Invalid, std::move(msg),
                        util::Position{XML_GetCurrentLineNumber(st.parser),
                                 XML_GetCurrentColumnNumber(st.parser) + 1,
                                 static_cast<std::uint64_t>(XML_GetCurrentByteIndex(st.parser))});
  // XML_FALSE makes the stop final, and XML_Parse then returns an error status. Expat may still
  // deliver a few callbacks after this call, which is why srx_start and srx_end test the failed
  // flag first.
  XML_StopParser(st.parser, XML_FALSE);
}

// The list alternates names and values and ends with a null. Attributes without a prefix have no
// namespace, so they are looked up with an empty want_ns. The returned value belongs to expat and
// lasts only for the callback, so callers copy it.
const char* attr(const char** attrs, std::string_view want_ns, std::string_view want_local) {
  for (int i = 0; attrs[i] != nullptr; i += 2) {
    std::string_view n(attrs[i]);
    const std::size_t sep = n.rfind(xml_ns_separator);
    const std::string_view ns = sep == std::string_view::npos ? std::string_view() : n.substr(0, sep);
    const std::string_view local = sep == std::string_view::npos ? n : n.substr(sep + 1);
    if (ns == want_ns && local == want_local) return attrs[i + 1];
  }
  return nullptr;
}

void XMLCALL srx_start(void* data, const char* el, const char** attrs) {
  auto* st = static_cast<SrxState*>(data);
  if (st->failed) return;
  const std::string name = local_name(el);
  if (name == "variable") {
    const char* v = attr(attrs, "", "name");
    if (v == nullptr) return srx_fail(*st, "variable without a name");
    st->rows.add_variable(v);
  } else if (name == "result") {
    st->rows.begin_row();
  } else if (name == "binding") {
    const char* v = attr(attrs, "", "name");
    if (v == nullptr) return srx_fail(*st, "binding without a name");
    st->binding_name = v;
  } else if (name == "uri" || name == "bnode" || name == "literal") {
    // The enclosing binding sets this name and clears it on closing, so a term that finds it empty
    // has no variable to go to.
    if (st->binding_name.empty()) return srx_fail(*st, name + " outside a binding");
    st->in_term = true;
    st->term_element = name;
    st->text.clear();
    const char* lang = attr(attrs, xml_ns, "lang");
    const char* dt = attr(attrs, "", "datatype");
    st->lang = lang != nullptr ? lang : "";
    st->datatype = dt != nullptr ? dt : "";
  } else if (name == "boolean") {
    st->in_boolean = true;
    st->text.clear();
  }
}

void XMLCALL srx_end(void* data, const char* el) {
  auto* st = static_cast<SrxState*>(data);
  if (st->failed) return;
  const std::string name = local_name(el);
  if (name == "result") {
    st->rows.end_row();
  } else if (name == "binding") {
    st->binding_name.clear();
  } else if (st->in_term && name == st->term_element) {
    st->in_term = false;
    // Only the closing tag gets here, when text holds all the character data since the opening
    // one. Nothing is trimmed, so whitespace in a literal survives.
    Term t = name == "uri" ? iri(st->text)
             : name == "bnode" ? blank(st->text)
                               : literal(st->text, st->datatype, st->lang);
    st->rows.bind(st->binding_name, std::move(t));
  } else if (name == "boolean") {
    st->in_boolean = false;
    // The match is exact: "1", "TRUE" or a value with spaces around it is an error.
    if (st->text == "true") {
      st->result.boolean = true;
    } else if (st->text != "false") {
      return srx_fail(*st, "boolean is neither true nor false: \"" + st->text + "\"");
    }
    // Recorded apart from the value, so that read_srx can tell a false answer from a table.
    st->saw_boolean = true;
  }
}

void XMLCALL srx_text(void* data, const char* s, int len) {
  auto* st = static_cast<SrxState*>(data);
  // Expat may split one run of text over several calls, so the pieces are appended. Text outside
  // terms and booleans, such as indentation, is dropped.
  if (st->in_term || st->in_boolean) st->text.append(s, static_cast<std::size_t>(len));
}

// ---------------------------------------------------------------------------
// TSV cells are Turtle terms; serd reads them as the object of a statement.

util::Result<std::optional<Term>> tsv_cell(std::string_view cell) {
  // An empty cell is a success that holds no term, which sets an unbound variable apart from a
  // malformed cell.
  if (cell.empty()) return std::optional<Term>();
  const std::string doc = "<urn:s> <urn:p> " + std::string(cell) + " .";
  auto g = read_rdf(doc, RdfSyntax::Turtle, "", "tsv cell");
  // The cell 42 gives one triple whose object is the wanted term. A cell such as 1, 2 is read by
  // Turtle as two objects, so it gives two triples and is refused.
  if (!g || g.value().size() != 1) {
    return util::make_error(util::ErrorCode::Syntax, "not an RDF term: " + std::string(cell));
  }
  return std::optional<Term>(g.value().front().o);
}

// The views point into text, which must outlive them. A final line break adds no line: "a\r\nb\n"
// gives "a" and "b", while "a\n\n" gives "a" and an empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// There is at least one piece in the result: an empty line gives one empty piece, and a trailing
// separator gives an empty last piece. The width check in read_tsv relies on this.
std::vector<std::string_view> split(std::string_view line, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t at = line.find(sep);
    out.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return out;
    line.remove_prefix(at + 1);
  }
}

// RFC 4180 records: quoted fields may hold commas, quotes ("") and line breaks.
util::Result<std::vector<std::vector<std::string>>> csv_records(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> fields;
  std::string field;
  std::size_t i = 0;
  std::uint64_t line = 1;
  bool any = false;  // the record has begun
  while (i < text.size()) {
    const char c = text[i];
    // A quote opens a quoted field only at the field's start; in a"b it is an ordinary character.
    if (c == '"' && field.empty()) {
      ++i;
      for (;;) {
        if (i >= text.size()) {
          return util::make_error(util::ErrorCode::Syntax, "unterminated quoted field", util::Position{line, 0, i});
        }
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (text[i] == '\n') ++line;
        field += text[i++];
      }
      // Needed for a quoted empty field at the end of the text, which leaves field empty but still
      // counts.
      any = true;
      if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
        return util::make_error(util::ErrorCode::Syntax, "text after a quoted field", util::Position{line, 0, i});
      }
      continue;
    }
    if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
      any = true;
      ++i;
    } else if (c == '\r' || c == '\n') {
      // CR LF is taken as one break, so it ends one record and adds one line. A lone CR or LF does
      // the same.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
      ++line;
      // An empty line is a record of one empty field: a row with its only
      // variable unbound.
      fields.push_back(std::move(field));
      records.push_back(std::move(fields));
      fields.clear();
      field.clear();
      any = false;
    } else {
      field += c;
      any = true;
      ++i;
    }
  }
  // Handles a last record without a line break. After "1," field is empty but the comma has set
  // any, so the empty second field is kept. Text that ends in a line break adds no further record.
  if (any || !field.empty()) {
    fields.push_back(std::move(field));
    records.push_back(std::move(fields));
  }
  return records;
}

// ---------------------------------------------------------------------------
// Result sets written in RDF with the rs: vocabulary

class Subjects {
 public:
  // Groups triple positions by subject, so a lookup need not scan the whole graph. Only a
  // reference to the graph is kept and lookups return pointers into it, so the graph must outlive
  // both and stay unchanged.
  explicit Subjects(const Graph& g) : g_(g) {
    for (std::size_t i = 0; i < g.size(); ++i) index_[key(g[i].s)].push_back(i);
  }
  // Objects come back in graph order, because positions were added in ascending order. An unknown
  // subject gives an empty list.
  std::vector<const Term*> objects(const Term& s, std::string_view p) const {
    std::vector<const Term*> out;
    auto it = index_.find(key(s));
    if (it == index_.end()) return out;
    for (std::size_t i : it->second) {
      if (g_[i].p.lexical == p) out.push_back(&g_[i].o);
    }
    return out;
  }
  const Term* object(const Term& s, std::string_view p) const {
    auto all = objects(s, p);
    return all.empty() ? nullptr : all.front();
  }

 private:
  // The N-Triples form shows the kind of term, so an IRI and a blank node with the same text get
  // different keys.
  static std::string key(const Term& t) { return to_ntriples(t); }
  const Graph& g_;
  std::unordered_map<std::string, std::vector<std::size_t>> index_;
};

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// Feeds the whole text to expat in one call while the srx_ handlers fill st. Without a boolean
// element the result keeps the kind it was constructed with.
util::Result<QueryResult> read_srx(std::string_view text) {
  SrxState st;
  st.parser = XML_ParserCreateNS(nullptr, xml_ns_separator);
  if (st.parser == nullptr) return util::make_error(util::ErrorCode::Internal, "cannot create an XML parser");
  XML_SetUserData(st.parser, &st);
  XML_SetElementHandler(st.parser, &srx_start, &srx_end);
  XML_SetCharacterDataHandler(st.parser, &srx_text);
  const XML_Status status = XML_Parse(st.parser, text.data(), static_cast<int>(text.size()), XML_TRUE);
  // A stop requested by srx_fail also ends in this status, and its message must not be overwritten
  // by expat's general one.
  if (status == XML_STATUS_ERROR && !st.failed) {
    st.failed = true;
    st.error = util::make_error(util::ErrorCode::Syntax, XML_ErrorString(XML_GetErrorCode(st.parser)),
                          util::Position{XML_GetCurrentLineNumber(st.parser),
                                   XML_GetCurrentColumnNumber(st.parser) + 1,
                                   static_cast<std::uint64_t>(XML_GetCurrentByteIndex(st.parser))});
  }
  // The parser is freed only after the error position has been read from it, and before either
  // return below.
  XML_ParserFree(st.parser);
  if (st.failed) return std::move(st.error);
  st.rows.finish();
  if (st.saw_boolean) st.result.kind = ResultKind::Boolean;
  return std::move(st.result);
}

// A boolean member settles the result, and the rest of the document is then ignored. Otherwise
// head may be missing, since bind adds variables as it meets them, but the bindings array is
// required even when it is empty.
util::Result<QueryResult> read_srj(std::string_view text) {
  using nlohmann::json;
  const json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return util::make_error(util::ErrorCode::Syntax, "not JSON");
  if (!doc.is_object()) return util::make_error(util::ErrorCode::Invalid, "results are not a JSON object");
  QueryResult result;
  if (auto b = doc.find("boolean"); b != doc.end()) {
    if (!b->is_boolean()) return util::make_error(util::ErrorCode::Invalid, "\"boolean\" is not true or false");
    result.kind = ResultKind::Boolean;
    result.boolean = b->get<bool>();
    return result;
  }
  RowBuilder rows(result.solutions);
  if (auto head = doc.find("head"); head != doc.end() && head->is_object()) {
    if (auto vars = head->find("vars"); vars != head->end() && vars->is_array()) {
      for (const json& v : *vars) {
        if (!v.is_string()) return util::make_error(util::ErrorCode::Invalid, "a variable name is not a string");
        rows.add_variable(v.get<std::string>());
      }
    }
  }
  auto results = doc.find("results");
  if (results == doc.end() || !results->is_object()) {
    return util::make_error(util::ErrorCode::Invalid, "no \"results\" object");
  }
  auto bindings = results->find("bindings");
  if (bindings == results->end() || !bindings->is_array()) {
    return util::make_error(util::ErrorCode::Invalid, "no \"bindings\" array");
  }
  // A missing or non-string member reads as empty, which for datatype and xml:lang means that the
  // literal has none.
  auto str = [](const json& o, const char* k) -> std::string {
    auto it = o.find(k);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  for (const json& b : *bindings) {
    if (!b.is_object()) return util::make_error(util::ErrorCode::Invalid, "a solution is not an object");
    rows.begin_row();
    // nlohmann::json walks an object's keys in sorted order, so variables that head left out get
    // their columns in that order within a solution.
    for (auto it = b.begin(); it != b.end(); ++it) {
      const json& v = it.value();
      if (!v.is_object() || !v.contains("type") || !v.contains("value")) {
        return util::make_error(util::ErrorCode::Invalid, "binding of " + it.key() + " lacks type or value");
      }
      const std::string type = str(v, "type");
      const std::string value = str(v, "value");
      Term t;
      if (type == "uri") {
        t = iri(value);
      } else if (type == "bnode") {
        t = blank(value);
      } else if (type == "literal" || type == "typed-literal") {
        t = literal(value, str(v, "datatype"), str(v, "xml:lang"));
      } else {
        return util::make_error(util::ErrorCode::Invalid, "unknown term type \"" + type + "\"");
      }
      rows.bind(it.key(), std::move(t));
    }
    rows.end_row();
  }
  rows.finish();
  return result;
}

util::Result<QueryResult> read_tsv(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  if (lines.empty()) return util::make_error(util::ErrorCode::Invalid, "no header line");
  QueryResult result;
  for (std::string_view v : split(lines[0], '\t')) {
    if (v.empty() || (v[0] != '?' && v[0] != '$')) {
      return util::make_error(util::ErrorCode::Invalid, "header cell is not a variable: " + std::string(v),
                        util::Position{1, 0, 0});
    }
    // Drops the leading ? or $, so ?x and $x are both stored as x.
    result.solutions.variables.emplace_back(v.substr(1));
  }
  const std::size_t width = result.solutions.variables.size();
  for (std::size_t n = 1; n < lines.size(); ++n) {
    // With one variable an empty line is a row with it unbound; with more it
    // can only be a stray line break at the end.
    if (lines[n].empty() && n + 1 == lines.size() && width > 1) break;
    // With the header ?x followed by two line breaks, lines[1] is empty and splits into one empty
    // cell, which gives one unbound row.
    const auto cells = split(lines[n], '\t');
    if (cells.size() != width) {
      return util::make_error(util::ErrorCode::Invalid,
                        "row has " + std::to_string(cells.size()) + " cells, header has " +
                            std::to_string(width),
                        util::Position{n + 1, 0, 0});
    }
    Row row;
    for (std::string_view c : cells) {
      auto t = tsv_cell(c);
      if (!t) {
        util::Error e = t.take_error();
        e.where = util::Position{n + 1, 0, 0};
        return e;
      }
      row.push_back(std::move(t).value());
    }
    result.solutions.rows.push_back(std::move(row));
  }
  return result;
}

util::Result<QueryResult> read_csv(std::string_view text) {
  auto records = csv_records(text);
  if (!records) return records.take_error();
  if (records.value().empty()) return util::make_error(util::ErrorCode::Invalid, "no header line");
  QueryResult result;
  result.solutions.variables = records.value()[0];
  const std::size_t width = result.solutions.variables.size();
  for (std::size_t n = 1; n < records.value().size(); ++n) {
    const auto& rec = records.value()[n];
    // With more than one variable a last empty line is a stray line break.
    if (width > 1 && n + 1 == records.value().size() && rec.size() == 1 && rec[0].empty()) break;
    // The message counts records rather than lines, since a quoted field may span several lines.
    if (rec.size() != width) {
      return util::make_error(util::ErrorCode::Invalid, "record " + std::to_string(n + 1) + " has " +
                                                std::to_string(rec.size()) + " fields, header has " +
                                                std::to_string(width));
    }
    Row row;
    for (const std::string& cell : rec) {
      // csv_records has already dropped the quotes, so an empty string and an unbound variable
      // look the same and both become unbound.
      if (cell.empty()) {
        row.emplace_back();
      } else if (cell.size() > 2 && cell[0] == '_' && cell[1] == ':') {
        row.emplace_back(blank(cell.substr(2)));
      } else {
        // CSV carries no term types, so IRIs and numbers alike become plain literals, as does a
        // bare _: without a label.
        row.emplace_back(literal(cell));
      }
    }
    result.solutions.rows.push_back(std::move(row));
  }
  return result;
}

// Reduces a table to what CSV can express, matching the terms read_csv builds. The integer 5 and
// the string "5" both become the plain literal "5", an IRI becomes a literal of its text, and an
// empty literal becomes unbound. Blank nodes keep their labels.
ResultSet csv_projection(const ResultSet& in) {
  ResultSet out;
  out.variables = in.variables;
  out.rows.reserve(in.rows.size());
  for (const Row& r : in.rows) {
    Row row;
    row.reserve(r.size());
    for (const std::optional<Term>& t : r) {
      if (!t || (t->kind != TermKind::Blank && t->lexical.empty())) {
        row.emplace_back();
      } else if (t->kind == TermKind::Blank) {
        row.emplace_back(*t);
      } else {
        row.emplace_back(literal(t->lexical));
      }
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

// A graph without a node of type rs:ResultSet is itself the result. Otherwise the first such node
// is read, as a boolean if it has rs:boolean and as a table if not.
util::Result<QueryResult> result_from_graph(const Graph& g) {
  QueryResult result;
  const Term* set = nullptr;
  for (const Triple& t : g) {
    if (t.p.lexical == cat(rdf_ns, "type") && t.o.kind == TermKind::Iri &&
        t.o.lexical == cat(rs, "ResultSet")) {
      set = &t.s;
      break;
    }
  }
  if (set == nullptr) {
    result.kind = ResultKind::Graph;
    result.graph = g;
    return result;
  }
  const Subjects idx(g);
  if (const Term* b = idx.object(*set, cat(rs, "boolean")); b != nullptr) {
    result.kind = ResultKind::Boolean;
    if (b->lexical != "true" && b->lexical != "false") {
      return util::make_error(util::ErrorCode::Invalid, "rs:boolean is neither true nor false");
    }
    result.boolean = b->lexical == "true";
    return result;
  }
  RowBuilder rows(result.solutions);
  for (const Term* v : idx.objects(*set, cat(rs, "resultVariable"))) rows.add_variable(v->lexical);
  struct Indexed {
    long index;
    std::size_t order;
  };
  std::vector<Indexed> order;
  for (const Term* sol : idx.objects(*set, cat(rs, "solution"))) {
    rows.begin_row();
    for (const Term* b : idx.objects(*sol, cat(rs, "binding"))) {
      const Term* var = idx.object(*b, cat(rs, "variable"));
      const Term* val = idx.object(*b, cat(rs, "value"));
      if (var == nullptr || val == nullptr) {
        return util::make_error(util::ErrorCode::Invalid, "rs:binding without rs:variable or rs:value");
      }
      rows.bind(var->lexical, *val);
    }
    rows.end_row();
    const Term* index = idx.object(*sol, cat(rs, "index"));
    // A missing rs:index counts as 0, so when no solution has one the stable sort changes nothing.
    const long at = index != nullptr ? std::strtol(index->lexical.c_str(), nullptr, 10) : 0;
    // The size before the push is the position of the row that end_row has just added, so the
    // entry points at its own row.
    order.push_back(Indexed{at, order.size()});
  }
  rows.finish();
  // rs:index gives the sequence where order matters; without it keep the
  // document order, which is as good as any for a multiset.
  std::stable_sort(order.begin(), order.end(),
                   [](const Indexed& a, const Indexed& b) { return a.index < b.index; });
  // Indexes 3, 1, 2 give the pairs (3,0), (1,1), (2,2), which sort to (1,1), (2,2), (3,0), so the
  // rows are taken in the order 1, 2, 0. Each position occurs once, so no row is moved from twice.
  std::vector<Row> sorted;
  sorted.reserve(order.size());
  for (const Indexed& o : order) sorted.push_back(std::move(result.solutions.rows[o.order]));
  result.solutions.rows = std::move(sorted);
  return result;
}

util::Result<QueryResult> read_result_file(const std::string& path, const std::string& base_iri) {
  auto text = read_file(path);
  if (!text) return text.take_error();
  // Holds an error until a branch assigns it; each branch below does so or returns. The suffix
  // test is case-sensitive, and a path with another suffix is read as RDF.
  util::Result<QueryResult> r = util::Error{};
  if (ends_with(path, ".srx")) {
    r = read_srx(text.value());
  } else if (ends_with(path, ".srj")) {
    r = read_srj(text.value());
  } else if (ends_with(path, ".tsv")) {
    r = read_tsv(text.value());
  } else if (ends_with(path, ".csv")) {
    r = read_csv(text.value());
  } else {
    auto g = read_rdf(text.value(), syntax_for_path(path), base_iri, path);
    if (!g) return g.take_error();
    r = result_from_graph(g.value());
  }
  if (!r) return in_source(r.take_error(), path);
  return r;
}

}  // namespace wren::w3c
