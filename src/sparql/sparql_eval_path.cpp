// Property paths: the pairs a path gives between its two ends, walked from
// a bound end when there is one. The walk gives its pairs as it finds them,
// so ASK, LIMIT and EXISTS stop at the first.

#include "sparql/sparql_eval_internal.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sparql/op_traits.h"
#include "sparql/sparql_eval_sides.h"

namespace wren::sparql {

namespace {

// The predicates a negated property set leaves out, by id. An IRI the data
// lacks names no triple's predicate, so it has none.
struct Excluded {
  std::vector<TermId> forward;
  std::vector<TermId> inverse;
};

bool has(const std::vector<TermId>& ids, TermId id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// What the walks of one path share: the run, and each negated set's
// predicates resolved once (a walk tests every triple it meets).
class Steps {
 public:
  explicit Steps(RunContext& ctx) : ctx(ctx) {}

  RunContext& ctx;

  const Excluded& excluded(const Path& p) {
    auto [at, added] = excluded_.try_emplace(&p);
    if (added) {
      for (const std::string& iri : p.negated) at->second.forward.push_back(ctx.terms.find_iri(iri));
      for (const std::string& iri : p.negated_inverse) at->second.inverse.push_back(ctx.terms.find_iri(iri));
    }
    return at->second;
  }

  // Every y with (x path y), or (y path x) when `inverse`, gathered at once;
  // duplicates as the path's own semantics give them (closures give each
  // node once). The step of a closure or of a zero-or-one path: what they
  // reach is a set, kept whole anyway.
  void targets(TermId x, const Path& p, bool inverse, std::vector<TermId>& out) {
    switch (p.kind) {
      case PathKind::Link: {
        TermId pred = ctx.link_id(p);
        if (pred == no_term) return;
        TriplePattern tp = inverse ? TriplePattern{no_term, pred, x} : TriplePattern{x, pred, no_term};
        if (!ctx.keep_going()) return;
        for (Triple t : ctx.store.match(tp)) out.push_back(inverse ? t.s : t.o);
        return;
      }
      case PathKind::Inverse:
        targets(x, p.children.front(), !inverse, out);
        return;
      case PathKind::Sequence: {
        // A frontier keeps duplicates, so alternatives in a sequence can
        // grow it geometrically: it counts toward the memory budget.
        std::vector<TermId> frontier{x};
        std::uint64_t held = 0;
        std::size_t n = p.children.size();
        for (std::size_t i = 0; i < n && !ctx.error; ++i) {
          const Path& step = p.children[inverse ? n - 1 - i : i];
          std::vector<TermId> next;
          for (TermId f : frontier) {
            if (!ctx.keep_going()) break;
            targets(f, step, inverse, next);
          }
          frontier = std::move(next);
          ctx.release(held);
          held = frontier.size() * sizeof(TermId);
          ctx.charge(held);
        }
        ctx.release(held);
        if (!ctx.error) out.insert(out.end(), frontier.begin(), frontier.end());
        return;
      }
      case PathKind::Alternative:
        for (const Path& c : p.children) targets(x, c, inverse, out);
        return;
      case PathKind::ZeroOrOne: {
        std::vector<TermId> found{x};
        targets(x, p.children.front(), inverse, found);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        out.insert(out.end(), found.begin(), found.end());
        return;
      }
      case PathKind::ZeroOrMore:
      case PathKind::OneOrMore: {
        // Breadth first over visited nodes: cycles end the walk.
        std::unordered_set<TermId> seen;
        std::vector<TermId> queue;
        std::vector<TermId> result;
        if (p.kind == PathKind::ZeroOrMore) {
          seen.insert(x);
          result.push_back(x);
          queue.push_back(x);
        } else {
          std::vector<TermId> first;
          targets(x, p.children.front(), inverse, first);
          for (TermId f : first) {
            if (seen.insert(f).second) {
              result.push_back(f);
              queue.push_back(f);
            }
          }
        }
        for (std::size_t qi = 0; qi < queue.size(); ++qi) {
          if (!ctx.keep_going()) return;
          std::vector<TermId> step;
          targets(queue[qi], p.children.front(), inverse, step);
          for (TermId f : step) {
            if (seen.insert(f).second) {
              result.push_back(f);
              queue.push_back(f);
            }
          }
        }
        out.insert(out.end(), result.begin(), result.end());
        return;
      }
      case PathKind::Negated: {
        const Excluded& ex = excluded(p);
        bool forward_part = !p.negated.empty() || p.negated_inverse.empty();
        bool inverse_part = !p.negated_inverse.empty();
        if (forward_part) {
          TriplePattern tp = inverse ? TriplePattern{no_term, no_term, x} : TriplePattern{x, no_term, no_term};
          for (Triple t : ctx.store.match(tp)) {
            if (!ctx.keep_going()) return;
            if (!has(ex.forward, t.p)) out.push_back(inverse ? t.s : t.o);
          }
        }
        if (inverse_part) {
          TriplePattern tp = inverse ? TriplePattern{x, no_term, no_term} : TriplePattern{no_term, no_term, x};
          for (Triple t : ctx.store.match(tp)) {
            if (!ctx.keep_going()) return;
            if (!has(ex.inverse, t.p)) out.push_back(inverse ? t.o : t.s);
          }
        }
        return;
      }
    }
  }

 private:
  std::unordered_map<const Path*, Excluded> excluded_;
};

// ------------------------------------------------------------------ walks

// A walk along a path from one node, giving the nodes it reaches one at a
// time, in the order and with the multiplicity Steps::targets gives them.
class Walk {
 public:
  explicit Walk(Steps& st) : st_(st) {}
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  virtual ~Walk() = default;
  // (Re)starts the walk from `x`.
  virtual void start(TermId x) = 0;
  // The next node reached; false at the end, or once the run has failed.
  virtual bool next(TermId& y) = 0;

 protected:
  Steps& st_;
};

std::unique_ptr<Walk> make_walk(const Path& p, bool inverse, Steps& st);

// The walks of the parts of `p`, an alternative's choices or a sequence's
// steps in the order walked, with the parts of such parts of the same kind
// in their place: a node found passes through one level, not one a nesting.
void flatten(const Path& p, bool inverse, PathKind kind, Steps& st, std::vector<std::unique_ptr<Walk>>& out) {
  if (p.kind == PathKind::Inverse) {
    flatten(p.children.front(), !inverse, kind, st, out);
    return;
  }
  if (p.kind != kind) {
    out.push_back(make_walk(p, inverse, st));
    return;
  }
  // A sequence walked backward takes its steps from the last.
  const bool reversed = kind == PathKind::Sequence && inverse;
  for (std::size_t i = 0, n = p.children.size(); i < n; ++i) {
    flatten(p.children[reversed ? n - 1 - i : i], inverse, kind, st, out);
  }
}

class LinkWalk final : public Walk {
 public:
  LinkWalk(const Path& p, bool inverse, Steps& st) : Walk(st), link_(p), inverse_(inverse) {}
  void start(TermId x) override {
    TermId pred = st_.ctx.link_id(link_);
    range_ = pred == no_term ? TripleRange{}
                             : st_.ctx.store.match(inverse_ ? TriplePattern{no_term, pred, x}
                                                            : TriplePattern{x, pred, no_term});
    at_ = range_.begin();
  }
  bool next(TermId& y) override {
    if (at_ == range_.end() || !st_.ctx.keep_going()) return false;
    Triple t = *at_++;
    y = inverse_ ? t.s : t.o;
    return true;
  }

 private:
  const Path& link_;
  bool inverse_;
  TripleRange range_;
  TripleRange::Iterator at_;
};

class NegatedWalk final : public Walk {
 public:
  NegatedWalk(const Path& p, bool inverse, Steps& st)
      : Walk(st),
        excluded_(st.excluded(p)),
        inverse_(inverse),
        forward_part_(!p.negated.empty() || p.negated_inverse.empty()),
        inverse_part_(!p.negated_inverse.empty()) {}
  void start(TermId x) override {
    const Store& store = st_.ctx.store;
    const TriplePattern from{x, no_term, no_term}, to{no_term, no_term, x};
    forward_ = forward_part_ ? store.match(inverse_ ? to : from) : TripleRange{};
    backward_ = inverse_part_ ? store.match(inverse_ ? from : to) : TripleRange{};
    fat_ = forward_.begin();
    bat_ = backward_.begin();
  }
  bool next(TermId& y) override {
    const Excluded& ex = excluded_;
    while (fat_ != forward_.end()) {
      if (!st_.ctx.keep_going()) return false;
      Triple t = *fat_++;
      if (has(ex.forward, t.p)) continue;
      y = inverse_ ? t.s : t.o;
      return true;
    }
    while (bat_ != backward_.end()) {
      if (!st_.ctx.keep_going()) return false;
      Triple t = *bat_++;
      if (has(ex.inverse, t.p)) continue;
      y = inverse_ ? t.o : t.s;
      return true;
    }
    return false;
  }

 private:
  const Excluded& excluded_;
  bool inverse_;
  bool forward_part_, inverse_part_;
  TripleRange forward_, backward_;
  TripleRange::Iterator fat_, bat_;
};

// Each choice's walk in turn: a bag, a node reached by two choices twice.
class AlternativeWalk final : public Walk {
 public:
  AlternativeWalk(const Path& p, bool inverse, Steps& st) : Walk(st) {
    flatten(p, inverse, PathKind::Alternative, st, choices_);
  }
  void start(TermId x) override {
    from_ = x;
    at_ = 0;
    choices_[0]->start(x);
  }
  bool next(TermId& y) override {
    while (st_.ctx.keep_going()) {
      if (choices_[at_]->next(y)) return true;
      if (++at_ == choices_.size()) return false;
      choices_[at_]->start(from_);
    }
    return false;
  }

 private:
  std::vector<std::unique_ptr<Walk>> choices_;
  TermId from_ = no_term;
  std::size_t at_ = 0;
};

// Depth first: a step's walk starts from each node the step before reaches,
// so only one walk a step is held, where a frontier of every node a step
// reaches would be (the nodes come in the frontier's order all the same).
class SequenceWalk final : public Walk {
 public:
  SequenceWalk(const Path& p, bool inverse, Steps& st) : Walk(st) {
    flatten(p, inverse, PathKind::Sequence, st, steps_);
  }
  void start(TermId x) override {
    depth_ = 0;
    steps_[0]->start(x);
  }
  bool next(TermId& y) override {
    while (st_.ctx.keep_going()) {
      TermId m;
      if (steps_[depth_]->next(m)) {
        if (depth_ + 1 == steps_.size()) {
          y = m;
          return true;
        }
        steps_[++depth_]->start(m);
      } else if (depth_ == 0) {
        return false;
      } else {
        --depth_;
      }
    }
    return false;
  }

 private:
  std::vector<std::unique_ptr<Walk>> steps_;
  std::size_t depth_ = 0;
};

// A set: the start and what one step reaches, each once.
class ZeroOrOneWalk final : public Walk {
 public:
  ZeroOrOneWalk(const Path& p, bool inverse, Steps& st)
      : Walk(st), path_(p), inverse_(inverse), charged_(st.ctx) {}
  void start(TermId x) override {
    found_.assign(1, x);
    st_.targets(x, path_.children.front(), inverse_, found_);
    std::sort(found_.begin(), found_.end());
    found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
    charged_.clear();
    charged_.add(found_.size() * sizeof(TermId));
    at_ = 0;
  }
  bool next(TermId& y) override {
    if (at_ == found_.size() || !st_.ctx.keep_going()) return false;
    y = found_[at_++];
    return true;
  }

 private:
  const Path& path_;
  bool inverse_;
  std::vector<TermId> found_;
  Charged charged_;  // found_
  std::size_t at_ = 0;
};

// Breadth first over visited nodes, each given as it is first reached:
// cycles end the walk.
class ClosureWalk final : public Walk {
 public:
  ClosureWalk(const Path& p, bool inverse, Steps& st)
      : Walk(st), path_(p), inverse_(inverse), charged_(st.ctx) {}
  void start(TermId x) override {
    // A set once grown large keeps its buckets, and clearing costs them all:
    // after a walk that reached far, the next starts on a fresh one.
    if (seen_.bucket_count() > 8 * seen_.size() + 64) {
      seen_ = std::unordered_set<TermId>();
    } else {
      seen_.clear();
    }
    queue_.clear();
    charged_.clear();
    queued_ = 0;
    reached_ = 0;
    step_.clear();
    if (path_.kind == PathKind::ZeroOrMore) {
      step_.push_back(x);
    } else {
      st_.targets(x, path_.children.front(), inverse_, step_);
    }
  }
  bool next(TermId& y) override {
    while (st_.ctx.keep_going()) {
      if (reached_ < step_.size()) {
        TermId f = step_[reached_++];
        if (!seen_.insert(f).second) continue;
        queue_.push_back(f);
        charged_.add(seen_node_bytes);
        y = f;
        return true;
      }
      if (queued_ == queue_.size()) return false;
      step_.clear();
      reached_ = 0;
      st_.targets(queue_[queued_++], path_.children.front(), inverse_, step_);
    }
    return false;
  }

 private:
  // A node held in the visited set and the queue.
  static constexpr std::uint64_t seen_node_bytes = 2 * sizeof(TermId) + 32;
  const Path& path_;
  bool inverse_;
  std::unordered_set<TermId> seen_;
  std::vector<TermId> queue_;  // every node reached, in order; expanded up to queued_
  std::vector<TermId> step_;   // what one expansion reached, given up to reached_
  Charged charged_;            // seen_ and queue_
  std::size_t queued_ = 0;
  std::size_t reached_ = 0;
};

std::unique_ptr<Walk> make_walk(const Path& p, bool inverse, Steps& st) {
  switch (p.kind) {
    case PathKind::Link: return std::make_unique<LinkWalk>(p, inverse, st);
    case PathKind::Inverse: return make_walk(p.children.front(), !inverse, st);
    case PathKind::Sequence: return std::make_unique<SequenceWalk>(p, inverse, st);
    case PathKind::Alternative: return std::make_unique<AlternativeWalk>(p, inverse, st);
    case PathKind::ZeroOrOne: return std::make_unique<ZeroOrOneWalk>(p, inverse, st);
    case PathKind::ZeroOrMore:
    case PathKind::OneOrMore: return std::make_unique<ClosureWalk>(p, inverse, st);
    case PathKind::Negated: return std::make_unique<NegatedWalk>(p, inverse, st);
  }
  unreachable_kind(p.kind);
}

// ------------------------------------------------------------ start nodes

// The values of an index's first key, each once and in order, read as they
// are needed.
class DistinctKeys {
 public:
  // `objects`: the key is the triples' object (OSP, or one predicate's POS
  // range); otherwise their subject (SPO).
  void open(TripleRange r, bool objects) {
    at_ = r.begin();
    end_ = r.end();
    objects_ = objects;
  }
  bool next(TermId& k, RunContext& ctx) {
    if (at_ == end_) return false;
    k = key(*at_);
    // A key's run is mostly short; a class's run in OSP is long, and is
    // jumped by a search.
    for (int i = 0; i < 8; ++i) {
      if (++at_ == end_ || key(*at_) != k) return ctx.keep_going();
    }
    at_ = std::partition_point(at_, end_, [&](Triple t) { return key(t) == k; });
    return ctx.keep_going();
  }

 private:
  TermId key(Triple t) const { return objects_ ? t.o : t.s; }
  TripleRange::Iterator at_, end_;
  bool objects_ = false;
};

// The nodes a path with both ends free is walked from, each once, found as
// they are needed: the subjects (or objects) of the links it starts with, or
// the subjects or objects of the data, or all its nodes when the path may
// take a zero-length step. Nodes with no first step are no loss: their walk
// gives nothing.
class StartNodes {
 public:
  StartNodes(const Path& p, RunContext& ctx) : ctx_(ctx), charged_(ctx) {
    bool subjects = false, objects = false;
    bool ok = gather(p, false, subjects, objects);
    auto other_end = [&](const Link& l) { return l.objects != objects; };
    if (!ok || (subjects && objects) ||
        ((subjects || objects) && std::any_of(links_.begin(), links_.end(), other_end))) {
      kind_ = Kind::Nodes;
    } else if (subjects || objects) {
      kind_ = subjects ? Kind::Subjects : Kind::Objects;
    } else {
      kind_ = Kind::Links;
    }
    if (kind_ != Kind::Links) links_.clear();
  }

  void open() {
    const Store& store = ctx_.store;
    have_subject_ = have_object_ = false;
    if (kind_ == Kind::Nodes || kind_ == Kind::Subjects) {
      subjects_.open(store.scan(IndexOrder::Spo), false);
      have_subject_ = subjects_.next(subject_, ctx_);
    }
    if (kind_ == Kind::Nodes || kind_ == Kind::Objects) {
      objects_.open(store.scan(IndexOrder::Osp), true);
      have_object_ = objects_.next(object_, ctx_);
    }
    link_ = 0;
    given_.clear();
    charged_.clear();
    batch_.clear();
    batched_ = 0;
    batch_size_ = first_batch;
    if (kind_ == Kind::Links) {
      // A single inverse link's nodes come in order: told apart from the
      // last one, unless the run's memos are off.
      if (links_.size() != 1 || !links_.front().objects || !ctx_.memos()) {
        // A bit for each of the data's terms: a link's triples name no other.
        given_.assign(store.terms().size() / 64 + 1, 0);
        charged_.add(given_.size() * sizeof(std::uint64_t));
      }
      open_link();
    }
  }

  bool next(TermId& n) {
    if (kind_ == Kind::Links) return given_.empty() ? next_linked(n) : next_batched(n);
    // The subjects and the objects merged, both in order.
    if (!have_subject_ && !have_object_) return false;
    n = have_subject_ && (!have_object_ || subject_ <= object_) ? subject_ : object_;
    if (have_subject_ && subject_ == n) have_subject_ = subjects_.next(subject_, ctx_);
    if (have_object_ && object_ == n) have_object_ = objects_.next(object_, ctx_);
    return true;
  }

 private:
  enum class Kind : std::uint8_t { Nodes, Subjects, Objects, Links };
  struct Link {
    const Path* link;
    bool objects;  // the path starts from the link's objects (an inverse link)
  };

  // Where a walk of `p` may start; false when anywhere (a zero-length step).
  bool gather(const Path& p, bool inverse, bool& subjects, bool& objects) {
    switch (p.kind) {
      case PathKind::Link: links_.push_back({&p, inverse}); return true;
      case PathKind::Inverse: return gather(p.children.front(), !inverse, subjects, objects);
      case PathKind::Sequence:
        return gather(inverse ? p.children.back() : p.children.front(), inverse, subjects, objects);
      case PathKind::Alternative:
        for (const Path& c : p.children) {
          if (!gather(c, inverse, subjects, objects)) return false;
        }
        return true;
      case PathKind::OneOrMore: return gather(p.children.front(), inverse, subjects, objects);
      case PathKind::ZeroOrMore:
      case PathKind::ZeroOrOne: return false;
      case PathKind::Negated:
        if (!p.negated.empty() || p.negated_inverse.empty()) (inverse ? objects : subjects) = true;
        if (!p.negated_inverse.empty()) (inverse ? subjects : objects) = true;
        return true;
    }
    unreachable_kind(p.kind);
  }

  void open_link() {
    TermId pred = link_ < links_.size() ? ctx_.link_id(*links_[link_].link) : no_term;
    TripleRange r = pred == no_term ? TripleRange{} : ctx_.store.match({no_term, pred, no_term});
    at_ = r.begin();
    end_ = r.end();
    last_ = no_term;
  }

  // The links' triples in the order of their POS ranges, each node at its
  // first. POS holds one predicate's objects in runs, so a single inverse
  // link needs no more; otherwise a bit per term of the data tells the
  // nodes given.
  bool next_linked(TermId& n) {
    while (link_ < links_.size()) {
      if (at_ == end_) {
        ++link_;
        open_link();
        continue;
      }
      if (!ctx_.keep_going()) return false;
      Triple t = *at_++;
      n = links_[link_].objects ? t.o : t.s;
      if (given_.empty()) {
        if (n == last_) continue;
        last_ = n;
        return true;
      }
      std::uint64_t& word = given_[n / 64];
      const std::uint64_t bit = std::uint64_t{1} << (n % 64);
      if ((word & bit) != 0) continue;
      word |= bit;
      return true;
    }
    return false;
  }

  // Nodes found by next_linked come in the order of the links' objects, and
  // a walk from each searches the indexes for it: taken a batch at a time
  // and sorted, the searches go through the indexes in order. Batches grow
  // from small, so the first node comes at once.
  bool next_batched(TermId& n) {
    if (batched_ == batch_.size()) {
      batch_.clear();
      batched_ = 0;
      TermId m;
      while (batch_.size() < batch_size_ && next_linked(m)) batch_.push_back(m);
      if (batch_.empty()) return false;
      std::sort(batch_.begin(), batch_.end());
      batch_size_ = std::min(2 * batch_size_, max_batch);
    }
    n = batch_[batched_++];
    return true;
  }

  static constexpr std::size_t first_batch = 16, max_batch = 4096;
  RunContext& ctx_;
  Kind kind_ = Kind::Nodes;
  // Nodes, Subjects, Objects
  DistinctKeys subjects_, objects_;
  TermId subject_ = no_term, object_ = no_term;
  bool have_subject_ = false, have_object_ = false;
  // Links
  std::vector<Link> links_;
  std::size_t link_ = 0;
  TripleRange::Iterator at_, end_;
  TermId last_ = no_term;
  std::vector<std::uint64_t> given_;  // by term id, a bit: given already
  Charged charged_;                   // given_
  std::vector<TermId> batch_;
  std::size_t batched_ = 0;  // the next of batch_ to give
  std::size_t batch_size_ = first_batch;
};

// ------------------------------------------------------------ the operator

class PathIter final : public Iter {
 public:
  PathIter(const Op& op, RunContext& ctx)
      : Iter(ctx, 1),
        path_(op.path),
        steps_(ctx),
        starts_(op.path, ctx),
        charged_(ctx),
        closure_(has_closure(op.path)),
        memos_(ctx.memos()),
        stops_at_end_(memos_ && distinct_ends(op.path)) {
    init(op.subject, subject_);
    init(op.object, object_);
  }

  void open(const Row& input) override {
    base_ = input;
    replay_ = 0;
    TermId s = value(subject_, input);
    TermId o = value(object_, input);
    // The pairs depend on the ends alone: a path joined to each row of a
    // product, or to rows that bind its ends alike, walks once. What the
    // walk gave is given again, and the walk goes on where it stopped. With
    // the run's memos off every open walks and nothing is recorded.
    if (!memos_) {
      begin(s, o, 0);
      return;
    }
    if (walked_ && s == walk_s_ && o == walk_o_) {
      if (complete_ || recording_) return;
      // Too many pairs to keep on a first walk, and asked again: this walk
      // keeps them all, as the rows that come back alike may be many.
      begin(s, o, std::numeric_limits<std::size_t>::max());
      return;
    }
    begin(s, o, max_recorded);
  }

  // Written into `out` in place: a caller that keeps its row between calls
  // (a join, a basic graph pattern's part) then allocates nothing per pair.
  bool produce(Row& out) override {
    for (;;) {
      std::pair<TermId, TermId> pair;
      if (replay_ < record_.size()) {
        if (!ctx_.keep_going()) return false;
        pair = record_[replay_++];
      } else if (!live_ || !step(pair)) {
        if (live_) {
          live_ = false;
          complete_ = recording_ && !ctx_.error;
        }
        return false;
      } else if (recording_) {
        keep(pair);
      }
      out = base_;
      if (bind(subject_, pair.first, out) && bind(object_, pair.second, out)) return true;
    }
  }

 private:
  // Pairs a first walk keeps for the next open with the same ends; past
  // this the walk keeps none (a path walked once, its ends free, may give
  // the whole data).
  static constexpr std::size_t max_recorded = std::size_t{1} << 16;

  // Starts the walk between `s` and `o` (no_term: free), recording up to
  // `limit` of its pairs (0: none).
  void begin(TermId s, TermId o, std::size_t limit) {
    record_.clear();
    charged_.clear();
    replay_ = 0;
    walked_ = true;
    walk_s_ = s;
    walk_o_ = o;
    record_limit_ = limit;
    recording_ = limit > 0;
    complete_ = false;
    live_ = false;
    done_ = false;
    // A term handed in from outside stands for the path evaluated on its own
    // and then joined. A term that is not in the data can then only be one
    // end of a zero-length match whose other end is a constant written in
    // the path (which matches itself regardless); with a variable there the
    // zero-length matches are the data's nodes.
    bool s_absent = subject_.is_var && s != no_term && !in_graph(s);
    bool o_absent = object_.is_var && o != no_term && !in_graph(o);
    if ((s_absent && object_.is_var) || (o_absent && subject_.is_var)) {
      complete_ = true;
      return;
    }
    live_ = true;
    if (s == no_term && o == no_term) {
      free_ = true;
      walking_ = false;
      walk_ = &walk(false);
      starts_.open();
      return;
    }
    free_ = false;
    // From the bound end. With both bound, a closure walks from the end
    // with fewer first steps, as it may reach far more nodes from the other
    // (a path counts the same ways between two nodes either way); without
    // one, sizing both ends would cost as much as the walk.
    backward_ = s == no_term || (o != no_term && closure_ && estimate_path(path_, no_term, o, ctx_) <
                                                                 estimate_path(path_, s, no_term, ctx_));
    walk_ = &walk(backward_);
    walk_->start(backward_ ? o : s);
  }

  // The walk's next pair.
  bool step(std::pair<TermId, TermId>& pair) {
    TermId e;
    if (free_) {
      for (;;) {
        if (walking_ && walk_->next(e)) {
          pair = {start_, e};
          return true;
        }
        walking_ = false;
        if (ctx_.error || !starts_.next(start_)) return false;
        walk_->start(start_);
        walking_ = true;
      }
    }
    TermId to = backward_ ? walk_s_ : walk_o_;
    while (!done_ && walk_->next(e)) {
      if (to != no_term) {
        if (e != to) continue;
        done_ = stops_at_end_;
      }
      pair = backward_ ? std::pair{e, walk_o_} : std::pair{walk_s_, e};
      return true;
    }
    return false;
  }

  void keep(std::pair<TermId, TermId> pair) {
    if (record_.size() < record_limit_) {
      record_.push_back(pair);
      replay_ = record_.size();
      charged_.add(sizeof(pair));
      return;
    }
    record_ = std::vector<std::pair<TermId, TermId>>();
    charged_.clear();
    replay_ = 0;
    recording_ = false;
  }

  Walk& walk(bool backward) {
    std::unique_ptr<Walk>& w = walks_[backward ? 1 : 0];
    if (!w) w = make_walk(path_, backward, steps_);
    return *w;
  }

  static bool has_closure(const Path& p) {
    if (p.kind == PathKind::ZeroOrMore || p.kind == PathKind::OneOrMore) return true;
    return std::any_of(p.children.begin(), p.children.end(), [](const Path& c) { return has_closure(c); });
  }
  // Whether a walk gives each node it reaches once.
  static bool distinct_ends(const Path& p) {
    switch (p.kind) {
      case PathKind::Inverse: return distinct_ends(p.children.front());
      case PathKind::ZeroOrMore:
      case PathKind::OneOrMore:
      case PathKind::ZeroOrOne: return true;
      case PathKind::Link:
      case PathKind::Sequence:
      case PathKind::Alternative:
      case PathKind::Negated: return false;
    }
    unreachable_kind(p.kind);
  }

  void init(const Node& n, Position& p) {
    if (n.kind == NodeKind::Variable) {
      p.is_var = true;
      p.slot = ctx_.slot(n.value);
    } else {
      p.id = ctx_.intern(n);
    }
  }
  static bool bind(const Position& p, TermId v, Row& r) {
    if (!p.is_var) return p.id == v;
    if (r[p.slot] == no_term) {
      r[p.slot] = v;
      return true;
    }
    return r[p.slot] == v;
  }

  bool in_graph(TermId x) const {
    return ctx_.store.count({x, no_term, no_term}) > 0 || ctx_.store.count({no_term, no_term, x}) > 0;
  }

  const Path& path_;
  Steps steps_;
  StartNodes starts_;
  Position subject_, object_;
  Row base_;
  std::unique_ptr<Walk> walks_[2];  // forward, backward; made when first walked
  // The walk under way.
  Walk* walk_ = nullptr;
  bool live_ = false;      // it may give more
  bool free_ = false;      // both ends free: a walk from each start node
  bool walking_ = false;   // free_: walk_ is walking from start_
  TermId start_ = no_term;
  bool backward_ = false;  // from the object
  bool done_ = false;      // the bound other end was reached, and only once can be
  // What it gave, for a later open with the same ends.
  std::vector<std::pair<TermId, TermId>> record_;
  Charged charged_;  // record_
  std::size_t record_limit_ = max_recorded;
  std::size_t replay_ = 0;   // the next of record_ to give
  bool recording_ = false;   // record_ is all the walk gave so far
  bool complete_ = false;    // record_ is all the walk gives
  bool walked_ = false;      // walk_s_ and walk_o_ are the ends of the walk recorded
  TermId walk_s_ = no_term, walk_o_ = no_term;
  bool closure_;  // the path holds a * or a +
  bool memos_;    // the run's memos are on (RunContext::memos): pairs recorded and replayed
  // A walk gives each node once, so it reaches a bound other end once and
  // may stop there: a shortcut, not taken with the run's memos off.
  bool stops_at_end_;
};

}  // namespace

std::unique_ptr<Iter> build_path_iter(const Op& op, RunContext& ctx) { return std::make_unique<PathIter>(op, ctx); }

}  // namespace wren::sparql
