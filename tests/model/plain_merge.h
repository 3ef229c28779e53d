#pragma once
// The merge of models written plainly, one object after another, and a
// comparison of two models that names their first difference: the reference
// that a set's decode and merge are checked against (by tests and fuzzing).

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/base.h"
#include "model/merge_access.h"
#include "model/type_registry.h"

namespace wren::model::testing {

// Folds the model into the accumulated one as written plainly, one object
// after another: found or put, folded, its classes offered, lists kept in step
// (an id whose primary class changed leaves the old class's list once the
// model is merged).
inline void merge_plainly(ModelIndex& accumulated, ModelIndex&& model, const TypeRegistry& registry) {
  auto objects = internal::MergeAccess::release_objects(model);
  internal::MergeAccess::adopt_texts(accumulated, model);
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> moved;
  for (CimObject& object : objects) {
    CimObject* stored = accumulated.find_object(object.id);
    if (stored == nullptr) {
      accumulated.add_id_to_class(object.primary_class->type_key, object.id);
      accumulated.put_object(std::move(object));
      continue;
    }
    const ClassDef* was = stored->primary_class;
    const ClassDef* primary = object.primary_class;
    const std::vector<const ClassDef*> extras(object.extra_classes.begin(), object.extra_classes.end());
    merge_object(*stored, std::move(object));
    bool changed = add_object_class(*stored, *primary, registry);
    for (const ClassDef* cls : extras) changed = add_object_class(*stored, *cls, registry) || changed;
    if (!changed) continue;
    auto it = std::find_if(moved.begin(), moved.end(), [&](const auto& m) { return m.first == was->type_key; });
    if (it == moved.end()) it = moved.insert(moved.end(), {was->type_key, {}});
    it->second.push_back(stored->id);
    accumulated.add_id_to_class(stored->primary_class->type_key, stored->id);
  }
  for (const auto& [type_key, ids] : moved) accumulated.remove_ids_from_class(type_key, ids);
}

namespace plain_detail {

inline std::string class_key(const ClassDef* cls) { return cls == nullptr ? "(none)" : std::string(cls->type_key); }

inline std::string items(const PropertyValue& value) {
  std::string out = std::to_string(static_cast<int>(value.kind())) + "(";
  for (std::string_view item : value.items()) out += std::string(item) + "|";
  return out + ")";
}

// Where two objects differ, or nothing.
inline std::string object_difference(const CimObject& x, const CimObject& y) {
  if (x.id != y.id) return "id " + std::string(x.id) + " against " + std::string(y.id);
  const std::string at = std::string(x.id) + ": ";
  if (x.primary_class != y.primary_class) return at + "class " + class_key(x.primary_class) + " against " + class_key(y.primary_class);
  if (!std::equal(x.extra_classes.begin(), x.extra_classes.end(), y.extra_classes.begin(), y.extra_classes.end())) {
    return at + "extra classes";
  }
  if (x.about_only != y.about_only) return at + "about_only";
  if (x.properties.size() != y.properties.size()) {
    return at + std::to_string(x.properties.size()) + " properties against " + std::to_string(y.properties.size());
  }
  for (std::size_t k = 0; k < x.properties.size(); ++k) {
    const Property& p = x.properties[k];
    const Property& q = y.properties[k];
    if (p.name() != q.name()) return at + "property " + std::string(p.name()) + " against " + std::string(q.name());
    if (!(p.value == q.value)) return at + std::string(p.name()) + " = " + items(p.value) + " against " + items(q.value);
  }
  if (!std::equal(x.repeated.begin(), x.repeated.end(), y.repeated.begin(), y.repeated.end())) return at + "repeated names";
  const auto same_tag = [](const LanguageTag& a, const LanguageTag& b) { return a.property == b.property && a.tag == b.tag; };
  if (!std::equal(x.languages.begin(), x.languages.end(), y.languages.begin(), y.languages.end(), same_tag)) {
    return at + "language tags";
  }
  return {};
}

}  // namespace plain_detail

// The first difference between the models, in objects (order, ids, classes,
// values and references, repeated names, language tags), in what their id
// tables find, and in their class lists; empty when there is none.
inline std::string first_difference(const ModelIndex& got, const ModelIndex& expected) {
  if (got.object_count() != expected.object_count()) {
    return std::to_string(got.object_count()) + " objects against " + std::to_string(expected.object_count());
  }
  for (std::size_t i = 0; i < got.object_count(); ++i) {
    const std::string d = plain_detail::object_difference(got.objects()[i], expected.objects()[i]);
    if (!d.empty()) return "object " + std::to_string(i) + ": " + d;
    if (got.find_object(got.objects()[i].id) != &got.objects()[i]) {
      return "object " + std::to_string(i) + " not found by its id " + std::string(got.objects()[i].id);
    }
  }
  const auto lists = got.class_lists();
  const auto want = expected.class_lists();
  if (lists.size() != want.size()) {
    return std::to_string(lists.size()) + " class lists against " + std::to_string(want.size());
  }
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (lists[i].type_key != want[i].type_key) {
      return "class list " + std::to_string(i) + ": " + std::string(lists[i].type_key) + " against " +
             std::string(want[i].type_key);
    }
    if (!std::equal(lists[i].ids.begin(), lists[i].ids.end(), want[i].ids.begin(), want[i].ids.end())) {
      return "the ids listed under " + std::string(lists[i].type_key);
    }
  }
  return {};
}

}  // namespace wren::model::testing
