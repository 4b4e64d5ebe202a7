// LargeOstrel variant: the variant instance, timing and pattern output.
#include "quillex/largeostrel/src/utility.hpp"

#include "quillex/common/release.hpp"

namespace largeostrel {

// Binds an instance to a `Data` block, its own or a loader's, and gives the miner its clock test
// and output path. The reference members are fixed at construction, so instances sharing a block
// see the same database and counters. A reported pattern goes either to the engine's result or to
// the collected list and the writer.
LargeOstrel::LargeOstrel() : LargeOstrel(std::make_shared<Data>(), false) {}

// The argument is moved from first, so the later initialisers read `data_`, which must stay
// declared ahead of the references.
LargeOstrel::LargeOstrel(std::shared_ptr<Data> data, bool search)
    : data_(std::move(data)),
      items(data_->items),
      DFS(search ? stack_ : data_->DFS),
      roots(data_->DFS),
      item_of(data_->item_of),
      item_dic(data_->item_dic),
      N(data_->N),
      M(data_->M),
      L(data_->L),
      E(data_->E),
      theta(data_->theta) {}

LargeOstrel::LargeOstrel(const LargeOstrel& loaded, const quillex::EngineRun& search)
    : LargeOstrel(loaded.data_, true) {
  time_limit = loaded.time_limit;
  pre_pro = loaded.pre_pro;
  start_time = loaded.start_time;
  time_guard = loaded.time_guard;  // a copy: the guard notes its readings
  engine.begin_search(loaded.engine, search);
}

double LargeOstrel::give_time(std::int64_t ticks) { return static_cast<double>(ticks) / 1000000.0; }

bool LargeOstrel::time_up() {
  if (engine.cancelled()) return true;
  return time_guard.may_be_reached() &&
         give_time(time_guard.elapsed_ticks()) >= static_cast<double>(time_limit);
}

void LargeOstrel::Out_patt(const std::vector<int>& seq, std::uint64_t freq) {
  if (engine.on) {
    engine.collect(seq.data(), seq.size(), freq);
    return;
  }
  collected.add(seq);
  writer.write(seq, freq);
}

void LargeOstrel::ClearCollected() { collected.release(); }

quillex::PatternStore& LargeOstrel::GetCollected() { return collected; }

void LargeOstrel::reset_run_state() {
  ClearCollected();
  // In a search `DFS` is its own stack, but the other three tables belong to the shared block.
  quillex::release(items, item_dic, item_of, DFS);
  quillex::zero(M, L, N, E, theta);
  // Restarted last, so the time spent freeing the old tables is not charged to the new call.
  start_time = quillex::process_ticks();
}

}  // namespace largeostrel
