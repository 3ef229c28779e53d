#include "model/piece_join.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/decode.h"
#include "model/id_regions.h"
#include "model/merge_access.h"
#include "util/big_alloc.h"
#include "util/thread_crew.h"

namespace wren::model::internal {

namespace {

// Arrays up to this size are copied to fit (see PartsJoin::finish).
constexpr std::size_t small_array_bytes = std::size_t{64} << 10;

// An id table for the objects, each under its number, placed side by side
// (see id_regions.h) when every id is distinct; none when an id comes twice
// (one file describing it twice, which is then folded). It is sized for `room` ids,
// at least the objects.
std::optional<ModelIndex::IdTable> place_ids(std::span<const CimObject> objects,
                                             const std::vector<std::vector<std::uint32_t>>& tags,
                                             std::size_t room, std::size_t threads) {
  std::vector<std::size_t> offsets(1, 0);  // piece p's first object
  std::vector<std::span<const std::uint32_t>> groups;
  for (const auto& t : tags) {
    offsets.push_back(offsets.back() + t.size());
    groups.emplace_back(t);
  }
  assert(offsets.back() == objects.size() && room >= objects.size() && "a tag and room for each object");
  const std::size_t size = id_table_size(room);
  ModelIndex::IdTable table;
  table.reserve(size);
  util::populate_pages(table.data(), size * sizeof(ModelIndex::IdSlot));
  table.resize(size);
  // An id met again ends the pass.
  util::StopFlag repeated{false};
  place_ids_in_regions(
      table, id_regions(size, threads), groups, offsets, &repeated,
      [&](std::size_t g) -> const std::string_view& { return objects[g].id; },
      [&](std::size_t, std::size_t, std::size_t) { repeated.store(true, std::memory_order_relaxed); });
  if (repeated.load()) return std::nullopt;
  return table;
}

// The pieces' class lists, in piece order, appended to the joined model (which
// holds none): each list grows once to its full size, and the ids are copied
// side by side, a piece per task. Lists are made in the order their type keys
// are first met, as listing the ids one by one would; one that stays empty
// is not made.
void append_lists(ModelIndex& joined, std::vector<std::vector<ClassIds>>& lists, std::size_t threads) {
  std::vector<std::pair<std::string_view, std::size_t>> growth;  // in the order first met
  std::unordered_map<std::string_view, std::size_t> at;          // type key -> index in growth
  for (const auto& piece : lists) {
    for (const ClassIds& c : piece) {
      if (c.ids.empty()) continue;
      const auto [it, fresh] = at.try_emplace(c.type_key, growth.size());
      if (fresh) growth.emplace_back(c.type_key, 0);
      growth[it->second].second += c.ids.size();
    }
  }
  const std::vector<std::span<std::string_view>> room = MergeAccess::extend_class_lists(joined, growth);
  // Where each piece's ids go: the room of its list, after the pieces before.
  std::vector<std::size_t> filled(growth.size(), 0);
  std::vector<std::vector<std::pair<const ClassIds*, std::string_view*>>> copies(lists.size());
  for (std::size_t p = 0; p < lists.size(); ++p) {
    for (const ClassIds& c : lists[p]) {
      if (c.ids.empty()) continue;
      const std::size_t i = at.find(c.type_key)->second;
      copies[p].emplace_back(&c, room[i].data() + filled[i]);
      filled[i] += c.ids.size();
    }
  }
  util::run_on_crew(lists.size(), std::min(lists.size(), threads), [&](std::size_t p) {
    for (const auto& [from, to] : copies[p]) std::copy(from->ids.begin(), from->ids.end(), to);
  });
  lists.clear();
}

}  // namespace

std::vector<std::uint32_t> PieceJoin::all_tags() {
  std::vector<std::uint32_t> all;
  if (tags_.size() == 1) {
    all = std::move(tags_.front());
  } else {
    std::size_t total = 0;
    for (const auto& t : tags_) total += t.size();
    all.reserve(total);
    for (const auto& t : tags_) all.insert(all.end(), t.begin(), t.end());
  }
  tags_.clear();
  return all;
}

void PieceJoin::add(DecodedPiece&& piece) {
  tags_.push_back(std::move(piece.tags));
  lists_.push_back(std::move(piece.classes));
  if (tags_.size() == 1) {
    // The first piece's array has room for the whole document; its objects
    // and storage move over together.
    joined_ = std::move(static_cast<ObjectsIn<ObjectList>&>(piece));
    return;
  }
  // The objects leave the piece before its storage moves over (their
  // property arrays live there), and die first should anything below throw.
  ObjectList objects = std::move(piece.objects);
  joined_.storage.adopt(piece.storage);
  joined_.objects.reserve(joined_.objects.size() + objects.size());
  for (CimObject& object : objects) joined_.objects.push_back(std::move(object));
  if (keep_spares_) {
    objects.clear();
    spares_.push_back(std::move(objects));
  }
}

std::vector<ObjectList> PieceJoin::take_spares() { return std::exchange(spares_, {}); }

ModelIndex PieceJoin::finish(const TypeRegistry& registry, std::size_t later_objects) {
  assert(!tags_.empty() && "a document has a piece");
  const std::size_t total = joined_.objects.size();
  assert(total < 0xFFFFFFFFu && "object numbers fit the table");
  // A thread per 16,384 objects at most, as for merging models.
  const std::size_t threads = decode_thread_count(total / 16384);
  std::optional<ModelIndex::IdTable> table = place_ids(joined_.objects, tags_, total + later_objects, threads);
  const std::vector<std::uint32_t> all = table ? std::vector<std::uint32_t>() : all_tags();
  // The model before the objects it holds the storage of, so that it goes
  // after them should anything below throw.
  ModelIndex model = MergeAccess::with_storage(std::move(joined_.storage));
  ObjectList objects = std::move(joined_.objects);
  if (table) {
    MergeAccess::adopt_objects(model, std::move(objects), std::move(*table));
    tags_.clear();
    append_lists(model, lists_, threads);
    return model;
  }
  // An id described twice, in one piece or two (rare): stored one
  // description after another, a later one folded into the first, and
  // listed anew.
  lists_.clear();
  store_descriptions(model, objects, all, registry, true);
  return model;
}

void PartsJoin::add(DecodedPiece&& piece) {
  // As in PieceJoin::add: the objects go first should anything below throw.
  ObjectList objects = std::move(piece.objects);
  if (parts_.objects.empty()) {
    parts_.storage = std::move(piece.storage);
  } else {
    parts_.storage.adopt(piece.storage);
  }
  parts_.tags.push_back(std::move(piece.tags));
  parts_.objects.push_back(std::move(objects));
}

FileParts PartsJoin::finish(const TypeRegistry&, std::size_t) {
  assert(!parts_.objects.empty() && "a document has a piece");
  // A small file's array was given room for a guess of its objects, and waits
  // for the merge beside those of thousands of others: it keeps only its
  // objects (a copy of a few), and the room freed goes to the next files.
  // A large one's room is untouched past its objects, and a copy would cost.
  for (ObjectList& objects : parts_.objects) {
    if (objects.capacity() * sizeof(CimObject) <= small_array_bytes) objects.shrink_to_fit();
  }
  for (std::vector<std::uint32_t>& tags : parts_.tags) {
    if (tags.capacity() * sizeof(std::uint32_t) <= small_array_bytes) tags.shrink_to_fit();
  }
  return std::move(parts_);
}

}  // namespace wren::model::internal
