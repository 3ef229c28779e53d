#pragma once
// A decoded model in memory: objects by id, ids by class, and the values of
// each object's properties. Built by the decoder (model/decode.h), then only
// read, by any number of threads at once.
//
// Layout, chosen for models of a few hundred thousand objects: every text a
// model holds (ids, literals, referenced ids, language tags, and property
// names the vocabulary does not know) is copied once into the model's own
// storage and viewed from there; other property names view the vocabulary's
// records; an object keeps its properties in one exactly sized array sorted by
// name, in the same storage, so there is no hash table and no heap block per
// object. The id table hashes ids with the process's keyed hash
// (util/hash.h); iteration orders never depend on it, nor on addresses.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/file_head.h"
#include "model/storage.h"
#include "model/type_registry.h"
#include "model/vocabulary.h"
#include "util/hash.h"

namespace wren::model {

namespace internal {
struct MergeAccess;
}  // namespace internal

enum class ValueKind : std::uint8_t {
  Literal,     // one text
  Literals,    // two or more texts, in arrival order
  Reference,   // one object id
  References,  // several object ids, in arrival order
};

// One property's value. A single value is a view of 16 bytes; lists, which
// only repeated properties and merged reference lists have, live on the heap.
class PropertyValue {
 public:
  static PropertyValue literal(std::string_view text) { return PropertyValue(ValueKind::Literal, text); }
  static PropertyValue reference(std::string_view id) { return PropertyValue(ValueKind::Reference, id); }
  static PropertyValue literals(std::vector<std::string_view> texts);
  static PropertyValue references(std::vector<std::string_view> ids);

  PropertyValue(const PropertyValue& other);
  // Moves and ends inline: every value a decoder reads is moved into its
  // object's list and again into the stored array, and a call costs more
  // than the move.
  PropertyValue(PropertyValue&& other) noexcept : one_(), kind_(other.kind_) { take_payload(other); }
  PropertyValue& operator=(const PropertyValue& other);
  PropertyValue& operator=(PropertyValue&& other) noexcept;
  ~PropertyValue() {
    if (is_list()) release();
  }

  ValueKind kind() const { return kind_; }
  bool is_list() const { return kind_ == ValueKind::Literals || kind_ == ValueKind::References; }
  bool is_literal() const { return kind_ == ValueKind::Literal || kind_ == ValueKind::Literals; }
  bool is_reference() const { return kind_ == ValueKind::Reference || kind_ == ValueKind::References; }

  // The texts or ids, in order; a single value gives a list of one.
  std::span<const std::string_view> items() const;
  // The single text or id, or the first of a list.
  std::string_view first() const { return is_list() ? many_->front() : one_; }

  // Turns a single value into a list of two (its kind becomes the list kind),
  // or appends to a list.
  void append(std::string_view item);

  friend bool operator==(const PropertyValue& a, const PropertyValue& b);

 private:
  PropertyValue(ValueKind kind, std::string_view one) : one_(one), kind_(kind) {}
  void release();
  // Takes other's text or list, its kind already copied; other becomes an
  // empty single value so that it owns nothing.
  void take_payload(PropertyValue& other) noexcept {
    if (other.is_list()) {
      many_ = other.many_;
      other.kind_ = ValueKind::Literal;
      other.one_ = {};
    } else {
      one_ = other.one_;
    }
  }

  union {
    std::string_view one_;
    std::vector<std::string_view>* many_;  // owned; never empty
  };
  ValueKind kind_;
};

// A list that is nearly always empty: one pointer, null until the first item.
// Reads like a vector (begin/end/size/operator[]); edit() gives the vector.
template <class T>
class SmallList {
 public:
  SmallList() = default;
  SmallList(std::initializer_list<T> items) {
    if (items.size() != 0) items_ = std::make_unique<std::vector<T>>(items);
  }
  SmallList(const SmallList& other)
      : items_(other.items_ ? std::make_unique<std::vector<T>>(*other.items_) : nullptr) {}
  SmallList& operator=(const SmallList& other) {
    if (this != &other) items_ = other.items_ ? std::make_unique<std::vector<T>>(*other.items_) : nullptr;
    return *this;
  }
  SmallList(SmallList&&) noexcept = default;
  SmallList& operator=(SmallList&&) noexcept = default;
  ~SmallList() = default;

