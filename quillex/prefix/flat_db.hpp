// Shared by the prefix-projection variants (Ostrel, LargeOstrel): the sequence database in one
// array, and the numbering of its items once it is loaded.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "quillex/common/item_index.hpp"
#include "quillex/common/parts.hpp"
#include "quillex/common/release.hpp"

namespace quillex {

/**
 * @brief Sequences stored one after another in one array of codes, with the start of each:
 * one allocation for the whole database instead of one per sequence, and the sequences the
 * miner scans lie next to each other in memory.
 *
 * A sequence is built by appending its codes (`push`, `append`) and closing it with
 * `end_sequence`; the codes appended since the last close are the open sequence.
 */
class FlatDb {
 public:
  /// @brief Number of closed sequences.
  std::size_t size() const { return starts_.size() - 1; }
  const int* data(std::size_t s) const { return codes_.data() + starts_[s]; }
  int* data(std::size_t s) { return codes_.data() + starts_[s]; }
  /// @brief Number of codes of sequence `s`.
  std::uint32_t length(std::size_t s) const { return static_cast<std::uint32_t>(starts_[s + 1] - starts_[s]); }

  /// @brief Makes room for `n` codes in all. Room that is never written costs no memory (the
  /// pages are not touched), so a generous bound is cheap; when even the room cannot be had,
  /// the array grows as codes come instead.
  void reserve(std::size_t n) {
    try {
      codes_.reserve(n);
    } catch (const std::bad_alloc&) {
    }
  }
  /// @brief Reserves the most codes the file at `path` can hold: every token takes a byte and
  /// a separator. Nothing when its size is unknown (not a regular file).
  void reserve_for_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      reserve(static_cast<std::size_t>(st.st_size) / 2 + 1);
    }
  }

  void push(int code) { codes_.push_back(code); }
  void append(const int* codes, std::size_t n) { codes_.insert(codes_.end(), codes, codes + n); }
  std::uint32_t open_length() const { return static_cast<std::uint32_t>(codes_.size() - starts_.back()); }
  /// @brief Closes the open sequence (which may be empty).
  void end_sequence() { starts_.push_back(codes_.size()); }

  /**
   * @brief Rewrites every sequence in place, closing the gaps: `rewrite(s, in, n, out)` reads
   * the `n` codes of sequence `s` at `in`, writes its new codes from `out` on, never more
   * than it has read (`out` is at most `in`), and returns how many it wrote.
   */
  template <typename Rewrite>
  void shrink_each(Rewrite rewrite) {
    std::size_t out = 0;
    for (std::size_t s = 0; s + 1 < starts_.size(); ++s) {
      const std::size_t begin = starts_[s];
      const std::size_t n = starts_[s + 1] - begin;  // read before the next turn overwrites it
      starts_[s] = out;
      out += rewrite(s, codes_.data() + begin, static_cast<std::uint32_t>(n), codes_.data() + out);
    }
    starts_.back() = out;
    codes_.resize(out);
    release_tail();
  }

  /// @brief Takes `codes` and sequence starts `starts` (one more than the sequences, from 0 to
  /// codes.size()) over as the database, whatever it held.
  void adopt(std::vector<int>&& codes, std::vector<std::size_t>&& starts) {
    codes_ = std::move(codes);
    starts_ = std::move(starts);
  }

  /**
   * @brief `shrink_each`, and the sequences left without codes are dropped: `rewrite(s, in,
   * n, out)` returns 0 for a sequence to drop, and `dropped(s)` then hears of it, in
   * increasing order of s.
   */
  template <typename Rewrite, typename Dropped>
  void compact_each(Rewrite rewrite, Dropped dropped) {
    std::size_t out = 0;
    std::size_t kept = 0;
    const std::size_t n_seq = starts_.size() - 1;
    for (std::size_t s = 0; s < n_seq; ++s) {
      const std::size_t begin = starts_[s];
      const std::size_t n = starts_[s + 1] - begin;  // both read before starts_[kept <= s] is written
      const std::size_t wrote = rewrite(s, codes_.data() + begin, n, codes_.data() + out);
      if (wrote == 0) {
        dropped(s);
        continue;
      }
      starts_[kept++] = out;
      out += wrote;
    }
    end_compaction(kept, out);
  }

  /**
   * @brief `compact_each` split over `parts` threads (`run_parts`): each rewrites a
   * contiguous range of the sequences in place, `rewrite(k, s, in, n, out)` for range k, and
   * this thread then moves the ranges' codes together, in order, telling `dropped(s)` of
   * each sequence dropped.
   */
  template <typename Rewrite, typename Dropped>
  void compact_each_in_parts(std::size_t parts, Rewrite rewrite, Dropped dropped) {
    const std::size_t n_seq = starts_.size() - 1;
    parts = std::max<std::size_t>(1, std::min(parts, n_seq));
    // Ranges of about as many codes each: range k is the sequences [first[k], first[k + 1]).
    const std::vector<std::size_t> first = quillex::split_ranges(starts_.data(), 0, n_seq, parts);
    // Each range writes its codes from its own start on and notes their numbers; `starts_`
    // is only read until every range is done.
    std::vector<std::vector<std::size_t>> wrote(parts);
    run_parts(parts, [&](std::size_t k) {
      std::vector<std::size_t>& w = wrote[k];
      w.reserve(first[k + 1] - first[k]);
      std::size_t out = starts_[first[k]];
      for (std::size_t s = first[k]; s < first[k + 1]; ++s) {
        const std::size_t begin = starts_[s];
        const std::size_t n = rewrite(k, s, codes_.data() + begin, starts_[s + 1] - begin, codes_.data() + out);
        w.push_back(n);
        out += n;
      }
    });
    std::vector<std::size_t> from(parts);
    for (std::size_t k = 0; k < parts; ++k) from[k] = starts_[first[k]];
    std::size_t out = 0;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < parts; ++k) {
      std::size_t n = 0;
      for (std::size_t w : wrote[k]) n += w;
      if (n != 0 && from[k] != out) std::copy(codes_.data() + from[k], codes_.data() + from[k] + n, codes_.data() + out);
      for (std::size_t i = 0; i < wrote[k].size(); ++i) {
        const std::size_t w = wrote[k][i];
        if (w == 0) {
          dropped(first[k] + i);
          continue;
        }
        starts_[kept++] = out;
        out += w;
      }
    }
    end_compaction(kept, out);
  }

  void swap(FlatDb& other) noexcept {
    codes_.swap(other.codes_);
    starts_.swap(other.starts_);
  }

  /// @brief True when some code is positive: some itemset holds two or more items.
  bool has_positive() const {
    return std::any_of(codes_.begin(), codes_.end(), [](int v) { return v > 0; });
  }

 private:
  // Hands the whole pages past the codes in use back to the system: once written they would
  // stay with the process while it mines. Unlike moving the codes to a smaller array, this
  // needs no second copy of them at any time.
  void release_tail() { release_pages(codes_); }
  // Ends a compaction that kept `kept` sequences of `out` codes in all.
  void end_compaction(std::size_t kept, std::size_t out) {
    starts_[kept] = out;
    starts_.resize(kept + 1);
    codes_.resize(out);
    release_tail();
    release_pages(starts_);
  }
  template <typename T>
  static void release_pages(std::vector<T>& v) {
    quillex::release_pages(v.data() + v.size(), v.data() + v.capacity());
  }

  std::vector<int> codes_;
  std::vector<std::size_t> starts_{0};  // starts_[s] .. starts_[s + 1] is sequence s
};

