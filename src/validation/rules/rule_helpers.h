#pragma once
// What every hand-written rule family shares: walking the objects of a class,
// reading references as ids, the few number operations the rules need
// written out where a plain cast would be undefined, the number format of
// finding messages, and findings made from a constant catalogue row.

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/base.h"
#include "util/hash.h"
#include "util/stop.h"
#include "validation/finding.h"

namespace wren::validation {

// --- Visiting objects --------------------------------------------------------

// An id listed under a type key always names an object; when one does not,
// the model index is broken and no result of the family could be trusted.
[[noreturn]] void stop_no_entry_for_key();

// The object a type list names (never null: see stop_no_entry_for_key).
inline const model::CimObject& listed_object(const model::ModelIndex& model, std::string_view id) {
  const model::CimObject* object = model.find_object(id);
  if (object == nullptr) stop_no_entry_for_key();
  return *object;
}
// The same for the i-th object of a list's walk.
inline const model::CimObject& listed_object(const model::ListedObjects& listed, std::size_t i) {
  const model::CimObject* object = listed.object(i);
  if (object == nullptr) stop_no_entry_for_key();
  return *object;
}

// Whether a walk of the type key visits an object that holds it as a further
// class (ModelIndex::further_listed): not when the key is a superclass of a
// class the object holds before it (its primary class, or an earlier further
// class), as a walk of that class and its superclasses visits the object
// already; a second, unrelated class is visited.
bool walks_further_class(const model::CimObject& object, std::string_view type_key);

// Calls fn(object) for each id listed under the type key, in list order,
// when the object's primary class has exactly that type key; then for each
// object that holds the type key as a further class, in object order, as
// walks_further_class allows. An id listed twice is visited twice. Once the
// stop flag is raised the walk ends early: a rule whose walks are long reads
// the run's flag this way, and the run drops whatever it found.
template <class Fn>
void for_each_object_of_class(const model::ModelIndex& model, std::string_view type_key, const util::StopFlag* stop,
                              Fn&& fn) {
  const model::ListedObjects listed = model.listed_objects(type_key);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (util::stop_requested(stop)) return;
    const model::CimObject& object = listed_object(listed, i);
    if (object.primary_class->type_key == type_key) fn(object);
  }
  for (const model::CimObject* object : model.further_listed(type_key)) {
    if (util::stop_requested(stop)) return;
    if (walks_further_class(*object, type_key)) fn(*object);
  }
}
// The same walk to the end.
template <class Fn>
void for_each_object_of_class(const model::ModelIndex& model, std::string_view type_key, Fn&& fn) {
  for_each_object_of_class(model, type_key, nullptr, std::forward<Fn>(fn));
}

// The same walk without the class test.
template <class Fn>
void for_each_listed_object(const model::ModelIndex& model, std::string_view type_key, Fn&& fn) {
  const model::ListedObjects listed = model.listed_objects(type_key);
  for (std::size_t i = 0; i < listed.size(); ++i) fn(listed_object(listed, i));
  for (const model::CimObject* object : model.further_listed(type_key)) {
    if (walks_further_class(*object, type_key)) fn(*object);
  }
}

// --- Walking a group of classes with one check ----------------------------
//
// A rule that runs the same check on the objects of several classes walks
// them as a group, so that an object holding two classes of the group (a
// Breaker also described as a Fuse) is checked, and reported, once. The
// group is walked class by class, in its order, each class as the walks
// above walk it; an object is visited at the first class of the group it
// holds in its own class order (primary class first, then its further
// classes in the order added) whose walk reaches it. So an object whose
// primary class is in the group is visited there alone, and one reached only
// through further classes at the earliest of them in the group. An id listed
// twice under its primary class is still visited twice.

// Whether a group walk visits the object at the type key as a further class:
// walks_further_class allows it, the object's primary class is not in the
// group, and no further class it holds before the key is one of the group
// that a walk reaches it by.
bool walks_further_class_in_group(const model::CimObject& object, std::string_view type_key,
                                  std::span<const std::string_view> group);

namespace detail {
// fn(object, type key) when fn takes the key, fn(object) otherwise.
template <class Fn>
void call_with_key(Fn& fn, const model::CimObject& object, std::string_view type_key) {
  if constexpr (std::is_invocable_v<Fn&, const model::CimObject&, std::string_view>) {
    fn(object, type_key);
  } else {
    fn(object);
  }
}
}  // namespace detail

