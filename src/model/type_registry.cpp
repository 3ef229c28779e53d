/*
 * Indexes the class records of each vocabulary family by type key, namespace and name, and answers
 * ancestry, attribute and enumeration questions from those indexes. register_family stores
 * pointers into the vocabulary's own records, while the per-class tables wait in LazyClassLookups
 * until a const lookup first needs them. Ancestry and class attribute questions pass through
 * lookups_of, which finds a class's family and index from the address of its record. Only the
 * table slots are atomic, so registration must be finished before threads share the registry.
 */
#include "model/type_registry.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace wren::model {

namespace {

// Cuts the first class's name off the end of its type key: key "nc:Foo" with name "Foo" leaves
// "nc:", and a key equal to the name leaves an empty prefix. No classes, or a key that does not
// end in the name, also give an empty prefix, which family_entry_of_key matches with every key.
// The result views the record's text.
std::string_view derive_class_prefix(const Vocabulary& vocabulary) {
  if (vocabulary.classes.empty()) return {};
  const ClassDef& first = vocabulary.classes.front();
  if (!first.type_key.ends_with(first.name)) return {};
  return first.type_key.substr(0, first.type_key.size() - first.name.size());
}

}  // namespace

// One slot more than there are classes: for 3 classes, slots 0 to 2 are theirs and slot 3 is for
// the family's attributes.
LazyClassLookups::LazyClassLookups(std::size_t classes)
    : slots_(std::make_unique<std::atomic<const ClassLookups*>[]>(classes + 1)), size_(classes + 1) {
  for (std::size_t i = 0; i < size_; ++i) slots_[i].store(nullptr, std::memory_order_relaxed);
}

// The size must drop to 0 along with the slots, or clear would walk the null array of the
// moved-from object when it is destroyed.
LazyClassLookups::LazyClassLookups(LazyClassLookups&& other) noexcept
    : slots_(std::move(other.slots_)), size_(std::exchange(other.size_, 0)) {}

