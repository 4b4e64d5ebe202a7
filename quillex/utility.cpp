// Ostrel variant: the variant instance, timing and pattern output.
#include "quillex/utility.hpp"

#include <utility>

#include "quillex/common/release.hpp"

namespace ostrel {

Ostrel::Ostrel() : Ostrel(std::make_shared<Data>(), false) {}

// `data` is moved from first, so every later initializer has to read `data_`. `roots` binds to the
// loaded patterns either way; without `search`, `DFS` is that same vector.
Ostrel::Ostrel(std::shared_ptr<Data> data, bool search)
    : data_(std::move(data)),
      items(data_->items),
      DFS(search ? stack_ : data_->DFS),
      roots(data_->DFS),
      item_of(data_->item_of),
      item_dic(data_->item_dic),
      item_map(data_->item_map),
      N(data_->N),
      M(data_->M),
      L(data_->L),
      E(data_->E),
      theta(data_->theta) {}

// `start_time` is taken over, so the limit also counts the time since the loader's clock started.
Ostrel::Ostrel(const Ostrel& loaded, const quillex::EngineRun& search) : Ostrel(loaded.data_, true) {
  time_limit = loaded.time_limit;
  pre_pro = loaded.pre_pro;
  use_dic = loaded.use_dic;
  start_time = loaded.start_time;
  time_guard = loaded.time_guard;  // a copy: the guard notes its readings
  engine.begin_search(loaded.engine, search);
}

// A tick is a microsecond: 2500000 ticks give 2.5.
double Ostrel::give_time(std::int64_t ticks) { return static_cast<double>(ticks) / 1000000.0; }

bool Ostrel::time_up() {
  if (engine.cancelled()) return true;
  // The elapsed time is read only once the guard says the limit may be near; reaching it exactly
  // counts as up.
  return time_guard.may_be_reached() &&
         give_time(time_guard.elapsed_ticks()) >= static_cast<double>(time_limit);
}

void Ostrel::Out_patt(const std::vector<int>& seq, std::uint32_t freq) {
  // An engine run bypasses both the collected patterns and the writer.
  if (engine.on) {
    engine.collect(seq.data(), seq.size(), freq);
    return;
  }
  CollectPattern(seq);
  writer.write(seq, freq);
}

void Ostrel::Out_patt(std::vector<int>& seq, std::uint32_t freq) {
  // Without the cast to const this overload would call itself forever.
  Out_patt(static_cast<const std::vector<int>&>(seq), freq);
}

void Ostrel::CollectPattern(const std::vector<int>& seq) { collected_patterns.add(seq); }

void Ostrel::ClearCollected() { collected_patterns.release(); }

quillex::PatternStore& Ostrel::GetCollected() { return collected_patterns; }

void Ostrel::reset_run_state() {
  ClearCollected();
  // These names refer into `Data`, so no search may still be sharing it.
  quillex::release(items, DFS, item_dic);
  quillex::zero(M, L, N, theta, E);
  start_time = quillex::process_ticks();
}

}  // namespace ostrel
