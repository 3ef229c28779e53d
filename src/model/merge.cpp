#include "model/merge.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/chunk_source.h"
#include "model/decode.h"
#include "model/id_regions.h"
#include "model/merge_access.h"
#include "model/storage.h"
#include "util/big_alloc.h"
#include "util/thread_crew.h"

namespace wren::model {

namespace {

// The last of the ascending numbers at most g (the first is 0), found without
// branches: the lookups of a merge come in no order, and a mispredicted step
// costs more than the search.
std::size_t last_at_most(std::span<const std::size_t> starts, std::size_t g) {
  const std::size_t* base = starts.data();
  for (std::size_t n = starts.size(); n > 1;) {
    const std::size_t half = n / 2;
    base = base[half] <= g ? base + half : base;
    n -= half;
  }
  return static_cast<std::size_t>(base - starts.data());
}

// The objects of a merge, numbered on across the models in order: the
// accumulated model's first, then each later model's (released from it, in
// the parts it held them in).
class MergeObjects {
 public:
  MergeObjects(ModelIndex& accumulated, std::vector<std::vector<ObjectList>>& later)
      : accumulated_(accumulated), later_(later) {
    recount();
  }
  // Numbers the objects anew, after the lists changed.
  void recount() {
    offsets_.assign(1, 0);
    offsets_.push_back(accumulated_.object_count());
    part_starts_.assign(1, 0);
    parts_.assign(1, nullptr);  // the accumulated model's objects
    for (std::vector<ObjectList>& model : later_) {
      std::size_t at = offsets_.back();
      for (ObjectList& part : model) {
        part_starts_.push_back(at);
        parts_.push_back(&part);
        at += part.size();
      }
      offsets_.push_back(at);
    }
  }
  std::size_t total() const { return offsets_.back(); }
  std::size_t models() const { return offsets_.size() - 1; }
  // The number of model k's first object.
  std::size_t offset(std::size_t k) const { return offsets_[k]; }
  std::size_t count(std::size_t k) const { return offsets_[k + 1] - offsets_[k]; }
  std::size_t model_of(std::size_t g) const { return last_at_most(offsets_, g); }
  CimObject& at(std::size_t g) {
    // A part that holds no objects starts where the next does: the last
    // part starting at most at g holds it.
    const std::size_t p = last_at_most(part_starts_, g);
    return p == 0 ? accumulated_.object_at(g) : (*parts_[p])[g - part_starts_[p]];
  }
  // f(object) for each object of later model k (from 1), in order.
  template <class F>
  void each_of(std::size_t k, F f) {
    for (ObjectList& part : later_[k - 1]) {
      for (CimObject& object : part) f(object);
    }
  }

 private:
  ModelIndex& accumulated_;
  std::vector<std::vector<ObjectList>>& later_;
  std::vector<std::size_t> offsets_;      // by model, then one past the last object
  std::vector<std::size_t> part_starts_;  // by part, the accumulated model's first
  std::vector<ObjectList*> parts_;
};

// A later description of an id first described by object `first`.
struct Repeat {
  std::uint32_t first;
  std::uint32_t at;
};

// What the class lists need of a merged object that the merge changed: the
// class to list it under when met (its primary class then) and, for an id
// whose primary class changed, the class whose list it leaves.
struct ClassNote {
  std::uint32_t at;     // the object met
  std::uint32_t first;  // the stored object it merges into (itself for a new id)
  const ClassDef* listed = nullptr;
  const ClassDef* left = nullptr;
};

// One later model's class listings: how many ids it lists under each class,
// the classes numbered in the order first listed (the ids and their classes
// are met again when copied, rather than held here), and the ids that leave
// a class's list once the model is merged.
struct ModelListings {
  std::vector<std::string_view> keys;     // type keys by number
  std::vector<std::size_t> counts;        // ids listed, by class number
  std::vector<std::pair<std::string_view, std::string_view>> left;  // (type key, id)

