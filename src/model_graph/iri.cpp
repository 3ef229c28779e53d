/*
 * Turns object ids into IRIs and back, and fills the lookup tables from a vocabulary. The tables
 * hold mostly views: names and namespaces point into the vocabulary's records, while composed
 * datatype IRIs point into strings the tables own. value_to_iri tries a model object first, then a
 * class namespace, and ends in mrid_to_iri. iri_to_mrid reverses those forms by asking the model
 * which spelling of the id it holds.
 */
#include "model_graph/iri.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "rdf/iri.h"
#include "rdf/xsd.h"
#include "schema/vocabulary_source.h"
#include "util/ascii_case.h"
#include "util/uuid.h"

namespace wren::model_graph {

namespace {


// A scheme (letter, then letters, digits, "+", "-", ".") followed by ":".
bool has_scheme(std::string_view id) {
  // The first character must be a letter, so "_a:b" has no scheme, while "urn:x" passes at its
  // colon.
  if (id.empty() || !util::is_ascii_alpha(id[0])) return false;
  for (std::size_t i = 1; i < id.size(); ++i) {
    const char c = id[i];
    if (c == ':') return true;
    if (!util::is_ascii_alpha(c) && !util::is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// Gives one shared IRI per datatype name. The returned view points into the deque, whose growth
// leaves existing strings in place; a vector could move them and break views already stored in
// attribute terms.
std::string_view datatype_iri(LookupTables& tables, std::unordered_map<std::string_view, std::string_view>& made,
                              std::string_view datatype) {
  auto it = made.find(datatype);
  if (it != made.end()) return it->second;
  std::string& iri = tables.datatype_iris.emplace_back(rdf::xsd::ns);
  iri += datatype;
  // The view is taken only after the name is appended, since appending may reallocate the
  // characters.
  made.emplace(datatype, iri);
  return iri;
}

bool holds(const model::ModelIndex& model, std::string_view id) { return model.find_object(id) != nullptr; }

}  // namespace

LookupTables build_lookup_tables(const model::Vocabulary& cgmes) {
  LookupTables t;
  for (const model::PrefixDef& p : cgmes.prefixes) t.prefixes.emplace_back(p.prefix, p.namespace_iri);
  t.prefixes.emplace_back("xsd", rdf::xsd::ns);

  std::unordered_map<std::string_view, std::string_view> datatypes;  // XSD name -> IRI
  for (const model::ClassDef& cls : cgmes.classes) {
    // A class without a namespace gets no entry, so class_namespace returns none for it instead of
    // an empty IRI.
    if (!cls.namespace_iri.empty()) t.class_namespaces.emplace(cls.name, cls.namespace_iri);
    for (const model::AttributeDef& a : cls.attributes) {
      if (a.namespace_iri.empty()) continue;
      // The cast carries the number across, so both enumerations must keep the same values for the
      // same kinds.
      AttributeTerm term{a.namespace_iri, {}, static_cast<AttributeTermKind>(a.kind)};
      switch (a.kind) {
        case model::AttributeKind::Literal:
          // Without a datatype name the values can only be plain text.
          term.value_text = datatype_iri(t, datatypes, a.datatype.empty() ? std::string_view("string") : a.datatype);
          break;
        case model::AttributeKind::Reference: break;
        case model::AttributeKind::Enumeration: term.value_text = a.enum_namespace; break;
      }
      t.attribute_table.emplace(a.name, term);  // the first of a name stays
    }
  }
  return t;
}

LookupTables build_lookup_tables(const model::TypeRegistry& registry) {
  const model::Vocabulary* cgmes = model::find_family(registry, "cgmes");
  if (cgmes == nullptr) {
    std::fputs("the CGMES family is registered\n", stderr);
    std::abort();
  }
  return build_lookup_tables(*cgmes);
}

const LookupTables& lookup_tables() {
  static const LookupTables tables = build_lookup_tables(schema::type_registry());
  return tables;
}

const PrefixList& standard_prefixes() { return lookup_tables().prefixes; }

std::optional<std::string_view> class_namespace(const LookupTables& tables, std::string_view class_name) {
  auto it = tables.class_namespaces.find(class_name);
  if (it == tables.class_namespaces.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string_view> class_namespace(std::string_view class_name) {
  return class_namespace(lookup_tables(), class_name);
}

bool mrid_to_iri(std::string_view id, std::string& out) {
  // An id kept unchanged returns false because only its scheme was looked at; the caller still has
  // to check the rest.
  if (has_scheme(id)) {
    out.assign(id);
    return false;
  }
  // The underscore is dropped only for the UUID test and form. Any other id keeps it under the
  // base IRI, so "_abc" ends in "/id/_abc" and iri_to_mrid can find it as written.
  std::string_view rest = id;
  if (!rest.empty() && rest.front() == '_') rest.remove_prefix(1);
  if (util::is_uuid(rest)) {
    out.assign(uuid_iri_prefix);
    out += rest;
    return true;
  }
  out.assign(object_base_iri);
  out += id;
  // Unreserved characters are a path's anywhere.
  return std::all_of(id.begin(), id.end(), rdf::is_unreserved);
}

std::string mrid_to_iri(std::string_view id) {
  std::string out;
  // The base IRI is longer than the UUID prefix, so this room suffices for all three forms.
  out.reserve(object_base_iri.size() + id.size());
  (void)mrid_to_iri(id, out);
  return out;
}

std::optional<std::string_view> iri_to_mrid(std::string_view iri, const model::ModelIndex& model) {
  // An unmatched remainder ends the search here; the other spellings are not tried.
  if (iri.starts_with(object_base_iri)) {
    std::string_view rest = iri.substr(object_base_iri.size());
    if (const model::CimObject* o = model.find_object(rest)) return o->id;
    return std::nullopt;
  }
  if (iri.starts_with(uuid_iri_prefix)) {
    std::string_view rest = iri.substr(uuid_iri_prefix.size());
    // The UUID form does not tell whether the id had an underscore, so both spellings are looked
    // up, and the underscored one wins if the model has both. The result comes from the object's
    // id, not from this local string.
    std::string underscored = "_";
    underscored += rest;
    if (const model::CimObject* o = model.find_object(underscored)) return o->id;
    if (const model::CimObject* o = model.find_object(rest)) return o->id;
  }
  // Serves ids that are absolute IRIs themselves, including a full "urn:uuid:" id that neither
  // lookup above matched.
  if (const model::CimObject* o = model.find_object(iri)) return o->id;
  return std::nullopt;
}

std::string value_to_iri(const LookupTables& tables, std::string_view value, const model::ModelIndex& model) {
  // The model goes first, so an object whose id contains a dot is not mistaken for a class name
  // and a literal.
  if (holds(model, value)) return mrid_to_iri(value);
  if (const std::size_t dot = value.find('.'); dot != std::string_view::npos) {
    // Only the text before the first dot is looked up, but the whole value is appended: "A.b" with
    // A in namespace "N#" gives "N#A.b".
    if (auto ns = class_namespace(tables, value.substr(0, dot))) {
      std::string out(*ns);
      out += value;
      return out;
    }
  }
  return mrid_to_iri(value);
}

std::string value_to_iri(std::string_view value, const model::ModelIndex& model) {
  return value_to_iri(lookup_tables(), value, model);
}

}  // namespace wren::model_graph