  bool empty() const { return !items_ || items_->empty(); }
  std::size_t size() const { return items_ ? items_->size() : 0; }
  const T* begin() const { return items_ ? items_->data() : nullptr; }
  const T* end() const { return items_ ? items_->data() + items_->size() : nullptr; }
  const T& operator[](std::size_t i) const { return (*items_)[i]; }
  const T& back() const { return items_->back(); }

  std::vector<T>& edit() {
    if (!items_) items_ = std::make_unique<std::vector<T>>();
    return *items_;
  }
  void push_back(T item) { edit().push_back(std::move(item)); }
  void clear() { items_.reset(); }

 private:
  std::unique_ptr<std::vector<T>> items_;
};

// The value comes first: its tail padding holds the name's length, so a
// property is 32 bytes, not 40, and a large model holds a million of them.
struct Property {
  // The name is an AttributeDef's name, or a text of the model (see
  // StringInterner); it is an element name, far below 4 GiB.
  Property(std::string_view name, PropertyValue value)
      : value(std::move(value)), name_size_(name_length(name)), name_data_(name.data()) {}

  std::string_view name() const { return {name_data_, name_size_}; }

  [[no_unique_address]] PropertyValue value;

 private:
  static std::uint32_t name_length(std::string_view name) {
    assert(name.size() <= UINT32_MAX && "a property name fits 32 bits");
    return static_cast<std::uint32_t>(std::min<std::size_t>(name.size(), UINT32_MAX));
  }

  std::uint32_t name_size_;
  const char* name_data_;
};
static_assert(sizeof(Property) == 32, "a property's name length lives in its value's tail padding");

struct LanguageTag {
  std::string_view property;  // as Property::name
  std::string_view tag;
};

// One object. Plain data; the texts it views belong to its model (or to the
// vocabulary), so an object is only meaningful together with its ModelIndex.
struct CimObject {
  std::string_view id;                        // never empty once stored
  const ClassDef* primary_class = nullptr;
  // Sorted by name (byte order), names unique. A decoded object's array lives
  // in its model's storage (see ModelStorage).
  std::pmr::vector<Property> properties;
  SmallList<std::string_view> repeated;      // names written twice in the description of their value; sorted
  SmallList<LanguageTag> languages;          // in the order recorded; empty when none
  SmallList<const ClassDef*> extra_classes;  // in the order added; never the primary class
  bool about_only = false;                    // described only through rdf:about
};

// --- Operations on objects -------------------------------------------------

// The property of that name, or null.
const PropertyValue* find_property(const CimObject& object, std::string_view name);

// Stores a Literal or Reference under the name (which must outlive the
// object, as Property::name does): a second value of
// the same kind makes a list and marks the name repeated; a value of the other
// kind replaces what was there.
void add_property_value(CimObject& object, std::string_view name, PropertyValue value);

// Records (name, tag); the tag must outlive the object (a text of its model).
void add_language_tag(CimObject& object, std::string_view name, std::string_view tag);

// The text of a Literal, the first text of Literals; none for references and
// absent properties.
std::optional<std::string_view> literal_value(const CimObject& object, std::string_view name);

// Primary class first, then the extra classes in order.
std::vector<const ClassDef*> object_classes(const CimObject& object);
bool classes_contain(const CimObject& object, const ClassDef& cls);

// Offers a class to an object: a subclass of the primary class becomes the
// primary class (the old one moves to the extra classes) and the result is
// true; any other class not yet held is appended to the extra classes.
bool add_object_class(CimObject& object, const ClassDef& cls, const TypeRegistry& registry);

// Folds a later file's description of the same id into the stored object:
// each of its values replaces the stored one, except that a reference list
// adds to a stored reference list the ids it does not hold yet. A name written
// twice in the description that gives its value is repeated in the stored
// object; a replaced value's name is repeated only so. Classes are not touched
// (offer them with add_object_class); the incoming object's values are moved
// out.
void merge_object(CimObject& stored, CimObject&& incoming);
// Folds a later description of the same id from the same file: what it states
// is stated too, so a value of the same kind (text or reference) as the
// stored one is added to it unless the stored value holds it already (a
// single-valued property may so hold two values, as when one description
// writes both, and the checks see both); a value of the other kind replaces
// the stored one, as within one description. Repeated names as merge_object.
void merge_description(CimObject& stored, CimObject&& incoming);
// What a run of folds keeps of the long lists it grows: each one's items as
// a set, brought up to date as later folds add to the list, so that a fold
// costs what it brings rather than the list's length (an object described
// thousands of times, each description adding one reference, would fold in
// quadratic time, a set of the whole list built per description). A memo
// serves the folds of one pass: its objects keep their ids, and a list it
// knows changes only through folds given this memo. Made empty; one thread.
class FoldMemo {
 public:
  FoldMemo() = default;
  FoldMemo(const FoldMemo&) = delete;
  FoldMemo& operator=(const FoldMemo&) = delete;
  ~FoldMemo() = default;

