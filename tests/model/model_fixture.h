#pragma once
// A small two-family vocabulary for decoder and model tests, and a text dump
// of a model that tests compare whole.

#include <string>
#include <string_view>

#include "model/base.h"
#include "model/type_registry.h"
#include "model/vocabulary.h"

namespace wren::model::testing {

inline constexpr std::string_view cim_ns = "http://example.org/CIM#";
inline constexpr std::string_view nc_ns = "http://example.org/nc#";

inline constexpr std::string_view eq_profile[] = {"EQ"};

inline constexpr AttributeDef identified_attrs[] = {
    {"IdentifiedObject.description", cim_ns, "String", "string", "", eq_profile, "", AttributeKind::Literal, false, true},
    {"IdentifiedObject.name", cim_ns, "String", "string", "", eq_profile, "", AttributeKind::Literal, false, true},
};
inline constexpr AttributeDef conductor_attrs[] = {
    {"Conductor.length", cim_ns, "Length", "double", "", eq_profile, "", AttributeKind::Literal, false, true},
};
inline constexpr AttributeDef line_attrs[] = {
    {"ACLineSegment.r", cim_ns, "Resistance", "double", "", eq_profile, "", AttributeKind::Literal, false, true},
};
inline constexpr AttributeDef terminal_attrs[] = {
    {"Terminal.ConductingEquipment", cim_ns, "Conductor", "", "", eq_profile, "", AttributeKind::Reference, false, true},
    {"Terminal.phases", cim_ns, "PhaseCode", "", cim_ns, eq_profile, "", AttributeKind::Enumeration, false, true},
};
// Sorted by name; superclass indexes point into this list.
inline constexpr ClassDef cgmes_classes[] = {
    {1u, cim_ns, "ACLineSegment", "ACLineSegment", line_attrs, eq_profile, "", true},
    {2u, cim_ns, "Conductor", "Conductor", conductor_attrs, eq_profile, "", true},
    {std::nullopt, cim_ns, "IdentifiedObject", "IdentifiedObject", identified_attrs, eq_profile, "", false},
    {2u, cim_ns, "Terminal", "Terminal", terminal_attrs, eq_profile, "", true},
};
inline constexpr Vocabulary cgmes_vocabulary{cgmes_classes, {}, {}, {}};

inline constexpr AttributeDef dataset_attrs[] = {
    {"Dataset.keyword", nc_ns, "String", "string", "", eq_profile, "", AttributeKind::Literal, true, true},
};
inline constexpr ClassDef nc_classes[] = {
    {std::nullopt, nc_ns, "Dataset", "nc:Dataset", dataset_attrs, eq_profile, "", true},
};
inline constexpr Vocabulary nc_vocabulary{nc_classes, {}, {}, {}};

// The opening every decoder fixture shares: the RDF namespace as rdf, the test
// CIM namespace as cim, the NC one as nc.
inline const std::string head =
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
    "xmlns:cim=\"http://example.org/CIM#\" xmlns:nc=\"http://example.org/nc#\">\n";
inline const std::string tail = "</rdf:RDF>\n";

// A document of that opening, the body and the root's end tag.
inline std::string doc(std::string_view body) { return head + std::string(body) + tail; }

inline const TypeRegistry& test_registry() {
  static const TypeRegistry registry = build_type_registry(cgmes_vocabulary, nc_vocabulary);
  return registry;
}

inline const ClassDef& test_class(std::string_view type_key) {
  const ClassDef* cls = class_by_key(test_registry(), type_key);
  if (cls == nullptr) std::abort();
  return *cls;
}

// One line per object in the model's order, then one per class list:
//   id Class [about] name=L(text) name=LS(a|b) name=R(id) name=RS(a|b) rep(names) lang(name@tag) extra(Class)
//   #Class: id id
inline std::string dump(const ModelIndex& model) {
  std::string out;
  for (const CimObject& o : model.objects()) {
    out += std::string(o.id) + " " + std::string(o.primary_class->type_key);
    if (o.about_only) out += " about";
    for (const Property& p : o.properties) {
      static constexpr const char* kinds[] = {"L", "LS", "R", "RS"};
      out += " " + std::string(p.name()) + "=" + kinds[static_cast<int>(p.value.kind())] + "(";
      bool first = true;
      for (std::string_view item : p.value.items()) {
        if (!first) out += "|";
        out += item;
        first = false;
      }
      out += ")";
    }
    if (!o.repeated.empty()) {
      out += " rep(";
      for (std::size_t i = 0; i < o.repeated.size(); ++i) out += (i ? "," : "") + std::string(o.repeated[i]);
      out += ")";
    }
    for (const LanguageTag& t : o.languages) out += " lang(" + std::string(t.property) + "@" + std::string(t.tag) + ")";
    for (const ClassDef* c : o.extra_classes) out += " extra(" + std::string(c->type_key) + ")";
    out += "\n";
  }
  for (const ClassIds& list : model.class_lists()) {
    out += "#" + std::string(list.type_key) + ":";
    for (std::string_view id : list.ids) out += " " + std::string(id);
    out += "\n";
  }
  return out;
}

}  // namespace wren::model::testing
