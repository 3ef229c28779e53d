/*
 * Decides whether an actual query result equals an expected one up to a renaming of blank nodes,
 * and words the difference when it does not. Rows and triples are turned into tuples of integers,
 * with one Interner shared by both sides so that equal ground terms get equal numbers.
 * match_unordered merges the ground tuples in sorted order and leaves those with blank nodes to
 * Matcher, a backtracking search narrowed by the colours from refine; match_ordered pairs rows by
 * position instead. Tuples are handled by index, and source leads from a tuple back to its row or
 * triple for the report.
 */
#include "w3c_harness.h"

#include "harness_internal.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

namespace wren::w3c {
namespace {

// Result rows and triples both become tuples of cells: a ground term (by
// interned key; 0 is "unbound") or a blank node numbered per side. One
// matcher then serves solutions and graphs.
struct Cell {
  // The two defaults together spell "unbound": no blank node, and the ground id that Interner
  // reserves. A blank cell keeps ground at 0, so two cells of one side compare without a case
  // split.
  std::int32_t blank = -1;  // >= 0: blank node number on its side
  std::uint32_t ground = 0;
  friend bool operator==(const Cell&, const Cell&) = default;
  // Orders by blank, then by ground id. This says nothing about the order of terms; it serves to
  // bring equal tuples together when sorted and to let two sorted lists be merged.
  friend auto operator<=>(const Cell&, const Cell&) = default;
};
using Tuple = std::vector<Cell>;

// Blank node numbers run from 0 to blanks - 1 without gaps, so they index the colour and binding
// vectors directly. Number 0 on one side has nothing to do with number 0 on the other until a
// match pairs them.
struct Side {
  std::vector<Tuple> tuples;
  std::vector<std::size_t> source;  // tuple -> row or triple it came from
  std::int32_t blanks = 0;
  // Label to number, needed while cells are being made; the Side that graph_side returns leaves it
  // empty.
  std::unordered_map<std::string, std::int32_t> labels;
};

class Interner {
 public:
  // The empty key takes id 0 at once, so the next key gets 1 and is not mistaken for an unbound
  // cell.
  Interner() { ids_.emplace("", 0); }
  std::uint32_t id(const std::string& key) {
    // The size is read before the insertion, so a new key gets the next free number; for a known
    // key nothing is inserted and its old number comes back.
    auto [it, added] = ids_.emplace(key, static_cast<std::uint32_t>(ids_.size()));
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::uint32_t> ids_;
};

// Labels met in the order x, y, x become blank nodes 0, 1, 0: emplace offers the current count as
// the number, and the count rises only when the label was new.
Cell cell_of(const std::optional<Term>& t, Side& side, Interner& in) {
  if (!t) return Cell{};
  if (t->kind == TermKind::Blank) {
    auto [it, added] = side.labels.emplace(t->lexical, side.blanks);
    if (added) ++side.blanks;
    return Cell{it->second, 0};
  }
  return Cell{-1, in.id(term_key(*t))};
}

// Unbound cells count as ground, so a row with gaps but no blank node goes to the merge and not to
// the search. A tuple with no cells is ground too, as all_of over nothing is true.
bool ground(const Tuple& t) {
  return std::all_of(t.begin(), t.end(), [](const Cell& c) { return c.blank < 0; });
}

// Blank node colours by iterated refinement: a node's colour is the sorted
// list of the tuples it sits in, seen from it. Colours come from one table
// shared by both sides, so equal colours mean equal neighbourhoods; nodes
// that an isomorphism pairs always share a colour.
struct Colours {
  std::vector<std::uint32_t> expected;
  std::vector<std::uint32_t> actual;
};

Colours refine(const Side& e, const Side& a) {
  Colours c;
  c.expected.assign(static_cast<std::size_t>(e.blanks), 0);
  c.actual.assign(static_cast<std::size_t>(a.blanks), 0);
  auto occurrences = [](const Side& s) {
    std::vector<std::vector<std::size_t>> occ(static_cast<std::size_t>(s.blanks));
    for (std::size_t i = 0; i < s.tuples.size(); ++i) {
      for (const Cell& cell : s.tuples[i]) {
        if (cell.blank >= 0) {
          auto& v = occ[static_cast<std::size_t>(cell.blank)];
          // A tuple that holds the node twice is listed once; as i only rises, a look at the last
          // entry is enough. The second place still shows in the signature.
          if (v.empty() || v.back() != i) v.push_back(i);
        }
      }
    }
    return occ;
  };
  const auto occ_e = occurrences(e);
  const auto occ_a = occurrences(a);
  // Each node starts with colour 0, hence one colour before the first round.
  std::size_t distinct = 1;
  // A bound on the rounds cannot make the answer wrong: coarser colours merely leave more
  // candidates to the search.
  const std::size_t rounds = static_cast<std::size_t>(std::max(e.blanks, a.blanks)) + 1;
  for (std::size_t round = 0; round < rounds; ++round) {
    // Colour numbers mean something within their own round only, so each round starts a new table
    // and sends both sides through it.
    std::unordered_map<std::string, std::uint32_t> table;
    auto recolour = [&](const Side& s, const std::vector<std::vector<std::size_t>>& occ,
                        const std::vector<std::uint32_t>& old) {
      // Filled from the old colours alone, so the outcome does not depend on the order in which
      // nodes are visited.
      std::vector<std::uint32_t> next(old.size());
      for (std::size_t b = 0; b < old.size(); ++b) {
        std::vector<std::string> sigs;
        for (std::size_t ti : occ[b]) {
          std::string sig;
          for (const Cell& cell : s.tuples[ti]) {
            if (cell.blank == static_cast<std::int32_t>(b)) {
              // The node marks its own places with S. In a tuple (x, ground 3, y) with both nodes
              // coloured 0, x sees "S;g3;c0;" and y sees "c0;g3;S;", so the first round already
              // tells them apart.
              sig += "S;";
            } else if (cell.blank >= 0) {
              sig += "c" + std::to_string(old[static_cast<std::size_t>(cell.blank)]) + ";";
            } else {
              sig += "g" + std::to_string(cell.ground) + ";";
            }
          }
          sigs.push_back(std::move(sig));
        }
        // Sorted so that the order of rows or triples in the input does not affect the colour.
        std::sort(sigs.begin(), sigs.end());
        // The old colour leads the key, so nodes once told apart stay apart and the number of
        // colours never falls. The stop test at the end of the round rests on this.
        std::string key = std::to_string(old[b]) + "|";
        for (const std::string& sg : sigs) key += sg + "|";
        auto [it, added] = table.emplace(std::move(key), static_cast<std::uint32_t>(table.size()));
        next[b] = it->second;
      }
      return next;
    };
    std::vector<std::uint32_t> ne = recolour(e, occ_e, c.expected);
    std::vector<std::uint32_t> na = recolour(a, occ_a, c.actual);
    c.expected = std::move(ne);
    c.actual = std::move(na);
    // No new colour means that further rounds would just renumber the same classes. For the two
    // triples x p y and y p z, round one finds three colours, round two finds three again and the
    // loop ends.
    if (table.size() <= distinct) break;
    distinct = table.size();
  }
  return c;
}

// Finds a bijection of blank nodes under which the expected non-ground
// tuples equal the actual ones as multisets. `pairing` gets, for each
// expected tuple, the actual tuple it matched.
class Matcher {
 public:
  Matcher(const Side& e, const Side& a, const std::vector<std::size_t>& e_idx,
          const std::vector<std::size_t>& a_idx)
      : e_(e), a_(a), e_idx_(e_idx), a_idx_(a_idx) {}