  bool empty() const { return known_.empty(); }
  // The items of the object's list of that name (`items`, all of it) as a
  // set: made on first use, then only the items added since are inserted.
  const util::TextSet& items_of(const CimObject& object, std::string_view name,
                                std::span<const std::string_view> items);
  // The object's value of that name was replaced: its set goes.
  void forget(const CimObject& object, std::string_view name);

 private:
  struct Known {
    std::string_view name;
    util::TextSet items;
    std::size_t covered = 0;  // the list's first items, which `items` holds
  };
  util::TextMap<std::vector<Known>> known_;  // by object id
};

// merge_object, then the incoming object's classes offered to the stored one
// (its primary class first, then its extra classes): a later file's
// description of the same id, folded in. Gives the stored object's primary
// class before, when an offer changed it; else null. A run of folds gives
// them one memo (see FoldMemo); without one, each fold sets out afresh.
const ClassDef* fold_object(CimObject& stored, CimObject&& incoming, const TypeRegistry& registry,
                            std::pmr::memory_resource* grow_into, FoldMemo* memo = nullptr);
// The same for a later description from the same file (merge_description).
const ClassDef* fold_description(CimObject& stored, CimObject&& incoming, const TypeRegistry& registry,
                                 FoldMemo* memo = nullptr);
// The same, with a stored array that must grow made anew in `grow_into`
// (which must outlive the object) instead of in the array's own storage: so
// objects of one model can merge on several threads, each with its storage.
void merge_object(CimObject& stored, CimObject&& incoming, std::pmr::memory_resource* grow_into);

// --- The model index --------------------------------------------------------

// A model's objects in one array, in object order.
using ObjectList = std::vector<CimObject, BigAllocator<CimObject>>;

// The ids listed under one type key, in the order they were listed.
struct ClassIds {
  std::string_view type_key;  // permanent: the ClassDef's type key
  std::vector<std::string_view, BigAllocator<std::string_view>> ids;
};

class ModelIndex;

// The ids listed under one type key beside the objects they name: what a walk
// of a class list reads. The checks of one run walk the same lists many times
// over, and looking each id up by its text on every walk was a large part of
// their time; the model looks each up once (ModelIndex::listed_objects).
// Valid while the model's class lists stay as they are, as the span
// ids_of_class gives.
class ListedObjects {
 public:
  std::size_t size() const { return ids_.size(); }
  std::span<const std::string_view> ids() const { return ids_; }
  // The object the i-th id names, or null: always what find_object(ids()[i])
  // gives. A resolved place is checked against the id (an object replaced in
  // its place since still matches), and the id looked up when it fails.
  const CimObject* object(std::size_t i) const;

