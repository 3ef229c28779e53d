#pragma once
// Small hand-built models for the validation tests: a handful of classes of
// both families, and a builder that stores objects with their properties.

#include <cstdlib>
#include <string_view>
#include <vector>

#include "model/base.h"
#include "model/type_registry.h"
#include "model/vocabulary.h"

namespace wren::validation::testing {

inline constexpr std::string_view cim_ns = "http://example.org/CIM#";
inline constexpr std::string_view nc_ns = "http://example.org/nc#";
inline constexpr std::string_view eq_profile[] = {"EQ"};

// Sorted by name; superclass indexes point into this list.
inline constexpr model::ClassDef cgmes_classes[] = {
    {1u, cim_ns, "ACLineSegment", "ACLineSegment", {}, eq_profile, "", true},
    {4u, cim_ns, "Conductor", "Conductor", {}, eq_profile, "", false},
    {std::nullopt, cim_ns, "DifferenceModel", "DifferenceModel", {}, eq_profile, "", true},
    {std::nullopt, cim_ns, "FullModel", "FullModel", {}, eq_profile, "", true},
    {std::nullopt, cim_ns, "IdentifiedObject", "IdentifiedObject", {}, eq_profile, "", false},
    {4u, cim_ns, "Substation", "Substation", {}, eq_profile, "", true},
    {4u, cim_ns, "Terminal", "Terminal", {}, eq_profile, "", true},
    {4u, cim_ns, "VoltageLevel", "VoltageLevel", {}, eq_profile, "", true},
};
inline constexpr model::ClassDef nc_classes[] = {
    {std::nullopt, nc_ns, "AssessedElement", "nc:AssessedElement", {}, eq_profile, "", true},
    {std::nullopt, nc_ns, "Dataset", "nc:Dataset", {}, eq_profile, "", true},
    {std::nullopt, nc_ns, "DifferenceSet", "nc:DifferenceSet", {}, eq_profile, "", true},
};

inline const model::TypeRegistry& test_registry() {
  static const model::TypeRegistry registry =
      model::build_type_registry(model::Vocabulary{cgmes_classes, {}, {}, {}}, model::Vocabulary{nc_classes, {}, {}, {}});
  return registry;
}

inline const model::ClassDef& test_class(std::string_view type_key) {
  const model::ClassDef* cls = model::class_by_key(test_registry(), type_key);
  if (cls == nullptr) std::abort();
  return *cls;
}

struct Value {
  std::string_view text;
  bool reference = false;
};
inline Value lit(std::string_view text) { return {text, false}; }
inline Value ref(std::string_view text) { return {text, true}; }

// One property; values of one kind add up to a list, `list` stores even a
// single value in list form.
struct Prop {
  std::string_view name;  // a literal of the test, so it outlives the model
  std::vector<Value> values;
  bool list = false;
};

class ModelBuilder {
 public:
  // Classes are looked up in the registry given (the small test registry
  // unless a test needs the real vocabulary's classes).
  explicit ModelBuilder(const model::TypeRegistry& registry = test_registry()) : registry_(&registry) {}

  ModelBuilder& add(std::string_view type_key, std::string_view id, const std::vector<Prop>& props = {},
                    bool about_only = false) {
    model::CimObject o;
    o.id = model_.keep_text(id);
    o.primary_class = &class_of(type_key);
    o.about_only = about_only;
    for (const Prop& p : props) {
      if (p.list) {
        std::vector<std::string_view> items;
        for (const Value& v : p.values) items.push_back(model_.keep_text(v.text));
        const bool refs = !p.values.empty() && p.values.front().reference;
        model::add_property_value(o, p.name,
                                  refs ? model::PropertyValue::references(items) : model::PropertyValue::literals(items));
        continue;
      }
      for (const Value& v : p.values) {
        const std::string_view kept = model_.keep_text(v.text);
        model::add_property_value(
            o, p.name, v.reference ? model::PropertyValue::reference(kept) : model::PropertyValue::literal(kept));
      }
    }
    model_.add_id_to_class(o.primary_class->type_key, o.id);
    model_.put_object(std::move(o));
    return *this;
  }

  // Lists an id under a type key without an object (a broken listing).
  ModelBuilder& list_only(std::string_view type_key, std::string_view id) {
    model_.add_id_to_class(type_key, model_.keep_text(id));
    return *this;
  }

  ModelBuilder& extra_class(std::string_view id, std::string_view type_key) {
    model_.find_object(id)->extra_classes.push_back(&class_of(type_key));
    return *this;
  }

  // Lists a stored object's id under its type key once more, as for a file
  // that describes the object twice.
  ModelBuilder& list_again(std::string_view id) {
    const model::CimObject* o = model_.find_object(id);
    if (o == nullptr) std::abort();
    model_.add_id_to_class(o->primary_class->type_key, o->id);
    return *this;
  }

  ModelBuilder& language(std::string_view id, std::string_view property, std::string_view tag) {
    model::add_language_tag(*model_.find_object(id), property, model_.keep_text(tag));
    return *this;
  }

  model::ModelIndex take() { return std::move(model_); }

 private:
  const model::ClassDef& class_of(std::string_view type_key) const {
    const model::ClassDef* cls = model::class_by_key(*registry_, type_key);
    if (cls == nullptr) std::abort();
    return *cls;
  }

  const model::TypeRegistry* registry_;
  model::ModelIndex model_;
};

}  // namespace wren::validation::testing
