// Shared by all variants: the first preprocessing pass over the engine's arrays, split over
// several threads when the load is given them.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "quillex/common/code_log.hpp"
#include "quillex/common/engine_run.hpp"
#include "quillex/common/first_pass_items.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/parts.hpp"
#include "quillex/common/sequence_arrays.hpp"
#include "quillex/common/stop_check.hpp"

namespace quillex {

/**
 * @brief The first pass over arrays (every token a plain item code, sequence i read as line
 * i + 1): item supports, the codes logged while the items are few (`FirstPassItems`), and
 * what the loaders record of the lines, counted in up to `threads` threads.
 *
 * Each thread counts a contiguous range of the sequences into its own table; the tables
 * are merged in range order, so that the items' indices are their order of first
 * appearance over the whole input, as one pass gives them, and the supports add up (a
 * sequence lies in one range only). The logs, kept only while the whole input names at
 * most CodeLog::kMaxId + 1 items, are joined in the same order with their ids renumbered.
 *
 * @tparam kDepths token positions whose items are noted (`items_at`); lines are also
 * counted by their length, the longer ones together at `kDepths`.
 */
template <std::size_t kDepths>
class ArrayFirstPass {
 public:
  /// Past a few threads the passes that stay in one thread weigh more.
  static constexpr std::size_t kMostThreads = 8;
  /// The extra threads' tables look items up directly up to this number only, the rest by
  /// hash: a direct table sized by the largest item number (up to 16 MB where item numbers
  /// run to millions) would cost each of them far more than the items it meets.
  static constexpr std::uint32_t kPartDirectLimit = 1u << 16;

  /// @brief Counts into `support` (cleared first) and logs into `log` when `keep_log`;
  /// `control` (may be null) stops every thread part-way.
  ArrayFirstPass(const SequenceArrays& a, unsigned threads, const RunControl* control, ItemSupport& support,
                 CodeLog& log, bool keep_log) {
    support.clear();
    const std::size_t parts =
        std::max<std::size_t>(1, std::min<std::size_t>({threads, kMostThreads, a.n_sequences}));
    const std::vector<std::size_t> starts = split_sequences(a, 0, a.n_sequences, parts);
    std::vector<std::unique_ptr<Part>> part;
    for (std::size_t k = 0; k < parts; ++k) {
      // The first range counts straight into the result: its indices come first.
      part.push_back(k == 0 ? std::make_unique<Part>(support, log) : std::make_unique<Part>());
    }
    run_parts(parts, [&](std::size_t k) { part[k]->run(a, starts[k], starts[k + 1], control); });

    Part& first = *part[0];
    at_ = std::move(first.at);
    bool logged = keep_log && first.log->on();
    for (std::size_t k = 0; k < parts; ++k) {
      Part& p = *part[k];
      sequences += p.sequences;
      lines += p.lines;
      codes += p.codes;
      longest = std::max(longest, p.longest);
      all_codes &= p.all_codes;
      for (std::size_t d = 0; d <= kDepths; ++d) lines_by_length[d] += p.lines_by_length[d];
      if (k == 0) continue;
      const std::vector<std::uint32_t> index = support.absorb(*p.support);
      for (std::size_t d = 0; d < kDepths; ++d) {
        p.at[d].for_each([&](std::uint64_t i) { at_[d].set(index[i]); });
      }
      logged = logged && p.log->on() && support.size() <= CodeLog::kMaxId + 1;
      if (logged) log.append(*p.log, index.data());
      p.log->drop();
    }
    if (!logged) log.drop();
    for (std::uint32_t idx = 0; idx < support.size(); ++idx) largest = std::max(largest, support.item(idx));
  }

  std::uint64_t sequences = 0;  ///< sequences read, empty ones included
  std::uint64_t lines = 0;      ///< non-empty sequences read
  std::uint64_t codes = 0;      ///< codes read
  std::uint32_t longest = 0;    ///< most codes in one sequence
  std::uint32_t largest = 0;    ///< largest item number counted, 0 when none
  int all_codes = -1;           ///< the codes ANDed: negative while none is positive
  /// Sequences by their number of codes, the longer ones together at kDepths.
  std::array<std::uint64_t, kDepths + 1> lines_by_length{};
  /// @brief The indices of the items found at token position `depth` (below kDepths).
  const ItemBits& items_at(std::size_t depth) const { return at_[depth]; }

 private:
  // One range's count, into the result's tables or into its own.
  struct Part {
    Part() : own_support(kPartDirectLimit), support(&own_support), log(&own_log) {}
    Part(ItemSupport& s, CodeLog& l) : support(&s), log(&l) {}
    Part(const Part&) = delete;
    Part& operator=(const Part&) = delete;

    void run(const SequenceArrays& a, std::size_t begin, std::size_t end, const RunControl* control) {
      log->start();
      FirstPassItems<kDepths> items(*support, *log);
      for (std::size_t s = begin; s < end; ++s) {
        if ((s - begin) % 1024 == 0 && control != nullptr && control->cancelled()) break;
        const int* const p = a.codes + a.offsets[s];
        const std::size_t n = static_cast<std::size_t>(a.offsets[s + 1] - a.offsets[s]);
        items.begin_line(s + 1, n);
        // A huge sequence in stretches, each followed by a look at the stop request.
        bool stopped = false;
        for (std::size_t at = 0; at < n && !stopped; at += kCodesPerStopCheck) {
          const std::size_t upto = std::min(n, at + kCodesPerStopCheck);
          all_codes = items.take_all(p + at, p + upto, at, all_codes);
          stopped = upto < n && control != nullptr && control->cancelled();
        }
        items.end_line();
        if (stopped) break;
        ++sequences;
        lines += n != 0;
        codes += n;
        longest = std::max(longest, static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)));
        ++lines_by_length[std::min(n, kDepths)];
      }
      items.finish();
      for (std::size_t d = 0; d < kDepths; ++d) at.push_back(items.items_at(d));
    }

    ItemSupport own_support;
    CodeLog own_log;
    ItemSupport* support;
    CodeLog* log;
    std::vector<ItemBits> at;
    std::uint64_t sequences = 0, lines = 0, codes = 0;
    std::uint32_t longest = 0;
    int all_codes = -1;
    std::array<std::uint64_t, kDepths + 1> lines_by_length{};
  };

  std::vector<ItemBits> at_;
};

}  // namespace quillex