  void list(const ClassDef& cls) { ++counts[number(cls)]; }
  // The class's number; a class not met before gets the next.
  std::uint32_t number(const ClassDef& cls) {
    // By the definition's address: objects of one class mostly come in runs,
    // so the last class is tried first, and hashing a type key for each of
    // a million objects cost more than the rest of the listing.
    if (&cls != last_class_) {
      last_ = find_or_add(cls);
      last_class_ = &cls;
    }
    return last_;
  }

 private:
  // A merge holds every later model's listings at once: a small file's one
  // or two classes are looked through in order, and hash tables are made
  // only for a model that lists more (two tables a model held some 800 bytes
  // for each of thousands of small files).
  static constexpr std::size_t few = 8;
  struct Tables {
    std::unordered_map<std::string_view, std::uint32_t> number;  // by type key
    std::unordered_map<const ClassDef*, std::uint32_t> by_def;
  };

  std::uint32_t find_or_add(const ClassDef& cls) {
    if (tables_ != nullptr) {
      if (const auto known = tables_->by_def.find(&cls); known != tables_->by_def.end()) return known->second;
      const auto [it, fresh] = tables_->number.try_emplace(cls.type_key, static_cast<std::uint32_t>(keys.size()));
      if (fresh) add_key(cls.type_key);
      tables_->by_def.emplace(&cls, it->second);
      return it->second;
    }
    for (const auto& [def, n] : defs_) {
      if (def == &cls) return n;
    }
    // A definition not met before may share its type key with one that was
    // (there are no more keys than definitions).
    const auto key = std::find(keys.begin(), keys.end(), cls.type_key);
    const auto n = static_cast<std::uint32_t>(key - keys.begin());
    if (key == keys.end()) add_key(cls.type_key);
    if (defs_.size() < few) {
      defs_.emplace_back(&cls, n);
      return n;
    }
    auto tables = std::make_unique<Tables>();
    for (std::uint32_t k = 0; k < keys.size(); ++k) tables->number.emplace(keys[k], k);
    tables->by_def.insert(defs_.begin(), defs_.end());
    tables->by_def.emplace(&cls, n);
    tables_ = std::move(tables);
    defs_ = {};
    return n;
  }
  void add_key(std::string_view type_key) {
    keys.push_back(type_key);
    counts.push_back(0);
  }

