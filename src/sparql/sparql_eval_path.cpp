// Property paths: the pairs a path gives between its two ends, walked from
// a bound end when there is one.

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sparql/sparql_eval_internal.h"
#include "sparql/sparql_eval_sides.h"

namespace wren::sparql {

namespace {

class PathIter final : public Iter {
 public:
  PathIter(const Op& op, RunContext& ctx) : Iter(ctx), path_(op.path), charged_(ctx), closure_(has_closure(op.path)) {
    init(op.subject, subject_);
    init(op.object, object_);
  }

  void open(const Row& input) override {
    base_ = input;
    pos_ = 0;
    TermId s = value(subject_, input);
    TermId o = value(object_, input);
    // The pairs depend on the ends alone: a path joined to each row of a
    // product, or to rows that bind its ends alike, walks once.
    if (filled_ && s == filled_s_ && o == filled_o_) return;
    pairs_.clear();
    charged_.clear();
    fill(s, o);
    filled_ = !ctx_.error;
    filled_s_ = s;
    filled_o_ = o;
  }

  // Written into `out` in place: a caller that keeps its row between calls
  // (a join, a basic graph pattern's part) then allocates nothing per pair.
  bool produce(Row& out) override {
    while (pos_ < pairs_.size()) {
      if (!ctx_.keep_going()) return false;
      auto [s, o] = pairs_[pos_++];
      out = base_;
      if (bind(subject_, s, out) && bind(object_, o, out)) return true;
    }
    return false;
  }

 private:
  void fill(TermId s, TermId o) {
    // A term handed in from outside stands for the path evaluated on its own
    // and then joined. A term that is not in the data can then only be one
    // end of a zero-length match whose other end is a constant written in
    // the path (which matches itself regardless); with a variable there the
    // zero-length matches are the data's nodes.
    bool s_absent = subject_.is_var && s != no_term && !in_graph(s);
    bool o_absent = object_.is_var && o != no_term && !in_graph(o);
    if ((s_absent && object_.is_var) || (o_absent && subject_.is_var)) return;
    // From the bound end. With both bound, a closure walks from the end
    // with fewer first steps, as it may reach far more nodes from the other
    // (a path counts the same ways between two nodes either way); without
    // one, sizing both ends would cost as much as the walk.
    bool backward = s == no_term || (o != no_term && closure_ && estimate_path(path_, no_term, o, ctx_) <
                                                                     estimate_path(path_, s, no_term, ctx_));
    if (s != no_term || o != no_term) {
      TermId from = backward ? o : s, to = backward ? s : o;
      std::vector<TermId> ends;
      targets(from, path_, backward, ends);
      for (TermId e : ends) {
        if (to != no_term && e != to) continue;
        if (backward) {
          pairs_.emplace_back(e, o);
        } else {
          pairs_.emplace_back(s, e);
        }
      }
      charged_.add(pairs_.size() * sizeof(pairs_[0]));
      return;
    }
    std::vector<TermId> starts;
    if (!start_candidates(path_, false, starts)) starts = all_nodes();
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (TermId n : starts) {
      if (!ctx_.keep_going()) return;
      std::vector<TermId> ends;
      targets(n, path_, false, ends);
      for (TermId e : ends) pairs_.emplace_back(n, e);
      if (!charged_.add(ends.size() * sizeof(pairs_[0]))) return;
    }
  }

  static bool has_closure(const Path& p) {
    if (p.kind == PathKind::ZeroOrMore || p.kind == PathKind::OneOrMore) return true;
    return std::any_of(p.children.begin(), p.children.end(), [](const Path& c) { return has_closure(c); });
  }

  void init(const Node& n, Position& p) {
    if (n.kind == NodeKind::Variable) {
      p.is_var = true;
      p.slot = ctx_.slot(n.value);
    } else {
      p.id = ctx_.intern(n);
    }
  }
  static TermId value(const Position& p, const Row& r) { return p.is_var ? r[p.slot] : p.id; }
  static bool bind(const Position& p, TermId v, Row& r) {
    if (!p.is_var) return p.id == v;
    if (r[p.slot] == no_term) {
      r[p.slot] = v;
      return true;
    }
    return r[p.slot] == v;
  }