  // Returns 1 when matched, 0 when no mapping exists, -1 when the search gave up.
  int run(std::vector<std::size_t>& pairing) {
    // Also settles the case where one side alone has tuples with blank nodes.
    if (e_idx_.size() != a_idx_.size()) return 0;
    colours_ = refine(e_, a_);
    std::vector<std::uint32_t> he = colours_.expected, ha = colours_.actual;
    std::sort(he.begin(), he.end());
    std::sort(ha.begin(), ha.end());
    // Paired nodes must share a colour, so the sorted colours have to agree. Unequal numbers of
    // blank nodes fail here as well, since the lists then differ in length.
    if (he != ha) return 0;

    // Actual tuples grouped by their coloured shape; the candidates of an
    // expected tuple are the group of its own shape.
    std::unordered_map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < a_idx_.size(); ++i) {
      // Groups hold positions in a_idx_, not tuple numbers. used_ and chosen_ count the same way,
      // and the translation back happens when pairing is filled.
      groups[shape(a_.tuples[a_idx_[i]], colours_.actual)].push_back(i);
    }
    // Equal tuples side by side, so a failed one is not retried (see solve).
    for (auto& [key, group] : groups) {
      std::sort(group.begin(), group.end(), [&](std::size_t x, std::size_t y) {
        return a_.tuples[a_idx_[x]] < a_.tuples[a_idx_[y]];
      });
    }
    candidates_.resize(e_idx_.size());
    for (std::size_t i = 0; i < e_idx_.size(); ++i) {
      auto it = groups.find(shape(e_.tuples[e_idx_[i]], colours_.expected));
      if (it == groups.end()) return 0;
      // Pointers to the values of an unordered_map stay valid while it lives, and the groups are
      // not changed after this point.
      candidates_[i] = &it->second;
    }
    order_ = search_order();
    fwd_.assign(static_cast<std::size_t>(e_.blanks), -1);
    bwd_.assign(static_cast<std::size_t>(a_.blanks), -1);
    used_.assign(a_idx_.size(), false);
    chosen_.assign(e_idx_.size(), 0);
    const bool ok = solve(0);
    // Tested before ok, because solve returns false both when it gives up and when no mapping
    // exists.
    if (gave_up_) return -1;
    if (!ok) return 0;
    pairing.resize(e_idx_.size());
    for (std::size_t i = 0; i < e_idx_.size(); ++i) pairing[i] = a_idx_[chosen_[i]];
    return 1;
  }