// for_each_object_of_class over each key of the group, each object visited at
// one key as told above. fn(object) or fn(object, key), the key being the
// class of the group the object is visited at.
template <class Fn>
void for_each_object_of_classes(const model::ModelIndex& model, std::span<const std::string_view> keys,
                                const util::StopFlag* stop, Fn&& fn) {
  for (const std::string_view key : keys) {
    const model::ListedObjects listed = model.listed_objects(key);
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (util::stop_requested(stop)) return;
      const model::CimObject& object = listed_object(listed, i);
      if (object.primary_class->type_key == key) detail::call_with_key(fn, object, key);
    }
    for (const model::CimObject* object : model.further_listed(key)) {
      if (util::stop_requested(stop)) return;
      if (walks_further_class_in_group(*object, key, keys)) detail::call_with_key(fn, *object, key);
    }
  }
}
// The same walk to the end.
template <class Fn>
void for_each_object_of_classes(const model::ModelIndex& model, std::span<const std::string_view> keys, Fn&& fn) {
  for_each_object_of_classes(model, keys, nullptr, std::forward<Fn>(fn));
}

// for_each_listed_object over each key of the group, each object reached as a
// further class visited at one key as told above.
template <class Fn>
void for_each_listed_object_of_classes(const model::ModelIndex& model, std::span<const std::string_view> keys,
                                       Fn&& fn) {
  for (const std::string_view key : keys) {
    const model::ListedObjects listed = model.listed_objects(key);
    for (std::size_t i = 0; i < listed.size(); ++i) detail::call_with_key(fn, listed_object(listed, i), key);
    for (const model::CimObject* object : model.further_listed(key)) {
      if (walks_further_class_in_group(*object, key, keys)) detail::call_with_key(fn, *object, key);
    }
  }
}

// The ids a walk of the class reads: those listed under the type key, in
// list order (ModelIndex::ids_of_class: an id listed twice stands twice),
// then those of the objects holding it as a further class that
// walks_further_class visits, in object order.
std::vector<std::string_view> class_walk_ids(const model::ModelIndex& model, std::string_view type_key);
// The ids of a group walk (for_each_listed_object_of_classes), in its order.
std::vector<std::string_view> class_walk_ids(const model::ModelIndex& model, std::span<const std::string_view> keys);

// The number of distinct ids listed under the type key (a list may name an
// id twice: see ModelIndex::add_id_to_class).
std::size_t distinct_listed_count(const model::ModelIndex& model, std::string_view type_key);

// Whether the object's primary class name is one of the names.
bool class_name_in(const model::CimObject& object, std::span<const std::string_view> names);

// --- References and properties ----------------------------------------------

// The text with every leading '#' removed.
constexpr std::string_view reference_id(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  return text;
}

// A reference shaped like an object id, which must then name an object:
// "urn:uuid:" and anything after it, or "_" and at least one byte more.
// Enumeration values and other texts are not.
constexpr bool is_candidate_reference(std::string_view ref) {
  return ref.starts_with("urn:uuid:") || (ref.size() >= 2 && ref.front() == '_');
}

// object_ref of the property with every leading '#' removed.
std::optional<std::string_view> object_ref_id(const model::CimObject& object, std::string_view name);

// Whether the object holds the property, whatever its value.
bool has_property(const model::CimObject& object, std::string_view name);

// BaseVoltage.nominalVoltage of the BaseVoltage the holder's property refers
// to; none when the reference, the BaseVoltage or the number is missing.
std::optional<double> base_voltage_nominal(const model::ModelIndex& model, const model::CimObject& holder,
                                           std::string_view property);

// --- Phase codes at one node ------------------------------------------------

// Whether phase code b at the same node contradicts phase code a (codes as
// stored, empty when absent): a neutral code (PhaseCode.N, PhaseCode.ABCN)
// with any code that is not neutral, or none; PhaseCode.ABC with any other
// code. Not symmetric.
bool phase_codes_conflict(std::string_view a, std::string_view b);

// The first conflicting ordered pair (i, j) of the node's codes, i outer and
// j inner, found in one scan: a neutral code at i meets the first code that
// is not neutral, ABC the first other code; neither can be i itself.
std::optional<std::pair<std::size_t, std::size_t>> first_phase_conflict(std::span<const std::string_view> codes);

