#pragma once
// Placing many numbered objects' ids in one id table (see ModelIndex::IdSlot)
// side by side: for joining a document's pieces and for merging a set's
// models.
//
// The table is cut into regions, and each thread takes the ids whose probe
// starts in its region, in object order, so that every description of an id
// meets on one thread and in order. An id whose probe runs past its region's
// end waits, and the waiting ones are placed afterwards by one thread in
// object order, probing on into the regions after theirs: those are
// complete, and every slot a waiting id passes is taken for good.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model/base.h"
#include "util/stop.h"
#include "util/thread_crew.h"

namespace wren::model::internal {

// The slots of a table for `objects` ids: a power of two, at least 1,024,
// at most half full.
inline std::size_t id_table_size(std::size_t objects) {
  std::size_t size = 1024;
  while (objects * 2 > size) size *= 2;
  return size;
}

// The regions a table of `size` slots (a power of two) is cut into for at
// most `threads` threads: a power of two, each region of at least 4,096 slots.
inline std::size_t id_regions(std::size_t size, std::size_t threads) {
  std::size_t regions = 1;
  while (regions * 2 <= threads && size / (regions * 2) >= 4096) regions *= 2;
  return regions;
}

// Places the objects of the groups: group k's objects are numbered from
// offsets[k], tags[k][i] is the tag of its object i, and id(g)
// is object g's id, a reference into the object. Each object g is placed
// under number g + 1 in the first free slot of its probe, unless an object
// placed before (or already in the table) has the same id: then
// meet(lane, earlier, g) is called instead. A lane is a region (0 to
// regions - 1) or, for the waiting ones, `regions`; a lane's calls come from
// one thread, in object order. Once the stop flag is raised no further
// object is placed and the table is incomplete.
template <class Id, class Meet>
void place_ids_in_regions(ModelIndex::IdTable& table, std::size_t regions,
                          std::span<const std::span<const std::uint32_t>> tags,
                          std::span<const std::size_t> offsets, const util::StopFlag* stop, Id id, Meet meet) {
  const std::size_t size = table.size();
  const std::size_t mask = size - 1;
  unsigned shift = 0;
  while ((std::size_t{1} << shift) < size / regions) ++shift;
  // Object g in one of `slots` slots from its home on (wrapping at the
  // table's end), placed or met; false when none of the slots settled it.
  const auto place = [&](std::size_t lane, std::size_t g, std::uint32_t tag, std::size_t slots) {
    for (std::size_t n = 0, j = tag & mask; n < slots; ++n, j = (j + 1) & mask) {
      const ModelIndex::IdSlot s = table[j];
      if (s.index == 0) {
        table[j] = ModelIndex::IdSlot{static_cast<std::uint32_t>(g + 1), tag};
        return true;
      }
      if (s.tag == tag && id(std::size_t{s.index} - 1) == id(g)) {
        meet(lane, std::size_t{s.index} - 1, g);
        return true;
      }
    }
    return false;
  };
  struct Waiting {
    std::uint32_t at;
    std::uint32_t tag;
  };
  std::vector<std::vector<Waiting>> late(regions);
  util::run_on_crew(regions, regions, [&](std::size_t r) {
    const std::size_t end = (r + 1) << shift;
    // A region's objects go in groups: the slots of a group, then the
    // objects a slot's tag points to and those that meet them, then their
    // ids are fetched ahead before any is placed, as each is a miss in a
    // large set (a group placed one after the other waits on them one at a
    // time).
    constexpr std::size_t group = 32;
    Waiting batch[group];
    std::uint32_t candidate[group];
    std::size_t n = 0;
    const auto place_batch = [&] {
      for (std::size_t i = 0; i < n; ++i) {
        __builtin_prefetch(&table[batch[i].tag & mask]);
      }
      for (std::size_t i = 0; i < n; ++i) {
        // The first slot of its probe with its tag holds the object it
        // most likely meets. Only this region's slots are read: the others
        // are being written by other threads.
        candidate[i] = 0;
        for (std::size_t j = batch[i].tag & mask; j < end; ++j) {
          const ModelIndex::IdSlot s = table[j];
          if (s.index == 0) break;
          if (s.tag == batch[i].tag) {
            candidate[i] = s.index;
            __builtin_prefetch(&id(std::size_t{s.index} - 1));
            __builtin_prefetch(&id(batch[i].at));
            break;
          }
        }
      }
      for (std::size_t i = 0; i < n; ++i) {
        if (candidate[i] == 0) continue;
        __builtin_prefetch(id(std::size_t{candidate[i]} - 1).data());
        __builtin_prefetch(id(batch[i].at).data());
      }
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t home = batch[i].tag & mask;
        // Never past the region's end, nor around to the table's start: those
        // slots belong to other threads until all have ended.
        if (!place(r, batch[i].at, batch[i].tag, end - home)) late[r].push_back(batch[i]);
      }
      n = 0;
    };
    for (std::size_t k = 0; k < tags.size(); ++k) {
      if (util::stop_requested(stop)) return;
      const std::span<const std::uint32_t> t = tags[k];
      for (std::size_t i = 0; i < t.size(); ++i) {
        if ((t[i] & mask) >> shift != r) continue;
        const std::size_t g = offsets[k] + i;
        batch[n++] = Waiting{static_cast<std::uint32_t>(g), t[i]};
        if (n == group) place_batch();
      }
    }
    place_batch();
  });
  std::vector<Waiting> all_late;
  for (const auto& l : late) all_late.insert(all_late.end(), l.begin(), l.end());
  std::sort(all_late.begin(), all_late.end(), [](const Waiting& a, const Waiting& b) { return a.at < b.at; });
  for (const Waiting& w : all_late) {
    if (util::stop_requested(stop)) return;
    (void)place(regions, w.at, w.tag, size);
  }
}

}  // namespace wren::model::internal