 private:
  // Counts the unused candidates looked at over the whole search, skipped duplicates included, so
  // a very symmetric input ends in "gave up" and not in an exponential run.
  static constexpr std::uint64_t step_budget = 20'000'000;

  // The letter keeps a colour apart from a ground id of the same number, and the semicolon keeps
  // 1, 23 apart from 12, 3. Equal shapes therefore mean equal length, blank nodes in the same
  // places and equal ground cells.
  static std::string shape(const Tuple& t, const std::vector<std::uint32_t>& colours) {
    std::string s;
    for (const Cell& c : t) {
      s += c.blank >= 0 ? "c" + std::to_string(colours[static_cast<std::size_t>(c.blank)])
                        : "g" + std::to_string(c.ground);
      s += ';';
    }
    return s;
  }

  // Fewest candidates first, then tuples whose blank nodes are already
  // bound, so a wrong choice shows up soon.
  std::vector<std::size_t> search_order() const {
    const std::size_t n = e_idx_.size();
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
      return candidates_[x]->size() < candidates_[y]->size();
    });
    // The pass below scans the tuples once for each place, 4 million visits at n = 2000. Larger
    // inputs keep the order by candidate count, which changes the speed of the search but not
    // which mappings are possible.
    if (n > 2000) return order;
    std::vector<bool> seen_blank(static_cast<std::size_t>(e_.blanks), false);
    std::vector<bool> taken(n, false);
    std::vector<std::size_t> out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t best = n;
      int best_bound = -1;
      for (std::size_t i : order) {
        if (taken[i]) continue;
        int bound = 0;
        for (const Cell& c : e_.tuples[e_idx_[i]]) {
          if (c.blank >= 0 && seen_blank[static_cast<std::size_t>(c.blank)]) ++bound;
        }
        // The number of cells with nodes already seen decides first. The strict comparison keeps
        // the earliest of equals, which is the one with the fewest candidates, and starting from
        // -1 lets a tuple with no seen node be chosen.
        if (bound > best_bound) {
          best = i;
          best_bound = bound;
        }
      }
      taken[best] = true;
      out.push_back(best);
      for (const Cell& c : e_.tuples[e_idx_[best]]) {
        if (c.blank >= 0) seen_blank[static_cast<std::size_t>(c.blank)] = true;
      }
    }
    return out;
  }

  // Places the expected tuple order_[k], then recurses for the rest. fwd_ and bwd_ are kept
  // inverse to each other, and a false return leaves them and used_ as they were found, unless the
  // search gave up.
  bool solve(std::size_t k) {
    if (k == order_.size()) return true;
    const std::size_t ei = order_[k];
    const Tuple& et = e_.tuples[e_idx_[ei]];
    const Tuple* last_tried = nullptr;
    for (std::size_t ai : *candidates_[ei]) {
      if (used_[ai]) continue;
      if (++steps_ > step_budget) {
        gave_up_ = true;
        return false;
      }
      const Tuple& at = a_.tuples[a_idx_[ai]];
      // An identical tuple already failed here; it would fail again.
      if (last_tried != nullptr && *last_tried == at) continue;
      last_tried = &at;
      std::vector<std::int32_t> bound;  // expected blanks bound by this step
      bool ok = true;
      for (std::size_t c = 0; c < et.size() && ok; ++c) {
        const std::int32_t eb = et[c].blank;
        const std::int32_t ab = at[c].blank;
        if (eb < 0) continue;  // shapes matched: ground cells are equal
        // Equal shapes put a blank node here on the actual side too, so ab is not negative and can
        // index bwd_.
        std::int32_t& f = fwd_[static_cast<std::size_t>(eb)];
        std::int32_t& b = bwd_[static_cast<std::size_t>(ab)];
        if (f < 0 && b < 0) {
          f = ab;
          b = eb;
          bound.push_back(eb);
        } else if (f != ab) {
          // Also catches an unbound eb whose partner is already taken, since -1 differs from ab.
          // When f equals ab, b needs no test: both directions are set together.
          ok = false;
        }
      }
      if (ok) {
        used_[ai] = true;
        chosen_[ei] = ai;
        if (solve(k + 1)) return true;
        used_[ai] = false;
        // Nothing is unwound after giving up: run returns -1 without reading the bindings.
        if (gave_up_) return false;
      }
      // Undoes this step's bindings and leaves those of earlier steps, including when the tuple
      // failed halfway. bwd_ is reached through fwd_, so it has to be cleared first.
      for (std::int32_t eb : bound) {
        bwd_[static_cast<std::size_t>(fwd_[static_cast<std::size_t>(eb)])] = -1;
        fwd_[static_cast<std::size_t>(eb)] = -1;
      }
    }
    return false;
  }

  const Side& e_;
  const Side& a_;
  const std::vector<std::size_t>& e_idx_;
  const std::vector<std::size_t>& a_idx_;
  Colours colours_;
  // Point into the map local to run, so they are valid only until run returns.
  std::vector<const std::vector<std::size_t>*> candidates_;
  std::vector<std::size_t> order_;
  std::vector<std::int32_t> fwd_, bwd_;
  std::vector<bool> used_;
  std::vector<std::size_t> chosen_;
  // Neither this nor gave_up_ is reset by run, so each search needs a new Matcher.
  std::uint64_t steps_ = 0;
  bool gave_up_ = false;
};