 private:
  friend class ModelIndex;
  const ModelIndex* model_ = nullptr;
  std::span<const std::string_view> ids_;
  std::span<const std::uint32_t> places_;  // object index + 1 by position; 0: not resolved
};

class ModelIndex {
 public:
  ModelIndex();
  ~ModelIndex();
  ModelIndex(ModelIndex&&) noexcept;
  ModelIndex& operator=(ModelIndex&&) noexcept;
  ModelIndex(const ModelIndex&) = delete;
  ModelIndex& operator=(const ModelIndex&) = delete;

  // Objects, one per id, in the order their ids were first stored.
  std::span<const CimObject> objects() const { return held_.objects; }
  std::size_t object_count() const { return held_.objects.size(); }
  const CimObject* find_object(std::string_view id) const;

  // Ids by the type key of their primary class. A decoded model lists each
  // id once (add_id_to_class, which building by hand uses, lists it again).
  std::span<const std::string_view> ids_of_class(std::string_view type_key) const;
  // The same ids with the objects they name. The first call resolves every
  // list at once (a uint32 per listed id; mostly matched in object order, a
  // lookup only where that fails) and later calls, from any thread, read
  // that; a change of the lists drops it, and the next call resolves anew.
  ListedObjects listed_objects(std::string_view type_key) const;
  // The objects that hold the type key among their further classes
  // (CimObject::extra_classes), in object order. The lists above go by
  // primary class alone, so a walk that must reach every object described
  // under a class reads these too. Resolved with the lists (so the first
  // call may wait on that) and valid as long as the objects and the lists
  // stay as they are.
  std::span<const CimObject* const> further_listed(std::string_view type_key) const;
  // Resolves the lists now, side by side, as the first listed_objects would:
  // a run calls it before its checks start, so that they do not wait on one.
  void resolve_listed() const;
  // Every list, in the order its type key was first listed; a list whose
  // ids all left it (see remove_ids_from_class) is gone.
  std::span<const ClassIds> class_lists() const { return classes_; }
  // What each file's first bytes said of it, in the order the files were
  // read and merged; none for a model not read from a file.
  std::span<const FileHead> file_heads() const { return heads_; }

  // --- Building (one thread; never once the model is shared) ---

  // Appends a file's head (a merge appends those of the files it takes in).
  void add_file_head(FileHead head) { heads_.push_back(std::move(head)); }
  // Room for that many objects without moving any; capacity that is never
  // used is never touched, so a generous guess costs address space only.
  void reserve(std::size_t objects) { held_.objects.reserve(objects); }
  // Room in the id table for that many objects, so that storing them never
  // rebuilds it (the table itself is touched: reserve what will be used).
  void reserve_ids(std::size_t objects);
  CimObject* find_object(std::string_view id);
  CimObject& object_at(std::size_t index) { return held_.objects[index]; }
  // Stores the object under its id: a new id is appended, a known one has its
  // object replaced whole (in its place). Gives the stored object. (A file's
  // descriptions are stored with store_descriptions, which folds them.)
  CimObject& put_object(CimObject&& object);
  // An index that names no object.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // put_object for an object whose id's tag is known.
  CimObject& put_object(CimObject&& object, std::uint32_t tag);
  // The object stored under its id: a new id's object is appended (moved
  // in), and the second is true; an id stored before gives that object, and
  // `object` is left as it is.
  std::pair<CimObject*, bool> find_or_put(CimObject&& object, std::uint32_t tag);
  // Appends the id to the list of the type key; an id already there is listed again.
  void add_id_to_class(std::string_view type_key, std::string_view id);
  // Removes every occurrence of the given ids from the list of the type key;
  // a list left empty goes.
  void remove_ids_from_class(std::string_view type_key, std::span<const std::string_view> ids);
  // A copy of the text that lives as long as this model (and any model that
  // a merge later has absorb its storage).
  std::string_view keep_text(std::string_view text) { return held_.storage.keep_text(text); }
  // The same for an object's id, kept apart from the other texts (see
  // ModelStorage::keep_id).
  std::string_view keep_id(std::string_view id) { return held_.storage.keep_id(id); }
  // Returns the never-used room of the storage and of the class lists to the
  // kernel (see ChunkResource::release_spare, release_spare_pages); growing
  // again afterwards works as before. The object array keeps its room: past
  // the huge page its last object is in, that room was never touched and holds
  // no memory, and a merge appends into it (objects written where room was
  // given back took ten times as long: 3 ms against 0.3 for RealGrid's).
  void release_spare_storage();