/**
 * @brief Replaces the item codes of `db` by codes 1, 2, ... given in increasing item order to
 * the items that occur, and makes `roots` the 1-item pattern of each of them, in that order,
 * with its first position in each sequence holding it; `item_of` maps the new codes - 1
 * back to items.
 *
 * The loaders store item codes as they read them, so that a pass over a file does no more
 * than decode; the numbering follows in two sweeps over the codes in memory. The first gives
 * the items dense codes in order of first appearance, so that no table is sized by the
 * largest item number (a file may name items up to 2147483647), and counts their supports;
 * the second renumbers them in item order and collects the first positions into vectors of
 * exact size. Items that never occur would be discarded by the miner unexamined, so they get
 * no pattern; an item whose support is below the threshold gets its support alone, since no
 * pattern is grown from it and the positions would be the largest table of the load.
 *
 * @param frequent frequent(support) tells whether an item's positions are collected
 * @tparam Root constructed from its opening code; has `seq_ID`, `str_pnt` and `freq`
 */
template <typename Root, typename Frequent>
void number_items(FlatDb& db, std::vector<Root>& roots, std::vector<int>& item_of, Frequent frequent) {
  struct Info {
    std::uint64_t last_seq;  // 1 + the last sequence counted for the item
    std::uint64_t freq;
    int item;
  };
  std::vector<Info> info;  // by dense code - 1
  {
    ItemIndex index;  // item number -> dense code
    for (std::size_t s = 0; s < db.size(); ++s) {
      int* seq = db.data(s);
      const std::uint32_t n = db.length(s);
      for (std::uint32_t i = 0; i < n; ++i) {
        const int c = seq[i];
        const std::uint32_t item = static_cast<std::uint32_t>(std::abs(c));
        const std::uint32_t code = index.add(item);
        if (code > info.size()) info.push_back(Info{0, 0, static_cast<int>(item)});
        Info& in = info[code - 1];
        in.freq += in.last_seq != s + 1;
        in.last_seq = s + 1;
        seq[i] = c < 0 ? -static_cast<int>(code) : static_cast<int>(code);
      }
    }
  }
  const std::uint32_t count = static_cast<std::uint32_t>(info.size());
  std::vector<std::uint32_t> order(count);
  for (std::uint32_t d = 0; d < count; ++d) order[d] = d;
  std::sort(order.begin(), order.end(),
            [&info](std::uint32_t a, std::uint32_t b) { return info[a].item < info[b].item; });
  std::vector<int> rank(count);
  for (std::uint32_t r = 0; r < count; ++r) rank[order[r]] = static_cast<int>(r + 1);

  release(item_of, roots);
  item_of.reserve(count);
  roots.reserve(count);
  for (std::uint32_t r = 0; r < count; ++r) {
    const Info& in = info[order[r]];
    item_of.push_back(in.item);
    roots.emplace_back(-static_cast<int>(r + 1));
    roots.back().freq = static_cast<decltype(roots.back().freq)>(in.freq);
    if (!frequent(in.freq)) continue;
    roots.back().seq_ID.reserve(in.freq);
    roots.back().str_pnt.reserve(in.freq);
  }
  // From here on `last_seq` is 1 + the last sequence an item was met in, and past every
  // sequence for the items whose positions are not collected.
  for (Info& in : info) in.last_seq = frequent(in.freq) ? 0 : ~std::uint64_t{0};

  for (std::size_t s = 0; s < db.size(); ++s) {
    int* seq = db.data(s);
    const std::uint32_t n = db.length(s);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t d = static_cast<std::uint32_t>(std::abs(seq[i])) - 1;
      const int r = rank[d];
      seq[i] = seq[i] < 0 ? -r : r;
      if (info[d].last_seq > s) continue;
      info[d].last_seq = s + 1;
      Root& p = roots[static_cast<std::size_t>(r) - 1];
      p.seq_ID.push_back(static_cast<typename decltype(p.seq_ID)::value_type>(s));
      p.str_pnt.push_back(i);
    }
  }
}

}  // namespace quillex