constexpr std::size_t max_listed = 10;

// How each side's tuples are shown in a difference report.
using Describe = std::string (*)(const void* context, std::size_t source);

// The contexts are untyped: both must point to the type that describe casts to, a ResultSet for
// describe_row and a Graph for describe_triple.
struct Report {
  const void* expected_ctx;
  const void* actual_ctx;
  Describe describe;
};

void list_tuples(std::string& out, std::string_view title, const Side& side,
                 const std::vector<std::size_t>& idx, const void* ctx, Describe describe) {
  if (idx.empty()) return;
  out += "\n" + std::string(title) + " (" + std::to_string(idx.size()) + "):";
  for (std::size_t i = 0; i < idx.size() && i < max_listed; ++i) {
    // The index goes through source because sorting and dropping duplicates may have moved tuples
    // away from their original places.
    out += "\n  " + describe(ctx, side.source[idx[i]]);
  }
  if (idx.size() > max_listed) out += "\n  ...";
}

// Unordered comparison of two tuple multisets (sets when `lax`, with each
// actual tuple at most as often as expected).
Comparison match_unordered(const Side& e, const Side& a, bool lax, const Report& rep) {
  Comparison cmp;
  auto split = [](const Side& s, std::vector<std::size_t>& g, std::vector<std::size_t>& ng) {
    for (std::size_t i = 0; i < s.tuples.size(); ++i) (ground(s.tuples[i]) ? g : ng).push_back(i);
  };
  std::vector<std::size_t> eg, eng, ag, ang;
  split(e, eg, eng);
  split(a, ag, ang);
  auto by_tuple = [](const Side& s) {
    return [&s](std::size_t x, std::size_t y) { return s.tuples[x] < s.tuples[y]; };
  };
  // Ground tuples hold ids from the shared Interner and no per-side numbers, so the order is the
  // same on both sides and the lists can be merged.
  std::sort(eg.begin(), eg.end(), by_tuple(e));
  std::sort(ag.begin(), ag.end(), by_tuple(a));

  // Ground tuples: a merge of the sorted lists.
  std::vector<std::size_t> missing, unexpected;
  std::size_t i = 0, j = 0;
  while (i < eg.size() || j < ag.size()) {
    // The test for an exhausted list comes before the comparison, so neither list is read past its
    // end.
    if (j == ag.size() || (i < eg.size() && e.tuples[eg[i]] < a.tuples[ag[j]])) {
      missing.push_back(eg[i++]);
    } else if (i == eg.size() || a.tuples[ag[j]] < e.tuples[eg[i]]) {
      unexpected.push_back(ag[j++]);
    } else if (lax) {
      // Each run of equal tuples: actual at least once, at most as often.
      std::size_t i2 = i, j2 = j;
      while (i2 < eg.size() && e.tuples[eg[i2]] == e.tuples[eg[i]]) ++i2;
      while (j2 < ag.size() && a.tuples[ag[j2]] == a.tuples[ag[j]]) ++j2;
      // With two expected copies and three actual ones, extra starts at j + 2 and the third copy
      // is unexpected. With three expected and one actual, the loop does not run.
      for (std::size_t extra = j + (i2 - i); extra < j2; ++extra) unexpected.push_back(ag[extra]);
      i = i2;
      j = j2;
    } else {
      ++i;
      ++j;
    }
  }

  // Tuples with blank nodes: under lax cardinality, distinct ones only.
  auto distinct = [](const Side& s, std::vector<std::size_t>& idx) {
    std::sort(idx.begin(), idx.end(),
              [&s](std::size_t x, std::size_t y) { return s.tuples[x] < s.tuples[y]; });
    idx.erase(std::unique(idx.begin(), idx.end(),
                          [&s](std::size_t x, std::size_t y) { return s.tuples[x] == s.tuples[y]; }),
              idx.end());
  };
  // The search gets copies, because the full lists with their repeats are still needed for the
  // report.
  std::vector<std::size_t> eng_m = eng, ang_m = ang;
  if (lax) {
    distinct(e, eng_m);
    distinct(a, ang_m);
  }
  std::vector<std::size_t> pairing;
  int blank_match = 1;
  // With no blank nodes on either side the search is skipped and blank_match keeps its 1.
  if (!eng_m.empty() || !ang_m.empty()) {
    Matcher m(e, a, eng_m, ang_m);
    blank_match = m.run(pairing);
  }
  if (blank_match == 1 && lax) {
    // Counts of the paired tuples: actual at most as often as expected.
    auto count = [](const Side& s, const std::vector<std::size_t>& all, std::size_t t) {
      return std::count_if(all.begin(), all.end(),
                           [&](std::size_t x) { return s.tuples[x] == s.tuples[t]; });
    };
    for (std::size_t k = 0; k < eng_m.size(); ++k) {
      if (count(a, ang, pairing[k]) > count(e, eng, eng_m[k])) unexpected.push_back(pairing[k]);
    }
  }
  if (missing.empty() && unexpected.empty() && blank_match == 1) {
    cmp.equal = true;
    return cmp;
  }
  std::string& d = cmp.difference;
  if (!lax && e.tuples.size() != a.tuples.size()) {
    d = "expected " + std::to_string(e.tuples.size()) + " rows, got " + std::to_string(a.tuples.size());
  } else {
    d = "results differ";
  }
  list_tuples(d, "missing", e, missing, rep.expected_ctx, rep.describe);
  list_tuples(d, "unexpected", a, unexpected, rep.actual_ctx, rep.describe);
  // Giving up neither shows nor rules out equality; the comparison still counts as unequal, with
  // wording of its own.
  if (blank_match == -1) {
    d += "\nthe blank node search gave up";
  } else if (blank_match == 0) {
    d += "\nno blank node renaming makes the rows with blank nodes equal";
    list_tuples(d, "expected with blank nodes", e, eng, rep.expected_ctx, rep.describe);
    list_tuples(d, "actual with blank nodes", a, ang, rep.actual_ctx, rep.describe);
  }
  return cmp;
}

