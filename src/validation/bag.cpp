// The shape validation pass: name lists, the reverse-reference index, the
// grouping of node shapes by how their focus nodes are found, and the three
// stages that validate them.

#include "validation/bag.h"

#include <algorithm>
#include <functional>

#include "model/base.h"
#include "util/big_alloc.h"
#include "util/hash.h"
#include "util/list_ops.h"
#include "validation/bag_internal.h"
#include "validation/par.h"

namespace wren::validation {

using schema::shacl::PathKind;
using schema::shacl::PathStepKind;
using schema::shacl::TargetKind;

namespace {

// Ids or focus nodes per group: one class can be spread over several threads.
constexpr std::size_t group_piece = 2048;

struct NameLists {
  std::vector<std::string_view> inverse_properties;
  std::vector<std::string_view> sequence_inverse_properties;
  std::vector<std::string_view> subject_properties;

  bool empty() const {
    return inverse_properties.empty() && sequence_inverse_properties.empty() && subject_properties.empty();
  }
};

void collect_path_names(const ShapePath& path, NameLists& lists) {
  switch (path.kind) {
    case PathKind::Predicate:
      return;
    case PathKind::Inverse:
      lists.inverse_properties.push_back(path.property);
      return;
    case PathKind::Alternative:
      for (const auto& m : path.steps) {
        if (m.kind == PathStepKind::Inverse) lists.inverse_properties.push_back(m.property);
      }
      return;
    case PathKind::Sequence:
      for (const auto& s : path.steps) {
        if (s.kind == PathStepKind::Inverse) lists.sequence_inverse_properties.push_back(s.property);
      }
      return;
  }
}

NameLists collect_names(std::span<const NodeShape* const> shapes) {
  NameLists lists;
  for (const NodeShape* shape : shapes) {
    for (const PropertyShape* p : shape->properties) collect_path_names(p->path, lists);
    for (const auto& logical : shape->logical) {
      for (const auto& branch : logical.branches) {
        for (const PropertyShape& p : branch.properties) collect_path_names(p.path, lists);
      }
    }
    for (const auto& target : shape->targets) {
      if (target.kind == TargetKind::TargetSubjectsOf) lists.subject_properties.push_back(target.property);
    }
  }
  util::sort_unique(lists.inverse_properties);
  util::sort_unique(lists.sequence_inverse_properties);
  util::sort_unique(lists.subject_properties);
  return lists;
}

bool belongs(const model::CimObject& object, bool is_cgmes) { return is_nc_object(object) != is_cgmes; }

FocusNode focus_of(const model::CimObject& object, bool is_cgmes) {
  return FocusNode{&object, is_cgmes && object.about_only};
}

// The object as a focus node of the pass, when there is one and it belongs.
std::optional<FocusNode> focus_if_belongs(const model::CimObject* object, bool is_cgmes) {
  if (!object || !belongs(*object, is_cgmes)) return std::nullopt;
  return focus_of(*object, is_cgmes);
}

// The focus node of the i-th listed id, when it is an object of the pass's family.
std::optional<FocusNode> focus_of_listed(const model::ListedObjects& listed, std::size_t i, bool is_cgmes) {
  return focus_if_belongs(listed.object(i), is_cgmes);
}

ShapeIndex seeded_index(const NameLists& lists) {
  ShapeIndex index;
  for (std::string_view name : lists.subject_properties) index.subjects.emplace_back(name, std::vector<FocusNode>{});
  return index;
}

// fn(k, value) for each names[k] the object holds, in the order of names.
// Both the names and the object's properties are sorted by name, so one walk
// of the two finds them all: every object of the model meets every name of
// the lists, and a search per name cost more than the rest of the index.
template <class Fn>
void for_each_held(const model::CimObject& object, std::span<const std::string_view> names, Fn&& fn) {
  const model::Property* p = object.properties.data();
  const model::Property* const end = p + object.properties.size();
  for (std::size_t k = 0; k < names.size() && p != end; ++k) {
    while (p != end && p->name() < names[k]) ++p;
    if (p != end && p->name() == names[k]) fn(k, p->value);
  }
}

// A chunk of the objects: its reverse references, and how many of its
// objects hold each subject property (the lists are filled later, in place).
struct ChunkIndex {
  ShapeIndex maps;                          // its subjects stay empty
  std::vector<std::size_t> subject_counts;  // by subject property, as listed
};

ChunkIndex index_objects_task(std::span<const model::CimObject> objects, const NameLists& lists, bool is_cgmes,
                              const util::StopFlag* stop) {
  ChunkIndex out;
  out.subject_counts.assign(lists.subject_properties.size(), 0);
  ShapeIndex& index = out.maps;
  for (const model::CimObject& object : objects) {
    if (util::stop_requested(stop)) break;
    if (!belongs(object, is_cgmes)) continue;
    for_each_held(object, lists.inverse_properties, [&](std::size_t k, const model::PropertyValue& v) {
      if (!v.is_reference()) return;
      const std::string_view name = lists.inverse_properties[k];
      // A referrer counts once, however often it writes the same reference.
      for_each_distinct(v.items(), [&](std::string_view id) { ++index.inverse_counts[{id, name}]; });
    });
    for_each_held(object, lists.sequence_inverse_properties, [&](std::size_t k, const model::PropertyValue& v) {
      if (!v.is_reference()) return;
      const std::string_view name = lists.sequence_inverse_properties[k];
      for (std::string_view id : v.items()) index.inverse_sources[{id, name}].push_back(object.id);
    });
    for_each_held(object, lists.subject_properties,
                  [&](std::size_t k, const model::PropertyValue&) { ++out.subject_counts[k]; });
  }
  return out;
}

// Writes the chunk's focus nodes for each subject property into its share of
// the whole list (`to`, by property), in the model's order.
void place_subjects(std::span<const model::CimObject> objects, const NameLists& lists, bool is_cgmes,
                    std::span<const std::span<FocusNode>> to, const util::StopFlag* stop) {
  std::vector<std::size_t> at(to.size(), 0);
  for (const model::CimObject& object : objects) {
    if (util::stop_requested(stop)) return;
    if (!belongs(object, is_cgmes)) continue;
    const std::span<const std::string_view> names(lists.subject_properties);
    for_each_held(object, names.first(std::min(names.size(), to.size())), [&](std::size_t k, const model::PropertyValue&) {
      // The bound holds as the count did; checked all the same, as a write past it would be unsafe.
      if (at[k] < to[k].size()) to[k][at[k]++] = focus_of(object, is_cgmes);
    });
  }
}

void merge_shape_maps(ShapeIndex& base, ShapeIndex&& more, const util::StopFlag* stop) {
  for (const auto& [key, n] : more.inverse_counts) {
    if (util::stop_requested(stop)) return;
    base.inverse_counts[key] += n;
  }
  for (auto& [key, ids] : more.inverse_sources) {
    if (util::stop_requested(stop)) return;
    auto& into = base.inverse_sources[key];
    into.insert(into.end(), ids.begin(), ids.end());
  }
}

// The subject lists are counted first and then filled in place, side by side:
// one array each at its final size, rather than a list per chunk appended
// into a growing one (which held every node twice, and took a thread alone).
ShapeIndex build_index(const model::ModelIndex& model, const NameLists& lists, bool is_cgmes,
                       std::size_t forced_workers, const util::StopFlag* stop) {
  const std::span<const model::CimObject> objects = model.objects();
  const std::size_t workers = forced_workers ? forced_workers : worker_count(objects.size());
  const auto chunks = split_chunks(objects, std::max<std::size_t>(workers, 1));
  std::vector<ChunkIndex> parts = par_chunk_results(chunks, [&](std::span<const model::CimObject> chunk) {
    return index_objects_task(chunk, lists, is_cgmes, stop);
  });
  ShapeIndex base = seeded_index(lists);
  if (parts.empty() || util::stop_requested(stop)) return base;
  // Each chunk's share of each list: where it starts, in chunk order.
  std::vector<std::vector<std::span<FocusNode>>> shares(parts.size());
  for (std::size_t k = 0; k < base.subjects.size(); ++k) {
    std::size_t total = 0;
    for (const ChunkIndex& part : parts) total += part.subject_counts[k];
    std::vector<FocusNode>& list = base.subjects[k].second;
    list.resize(total);
    std::size_t at = 0;
    for (std::size_t c = 0; c < parts.size(); ++c) {
      shares[c].emplace_back(list.data() + at, parts[c].subject_counts[k]);
      at += parts[c].subject_counts[k];
    }
  }
  util::run_on_crew(chunks.size(), std::min(chunks.size(), util::core_count()),
                    [&](std::size_t c) { place_subjects(chunks[c], lists, is_cgmes, shares[c], stop); });
  base.inverse_counts = std::move(parts.front().maps.inverse_counts);
  base.inverse_sources = std::move(parts.front().maps.inverse_sources);
  for (std::size_t i = 1; i < parts.size() && !util::stop_requested(stop); ++i) {
    merge_shape_maps(base, std::move(parts[i].maps), stop);
    // Gone as soon as it is merged: the base grows into the memory it held.
    parts[i] = ChunkIndex{};
  }
  return base;
}

// Node shapes under one key, in shape-list order. Keys are taken in the order
// they first occur in the shape list, which is the same on every run.
struct ShapeGroupEntry {
  std::string_view key;
  std::vector<const NodeShape*> shapes;
};

void add_to_entry(std::vector<ShapeGroupEntry>& entries, std::string_view key, const NodeShape* shape) {
  for (ShapeGroupEntry& e : entries) {
    if (e.key == key) {
      e.shapes.push_back(shape);
      return;
    }
  }
  entries.push_back({key, {shape}});
}

// The objects of one class for the class-target stage: those listed under
// it (their primary class), or, in a group of its own, those that hold it as
// a further class.
struct ClassTargetGroup {
  std::span<const NodeShape* const> shapes;
  model::ListedObjects listed;  // the class's whole list
  std::size_t first = 0;        // this group's positions in it, or in `further`
  std::size_t count = 0;
  std::string_view key;                            // the class, for a group of `further`
  std::span<const model::CimObject* const> further;  // the objects holding it as a further class
};

// Whether a class target of the shape selects objects of the type key.
bool targets_class(const NodeShape& shape, std::string_view type_key) {
  return std::any_of(shape.targets.begin(), shape.targets.end(), [&](const auto& t) {
    return t.kind == TargetKind::TargetClass &&
           std::find(t.type_keys.begin(), t.type_keys.end(), type_key) != t.type_keys.end();
  });
}

// Whether the shape's class targets first select the object at its further
// class of that type key, its classes taken primary first and then in order:
// so a shape applies to an object once, however many of its classes it
// targets (two subclasses of one target class, say).
bool first_targeted_at(const NodeShape& shape, const model::CimObject& object, std::string_view type_key) {
  if (object.primary_class != nullptr && targets_class(shape, object.primary_class->type_key)) return false;
  for (const model::ClassDef* c : object.extra_classes) {
    if (c->type_key == type_key) return true;
    if (targets_class(shape, c->type_key)) return false;
  }
  return false;
}

// The mixed stage's focus nodes of a class target: the objects listed under
// the class, then those holding it as a further class (the shape's list of
// focus nodes is deduplicated after).
std::vector<FocusNode> class_focus_nodes(const model::ModelIndex& model, std::string_view type_key, bool is_cgmes,
                                         const util::StopFlag* stop) {
  std::vector<FocusNode> nodes;
  const model::ListedObjects listed = model.listed_objects(type_key);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (util::stop_requested(stop)) break;
    if (auto f = focus_of_listed(listed, i, is_cgmes)) nodes.push_back(*f);
  }
  for (const model::CimObject* object : model.further_listed(type_key)) {
    if (auto f = focus_if_belongs(object, is_cgmes)) nodes.push_back(*f);
  }
  return nodes;
}

struct SubjectTargetGroup {
  std::span<const NodeShape* const> shapes;
  std::span<const FocusNode> focus_nodes;
};

Findings validate_class_targets_task(std::span<const ClassTargetGroup> chunk, const ShapeEvalContext& context) {
  Findings out;
  for (const ClassTargetGroup& group : chunk) {
    for (std::size_t i = group.first; i < group.first + group.count && !group.further.empty(); ++i) {
      if (util::stop_requested(context.stop)) return out;
      const auto focus = focus_if_belongs(group.further[i], context.is_cgmes);
      if (!focus) continue;
      for (const NodeShape* shape : group.shapes) {
        if (first_targeted_at(*shape, *group.further[i], group.key)) validate_focus_node(context, *shape, *focus, out);
      }
    }
    if (!group.further.empty()) continue;
    for (std::size_t i = group.first; i < group.first + group.count; ++i) {
      if (util::stop_requested(context.stop)) return out;
      const auto focus = focus_of_listed(group.listed, i, context.is_cgmes);
      if (!focus) continue;
      for (const NodeShape* shape : group.shapes) validate_focus_node(context, *shape, *focus, out);
    }
  }
  return out;
}

Findings validate_subject_targets_task(std::span<const SubjectTargetGroup> chunk, const ShapeEvalContext& context) {
  Findings out;
  for (const SubjectTargetGroup& group : chunk) {
    for (const FocusNode& focus : group.focus_nodes) {
      if (util::stop_requested(context.stop)) return out;
      for (const NodeShape* shape : group.shapes) validate_focus_node(context, *shape, focus, out);
    }
  }
  return out;
}

// Focus ids and paths are texts of the model: keyed hash (util/hash.h).
struct FindingKeyHash {
  std::size_t operator()(const Finding* f) const {
    return static_cast<std::size_t>(util::text_hash(f->focus) ^ util::text_hash(f->shape(), 1) ^
                                    util::text_hash(f->path, 2) ^ util::text_hash(f->message, 3));
  }
};

struct FindingKeyEqual {
  bool operator()(const Finding* a, const Finding* b) const {
    return a->focus == b->focus && a->shape() == b->shape() && a->path == b->path && a->message == b->message;
  }
};

// Removes each finding equal to one before it (same focus, shape, path and
// message), over the lists in order. The lists are compacted in place, none
// joined: the pass ends holding its findings once, not twice.
void dedup_findings(FindingLists& findings) {
  // Open addressing over the findings, at most half full: no heap node per
  // finding, at the point where the pass holds the most.
  std::size_t size = 16;
  while (size < findings.size() * 2) size *= 2;
  util::BigVector<const Finding*> seen(size, nullptr);
  // Every mark before any list moves: the table points into the lists.
  std::vector<bool> keep;
  keep.reserve(findings.size());
  for (const Findings& part : findings.parts()) {
    for (const Finding& f : part) {
      std::size_t at = FindingKeyHash{}(&f) & (size - 1);
      while (seen[at] != nullptr && !FindingKeyEqual{}(seen[at], &f)) at = (at + 1) & (size - 1);
      keep.push_back(seen[at] == nullptr);
      if (seen[at] == nullptr) seen[at] = &f;
    }
  }
  seen = {};
  std::size_t at = 0;
  FindingLists kept;
  for (Findings& part : findings.take_parts()) {
    std::size_t w = 0;
    for (std::size_t i = 0; i < part.size(); ++i) {
      if (!keep[at + i]) continue;
      if (w != i) part[w] = std::move(part[i]);
      ++w;
    }
    at += part.size();
    part.resize(w);
    kept.add(std::move(part));
  }
  findings = std::move(kept);
}

}  // namespace