// --- Numbers ----------------------------------------------------------------

// -v, except that either zero gives +0; NaN stays NaN.
double negated(double v);

// Equal to its truncation toward zero: the infinities and both zeros are, NaN is not.
bool is_whole_number(double v);

// Smallest and largest, passing over NaN; +inf and -inf for a list of none.
double min_skip_nan(std::span<const double> values);
double max_skip_nan(std::span<const double> values);

// Truncation toward zero into the signed 64-bit range, saturating at its
// bounds; NaN gives 0.
std::int64_t truncate_to_i64(double v);

// The sum modulo 2^64, read back as signed.
std::int64_t wrapping_sum(std::span<const std::int64_t> values);

// --- Message texts ----------------------------------------------------------

// The shortest decimal that reads back as the same double, never in exponent
// form, whole values without a fraction: "400", "0.5", "0.0000001", "-0",
// "NaN", "inf", "-inf".
std::string format_number(double v);
void append_number(std::string& out, double v);
std::string format_integer(std::int64_t v);

// Fixed-point with exactly `decimals` digits after the point, the nearest
// such value: "60.0000", "10.0"; "NaN", "inf", "-inf" as above.
std::string format_fixed(double v, int decimals);

// The template with each hole, "{}" or a precision hole "{:.N}" (one digit
// N), replaced by the next argument, in order; a hole without an argument is
// left as it stands. A precision hole takes its argument already formatted
// (format_fixed), so the template keeps the text its messages are known by.
std::string fill_message(std::string_view message_template, std::initializer_list<std::string_view> args);

// --- Findings ---------------------------------------------------------------

// The fixed texts of one rule. Keys and rule names stay whole literals so a
// search of the sources finds each. Its findings point at its record, so a
// row lives as long as the process: a constant of a rule table, never a local.
struct RuleRow {
  constexpr RuleRow(std::string_view key, std::string_view rule_name, std::string_view focus_class,
                    std::string_view path, std::string_view severity, std::string_view description = {})
      : rule(key, rule_name, description, severity), focus_class(focus_class), path(path) {}
  RuleRow(const RuleRow&) = delete;  // a copy's findings would point into the copy

  RuleRecord rule;  // the finding's shape (the row's key), rule name, description and severity
  std::string_view focus_class;
  std::string_view path;
};

// The row's texts are viewed (constants of the rule tables); the focus, the
// message and a focus class other than the row's are copied.
Finding make_finding(const RuleRow& row, std::string_view focus, std::string message);
// The same with the class given by the rule at run time (such as the focus
// object's primary class name).
Finding make_finding(const RuleRow& row, std::string_view focus, std::string message, std::string_view focus_class);
// make_finding built in place at the end of `out`: for rules that may give a
// finding on nearly every object, where the temporaries show. Every text is
// viewed, the focus and the message included: they must live as long as the
// run's result (an id of the model, a constant message).
void push_finding(Findings& out, const RuleRow& row, std::string_view focus, std::string_view message,
                  std::string_view focus_class);

// --- Tables keyed by id -----------------------------------------------------

// Lists of values by key, walked in the order the keys were first seen, so
// that a rule walking the table emits in the same order on every run. Keys are
// views that must outlive the table (texts of the model), hashed with the
// process's keyed hash. Open addressing over the entries, no node per key,
// and every list in one array of values: these tables are built for every
// file, hold one key per terminal or equipment and run to many MB, so they
// are made of large blocks (util::BigVector), which a run takes from the
// blocks its decode freed, rather than of a heap block per list. A list read
// back is a view into the table, valid until the next add.
template <class T>
class KeyedLists {
 public:
  struct Entry {
    std::string_view key;
    std::span<const T> values;
  };