// Sequence comparison: row i against row i, one renaming throughout.
Comparison match_ordered(const Side& e, const Side& a, const Report& rep) {
  Comparison cmp;
  // Position fixes each row's partner, so a binding is forced and never has to be undone: the
  // first conflict is the answer.
  std::vector<std::int32_t> fwd(static_cast<std::size_t>(e.blanks), -1);
  std::vector<std::int32_t> bwd(static_cast<std::size_t>(a.blanks), -1);
  const std::size_t n = std::min(e.tuples.size(), a.tuples.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Tuple& et = e.tuples[i];
    const Tuple& at = a.tuples[i];
    bool ok = et.size() == at.size();
    for (std::size_t c = 0; c < et.size() && ok; ++c) {
      if (et[c].blank < 0 || at[c].blank < 0) {
        // With a ground cell on either side the cells must be identical; a blank node against a
        // ground term differs in blank.
        ok = et[c] == at[c];
        continue;
      }
      std::int32_t& f = fwd[static_cast<std::size_t>(et[c].blank)];
      std::int32_t& b = bwd[static_cast<std::size_t>(at[c].blank)];
      if (f < 0 && b < 0) {
        f = at[c].blank;
        b = et[c].blank;
      }
      // Both directions are checked. Expected (x, x) against actual (u, v) fails at the second
      // cell because x is bound to u, and expected (x, y) against (u, u) fails because u is bound
      // to x.
      ok = f == at[c].blank && b == et[c].blank;
    }
    if (!ok) {
      cmp.difference = "row " + std::to_string(i + 1) + " differs\n  expected " +
                       rep.describe(rep.expected_ctx, e.source[i]) + "\n  actual   " +
                       rep.describe(rep.actual_ctx, a.source[i]);
      return cmp;
    }
  }
  // Reached only when the common rows agree, so a differing row is reported in preference to a
  // differing count.
  if (e.tuples.size() != a.tuples.size()) {
    cmp.difference = "expected " + std::to_string(e.tuples.size()) + " rows, got " +
                     std::to_string(a.tuples.size());
    return cmp;
  }
  cmp.equal = true;
  return cmp;
}