std::size_t IdPropertyHash::operator()(const std::pair<std::string_view, std::string_view>& key) const {
  return static_cast<std::size_t>(util::text_hash(key.first) ^ util::text_hash(key.second, 1));
}

const std::vector<FocusNode>* ShapeIndex::subjects_of(std::string_view property) const {
  const auto it = std::lower_bound(subjects.begin(), subjects.end(), property,
                                   [](const auto& entry, std::string_view p) { return entry.first < p; });
  if (it == subjects.end() || it->first != property) return nullptr;
  return &it->second;
}

std::string_view FocusNode::id() const { return properties->id; }

std::string_view FocusNode::focus_class() const {
  return properties->primary_class ? properties->primary_class->type_key : std::string_view();
}

FindingLists validate_shapes(const model::ModelIndex& model, bool is_cgmes, std::span<const NodeShape* const> shapes,
                             const ShapePassOptions& options, const util::StopFlag* stop) {
  if (shapes.empty() || util::stop_requested(stop)) return {};
  const std::size_t workers = options.workers;
  auto workers_for = [&](std::size_t items) { return workers ? workers : worker_count(items); };

  const NameLists lists = collect_names(shapes);
  const ShapeIndex index = lists.empty() ? ShapeIndex{} : build_index(model, lists, is_cgmes, workers, stop);
  const ShapeEvalContext context{&model, &index, is_cgmes, stop};

  // Group the node shapes by how their focus nodes are found.
  std::vector<ShapeGroupEntry> class_map;
  std::vector<ShapeGroupEntry> subject_map;
  std::vector<const NodeShape*> mixed;
  for (const NodeShape* shape : shapes) {
    const bool all_class = std::all_of(shape->targets.begin(), shape->targets.end(),
                                       [](const auto& t) { return t.kind == TargetKind::TargetClass; });
    if (all_class) {
      std::vector<std::string_view> keys;
      for (const auto& t : shape->targets) keys.insert(keys.end(), t.type_keys.begin(), t.type_keys.end());
      util::sort_unique(keys);
      for (std::string_view k : keys) add_to_entry(class_map, k, shape);
    } else if (shape->targets.size() == 1) {
      add_to_entry(subject_map, shape->targets.front().property, shape);
    } else {
      mixed.push_back(shape);
    }
  }

  // Class-target stage.
  std::vector<ClassTargetGroup> class_groups;
  std::size_t class_weight = 0;
  for (const ShapeGroupEntry& entry : class_map) {
    const model::ListedObjects listed = model.listed_objects(entry.key);
    for (std::size_t start = 0; start < listed.size(); start += group_piece) {
      class_groups.push_back({entry.shapes, listed, start, std::min(group_piece, listed.size() - start), {}, {}});
      class_weight += class_groups.back().count;
    }
    const std::span<const model::CimObject* const> further = model.further_listed(entry.key);
    for (std::size_t start = 0; start < further.size(); start += group_piece) {
      class_groups.push_back(
          {entry.shapes, {}, start, std::min(group_piece, further.size() - start), entry.key, further});
      class_weight += class_groups.back().count;
    }
  }
  const auto class_chunks = split_weighted(std::span<const ClassTargetGroup>(class_groups), workers_for(class_weight),
                                           [](const ClassTargetGroup& g) { return g.count; });
  // Each task's list is taken over as it is (see FindingLists).
  FindingLists out;
  for (Findings& part : par_chunk_results(class_chunks, [&](std::span<const ClassTargetGroup> chunk) {
         return validate_class_targets_task(chunk, context);
       })) {
    out.add(std::move(part));
  }
  if (util::stop_requested(stop)) return out;

  // Subject-target stage.
  std::vector<SubjectTargetGroup> subject_groups;
  std::size_t subject_weight = 0;
  for (const ShapeGroupEntry& entry : subject_map) {
    const std::vector<FocusNode>* nodes = index.subjects_of(entry.key);
    if (!nodes) continue;
    const std::span<const FocusNode> all(*nodes);
    for (std::size_t start = 0; start < all.size(); start += group_piece) {
      subject_groups.push_back({entry.shapes, all.subspan(start, std::min(group_piece, all.size() - start))});
      subject_weight += subject_groups.back().focus_nodes.size();
    }
  }
  const auto subject_chunks =
      split_weighted(std::span<const SubjectTargetGroup>(subject_groups), workers_for(subject_weight),
                     [](const SubjectTargetGroup& g) { return g.focus_nodes.size(); });
  for (Findings& part : par_chunk_results(subject_chunks, [&](std::span<const SubjectTargetGroup> chunk) {
         return validate_subject_targets_task(chunk, context);
       })) {
    out.add(std::move(part));
  }
  if (util::stop_requested(stop)) return out;

  // Mixed stage, on this thread. A class's focus nodes are listed once and
  // kept for the shapes after (unless options.class_focus_memo is off).
  std::vector<std::pair<std::string_view, std::vector<FocusNode>>> class_focus_cache;
  auto append_class_focus = [&](std::string_view type_key, std::vector<FocusNode>& to) {
    if (options.class_focus_memo) {
      for (const auto& [k, nodes] : class_focus_cache) {
        if (k != type_key) continue;
        to.insert(to.end(), nodes.begin(), nodes.end());
        return;
      }
    }
    std::vector<FocusNode> nodes = class_focus_nodes(model, type_key, is_cgmes, stop);
    to.insert(to.end(), nodes.begin(), nodes.end());
    if (options.class_focus_memo) class_focus_cache.emplace_back(type_key, std::move(nodes));
  };
  Findings mixed_findings;
  for (const NodeShape* shape : mixed) {
    if (util::stop_requested(stop)) return out;
    std::vector<FocusNode> focus_list;
    for (const auto& target : shape->targets) {
      if (target.kind == TargetKind::TargetSubjectsOf) {
        if (const auto* nodes = index.subjects_of(target.property)) {
          focus_list.insert(focus_list.end(), nodes->begin(), nodes->end());
        }
      } else {
        for (std::string_view k : target.type_keys) append_class_focus(k, focus_list);
      }
    }
    util::TextSet seen;
    for (const FocusNode& focus : focus_list) {
      if (util::stop_requested(stop)) return out;
      if (!seen.insert(focus.id()).second) continue;
      validate_focus_node(context, *shape, focus, mixed_findings);
    }
  }
  out.add(std::move(mixed_findings));

  if (util::stop_requested(stop)) return out;
  dedup_findings(out);
  return out;
}

}  // namespace wren::validation