  std::vector<std::pair<const ClassDef*, std::uint32_t>> defs_;  // while few
  std::unique_ptr<Tables> tables_;                                // once more
  const ClassDef* last_class_ = nullptr;
  std::uint32_t last_ = 0;
};

// Appends the later models' listings to the accumulated model's class lists,
// with the same result as appending model 1's, removing the ids that leave
// with it, then model 2's, and so on; but each list grows once, and the ids
// are copied side by side, a model per task: relist(m, copy) calls
// copy(class, id) for each id later model m lists, in order, as it listed
// them. An id that leaves a list at model k is gone from what was listed
// there up to model k, the accumulated ids included, and stays where a later
// model lists it again.
template <class Relist>
void append_listings(ModelIndex& accumulated, std::vector<ModelListings>& listings, std::size_t threads,
                     Relist relist) {
  const std::size_t models = listings.size();
  // The lists' growth, in the order the serial appends would first meet
  // them (which is the order new lists are made in), and where each model's
  // ids go in its list.
  std::vector<std::pair<std::string_view, std::size_t>> growth;
  std::unordered_map<std::string_view, std::size_t> at;  // type key -> index in growth
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> place(models);  // by class number: (list, offset)
  for (std::size_t k = 0; k < models; ++k) {
    const ModelListings& m = listings[k];
    place[k].resize(m.keys.size());
    for (std::size_t c = 0; c < m.keys.size(); ++c) {
      const auto [it, fresh] = at.try_emplace(m.keys[c], growth.size());
      if (fresh) growth.emplace_back(m.keys[c], 0);
      place[k][c] = {it->second, growth[it->second].second};
      growth[it->second].second += m.counts[c];
    }
  }
  const std::vector<std::span<std::string_view>> room = internal::MergeAccess::extend_class_lists(accumulated, growth);
  util::run_on_crew(models, std::min(models, threads), [&](std::size_t k) {
    std::vector<std::pair<std::size_t, std::size_t>>& next = place[k];
    relist(k, [&](const ClassDef& cls, std::string_view id) {
      auto& [list, offset] = next[listings[k].number(cls)];
      room[list][offset++] = id;
    });
  });

  // The ids that leave a list, by list: the last model each leaves it at.
  // That is rare (an object whose class a later file makes more specific).
  std::unordered_map<std::string_view, std::unordered_map<std::string_view, std::size_t>> leaving;
  for (std::size_t k = 0; k < models; ++k) {
    for (const auto& [type_key, id] : listings[k].left) {
      if (accumulated.ids_of_class(type_key).empty()) continue;
      std::size_t& last = leaving[type_key][id];
      last = std::max(last, k + 1);
    }
  }
  for (const auto& entry : leaving) {
    const std::string_view type_key = entry.first;
    const auto& last_left = entry.second;  // named here, as lambdas cannot take structured bindings everywhere
    // The model that listed each position: 0 for the ids listed before.
    const auto list = at.find(type_key);
    std::vector<std::size_t> ends;  // end of model k's ids, by k
    const std::size_t kept = accumulated.ids_of_class(type_key).size() - (list == at.end() ? 0 : room[list->second].size());
    std::size_t end = kept;
    for (std::size_t k = 0; k < models; ++k) {
      if (list != at.end()) {
        for (std::size_t c = 0; c < listings[k].keys.size(); ++c) {
          if (place[k][c].first == list->second) end = kept + place[k][c].second;
        }
      }
      ends.push_back(end);
    }
    internal::MergeAccess::erase_class_ids(accumulated, type_key, [&](std::size_t position, std::string_view id) {
      const auto gone = last_left.find(id);
      if (gone == last_left.end()) return false;
      const std::size_t by = position < kept ? 0
                                             : static_cast<std::size_t>(
                                                   std::upper_bound(ends.begin(), ends.end(), position) - ends.begin()) +
                                                   1;
      return by <= gone->second;
    });
  }
}

// Which objects describe ids met before, through the merged model's id table.
// The table starts as the accumulated model's own (its ids are distinct),
// taken from it, and only the later models' objects are placed, side by side
// (see id_regions.h): one that meets an accumulated id or one placed before
// is a repeat of it. The table's entries hold object numbers (+ 1) until they
// are ranked.
struct IdPass {
  ModelIndex::IdTable table;
  util::BigVector<std::uint8_t> first;  // by object: its id was new
  // A list per table region, then the late ones (see id_regions.h): each
  // holds all repeats of the ids it has, in object order.
  std::vector<std::vector<Repeat>> repeats;
};

// tags[m] are later model m's tags, in parts in object order.
IdPass find_repeats(ModelIndex& accumulated, MergeObjects& objects,
                    const std::vector<std::vector<std::vector<std::uint32_t>>>& tags, const util::StopFlag* stop) {
  IdPass pass;
  std::vector<std::span<const std::uint32_t>> groups;
  std::vector<std::size_t> offsets;  // of the groups' first objects
  for (std::size_t m = 0; m < tags.size(); ++m) {
    std::size_t at = objects.offset(m + 1);
    for (const auto& part : tags[m]) {
      groups.emplace_back(part);
      offsets.push_back(at);
      at += part.size();
    }
    assert(at == objects.offset(m + 2) && "a tag for each object");
  }
  const std::size_t total = objects.total();
  assert(total < 0xFFFFFFFFu && "object numbers fit the table");
  pass.first.assign(total, 1);  // each id is new until met again
  // At most half full, as the model keeps its table, whatever share of the
  // ids is new (the size a set's first file may have been given; see
  // Pipeline::later_objects).
  pass.table = internal::MergeAccess::take_id_table(accumulated, internal::id_table_size(total));
  const std::size_t regions = internal::id_regions(pass.table.size(), decode_thread_count(total / 8192));
  pass.repeats.resize(regions + 1);
  internal::place_ids_in_regions(
      pass.table, regions, groups, offsets, stop,
      [&](std::size_t g) -> const std::string_view& { return objects.at(g).id; },
      // An id met before: listed with the object it folds into.
      [&](std::size_t lane, std::size_t earlier, std::size_t g) {
        pass.repeats[lane].push_back(Repeat{static_cast<std::uint32_t>(earlier), static_cast<std::uint32_t>(g)});
        pass.first[g] = 0;
      });
  return pass;
}

// The repeats again, as `lists` lists, each of those that fold into one
// stretch of the objects, the stretches holding about as many repeats each.
// The lists as found fold into objects all over the set; by stretch, a task
// goes through the objects (and their property arrays) in the order they lie
// in memory. An object's repeats stay in one list, in object order.
std::vector<std::vector<Repeat>> by_stretch(std::vector<std::vector<Repeat>>&& lanes, std::size_t objects,
                                            std::size_t lists) {
  if (objects == 0) return std::vector<std::vector<Repeat>>(lists);
  constexpr std::size_t fine = 4096;
  const auto bucket = [&](const Repeat& r) { return static_cast<std::size_t>(r.first) * fine / objects; };
  std::vector<std::size_t> count(fine, 0);
  std::size_t total = 0;
  for (const auto& l : lanes) {
    for (const Repeat& r : l) ++count[bucket(r)];
    total += l.size();
  }
  std::vector<std::uint32_t> list_of(fine);  // fine bucket -> list
  std::vector<std::size_t> size(lists, 0);
  std::size_t seen = 0;
  for (std::size_t b = 0; b < fine; ++b) {
    const std::size_t t = std::min(lists - 1, seen * lists / std::max<std::size_t>(total, 1));
    list_of[b] = static_cast<std::uint32_t>(t);
    size[t] += count[b];
    seen += count[b];
  }
  std::vector<std::vector<Repeat>> out(lists);
  for (std::size_t t = 0; t < lists; ++t) out[t].reserve(size[t]);
  for (const auto& l : lanes) {
    for (const Repeat& r : l) out[list_of[bucket(r)]].push_back(r);
  }
  return out;
}

// What the phases of one merge share.
struct MergeRun {
  ModelIndex& accumulated;
  const TypeRegistry& registry;
  const util::StopFlag* stop;
  std::size_t most = 1;  // threads at most
  // The chunks that the arrays a merge on several threads makes take slices
  // of (see ChunkSource): one partly filled huge page for the merge rather
  // than one a task. None for a merge on one thread, whose arrays are few.
  std::shared_ptr<ChunkSource> source = most > 1 ? std::make_shared<ChunkSource>() : nullptr;