std::string describe_row(const void* ctx, std::size_t source) {
  const auto& rs = *static_cast<const ResultSet*>(ctx);
  std::string s;
  const Row& r = rs.rows[source];
  for (std::size_t c = 0; c < rs.variables.size(); ++c) {
    // Unbound variables are left out, and a row shorter than the header is read as unbound at its
    // end.
    if (c < r.size() && r[c]) {
      if (!s.empty()) s += ' ';
      s += "?" + rs.variables[c] + "=" + to_ntriples(*r[c]);
    }
  }
  return s.empty() ? "(no bindings)" : s;
}

std::string describe_triple(const void* ctx, std::size_t source) {
  const Triple& t = (*static_cast<const Graph*>(ctx))[source];
  return to_ntriples(t.s) + " " + to_ntriples(t.p) + " " + to_ntriples(t.o) + " .";
}

// Takes its own copy to sort, so the message does not depend on column order.
std::string variable_list(std::vector<std::string> vars) {
  std::sort(vars.begin(), vars.end());
  std::string s;
  for (const std::string& v : vars) s += " ?" + v;
  return s.empty() ? " (none)" : s;
}

Side graph_side(const Graph& g, Interner& in) {
  Side side;
  for (std::size_t i = 0; i < g.size(); ++i) {
    // A braced list is evaluated from left to right, so blank nodes are numbered in the order
    // subject, predicate, object.
    side.tuples.push_back({cell_of(g[i].s, side, in), cell_of(g[i].p, side, in), cell_of(g[i].o, side, in)});
    side.source.push_back(i);
  }
  // A graph is a set: drop repeated triples, keep the first of each.
  std::vector<std::size_t> idx(side.tuples.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::stable_sort(idx.begin(), idx.end(),
                   [&](std::size_t x, std::size_t y) { return side.tuples[x] < side.tuples[y]; });
  idx.erase(std::unique(idx.begin(), idx.end(),
                        [&](std::size_t x, std::size_t y) { return side.tuples[x] == side.tuples[y]; }),
            idx.end());
  // Back to input order. Triples B, A, B sort as indexes 1, 0, 2; dropping the repeat leaves 1, 0,
  // and this sort gives 0, 1.
  std::sort(idx.begin(), idx.end());
  Side out;
  // The count still fits: the first copy of each triple stays, so no blank node loses its last
  // tuple.
  out.blanks = side.blanks;
  for (std::size_t i : idx) {
    out.tuples.push_back(side.tuples[i]);
    out.source.push_back(side.source[i]);
  }
  return out;
}

}  // namespace