  // The nodes a path can start from when neither end is bound: the subjects
  // of its first links. False when any node can (a zero-length step).
  bool start_candidates(const Path& p, bool inverse, std::vector<TermId>& out) {
    switch (p.kind) {
      case PathKind::Link: {
        TermId pred = ctx_.link_id(p);
        if (pred == no_term) return true;
        TermId last = no_term;
        for (Triple t : ctx_.store.match({no_term, pred, no_term})) {
          TermId n = inverse ? t.o : t.s;
          if (n != last) out.push_back(n);
          last = n;
        }
        return true;
      }
      case PathKind::Inverse: return start_candidates(p.children.front(), !inverse, out);
      case PathKind::Sequence:
        return start_candidates(inverse ? p.children.back() : p.children.front(), inverse, out);
      case PathKind::Alternative:
        for (const Path& c : p.children) {
          if (!start_candidates(c, inverse, out)) return false;
        }
        return true;
      case PathKind::OneOrMore: return start_candidates(p.children.front(), inverse, out);
      case PathKind::ZeroOrMore:
      case PathKind::ZeroOrOne:
      case PathKind::Negated: return false;
    }
    return false;
  }

  bool in_graph(TermId x) const {
    return ctx_.store.count({x, no_term, no_term}) > 0 || ctx_.store.count({no_term, no_term, x}) > 0;
  }

  std::vector<TermId> all_nodes() {
    std::vector<TermId> nodes;
    for (Triple t : ctx_.store.match({})) {
      nodes.push_back(t.s);
      nodes.push_back(t.o);
    }
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    return nodes;
  }

  // Every y with (x path y), or (y path x) when `inverse`; duplicates as the
  // path's own semantics give them (closures give each node once).
  void targets(TermId x, const Path& p, bool inverse, std::vector<TermId>& out) {
    switch (p.kind) {
      case PathKind::Link: {
        TermId pred = ctx_.link_id(p);
        if (pred == no_term) return;
        TriplePattern tp = inverse ? TriplePattern{no_term, pred, x} : TriplePattern{x, pred, no_term};
        if (!ctx_.keep_going()) return;
        for (Triple t : ctx_.store.match(tp)) out.push_back(inverse ? t.s : t.o);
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
        for (std::size_t i = 0; i < n && !ctx_.error; ++i) {
          const Path& step = p.children[inverse ? n - 1 - i : i];
          std::vector<TermId> next;
          for (TermId f : frontier) {
            if (!ctx_.keep_going()) break;
            targets(f, step, inverse, next);
          }
          frontier = std::move(next);
          ctx_.release(held);
          held = frontier.size() * sizeof(TermId);
          ctx_.charge(held);
        }
        ctx_.release(held);
        if (!ctx_.error) out.insert(out.end(), frontier.begin(), frontier.end());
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
          if (!ctx_.keep_going()) return;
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
        bool forward_part = !p.negated.empty() || p.negated_inverse.empty();
        bool inverse_part = !p.negated_inverse.empty();
        auto excluded = [&](TermId pred, const std::vector<std::string>& list) {
          std::string_view iri = ctx_.terms.lexical(pred);
          return std::find(list.begin(), list.end(), iri) != list.end();
        };
        if (forward_part) {
          TriplePattern tp = inverse ? TriplePattern{no_term, no_term, x} : TriplePattern{x, no_term, no_term};
          for (Triple t : ctx_.store.match(tp)) {
            if (!excluded(t.p, p.negated)) out.push_back(inverse ? t.s : t.o);
          }
        }
        if (inverse_part) {
          TriplePattern tp = inverse ? TriplePattern{x, no_term, no_term} : TriplePattern{no_term, no_term, x};
          for (Triple t : ctx_.store.match(tp)) {
            if (!excluded(t.p, p.negated_inverse)) out.push_back(inverse ? t.o : t.s);
          }
        }
        return;
      }
    }
  }

  const Path& path_;
  Position subject_, object_;
  Row base_;
  std::vector<std::pair<TermId, TermId>> pairs_;
  Charged charged_;  // pairs_
  std::size_t pos_ = 0;
  bool closure_;         // the path holds a * or a +
  bool filled_ = false;  // pairs_ are the path's between filled_s_ and filled_o_
  TermId filled_s_ = no_term, filled_o_ = no_term;
};

}  // namespace

std::unique_ptr<Iter> build_path_iter(const Op& op, RunContext& ctx) { return std::make_unique<PathIter>(op, ctx); }

}  // namespace wren::sparql