  std::size_t threads(std::size_t tasks) const { return std::min(tasks, most); }
};

// The later files' objects and tags, by file, in the parts they came in.
struct Released {
  // The files' property arrays kept apart (see ModelStorage::apart): first,
  // so that they go after the objects. A file's are adopted whole where most
  // of its objects are new; else its new objects' arrays are copied out (see
  // move_new_objects), and the rest die with the merge.
  std::vector<ModelStorage> apart;
  std::vector<std::vector<ObjectList>> objects;
  std::vector<std::vector<std::vector<std::uint32_t>>> tags;
};

// Release: the later files' objects and tags leave them first, into lists
// that die with the merge, before any model; only then do their texts move
// over whole. So should memory run out at any later step, no object outlives
// the storage its property array lives in, and every view stays valid.
Released release_later(ModelIndex& accumulated, std::span<FileParts> later) {
  Released out;
  out.apart.reserve(later.size());
  out.objects.reserve(later.size());
  out.tags.reserve(later.size());
  for (FileParts& f : later) {
    out.apart.push_back(f.storage.take_apart());
    out.objects.push_back(std::move(f.objects));
    out.tags.push_back(std::move(f.tags));
    internal::MergeAccess::adopt_texts(accumulated, f.storage);
  }
  return out;
}

// A later file stored as in a file's own model: a second description of an
// id folded into the first, in its place. For a file that describes an id
// twice, which no table of its own checked (see FileParts).
void store_once(std::vector<ObjectList>& objects, std::vector<std::vector<std::uint32_t>>& tags,
                const TypeRegistry& registry) {
  ModelIndex once;
  for (std::size_t p = 0; p < objects.size(); ++p) store_descriptions(once, objects[p], tags[p], registry, false);
  tags.clear();
  tags.push_back(internal::MergeAccess::id_tags(once));
  objects.clear();
  objects.push_back(internal::MergeAccess::release_objects(once));
}

// Find repeats and repair: each id's later descriptions, by the object they
// fold into, in object order, grouped by stretch of the objects folded into
// (see by_stretch). A later file that describes an id twice has two of one
// group's objects one after the other: such a file is stored as its own
// table would have stored it (rare), and the ids are placed again. Gives
// none once stopped.
std::optional<IdPass> find_repeats_and_repair(const MergeRun& run, MergeObjects& objects, Released& released) {
  const std::size_t files = released.objects.size();
  const std::size_t kept = objects.count(0);
  for (;;) {
    IdPass pass = find_repeats(run.accumulated, objects, released.tags, run.stop);
    if (util::stop_requested(run.stop)) return std::nullopt;
    pass.repeats = by_stretch(std::move(pass.repeats), objects.total(), pass.repeats.size());
    std::unique_ptr<std::atomic<bool>[]> twice(new std::atomic<bool>[files + 1]);
    for (std::size_t k = 0; k <= files; ++k) twice[k].store(false, std::memory_order_relaxed);
    util::run_on_crew(pass.repeats.size(), run.threads(pass.repeats.size()), [&](std::size_t t) {
      std::vector<Repeat>& repeats = pass.repeats[t];
      std::stable_sort(repeats.begin(), repeats.end(),
                       [](const Repeat& a, const Repeat& b) { return a.first < b.first; });
      std::size_t model = 0;
      for (std::size_t i = 0; i < repeats.size(); ++i) {
        if (i == 0 || repeats[i].first != repeats[i - 1].first) model = objects.model_of(repeats[i].first);
        const std::size_t k = objects.model_of(repeats[i].at);
        if (k == model) twice[k].store(true, std::memory_order_relaxed);
        model = k;
      }
    });
    bool any = false;
    for (std::size_t k = 1; k <= files; ++k) any = any || twice[k].load(std::memory_order_relaxed);
    if (!any) return pass;
    // The accumulated ids' entries were placed before any later one (the
    // table was the accumulated model's), so no probe for one of them passes
    // a later entry: without those, the table is the accumulated model's again.
    for (ModelIndex::IdSlot& slot : pass.table) {
      if (slot.index > kept) slot = ModelIndex::IdSlot{};
    }
    internal::MergeAccess::replace_id_table(run.accumulated, std::move(pass.table));
    for (std::size_t k = 1; k <= files; ++k) {
      if (twice[k].load(std::memory_order_relaxed)) store_once(released.objects[k - 1], released.tags[k - 1], run.registry);
    }
    objects.recount();
  }
}

// What a task's folds are likely to make: one array of both descriptions'
// properties each (a dozen or two).
std::size_t fold_bytes(std::size_t repeats) { return repeats * 16 * sizeof(Property); }

// Fold: each id's later descriptions fold into its first, side by side, one
// task per stretch (see by_stretch). A property array that grows is made anew
// once, in the task's storage (adopted by the accumulated model before any
// array is made there), however many files add to it: steps before the last
// grow into scratch memory. Gives each task's class notes.
std::vector<std::vector<ClassNote>> fold_repeats(const MergeRun& run, MergeObjects& objects, const IdPass& pass) {
  const std::size_t kept = objects.count(0);
  const std::size_t tasks = pass.repeats.size();
  std::vector<ChunkResource*> grown(tasks);
  ChunkResource& own = internal::MergeAccess::storage(run.accumulated);
  for (std::size_t t = 0; t < tasks; ++t) {
    ModelStorage holder;
    if (run.source != nullptr) holder.draw_from(run.source);
    grown[t] = &holder.chunks();
    internal::MergeAccess::adopt_texts(run.accumulated, holder);
    // The room the files' pieces left goes to the arrays made here first
    // (adopted first: the two now die together, as lend_room checks).
    own.lend_room(*grown[t], fold_bytes(pass.repeats[t].size()));
  }
  std::vector<std::vector<ClassNote>> notes(tasks);
  util::run_on_crew(tasks, run.threads(tasks), [&](std::size_t t) {
    const std::vector<Repeat>& repeats = pass.repeats[t];
    std::pmr::monotonic_buffer_resource scratch;
    ChunkResource* storage = grown[t];
    // Room for the folds from the start (past the rooms lent above), in huge
    // pages, rather than small chunks first, each faulted in a small page at
    // a time.
    storage->expect(fold_bytes(repeats.size()));
    for (std::size_t i = 0; i < repeats.size();) {
      if (util::stop_requested(run.stop)) break;
      const std::uint32_t first = repeats[i].first;
      std::size_t end = i;
      while (end < repeats.size() && repeats[end].first == first) ++end;
      CimObject& stored = objects.at(first);
      // A new id's class is listed when it is met: the class it came with.
      if (first >= kept) notes[t].push_back(ClassNote{first, first, stored.primary_class, nullptr});
      // The id's later descriptions fold one after another into its lists.
      FoldMemo memo;
      try {
        for (std::size_t j = i; j < end; ++j) {
          CimObject& object = objects.at(repeats[j].at);
          std::pmr::memory_resource* grow_into = j + 1 == end ? static_cast<std::pmr::memory_resource*>(storage) : &scratch;
          if (const ClassDef* was = fold_object(stored, std::move(object), run.registry, grow_into, &memo)) {
            notes[t].push_back(ClassNote{repeats[j].at, first, stored.primary_class, was});
          }
        }
        if (stored.properties.get_allocator().resource() == &scratch) {
          std::pmr::vector<Property> moved(storage);
          moved.reserve(stored.properties.size());
          for (Property& p : stored.properties) moved.push_back(std::move(p));
          std::destroy_at(&stored.properties);
          std::construct_at(&stored.properties, std::move(moved));
        }
      } catch (...) {
        // No array may outlive the scratch memory it lives in.
        if (stored.properties.get_allocator().resource() == &scratch) {
          std::destroy_at(&stored.properties);
          std::construct_at(&stored.properties, storage);
        }
        throw;
      }
      scratch.release();
      i = end;
    }
    storage->release_spare();
  });
  return notes;
}

// Where the later files' new objects go: by object of a later file, its place
// in the accumulated model (for a new id), and how many are new.
struct Places {
  util::BigVector<std::uint32_t> of;
  std::size_t added = 0;
  std::vector<std::size_t> added_by_file;  // by later file
};

// Place: the new ids get their places after the accumulated objects, in
// object order, and the table's entries turn from object numbers into those
// places, so that the table is the merged model's as it stands.
Places place_new_ids(const MergeRun& run, MergeObjects& objects, IdPass& pass) {
  const std::size_t kept = objects.count(0);
  const std::size_t models = objects.models();
  std::vector<std::size_t> place_of_first(models + 1, kept);
  Places places;
  places.added_by_file.reserve(models - 1);
  for (std::size_t k = 1; k < models; ++k) {
    std::size_t n = 0;
    for (std::size_t g = objects.offset(k); g < objects.offset(k + 1); ++g) n += pass.first[g];
    place_of_first[k + 1] = place_of_first[k] + n;
    places.added_by_file.push_back(n);
  }
  places.added = place_of_first[models] - kept;
  places.of = util::BigVector<std::uint32_t>(objects.total() - kept);
  util::BigVector<std::uint32_t>& place = places.of;
  util::run_on_crew(models - 1, run.threads(models - 1), [&](std::size_t m) {
    const std::size_t k = m + 1;
    std::size_t next = place_of_first[k];
    for (std::size_t g = objects.offset(k); g < objects.offset(k + 1); ++g) {
      if (pass.first[g] != 0) place[g - kept] = static_cast<std::uint32_t>(next++);
    }
  });
  const std::size_t table_parts = run.threads(pass.table.size() / 65536 + 1);
  util::run_on_crew(table_parts, table_parts, [&](std::size_t part) {
    const std::size_t end = pass.table.size() * (part + 1) / table_parts;
    for (std::size_t j = pass.table.size() * part / table_parts; j < end; ++j) {
      ModelIndex::IdSlot& s = pass.table[j];
      if (s.index > kept) s.index = place[s.index - 1 - kept] + 1;
    }
  });
  return places;
}

// List: a new id is listed under its class, an id whose primary class changed
// under the new one, in object order, and it leaves the old class's list once
// its file is merged. Each later file's listings are gathered side by side,
// then appended (see append_listings). Arrays of an entry per later object or
// more are big enough for huge pages (see util::BigAllocator), here and in
// the phases before: fresh memory faulted in a small page at a time cost more
// than filling it.
void list_classes(const MergeRun& run, MergeObjects& objects, const IdPass& pass,
                  const std::vector<std::vector<ClassNote>>& notes) {
  const std::size_t models = objects.models();
  util::BigVector<ClassNote> all_notes;
  std::size_t noted = 0;
  for (const auto& n : notes) noted += n.size();
  all_notes.reserve(noted);
  for (const auto& n : notes) all_notes.insert(all_notes.end(), n.begin(), n.end());
  // Hundreds of thousands in a large set (one for each id new to the set
  // that a later file describes again): sorted side by side.
  util::sort_on_crew(all_notes, [](const ClassNote& a, const ClassNote& b) { return a.at < b.at; }, run.most);
  // Later file m's listings in object order: listed(class, id, class left or null).
  const auto walk = [&](std::size_t m, auto&& listed) {
    const std::size_t k = m + 1;
    auto note = std::lower_bound(all_notes.begin(), all_notes.end(), objects.offset(k),
                                 [](const ClassNote& n, std::size_t at) { return n.at < at; });
    std::size_t g = objects.offset(k);
    objects.each_of(k, [&](const CimObject& object) {
      const bool noted = note != all_notes.end() && note->at == g;
      if (pass.first[g] != 0) {
        listed(noted ? note->listed : object.primary_class, object.id, nullptr);
      } else if (noted) {
        listed(note->listed, objects.at(note->first).id, note->left);
      }
      if (noted) ++note;
      ++g;
    });
  };
  std::vector<ModelListings> listings(models - 1);  // by later file
  util::run_on_crew(models - 1, run.threads(models - 1), [&](std::size_t m) {
    if (util::stop_requested(run.stop)) return;
    ModelListings& out = listings[m];
    walk(m, [&](const ClassDef* cls, std::string_view id, const ClassDef* left) {
      out.list(*cls);
      if (left != nullptr) out.left.emplace_back(left->type_key, id);
    });
  });
  if (util::stop_requested(run.stop)) return;
  append_listings(run.accumulated, listings, run.most, [&](std::size_t m, auto&& copy) {
    walk(m, [&](const ClassDef* cls, std::string_view id, const ClassDef*) { copy(*cls, id); });
  });
}

// Move: the new objects move to their places, side by side, once each (they
// were never gathered into one array per file), and the table comes with them.
// An array kept apart (see Released::apart) is copied into the model's
// storage, a task's storage each, adopted by the model first.
void move_new_objects(const MergeRun& run, MergeObjects& objects, IdPass& pass, const Places& places,
                      std::vector<ModelStorage>& apart) {
  const std::size_t kept = objects.count(0);
  const std::size_t models = objects.models();
  std::span<CimObject> slots = internal::MergeAccess::append_blank_objects(run.accumulated, places.added);
  std::vector<std::pmr::memory_resource*> copies(models - 1);
  for (std::size_t m = 0; m + 1 < models; ++m) {
    if (apart[m].empty()) continue;
    // A file whose objects are mostly new keeps its arrays where they are:
    // copying each out while the old one is still held cost more memory than
    // the few folded objects' arrays left idle (a set of eight RealGrids,
    // whose later equipment files are all new objects, peaked some 200 MiB
    // higher so).
    if (2 * places.added_by_file[m] >= objects.count(m + 1)) {
      internal::MergeAccess::adopt_texts(run.accumulated, apart[m]);
      continue;
    }
    ModelStorage holder;
    if (run.source != nullptr) holder.draw_from(run.source);
    copies[m] = holder.resource();
    internal::MergeAccess::adopt_texts(run.accumulated, holder);
  }
  util::run_on_crew(models - 1, run.threads(models - 1), [&](std::size_t m) {
    std::size_t g = objects.offset(m + 1);
    objects.each_of(m + 1, [&](CimObject& object) {
      if (pass.first[g] != 0) {
        // Copied before the object moves: should memory run out, no object
        // of the model views an array that goes with the merge.
        if (copies[m] != nullptr && apart[m].holds(object.properties.get_allocator().resource())) {
          std::pmr::vector<Property> copy(copies[m]);
          copy.reserve(object.properties.size());
          for (Property& p : object.properties) copy.push_back(std::move(p));
          std::destroy_at(&object.properties);
          std::construct_at(&object.properties, std::move(copy));
        }
        CimObject* to = &slots[places.of[g - kept] - kept];
        std::destroy_at(to);
        std::construct_at(to, std::move(object));
      }
      ++g;
    });
  });
  internal::MergeAccess::replace_id_table(run.accumulated, std::move(pass.table));
}

}  // namespace

void merge_models(ModelIndex& accumulated, std::span<FileParts> later, const TypeRegistry& registry,
                  const util::StopFlag* stop) {
  if (later.empty() || util::stop_requested(stop)) return;
  for (FileParts& f : later) {
    for (FileHead& h : f.heads) accumulated.add_file_head(std::move(h));
  }
  // A thread per 16,384 objects at most: a small set merges on the calling
  // thread, where starting helpers would cost more than the merge.
  std::size_t total = accumulated.object_count();
  for (const FileParts& f : later) total += f.object_count();
  const MergeRun run{accumulated, registry, stop, decode_thread_count(total / 16384)};
  Released released = release_later(accumulated, later);
  MergeObjects objects(accumulated, released.objects);
  std::optional<IdPass> pass = find_repeats_and_repair(run, objects, released);
  if (!pass) return;
  const std::vector<std::vector<ClassNote>> notes = fold_repeats(run, objects, *pass);
  if (util::stop_requested(stop)) return;
  const Places places = place_new_ids(run, objects, *pass);
  list_classes(run, objects, *pass, notes);
  if (util::stop_requested(stop)) return;
  move_new_objects(run, objects, *pass, places, released.apart);
  for (FileParts& f : later) f = FileParts();
}

void merge_models(ModelIndex& accumulated, std::span<ModelIndex> later, const TypeRegistry& registry,
                  const util::StopFlag* stop) {
  if (later.empty() || util::stop_requested(stop)) return;
  // Each model's tags are read from its table (a cache miss an id, on a large
  // model): side by side, as many threads as the merge takes.
  std::size_t total = accumulated.object_count();
  for (const ModelIndex& m : later) total += m.object_count();
  const std::size_t threads = std::min(later.size(), decode_thread_count(total / 16384));
  std::vector<FileParts> parts(later.size());
  util::run_on_crew(later.size(), threads, [&](std::size_t m) { parts[m] = file_parts(std::move(later[m])); });
  merge_models(accumulated, parts, registry, stop);
}

void merge_decoded(ModelIndex& accumulated, ModelIndex&& file, const TypeRegistry& registry,
                   const util::StopFlag* stop) {
  merge_models(accumulated, std::span(&file, 1), registry, stop);
}

}  // namespace wren::model
