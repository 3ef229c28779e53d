#include "model/base.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

#include "util/core_count.h"
#include "util/hash.h"
#include "util/thread_crew.h"

namespace wren::model {

// --- PropertyValue ----------------------------------------------------------

PropertyValue PropertyValue::literals(std::vector<std::string_view> texts) {
  assert(!texts.empty() && "a list value holds at least one text");
  PropertyValue v(ValueKind::Literals, {});
  v.many_ = new std::vector<std::string_view>(std::move(texts));
  return v;
}

PropertyValue PropertyValue::references(std::vector<std::string_view> ids) {
  assert(!ids.empty() && "a list value holds at least one id");
  PropertyValue v(ValueKind::References, {});
  v.many_ = new std::vector<std::string_view>(std::move(ids));
  return v;
}

PropertyValue::PropertyValue(const PropertyValue& other) : one_(), kind_(other.kind_) {
  if (other.is_list()) {
    many_ = new std::vector<std::string_view>(*other.many_);
  } else {
    one_ = other.one_;
  }
}

PropertyValue& PropertyValue::operator=(const PropertyValue& other) {
  if (this != &other) *this = PropertyValue(other);
  return *this;
}

PropertyValue& PropertyValue::operator=(PropertyValue&& other) noexcept {
  if (this == &other) return *this;
  release();
  kind_ = other.kind_;
  take_payload(other);
  return *this;
}

void PropertyValue::release() {
  if (is_list()) {
    delete many_;
    kind_ = ValueKind::Literal;
    one_ = {};
  }
}

std::span<const std::string_view> PropertyValue::items() const {
  if (is_list()) return {many_->data(), many_->size()};
  return {&one_, 1};
}

void PropertyValue::append(std::string_view item) {
  if (is_list()) {
    many_->push_back(item);
    return;
  }
  const std::string_view first = one_;
  many_ = new std::vector<std::string_view>{first, item};
  kind_ = kind_ == ValueKind::Literal ? ValueKind::Literals : ValueKind::References;
}

bool operator==(const PropertyValue& a, const PropertyValue& b) {
  if (a.kind_ != b.kind_) return false;
  const auto x = a.items();
  const auto y = b.items();
  return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

// --- CimObject operations -----------------------------------------------------

namespace {

auto property_position(std::pmr::vector<Property>& properties, std::string_view name) {
  return std::lower_bound(properties.begin(), properties.end(), name,
                          [](const Property& p, std::string_view n) { return p.name() < n; });
}

void mark_repeated(CimObject& object, std::string_view name) {
  std::vector<std::string_view>& names = object.repeated.edit();
  auto it = std::lower_bound(names.begin(), names.end(), name);
  if (it == names.end() || *it != name) names.insert(it, name);
}

// Byte order of two property names. Names are permanent texts, so the same
// name is mostly the same copy: that is settled without reading the bytes.
int name_order(std::string_view a, std::string_view b) {
  if (a.data() == b.data() && a.size() == b.size()) return 0;
  return a.compare(b);
}

// Equal texts; the same copy (a name of the vocabulary, an object's own id)
// is settled without reading its bytes, another only when the lengths match.
bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.data() == b.data() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace

const PropertyValue* find_property(const CimObject& object, std::string_view name) {
  const std::span<const Property> properties(object.properties);
  // Most objects hold a few properties: a scan that reads a name's bytes only
  // where its length matches beats a search whose every step compares texts
  // (the checks look up millions of properties in one run).
  if (properties.size() <= 16) {
    for (const Property& p : properties) {
      if (same_text(p.name(), name)) return &p.value;
    }
    return nullptr;
  }
  auto it = std::lower_bound(properties.begin(), properties.end(), name,
                             [](const Property& p, std::string_view n) { return name_order(p.name(), n) < 0; });
  if (it == properties.end() || !same_text(it->name(), name)) return nullptr;
  return &it->value;
}

void add_property_value(CimObject& object, std::string_view name, PropertyValue value) {
  assert(!value.is_list() && "values arrive one at a time");
  auto it = property_position(object.properties, name);
  if (it == object.properties.end() || it->name() != name) {
    object.properties.insert(it, Property{name, std::move(value)});
    return;
  }
  if (it->value.is_literal() == value.is_literal()) {
    it->value.append(value.first());
    mark_repeated(object, name);
  } else {
    it->value = std::move(value);
  }
}

void add_language_tag(CimObject& object, std::string_view name, std::string_view tag) {
  object.languages.push_back(LanguageTag{name, tag});
}

std::optional<std::string_view> literal_value(const CimObject& object, std::string_view name) {
  const PropertyValue* value = find_property(object, name);
  if (value == nullptr || !value->is_literal()) return std::nullopt;
  return value->first();
}

std::vector<const ClassDef*> object_classes(const CimObject& object) {
  std::vector<const ClassDef*> out;
  out.reserve(1 + object.extra_classes.size());
  out.push_back(object.primary_class);
  out.insert(out.end(), object.extra_classes.begin(), object.extra_classes.end());
  return out;
}

bool classes_contain(const CimObject& object, const ClassDef& cls) {
  if (object.primary_class != nullptr && object.primary_class->type_key == cls.type_key) return true;
  return std::any_of(object.extra_classes.begin(), object.extra_classes.end(),
                     [&](const ClassDef* c) { return c->type_key == cls.type_key; });
}

bool add_object_class(CimObject& object, const ClassDef& cls, const TypeRegistry& registry) {
  if (classes_contain(object, cls)) return false;
  const std::span<const ClassDef* const> ancestry = class_ancestry(registry, cls);
  const bool subclass =
      object.primary_class != nullptr && std::any_of(ancestry.begin(), ancestry.end(), [&](const ClassDef* a) {
        return a->type_key == object.primary_class->type_key;
      });
  if (subclass) {
    object.extra_classes.push_back(object.primary_class);
    object.primary_class = &cls;
    return true;
  }
  object.extra_classes.push_back(&cls);
  return false;
}

namespace {

// Where a later description of an id comes from, which decides how its values
// meet the stored ones.
enum class Origin {
  // A later file: its values replace the stored ones, except that reference
  // lists add up.
  LaterFile,
  // The same file: what it states is stated too, so its values of the same
  // kind as the stored ones add up (a single-valued property then holds two
  // values, as when one description writes both).
  SameFile,
};

void unmark_repeated(CimObject& object, std::string_view name) {
  if (object.repeated.empty()) return;
  std::vector<std::string_view>& names = object.repeated.edit();
  auto it = std::lower_bound(names.begin(), names.end(), name);
  if (it != names.end() && *it == name) names.erase(it);
  if (names.empty()) object.repeated.clear();
}

// Appends each item of `incoming` that `held` did not hold before, in order;
// gives how many. A file states a value once however often it is written, so
// only another value is another statement. Items that `incoming` itself lists
// twice (written twice in one description) are both kept, as that
// description alone would have them. `held` is the value of that name of
// `object`, which the memo (if any) knows by that.
std::size_t append_new_items(PropertyValue& held, const PropertyValue& incoming, FoldMemo* memo,
                             const CimObject& object, std::string_view name) {
  const std::size_t before = held.items().size();
  const std::span<const std::string_view> items = incoming.items();
  // Lists are mostly short; a long pair is checked through a set instead of
  // pairwise. The memo keeps that set from one fold to the next: a list that
  // grows by a few items per fold must not be hashed whole each time.
  constexpr std::size_t pairwise_limit = 4096;
  const util::TextSet* had = nullptr;
  util::TextSet own;
  if (before * items.size() > pairwise_limit) {
    if (memo != nullptr) {
      had = &memo->items_of(object, name, held.items());
    } else {
      const std::span<const std::string_view> old = held.items();
      own.insert(old.begin(), old.end());
      had = &own;
    }
  }
  std::size_t added = 0;
  for (std::string_view item : items) {
    bool known = false;
    if (had != nullptr) {
      // Holds the first `before` items only: the memo's set takes the new
      // ones on its next use.
      known = had->contains(item);
    } else {
      const std::span<const std::string_view> old = held.items().first(before);
      known = std::find(old.begin(), old.end(), item) != old.end();
    }
    if (known) continue;
    held.append(item);
    ++added;
  }
  return added;
}

void fold_values(CimObject& stored, CimObject&& incoming, std::pmr::memory_resource* grow_into, Origin origin,
                 FoldMemo* memo) {
  stored.about_only = stored.about_only && incoming.about_only;
  // Both property lists are sorted by name: one walk pairs them, and the new
  // names are merged in at once, so an object with very many names stays linear.
  std::pmr::vector<Property>& held = stored.properties;
  const std::size_t old_size = held.size();
  std::vector<std::size_t> fresh;               // indexes into incoming.properties
  std::vector<std::string_view> retagged;       // names whose language tags the incoming ones replace; sorted
  std::vector<std::string_view> extended;       // names whose incoming tags join the stored ones; sorted
  const bool marks = !incoming.repeated.empty() || !stored.repeated.empty();
  std::size_t h = 0;
  for (std::size_t i = 0; i < incoming.properties.size(); ++i) {
    Property& p = incoming.properties[i];
    int order = 1;  // held[h] against p: below 0, 0 or above
    while (h < old_size && (order = name_order(held[h].name(), p.name())) < 0) ++h;
    const bool present = h < old_size && order == 0;
    // The note of a name written twice in one description stays with the
    // values of that description.
    const bool twice =
        marks && std::binary_search(incoming.repeated.begin(), incoming.repeated.end(), p.name());
    const bool adds_up =
        present && (origin == Origin::SameFile ? held[h].value.is_literal() == p.value.is_literal()
                                               : held[h].value.kind() == ValueKind::References &&
                                                     p.value.kind() == ValueKind::References);
    if (adds_up) {
      const std::size_t added = append_new_items(held[h].value, p.value, memo, stored, p.name());
      if (twice) mark_repeated(stored, p.name());
      // Reference lists of several files leave the tags as they are.
      if (added != 0 && origin == Origin::SameFile) extended.push_back(p.name());
      continue;
    }
    if (twice) {
      mark_repeated(stored, p.name());
    } else if (present && marks) {
      unmark_repeated(stored, p.name());
    }
    // The stored value is replaced below: a set of its items is of no more use.
    if (present && memo != nullptr && !memo->empty()) memo->forget(stored, held[h].name());
    if (p.value.kind() == ValueKind::References && origin == Origin::LaterFile) {
      // Tags stay as they are, as for reference lists that add up.
      if (present) {
        held[h].value = std::move(p.value);
      } else {
        fresh.push_back(i);
      }
      continue;
    }
    if (present) {
      held[h].value = std::move(p.value);
    } else {
      fresh.push_back(i);
    }
    // The language tags follow the value they describe.
    retagged.push_back(p.name());
  }
  if (!fresh.empty()) {
    // One exactly sized array with both sorted lists merged into it.
    std::pmr::vector<Property> grown(grow_into);
    grown.reserve(old_size + fresh.size());
    std::size_t k = 0;
    for (Property& p : held) {
      while (k < fresh.size() && incoming.properties[fresh[k]].name() < p.name()) {
        grown.push_back(std::move(incoming.properties[fresh[k++]]));
      }
      grown.push_back(std::move(p));
    }
    while (k < fresh.size()) grown.push_back(std::move(incoming.properties[fresh[k++]]));
    // Constructed anew rather than assigned: assignment would copy the
    // elements back into the old array's storage.
    std::destroy_at(&held);
    std::construct_at(&held, std::move(grown));
  }
  if (retagged.empty() && extended.empty()) return;
  const auto listed = [](const std::vector<std::string_view>& names, std::string_view name) {
    return std::binary_search(names.begin(), names.end(), name);
  };
  if (!stored.languages.empty() && !retagged.empty()) {
    std::erase_if(stored.languages.edit(), [&](const LanguageTag& t) { return listed(retagged, t.property); });
  }
  // New tags go in by property name, each property's in arrival order.
  std::vector<LanguageTag> added;
  for (const LanguageTag& t : incoming.languages) {
    if (listed(retagged, t.property) || listed(extended, t.property)) added.push_back(t);
  }
  std::stable_sort(added.begin(), added.end(),
                   [](const LanguageTag& a, const LanguageTag& b) { return a.property < b.property; });
  for (const LanguageTag& t : added) stored.languages.push_back(t);
}

const ClassDef* fold_with_classes(CimObject& stored, CimObject&& incoming, const TypeRegistry& registry,
                                  std::pmr::memory_resource* grow_into, Origin origin, FoldMemo* memo) {
  const ClassDef* was = stored.primary_class;
  const ClassDef* primary = incoming.primary_class;
  const SmallList<const ClassDef*> extras = std::move(incoming.extra_classes);
  fold_values(stored, std::move(incoming), grow_into, origin, memo);
  bool changed = primary != nullptr && add_object_class(stored, *primary, registry);
  for (const ClassDef* cls : extras) changed = add_object_class(stored, *cls, registry) || changed;
  return changed ? was : nullptr;
}

}  // namespace

void merge_object(CimObject& stored, CimObject&& incoming) {
  merge_object(stored, std::move(incoming), stored.properties.get_allocator().resource());
}

void merge_object(CimObject& stored, CimObject&& incoming, std::pmr::memory_resource* grow_into) {
  fold_values(stored, std::move(incoming), grow_into, Origin::LaterFile, nullptr);
}

void merge_description(CimObject& stored, CimObject&& incoming) {
  fold_values(stored, std::move(incoming), stored.properties.get_allocator().resource(), Origin::SameFile, nullptr);
}

const ClassDef* fold_object(CimObject& stored, CimObject&& incoming, const TypeRegistry& registry,
                            std::pmr::memory_resource* grow_into, FoldMemo* memo) {
  return fold_with_classes(stored, std::move(incoming), registry, grow_into, Origin::LaterFile, memo);
}

const ClassDef* fold_description(CimObject& stored, CimObject&& incoming, const TypeRegistry& registry,
                                 FoldMemo* memo) {
  return fold_with_classes(stored, std::move(incoming), registry, stored.properties.get_allocator().resource(),
                           Origin::SameFile, memo);
}

// --- FoldMemo -------------------------------------------------------------------

const util::TextSet& FoldMemo::items_of(const CimObject& object, std::string_view name,
                                        std::span<const std::string_view> items) {
  std::vector<Known>& lists = known_[object.id];
  auto it = std::find_if(lists.begin(), lists.end(), [&](const Known& k) { return k.name == name; });
  if (it == lists.end()) {
    lists.push_back(Known{name, {}, 0});
    it = std::prev(lists.end());
  }
  Known& known = *it;
  // A list that is not the one the set was made of (shorter, or without its
  // last item seen) is taken again whole.
  if (known.covered > items.size() || (known.covered != 0 && !known.items.contains(items[known.covered - 1]))) {
    known.items.clear();
    known.covered = 0;
  }
  known.items.insert(items.begin() + static_cast<std::ptrdiff_t>(known.covered), items.end());
  known.covered = items.size();
  return known.items;
}

void FoldMemo::forget(const CimObject& object, std::string_view name) {
  const auto found = known_.find(object.id);
  if (found == known_.end()) return;
  std::erase_if(found->second, [&](const Known& k) { return k.name == name; });
  if (found->second.empty()) known_.erase(found);
}

// --- ModelIndex -----------------------------------------------------------------

struct ModelIndex::ListedPlaces {
  std::once_flag once;
  bool filled = false;                              // set within once
  std::vector<std::vector<std::uint32_t>> by_list;  // by index in classes_
  // Type key -> the objects holding it as a further class, in object order.
  std::unordered_map<std::string_view, std::vector<const CimObject*>> further;
};

void ModelIndex::forget_listed() {
  // A change of the lists makes the places stale: still right (each is
  // checked against its id) but of no use, so they are resolved again.
  if (!listed_ || listed_->filled) listed_ = std::make_unique<ListedPlaces>();
}

ModelIndex::ModelIndex() : listed_(std::make_unique<ListedPlaces>()) {}
ModelIndex::~ModelIndex() = default;
// Field by field, in declaration order: the objects go before their storage
// (ObjectsIn), and both before anything that views them.
ModelIndex::ModelIndex(ModelIndex&& other) noexcept = default;
ModelIndex& ModelIndex::operator=(ModelIndex&& other) noexcept = default;

const CimObject* ModelIndex::find_object(std::string_view id) const {
  if (slots_.empty()) return nullptr;
  const std::uint64_t h = util::text_hash(id);
  const auto tag = static_cast<std::uint32_t>(h);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot s = slots_[i];
    if (s.index == 0) return nullptr;
    if (s.tag != tag) continue;
    // A class list's ids are the objects' own: the same copy needs no compare.
    const CimObject& object = held_.objects[s.index - 1];
    if (same_text(object.id, id)) return &object;
  }
}

CimObject* ModelIndex::find_object(std::string_view id) {
  return const_cast<CimObject*>(std::as_const(*this).find_object(id));
}

void ModelIndex::reserve_ids(std::size_t objects) {
  std::size_t size = slots_.empty() ? 1024 : slots_.size();
  while (objects * 2 > size) size *= 2;
  if (size != slots_.size()) grow_slots(size);
}

ModelIndex::IdTable ModelIndex::slots_placed_anew(std::size_t size) const {
  IdTable grown;
  grown.reserve(size);
  // Many MB of fresh pages: faulted in at once, not one at a time as entries land.
  util::populate_pages(grown.data(), size * sizeof(Slot));
  grown.resize(size);
  // Tables never exceed 2^32 slots here (indexes are 32-bit), so the stored
  // low half of the hash places each entry anew.
  const std::size_t mask = size - 1;
  for (const Slot& s : slots_) {
    if (s.index == 0) continue;
    std::size_t i = s.tag & mask;
    while (grown[i].index != 0) i = (i + 1) & mask;
    grown[i] = s;
  }
  return grown;
}

void ModelIndex::grow_slots(std::size_t size) { slots_ = slots_placed_anew(size); }

CimObject& ModelIndex::put_object(CimObject&& object) {
  assert(!object.id.empty() && "objects without an id are not stored");
  return put_tagged(std::move(object), static_cast<std::uint32_t>(util::text_hash(object.id)));
}

CimObject& ModelIndex::put_object(CimObject&& object, std::uint32_t tag) {
  assert(!object.id.empty() && "objects without an id are not stored");
  assert(tag == static_cast<std::uint32_t>(util::text_hash(object.id)) && "the tag is the id's");
  return put_tagged(std::move(object), tag);
}

CimObject& ModelIndex::put_tagged(CimObject&& object, std::uint32_t tag) {
  auto [stored, fresh] = find_or_put(std::move(object), tag);
  if (!fresh) {
    // The replacing object may hold other further classes.
    forget_listed();
    *stored = std::move(object);
  }
  return *stored;
}

std::pair<CimObject*, bool> ModelIndex::find_or_put(CimObject&& object, std::uint32_t tag) {
  // Keep the table at most half full.
  if ((held_.objects.size() + 1) * 2 > slots_.size()) grow_slots(slots_.empty() ? 1024 : slots_.size() * 2);
  // The table never exceeds 2^32 slots, so the tag places an entry as the whole hash would.
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = tag & mask;
  for (;; i = (i + 1) & mask) {
    const Slot s = slots_[i];
    if (s.index == 0) break;
    if (s.tag == tag && held_.objects[s.index - 1].id == object.id) return {&held_.objects[s.index - 1], false};
  }
  assert(held_.objects.size() < 0xFFFFFFFFu && "object count fits the slot type");
  // The array may move, and the objects further_listed gives with it.
  forget_listed();
  held_.objects.push_back(std::move(object));
  slots_[i] = Slot{static_cast<std::uint32_t>(held_.objects.size()), tag};
  return {&held_.objects.back(), true};
}

std::span<const std::string_view> ModelIndex::ids_of_class(std::string_view type_key) const {
  auto it = class_slot_.find(type_key);
  if (it == class_slot_.end()) return {};
  return classes_[it->second].ids;
}

ListedObjects ModelIndex::listed_objects(std::string_view type_key) const {
  ListedObjects out;
  out.model_ = this;
  auto it = class_slot_.find(type_key);
  if (it == class_slot_.end()) return out;
  out.ids_ = classes_[it->second].ids;
  resolve_listed();
  if (listed_ && it->second < listed_->by_list.size()) out.places_ = listed_->by_list[it->second];
  return out;
}

void ModelIndex::resolve_listed() const {
  if (!listed_) return;
  std::call_once(listed_->once, [&] {
    std::vector<std::vector<std::uint32_t>> by_list(classes_.size());
    // A list names the objects of its class in the order they were stored,
    // nearly always, and names them by their own id texts: so each list is
    // matched against its class's objects in object order, one pointer
    // comparison per id, and only an id that does not match is looked up
    // (which, by id table, was slower than the walks this saves).
    std::vector<std::vector<std::uint32_t>> of_list(classes_.size());
    std::unordered_map<std::string_view, std::vector<const CimObject*>> further;
    const ClassDef* last_class = nullptr;
    std::size_t last_list = npos;
    for (std::size_t i = 0; i < held_.objects.size(); ++i) {
      const CimObject& object = held_.objects[i];
      for (const ClassDef* extra : object.extra_classes) further[extra->type_key].push_back(&object);
      const ClassDef* cls = object.primary_class;
      if (cls == nullptr) continue;
      if (cls != last_class) {
        const auto it = class_slot_.find(cls->type_key);
        last_class = cls;
        last_list = it == class_slot_.end() ? npos : it->second;
      }
      if (last_list != npos) of_list[last_list].push_back(static_cast<std::uint32_t>(i));
    }
    util::run_on_crew(classes_.size(), std::min(classes_.size(), util::core_count()), [&](std::size_t k) {
      const auto& ids = classes_[k].ids;
      const std::vector<std::uint32_t>& candidates = of_list[k];
      std::vector<std::uint32_t>& places = by_list[k];
      places.assign(ids.size(), 0);
      std::size_t c = 0;
      for (std::size_t i = 0; i < ids.size(); ++i) {
        if (c < candidates.size()) {
          const std::string_view own = held_.objects[candidates[c]].id;
          if (own.data() == ids[i].data() && own.size() == ids[i].size()) {
            places[i] = candidates[c++] + 1;
            continue;
          }
        }
        if (const CimObject* o = find_object(ids[i])) {
          places[i] = static_cast<std::uint32_t>(o - held_.objects.data() + 1);
        }
      }
    });
    listed_->by_list = std::move(by_list);
    listed_->further = std::move(further);
    listed_->filled = true;
  });
}

std::span<const CimObject* const> ModelIndex::further_listed(std::string_view type_key) const {
  resolve_listed();
  if (!listed_) return {};
  const auto it = listed_->further.find(type_key);
  if (it == listed_->further.end()) return {};
  return it->second;
}

const CimObject* ListedObjects::object(std::size_t i) const {
  const std::string_view id = ids_[i];
  if (i < places_.size() && places_[i] != 0 && places_[i] <= model_->held_.objects.size()) {
    // Listed ids are views of their objects' own ids, so the check rarely reads a text.
    const CimObject& o = model_->held_.objects[places_[i] - 1];
    if (same_text(o.id, id)) return &o;
  }
  return model_->find_object(id);
}

ClassIds& ModelIndex::class_list(std::string_view type_key) {
  // Objects of one class tend to come in runs: try the last list first.
  if (last_class_ < classes_.size() && classes_[last_class_].type_key.data() == type_key.data() &&
      classes_[last_class_].type_key.size() == type_key.size()) {
    return classes_[last_class_];
  }
  auto [it, fresh] = class_slot_.try_emplace(type_key, static_cast<std::uint32_t>(classes_.size()));
  if (fresh) classes_.push_back(ClassIds{type_key, {}});
  last_class_ = it->second;
  return classes_[it->second];
}

void ModelIndex::add_id_to_class(std::string_view type_key, std::string_view id) {
  forget_listed();
  class_list(type_key).ids.push_back(id);
}

void ModelIndex::remove_ids_from_class(std::string_view type_key, std::span<const std::string_view> ids) {
  forget_listed();
  auto it = class_slot_.find(type_key);
  if (it == class_slot_.end() || ids.empty()) return;
  const util::TextSet gone(ids.begin(), ids.end());
  std::erase_if(classes_[it->second].ids, [&](std::string_view id) { return gone.count(id) != 0; });
  drop_if_empty(it->second);
}

void ModelIndex::drop_if_empty(std::size_t list) {
  if (!classes_[list].ids.empty()) return;
  // Rare (every object of a class went to a subclass): the lists after it
  // are numbered anew.
  classes_.erase(classes_.begin() + static_cast<std::ptrdiff_t>(list));
  class_slot_.clear();
  for (std::size_t i = 0; i < classes_.size(); ++i) class_slot_.emplace(classes_[i].type_key, static_cast<std::uint32_t>(i));
  last_class_ = 0;
}

void ModelIndex::release_spare_storage() {
  held_.storage.release_spare();
  for (ClassIds& c : classes_) {
    release_spare_pages(c.ids.data(), c.ids.size() * sizeof(std::string_view), c.ids.capacity() * sizeof(std::string_view));
  }
}

std::size_t ModelIndex::storage_bytes() const {
  std::size_t n = held_.storage.bytes();
  n += held_.objects.size() * sizeof(CimObject) + slots_.size() * sizeof(Slot);
  for (const ClassIds& c : classes_) n += c.ids.capacity() * sizeof(std::string_view);
  return n;
}

void store_descriptions(ModelIndex& model, std::span<CimObject> objects, std::span<const std::uint32_t> tags,
                        const TypeRegistry& registry, bool list_classes) {
  assert(objects.size() == tags.size() && "a tag for each object");
  // The table grows at most once, to its final size.
  model.reserve(model.object_count() + objects.size());
  model.reserve_ids(model.object_count() + objects.size());
  std::vector<std::pair<std::string_view, std::string_view>> left;  // (type key, id) leaving that list
  FoldMemo memo;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    CimObject& object = objects[i];
    auto [stored, fresh] = model.find_or_put(std::move(object), tags[i]);
    if (fresh) {
      if (list_classes) model.add_id_to_class(stored->primary_class->type_key, stored->id);
      continue;
    }
    const ClassDef* was = fold_description(*stored, std::move(object), registry, &memo);
    if (was != nullptr && list_classes) {
      model.add_id_to_class(stored->primary_class->type_key, stored->id);
      left.emplace_back(was->type_key, stored->id);
    }
  }
  // A class only ever gives way to a subclass, so an id never comes back to
  // a list it left: the lists can lose them all at the end.
  std::sort(left.begin(), left.end());
  for (std::size_t i = 0; i < left.size();) {
    std::size_t end = i;
    std::vector<std::string_view> ids;
    while (end < left.size() && left[end].first == left[i].first) ids.push_back(left[end++].second);
    model.remove_ids_from_class(left[i].first, ids);
    i = end;
  }
}

// --- StringInterner ---------------------------------------------------------------

std::string_view StringInterner::insert(std::string_view text) {
  if (auto it = texts_.find(text); it != texts_.end()) return *it;
  const std::string_view kept = storage_->keep_text(text);
  texts_.insert(kept);
  return kept;
}

}  // namespace wren::model