  // One entry of the id table: index + 1 of an object (0: free) and the low
  // half of its id's hash. The table is open addressing with linear probing
  // from tag & (size - 1), its size a power of two. (A merge builds one side
  // by side; see merge_access.h.)
  struct IdSlot {
    std::uint32_t index = 0;
    std::uint32_t tag = 0;
  };
  using IdTable = std::vector<IdSlot, BigAllocator<IdSlot>>;

  // Bytes held by that storage and used by the object and id arrays (for measurement).
  std::size_t storage_bytes() const;

 private:
  // The merge and the join of a document's pieces build the objects and the
  // id table side by side, past the checks of put_object, and move objects,
  // lists and storage between models (see merge_access.h).
  friend struct internal::MergeAccess;

  void grow_slots(std::size_t size);
  // The table's entries placed anew in a table of `size` slots (a power of two).
  IdTable slots_placed_anew(std::size_t size) const;
  CimObject& put_tagged(CimObject&& object, std::uint32_t tag);
  ClassIds& class_list(std::string_view type_key);
  void drop_if_empty(std::size_t list);
  // Drops what listed_objects resolved, once the lists change.
  void forget_listed();
  friend class ListedObjects;

  // Open addressing over held_.objects (see IdSlot). A slot holds the hash's low
  // half, so that a probe rarely touches the object itself and the table
  // grows without hashing any id again.
  using Slot = IdSlot;

  // The objects and the storage their arrays point into, in the one order
  // that keeps no object viewing storage that is gone (see ObjectsIn); first,
  // so that what views the objects (the lists' places) goes before them.
  ObjectsIn<ObjectList> held_;
  std::vector<Slot, BigAllocator<Slot>> slots_;
  std::vector<ClassIds> classes_;
  std::unordered_map<std::string_view, std::uint32_t> class_slot_;  // type key -> index in classes_
  std::size_t last_class_ = 0;  // the list add_id_to_class used last
  // What listed_objects resolved: places by list, parallel to classes_ as
  // they were then. Made with the model (a model moved from has none and
  // resolves nothing), filled once on first use.
  struct ListedPlaces;
  std::unique_ptr<ListedPlaces> listed_;
  std::vector<FileHead> heads_;
};

// Stores one file's descriptions in document order, each under its tag
// (tags[i] is objects[i]'s), as that file's model: a new id's object is
// appended and, with `list_classes`, its id listed under its class; a second
// description of an id is folded into the stored object (fold_description);
// an id whose primary class so changes is listed under the new class at that
// point, and leaves the old class's list. So every id is stored and listed
// once.
void store_descriptions(ModelIndex& model, std::span<CimObject> objects, std::span<const std::uint32_t> tags,
                        const TypeRegistry& registry, bool list_classes);

// --- Property names the vocabulary does not know ---------------------------------

// Stores each such name once per model, in that model's storage: a name lives
// as long as the storage that holds it (and any that adopts it) and goes
// with it, so that a stream of models with new names each holds no more
// memory than its own. Equal texts inserted through one interner give the
// same copy: within one decoded object a name always comes back at the same
// address. One thread at a time.
class StringInterner {
 public:
  // Copies go to `storage`, which must outlive the interner's use.
  explicit StringInterner(ModelStorage& storage) : storage_(&storage) {}
  StringInterner(const StringInterner&) = delete;
  StringInterner& operator=(const StringInterner&) = delete;

  // The model's copy of the text, made on first use.
  std::string_view insert(std::string_view text);
  std::size_t size() const { return texts_.size(); }

 private:
  ModelStorage* storage_;
  util::TextSet texts_;  // views of the storage's copies
};

}  // namespace wren::model