LazyClassLookups& LazyClassLookups::operator=(LazyClassLookups&& other) noexcept {
  if (this != &other) {
    // The slots are raw pointers, so replacing the array alone would leak the tables they own.
    clear();
    slots_ = std::move(other.slots_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

LazyClassLookups::~LazyClassLookups() { clear(); }

// Relaxed loads are enough because nobody may still be reading when the tables are destroyed;
// references handed out earlier end here.
void LazyClassLookups::clear() noexcept {
  for (std::size_t i = 0; i < size_; ++i) delete slots_[i].load(std::memory_order_relaxed);
  slots_.reset();
  size_ = 0;
}

const ClassLookups& LazyClassLookups::of(std::span<const ClassDef> classes, std::size_t index) const {
  // Acquire pairs with the release in keep, so a thread that sees the pointer also sees the filled
  // table behind it.
  if (const ClassLookups* made = slots_[index].load(std::memory_order_acquire)) return *made;
  auto fresh = std::make_unique<ClassLookups>();
  // The class itself first, then each ancestor after its child: a nearer
  // declaration hides a farther one of the same name. An imported
  // vocabulary may declare a superclass cycle; the walk stops where the
  // chain would repeat a class.
  const ClassDef* current = &classes[index];
  while (current != nullptr &&
         std::find(fresh->ancestry.begin(), fresh->ancestry.end(), current) == fresh->ancestry.end()) {
    // try_emplace leaves an existing entry alone, so walking from child to ancestor is what makes
    // the nearer declaration win.
    for (const AttributeDef& attr : current->attributes) fresh->attributes.try_emplace(attr.name, &attr);
    fresh->ancestry.push_back(current);
    current = current->superclass ? &classes[*current->superclass] : nullptr;
  }
  // Collected class first, handed out root first. In a cycle where A and B name each other, asking
  // for A collects A, B and yields B, A.
  std::reverse(fresh->ancestry.begin(), fresh->ancestry.end());
  return keep(index, std::move(fresh));
}

const AttributeMap& LazyClassLookups::family_attributes(std::span<const ClassDef> classes) const {
  assert(size_ > 0 && "made for a family's classes");
  const std::size_t index = size_ - 1;
  if (const ClassLookups* made = slots_[index].load(std::memory_order_acquire)) return made->attributes;
  auto fresh = std::make_unique<ClassLookups>();
  for (const ClassDef& cls : classes) {
    for (const AttributeDef& attr : cls.attributes) fresh->attributes.try_emplace(attr.name, &attr);
  }
  return keep(index, std::move(fresh)).attributes;
}

// On success the slot takes ownership, hence the release of the pointer. On failure the exchange
// writes the winner into expected, and the losing table is freed on return, so all callers share
// one table.
const ClassLookups& LazyClassLookups::keep(std::size_t i, std::unique_ptr<ClassLookups> made) const {
  const ClassLookups* expected = nullptr;
  if (slots_[i].compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
    return *made.release();
  }
  return *expected;  // another thread made them first
}

void register_family(TypeRegistry& registry, std::string_view name, const Vocabulary& vocabulary,
                     bool primary) {
  const auto classes = vocabulary.classes;
  // A table whose superclass index leaves its class list is broken beyond use.
  for (const ClassDef& cls : classes) {
    // Checked for the whole list before anything is registered, since LazyClassLookups::of indexes
    // by superclass without a check of its own.
    if (cls.superclass && *cls.superclass >= classes.size()) {
      std::fprintf(stderr, "vocabulary %.*s: superclass index %u out of range for class %.*s (%zu classes)\n",
                   static_cast<int>(name.size()), name.data(), *cls.superclass,
                   static_cast<int>(cls.name.size()), cls.name.data(), classes.size());
      std::abort();
    }
  }

  FamilyEntry entry;
  entry.name = name;
  entry.class_prefix = derive_class_prefix(vocabulary);
  entry.vocabulary = vocabulary;
  entry.lookups = LazyClassLookups(classes.size());
  // Growing the vector moves the entries, but the class maps stay valid because they point to
  // vocabulary records and not into the entries.
  registry.families.push_back(std::move(entry));

  // Plain assignment lets a later class replace an earlier one under the same key. The map keys
  // are views of the records' texts too.
  for (const ClassDef& cls : classes) {
    registry.classes_by_namespace[cls.namespace_iri][cls.name] = &cls;
    registry.classes_by_key[cls.type_key] = &cls;
    if (primary) registry.classes_by_name[cls.name] = &cls;
  }
}

TypeRegistry build_type_registry(const Vocabulary& cgmes, const Vocabulary& nc) {
  TypeRegistry registry;
  register_family(registry, "cgmes", cgmes, true);
  register_family(registry, "nc", nc, false);
  return registry;
}

const Vocabulary* find_family(const TypeRegistry& registry, std::string_view name) {
  for (const FamilyEntry& f : registry.families) {
    if (f.name == name) return &f.vocabulary;
  }
  return nullptr;
}

const FamilyEntry* family_entry_of_key(const TypeRegistry& registry, std::string_view type_key) {
  const FamilyEntry* best = nullptr;
  for (const FamilyEntry& f : registry.families) {
    if (!type_key.starts_with(f.class_prefix)) continue;
    // With prefixes "" and "nc:", the key "nc:Foo" fits both and the longer one wins, 3 against 0;
    // "Foo" fits only the empty one.
    if (best == nullptr || f.class_prefix.size() >= best->class_prefix.size()) best = &f;
  }
  return best;
}

std::optional<std::string_view> family_of_key(const TypeRegistry& registry, std::string_view type_key) {
  const FamilyEntry* f = family_entry_of_key(registry, type_key);
  if (f == nullptr) return std::nullopt;
  return f->name;
}

const ClassDef* class_by_key(const TypeRegistry& registry, std::string_view type_key) {
  auto it = registry.classes_by_key.find(type_key);
  return it == registry.classes_by_key.end() ? nullptr : it->second;
}

namespace {

// The lookups of the class that holds this class's type key, or none.
const ClassLookups* lookups_of(const TypeRegistry& registry, const ClassDef& cls) {
  // Going through the key means a copy of a record works as well as the registered one, and a key
  // registered twice answers with the last holder's tables.
  const ClassDef* holder = class_by_key(registry, cls.type_key);
  if (holder == nullptr) return nullptr;
  for (const FamilyEntry& f : registry.families) {
    const auto classes = f.vocabulary.classes;
    if (classes.empty()) continue;
    // Compared as integers because the order of pointers into different arrays is unspecified; the
    // subtraction below runs only once the holder is known to lie in this array.
    const auto at = reinterpret_cast<std::uintptr_t>(holder);
    const auto begin = reinterpret_cast<std::uintptr_t>(classes.data());
    const auto end = reinterpret_cast<std::uintptr_t>(classes.data() + classes.size());
    if (at >= begin && at < end) return &f.lookups.of(classes, static_cast<std::size_t>(holder - classes.data()));
  }
  return nullptr;
}

}  // namespace

std::span<const ClassDef* const> class_ancestry(const TypeRegistry& registry, const ClassDef& cls) {
  const ClassLookups* lookups = lookups_of(registry, cls);
  if (lookups == nullptr) return {};
  return lookups->ancestry;
}

// Tests the ancestry of each concrete class, so the first call builds the lookup tables of them
// all.
std::vector<std::string_view> concrete_subclasses(const TypeRegistry& registry, std::string_view type_key) {
  std::vector<std::string_view> out;
  for (const auto& [key, cls] : registry.classes_by_key) {
    if (!cls->concrete) continue;
    const auto chain = class_ancestry(registry, *cls);
    if (std::any_of(chain.begin(), chain.end(), [&](const ClassDef* c) { return c->type_key == type_key; })) {
      out.push_back(key);
    }
  }
  std::sort(out.begin(), out.end());  // the keys are distinct
  return out;
}

const ClassMap* namespace_classes(const TypeRegistry& registry, std::string_view namespace_iri) {
  auto it = registry.classes_by_namespace.find(namespace_iri);
  return it == registry.classes_by_namespace.end() ? nullptr : &it->second;
}

const AttributeMap* class_attribute_map(const TypeRegistry& registry, const ClassDef& cls) {
  const ClassLookups* lookups = lookups_of(registry, cls);
  return lookups == nullptr ? nullptr : &lookups->attributes;
}

const AttributeDef* class_attribute(const TypeRegistry& registry, const ClassDef& cls,
                                    std::string_view qualified_name) {
  const AttributeMap* map = class_attribute_map(registry, cls);
  if (map == nullptr) return nullptr;
  auto it = map->find(qualified_name);
  return it == map->end() ? nullptr : it->second;
}

// An inherited attribute hidden by a nearer one of the same name does not appear.
std::vector<const AttributeDef*> class_attributes(const TypeRegistry& registry, const ClassDef& cls) {
  std::vector<const AttributeDef*> out;
  if (const AttributeMap* map = class_attribute_map(registry, cls)) {
    out.reserve(map->size());
    for (const auto& [name, attr] : *map) out.push_back(attr);
  }
  return out;
}

const AttributeDef* find_family_attribute(const TypeRegistry& registry, std::string_view family,
                                          std::string_view qualified_name) {
  for (const FamilyEntry& f : registry.families) {
    if (f.name != family) continue;
    const AttributeMap& attributes = f.lookups.family_attributes(f.vocabulary.classes);
    auto it = attributes.find(qualified_name);
    return it == attributes.end() ? nullptr : it->second;
  }
  return nullptr;
}

// The fallback can return an attribute that neither the class nor its ancestors declare, and it
// picks the family by key prefix alone, so it also serves a class the registry does not hold.
const AttributeDef* resolve_attribute(const TypeRegistry& registry, const ClassDef& cls,
                                      std::string_view qualified_name) {
  if (const AttributeDef* a = class_attribute(registry, cls, qualified_name)) return a;
  const FamilyEntry* f = family_entry_of_key(registry, cls.type_key);
  if (f == nullptr) return nullptr;
  return find_family_attribute(registry, f->name, qualified_name);
}

std::optional<EnumLiteralRef> find_enum_literal_for_class(const TypeRegistry& registry,
                                                          const ClassDef& cls, std::string_view text) {
  const FamilyEntry* chosen = family_entry_of_key(registry, cls.type_key);
  if (chosen == nullptr) return std::nullopt;
  const Vocabulary* v = find_family(registry, chosen->name);
  if (v == nullptr) return std::nullopt;
  return find_enum_literal(*v, text);
}

}  // namespace wren::model