Comparison compare_solutions(const ResultSet& expected, const ResultSet& actual,
                             CompareOptions options) {
  std::vector<std::string> ev = expected.variables, av = actual.variables;
  std::sort(ev.begin(), ev.end());
  std::sort(av.begin(), av.end());
  if (ev != av) {
    return Comparison{false, "variables differ: expected" + variable_list(expected.variables) +
                                 ", got" + variable_list(actual.variables)};
  }
  // Actual columns in the expected order.
  std::vector<std::size_t> col(expected.variables.size());
  // With expected columns a, b and actual columns b, a this gives 1, 0. The variables were found
  // equal above, so find does not come back empty-handed.
  for (std::size_t c = 0; c < col.size(); ++c) {
    col[c] = static_cast<std::size_t>(
        std::find(actual.variables.begin(), actual.variables.end(), expected.variables[c]) -
        actual.variables.begin());
  }
  Interner in;
  Side e, a;
  for (std::size_t i = 0; i < expected.rows.size(); ++i) {
    Tuple t;
    for (std::size_t c = 0; c < col.size(); ++c) {
      static const std::optional<Term> unbound;
      const Row& r = expected.rows[i];
      t.push_back(cell_of(c < r.size() ? r[c] : unbound, e, in));
    }
    e.tuples.push_back(std::move(t));
    e.source.push_back(i);
  }
  for (std::size_t i = 0; i < actual.rows.size(); ++i) {
    Tuple t;
    for (std::size_t c = 0; c < col.size(); ++c) {
      static const std::optional<Term> unbound;
      const Row& r = actual.rows[i];
      t.push_back(cell_of(col[c] < r.size() ? r[col[c]] : unbound, a, in));
    }
    a.tuples.push_back(std::move(t));
    a.source.push_back(i);
  }
  const Report rep{&expected, &actual, &describe_row};
  std::vector<std::size_t> key_cols;
  // Keys that name no column are passed over; if none is left, the comparison by runs is not used.
  for (const std::string& k : options.order_keys) {
    auto it = std::find(expected.variables.begin(), expected.variables.end(), k);
    if (it != expected.variables.end()) key_cols.push_back(static_cast<std::size_t>(it - expected.variables.begin()));
  }
  if (options.ordered && !key_cols.empty()) {
    // Ties may come in any order: tag each row with the run of equal keys
    // its position falls in, then compare as multisets. A row in the wrong
    // run then has no partner.
    std::vector<std::uint32_t> run(e.tuples.size());
    // Runs come from the expected rows alone. Keys 5, 5, 7 give runs 0, 0, 1, so an actual row
    // with key 7 in first place is tagged run 0 and matches nothing.
    std::uint32_t current = 0;
    for (std::size_t i = 0; i < e.tuples.size(); ++i) {
      if (i > 0) {
        const bool tie = std::all_of(key_cols.begin(), key_cols.end(), [&](std::size_t c) {
          return e.tuples[i][c] == e.tuples[i - 1][c];
        });
        if (!tie) ++current;
      }
      run[i] = in.id("run " + std::to_string(current));
    }
    // No expected row carries this tag, so actual rows past the expected count stay without a
    // partner.
    const std::uint32_t beyond = in.id("run beyond");
    // The tag is a ground cell at the end of the tuple, so it takes part in sorting and shapes,
    // while reports read the original rows and do not show it.
    for (std::size_t i = 0; i < e.tuples.size(); ++i) e.tuples[i].push_back(Cell{-1, run[i]});
    for (std::size_t i = 0; i < a.tuples.size(); ++i) {
      a.tuples[i].push_back(Cell{-1, i < run.size() ? run[i] : beyond});
    }
    return match_unordered(e, a, options.lax_cardinality, rep);
  }
  // Row by row when order is asked for, no key names a column and cardinality is strict; what
  // remains is compared without regard to order.
  if (options.ordered && !options.lax_cardinality) return match_ordered(e, a, rep);
  return match_unordered(e, a, options.lax_cardinality, rep);
}

