#pragma once
// The registry of the vocabulary families: classes by type key, by namespace
// and name, and (for the primary family) by bare name; each class's own and
// inherited attributes and its ancestry, each made once, the first time the
// class is asked about, so that a lookup after that is one hash probe. Built
// once from the vocabularies handed in and read-only after (the per-class
// tables fill in safely from any number of threads); which vocabularies those
// are (compiled-in or imported) is decided by the caller, see
// schema/vocabulary_source.h.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/vocabulary.h"

namespace wren::model {

// Qualified attribute name to the attribute.
using AttributeMap = std::unordered_map<std::string_view, const AttributeDef*>;
// Class name to the class.
using ClassMap = std::unordered_map<std::string_view, const ClassDef*>;

// What the registry knows of one class beyond its record. A vocabulary has
// hundreds of classes and tens of thousands of inherited attributes, of which
// a model set uses a few classes: made for all at start, these tables were
// most of the time before the first file could decode.
struct ClassLookups {
  AttributeMap attributes;                // own + inherited; a nearer declaration wins
  std::vector<const ClassDef*> ancestry;  // root first
};

// A family's ClassLookups by class index, and its attributes over all
// classes, each made by the first thread that asks and kept (one slot
// written once; a thread that loses the race drops its copy).
class LazyClassLookups {
 public:
  LazyClassLookups() = default;
  explicit LazyClassLookups(std::size_t classes);
  LazyClassLookups(LazyClassLookups&& other) noexcept;
  LazyClassLookups& operator=(LazyClassLookups&& other) noexcept;
  ~LazyClassLookups();
  LazyClassLookups(const LazyClassLookups&) = delete;
  LazyClassLookups& operator=(const LazyClassLookups&) = delete;

  // The lookups of classes[index], where classes is the family's class list.
  const ClassLookups& of(std::span<const ClassDef> classes, std::size_t index) const;
  // Every class's own attributes by name; the first class of a name wins.
  const AttributeMap& family_attributes(std::span<const ClassDef> classes) const;

 private:
  void clear() noexcept;
  // Keeps what `made` holds in slot i, or what another thread kept there first.
  const ClassLookups& keep(std::size_t i, std::unique_ptr<ClassLookups> made) const;
  // By class index; the last slot holds the family's attributes.
  std::unique_ptr<std::atomic<const ClassLookups*>[]> slots_;
  std::size_t size_ = 0;
};

struct FamilyEntry {
  std::string_view name;          // "cgmes" or "nc"
  std::string_view class_prefix;  // derived from the first class: "" or "nc:"
  Vocabulary vocabulary;          // views permanent records
  LazyClassLookups lookups;       // by index into vocabulary.classes
};

struct TypeRegistry {
  std::vector<FamilyEntry> families;  // registration order, primary first
  std::unordered_map<std::string_view, ClassMap> classes_by_namespace;
  ClassMap classes_by_name;  // primary family only
  ClassMap classes_by_key;   // the last class registered under a key holds it
};

// Adds one family. The vocabulary's records must outlive the registry.
// Stops the program on a superclass index outside the class list.
void register_family(TypeRegistry& registry, std::string_view name, const Vocabulary& vocabulary,
                     bool primary);

// A registry of "cgmes" (primary) and "nc", in that order.
TypeRegistry build_type_registry(const Vocabulary& cgmes, const Vocabulary& nc);

// Families.
const Vocabulary* find_family(const TypeRegistry& registry, std::string_view name);
// The family whose class prefix is the longest prefix of the key (the later
// one on a tie), or none.
const FamilyEntry* family_entry_of_key(const TypeRegistry& registry, std::string_view type_key);
std::optional<std::string_view> family_of_key(const TypeRegistry& registry, std::string_view type_key);

// Classes.
const ClassDef* class_by_key(const TypeRegistry& registry, std::string_view type_key);
// Root first, the class itself last; empty for a class the registry does not hold.
std::span<const ClassDef* const> class_ancestry(const TypeRegistry& registry, const ClassDef& cls);
// Type keys of every concrete class whose ancestry holds this key (itself
// included when concrete), sorted in byte order.
std::vector<std::string_view> concrete_subclasses(const TypeRegistry& registry, std::string_view type_key);
const ClassMap* namespace_classes(const TypeRegistry& registry, std::string_view namespace_iri);

// Attributes.
const AttributeDef* class_attribute(const TypeRegistry& registry, const ClassDef& cls,
                                    std::string_view qualified_name);
// Own and inherited, each once, in no defined order.
std::vector<const AttributeDef*> class_attributes(const TypeRegistry& registry, const ClassDef& cls);
const AttributeMap* class_attribute_map(const TypeRegistry& registry, const ClassDef& cls);
const AttributeDef* find_family_attribute(const TypeRegistry& registry, std::string_view family,
                                          std::string_view qualified_name);
// class_attribute, else the attribute of that name anywhere in the class's family.
const AttributeDef* resolve_attribute(const TypeRegistry& registry, const ClassDef& cls,
                                      std::string_view qualified_name);

// Enumerations, in the family chosen for the class's type key.
std::optional<EnumLiteralRef> find_enum_literal_for_class(const TypeRegistry& registry,
                                                          const ClassDef& cls, std::string_view text);

}  // namespace wren::model