  void reserve(std::size_t keys) {
    lists_.reserve(keys);
    if (keys * 2 > slots_.size()) rehash(keys * 2);
  }
  void add(std::string_view key, T value) {
    if ((lists_.size() + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 16 : slots_.size() * 2);
    const std::uint64_t h = util::text_hash(key);
    const std::size_t at = slot_of(key, h);
    if (slots_[at].index == 0) {
      lists_.push_back(List{key, 0, 0, 0});
      slots_[at] = Slot{static_cast<std::uint32_t>(lists_.size()), h};
    }
    List& list = lists_[slots_[at].index - 1];
    if (list.count == list.room) make_room(list);
    values_[list.first + list.count++] = std::move(value);
  }
  // The values of the key; none when the key was never added.
  std::optional<std::span<const T>> find(std::string_view key) const {
    if (slots_.empty()) return std::nullopt;
    const Slot& slot = slots_[slot_of(key, util::text_hash(key))];
    if (slot.index == 0) return std::nullopt;
    return values_of(lists_[slot.index - 1]);
  }

  // The entries in the order their keys were first seen.
  class Entries {
   public:
    class iterator {
     public:
      using value_type = Entry;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const KeyedLists* table, std::size_t at) : table_(table), at_(at) {}
      Entry operator*() const {
        const List& list = table_->lists_[at_];
        return Entry{list.key, table_->values_of(list)};
      }
      iterator& operator++() {
        ++at_;
        return *this;
      }
      iterator operator++(int) {
        iterator was = *this;
        ++at_;
        return was;
      }
      bool operator==(const iterator& other) const { return at_ == other.at_; }

     private:
      const KeyedLists* table_ = nullptr;
      std::size_t at_ = 0;
    };
    explicit Entries(const KeyedLists& table) : table_(&table) {}
    iterator begin() const { return iterator(table_, 0); }
    iterator end() const { return iterator(table_, table_->lists_.size()); }
    std::size_t size() const { return table_->lists_.size(); }
    Entry operator[](std::size_t i) const { return *iterator(table_, i); }

   private:
    const KeyedLists* table_;
  };
  Entries entries() const { return Entries(*this); }
  std::size_t size() const { return lists_.size(); }

 private:
  // A key's values: values_[first, first + count), with room up to first + room.
  struct List {
    std::string_view key;
    std::uint32_t first;
    std::uint32_t count;
    std::uint32_t room;
  };
  struct Slot {
    std::uint32_t index = 0;  // list index + 1; 0 is free
    std::uint64_t hash = 0;
  };

  std::span<const T> values_of(const List& list) const { return {values_.data() + list.first, list.count}; }

  // A full list grows in place when it ends the array (values added key by
  // key), and otherwise moves to the end with twice its room: the room left
  // behind is at most what the lists hold.
  void make_room(List& list) {
    const std::size_t end = values_.size();
    if (list.room != 0 && list.first + list.room == end) {
      values_.resize(end + list.room);
      list.room *= 2;
      return;
    }
    const std::uint32_t room = list.room == 0 ? 1 : list.room * 2;
    assert(end + room < 0xFFFFFFFFu && "values fit 32-bit places");
    values_.resize(end + room);
    std::move(values_.begin() + list.first, values_.begin() + list.first + list.count, values_.begin() + end);
    list.first = static_cast<std::uint32_t>(end);
    list.room = room;
  }

  // The slot holding the key, or the free slot where it would go.
  std::size_t slot_of(std::string_view key, std::uint64_t h) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(h) & mask;; at = (at + 1) & mask) {
      const Slot& s = slots_[at];
      if (s.index == 0 || (s.hash == h && lists_[s.index - 1].key == key)) return at;
    }
  }
  void rehash(std::size_t want) {
    std::size_t n = 16;
    while (n < want) n *= 2;
    util::BigVector<Slot> old = std::move(slots_);
    slots_.assign(n, Slot{});
    for (const Slot& s : old) {
      if (s.index == 0) continue;
      std::size_t at = static_cast<std::size_t>(s.hash) & (n - 1);
      while (slots_[at].index != 0) at = (at + 1) & (n - 1);
      slots_[at] = s;
    }
  }

  util::BigVector<List> lists_;
  util::BigVector<T> values_;
  util::BigVector<Slot> slots_;  // size a power of two, at most half full
};

// One mark per object of a model, for walks that must take each object once
// although a list may name its id twice (see ModelIndex::add_id_to_class).
class ObjectMarks {
 public:
  explicit ObjectMarks(const model::ModelIndex& model)
      : base_(model.objects().data()), marks_(model.object_count(), false) {}
  // True the first time the object is offered.
  bool first_time(const model::CimObject& object) {
    const auto i = static_cast<std::size_t>(&object - base_);
    assert(i < marks_.size());
    if (marks_[i]) return false;
    marks_[i] = true;
    return true;
  }

 private:
  const model::CimObject* base_;
  std::vector<bool> marks_;
};

}  // namespace wren::validation
