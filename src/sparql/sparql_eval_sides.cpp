/*
 * Sets up a join's right side and answers the left rows handed to it. hand() either opens the
 * iterator afresh or chooses replay; next_handed() then gives the recorded rows, or records fresh
 * ones as they pass.
 */
#include "sparql/sparql_eval_sides.h"

#include <algorithm>
#include <vector>

namespace wren::sparql {

RightSide::RightSide(std::unique_ptr<Iter> it, BuildMode mode, SideRows rows, const Op& op, RunContext& ctx)
    : it_(std::move(it)), ctx_(&ctx), kept_(ctx) {
  const OpSlots& facts = ctx.slot_facts.of(op);
  // Under Exists, never_ stays false and unsafe_ empty, so sideways() accepts every row.
  if (mode == BuildMode::Planned) {
    never_ = facts.sideways.never || rows == SideRows::Kept;
    unsafe_ = ctx.slot_facts.set(facts.sideways.unsafe).slots();
  }
  // Only a side handed rows replays them, and only with the run's memos on.
  if (!never_ && ctx.memos()) {
    replay_ = std::make_unique<Replay>();
    replay_->named = ctx.slot_facts.set(facts.named).slots();
  }
}

void RightSide::hand(const Row& left) {
  if (!replay_) {
    it_->open(left);
    return;
  }
  Replay& r = *replay_;
  // complete is tested first because key is empty before the first recording and could not be
  // compared.
  r.replaying = r.complete && std::equal(r.named.begin(), r.named.end(), r.key.begin(),
                                         [&](std::uint32_t slot, TermId v) { return left[slot] == v; });
  if (r.replaying) {
    r.pos = 0;
    return;
  }
  r.key.clear();
  for (std::uint32_t slot : r.named) r.key.push_back(left[slot]);
  r.record.clear();
  r.rows = 0;
  r.complete = false;
  r.recording = true;
  it_->open(left);
}

bool RightSide::next_handed(Row& out) {
  Replay& r = *replay_;
  if (r.replaying) {
    if (r.pos == r.rows) return false;
    out = *left_;
    // With two named slots, pos 2 reads values 4 and 5.
    const TermId* values = r.record.data() + r.pos++ * r.named.size();
    for (std::size_t i = 0; i < r.named.size(); ++i) out[r.named[i]] = values[i];
    return true;
  }
  const bool more = it_->next(out);
  if (r.recording) {
    if (!more) {
      // Rows cut short by an error must not be replayed as the whole answer.
      r.complete = !ctx_->error;
      r.recording = false;
    } else if (r.record.size() + r.named.size() > max_recorded || r.rows == max_recorded) {
      // Rows are capped too, since record never grows when named is empty.
      r.recording = false;
    } else {
      for (std::uint32_t slot : r.named) r.record.push_back(out[slot]);
      ++r.rows;
    }
  }
  return more;
}

}  // namespace wren::sparql