Comparison compare_graphs(const Graph& expected, const Graph& actual) {
  Interner in;
  const Side e = graph_side(expected, in);
  const Side a = graph_side(actual, in);
  const Report rep{&expected, &actual, &describe_triple};
  // Cardinality is strict because graph_side has already dropped repeats on both sides.
  return match_unordered(e, a, false, rep);
}

Comparison compare_results(const QueryResult& expected, const QueryResult& actual,
                           CompareOptions options) {
  // Indexed by the numeric value of ResultKind, so the names must follow the order of that enum.
  static constexpr std::string_view kind_names[] = {"solutions", "a boolean", "a graph"};
  if (expected.kind != actual.kind) {
    return Comparison{false, "expected " + std::string(kind_names[static_cast<int>(expected.kind)]) +
                                 ", got " + std::string(kind_names[static_cast<int>(actual.kind)])};
  }
  switch (expected.kind) {
    case ResultKind::Solutions:
      return compare_solutions(expected.solutions, actual.solutions, options);
    case ResultKind::Boolean:
      if (expected.boolean == actual.boolean) return Comparison{true, {}};
      return Comparison{false, std::string("expected ") + (expected.boolean ? "true" : "false") +
                                   ", got " + (actual.boolean ? "true" : "false")};
    case ResultKind::Graph:
      return compare_graphs(expected.graph, actual.graph);
  }
  // Reached when kind holds a value that none of the cases names.
  return Comparison{false, "unknown result kind"};
}

}  // namespace wren::w3c
