// Shared by the loaders that read a file twice: their first pass's item counting.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "quillex/common/code_log.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/line_reader.hpp"

namespace quillex {

/// @brief Bit set over first-pass item indices.
class ItemBits {
 public:
  void set(std::uint64_t i) {
    const std::size_t word = static_cast<std::size_t>(i / 64);
    if (words_.size() <= word) words_.resize(word + 1, 0);
    words_[word] |= std::uint64_t{1} << (i % 64);
  }
  /// @brief Sets the indices 0 .. 63 set in `bits`.
  void set_low(std::uint64_t bits) {
    if (bits == 0) return;
    if (words_.empty()) words_.resize(1, 0);
    words_[0] |= bits;
  }
  /// @brief Number of indices set in both.
  std::uint64_t count_common(const ItemBits& other) const {
    const std::size_t n = std::min(words_.size(), other.words_.size());
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      count += static_cast<std::uint64_t>(__builtin_popcountll(words_[i] & other.words_[i]));
    }
    return count;
  }
  /// @brief Calls `take(i)` with each index set, increasing.
  template <typename Take>
  void for_each(Take&& take) const {
    for (std::size_t w = 0; w < words_.size(); ++w) {
      for (std::uint64_t b = words_[w]; b != 0; b &= b - 1) take(64 * w + static_cast<unsigned>(__builtin_ctzll(b)));
    }
  }

 private:
  std::vector<std::uint64_t> words_;
};

/**
 * @brief Counts the first pass's items into `ItemSupport` (a line counting once per item),
 * records its codes in a `CodeLog`, and notes which items occur at each of the first
 * `kDepths` token positions.
 *
 * While the file has named at most CodeLog::kMaxId + 1 distinct items, a line's items are
 * gathered in one word of bits and counted at its end, and its positions' items likewise:
 * a few instructions per code. At the next new item, or when the caller gives the log up,
 * what was gathered moves to `ItemSupport` and the per-position bit sets, the log is
 * dropped, and each code is counted there from then on.
 *
 * Usage per line: `begin_line(n, max_codes)`, `take(code, position)` per code,
 * `end_line()`; after the last line, `finish()`.
 */
template <std::size_t kDepths>
class FirstPassItems {
 public:
  FirstPassItems(ItemSupport& support, CodeLog& log) : support_(support), log_(log), small_(log.on()) {
    if constexpr (kDepths > 0) at_.resize(kDepths);
    small_key_.fill(kUnknown);
  }

  /// @brief Starts line number `line` (1, 2, ...) of at most `max_codes` codes.
  void begin_line(std::uint64_t line, std::size_t max_codes) {
    line_ = line;
    if (small_) {
      line_bits_ = 0;
      out_ = log_.room(max_codes);
    }
  }
  /// @brief Counts small-table item `idx` at its first code in the line, whose items so far
  /// are `bits`, and marks it in `at`, the items of its position; returns the line's items
  /// with it. Counting at the first code needs no loop over the line's items at its end,
  /// whose length would be guessed wrong line after line.
  [[gnu::always_inline]] std::uint64_t count_small(unsigned idx, std::uint64_t bits, std::uint64_t& at) {
    const std::uint64_t bit = std::uint64_t{1} << idx;
    small_support_[idx] += (bits & bit) == 0;
    at |= bit;
    return bits | bit;
  }
  /// @brief The small-table items found at token position `depth` (the deeper ones together).
  std::uint64_t& small_at(std::size_t depth) {
    if constexpr (kDepths == 0) return small_at_[0];
    return small_at_[depth < kDepths ? depth : kDepths];
  }
  /// @brief Counts `code` (not 0), found at token position `depth` of the line; returns its
  /// item's index.
  [[gnu::always_inline]] std::uint32_t take(int code, std::size_t depth) {
    const std::uint32_t item = static_cast<std::uint32_t>(std::abs(code));
    if (small_) {
      std::uint32_t idx = support_.find(item) - 1;  // beyond kMaxId when new
      if (idx > CodeLog::kMaxId) {
        idx = new_item(item);
        if (!small_) return general(idx, depth);
      }
      line_bits_ = count_small(idx, line_bits_, small_at(depth));
      out_ = CodeLog::put(out_, idx, code < 0);
      return idx;
    }
    return general(support_.count(item, line_), depth);
  }
  /// @brief `take(code, position)` for each code of [p, end), their positions counting from
  /// `depth`; returns the codes ANDed together with `all`.
  int take_all(const int* p, const int* const end, std::size_t depth, int all) {
    while (p != end && small_) {
      // The usual code, an item of the small table: state in registers.
      std::uint64_t bits = line_bits_;
      CodeLog::Byte* out = out_;
      for (; p != end; ++p, ++depth) {
        const int code = *p;
        const std::uint32_t slot = static_cast<std::uint32_t>(code) + kSmallItems;
        const CodeLog::Byte key = slot < 2 * kSmallItems ? small_key_[slot] : kUnknown;
        if (key == kUnknown) break;
        all &= code;
        bits = count_small(static_cast<unsigned>(key) >> 2, bits, small_at(depth));
        *out++ = key;
      }
      line_bits_ = bits;
      out_ = out;
      if (p == end) return all;
      all &= *p;
      take(*p++, depth++);
    }
    for (; p != end; ++p, ++depth) {
      all &= *p;
      take(*p, depth);
    }
    return all;
  }
  /// @brief True while the items are few and logged.
  bool small() const { return small_; }

  /**
   * @brief Counts whole lines at once (while `small()`), numbered from `line` + 1; returns
   * the codes ANDed together with `all`.
   *
   * One sweep over their codes, a line's start read from a table of flags instead of ending
   * a loop per line: a loop's end that comes after a different number of codes each time is
   * mispredicted each time, which costs more than counting a short line.
   */
  int take_lines(const LineReader::Lines& lines, std::uint64_t line, int all) {
    std::size_t longest = 0;
    for (std::size_t i = 1; i <= lines.count; ++i) {
      longest = std::max(longest, lines.marks[i].tokens - lines.marks[i - 1].tokens);
    }
    // Items per position go into a table as long as the longest line, so that no position
    // is clamped to the last counted one per code; a line too long for that table (8 bytes
    // per position) is counted with the clamp, as is every line when no position is kept.
    if constexpr (kDepths == 0) return sweep_lines<false>(lines, longest, line, all);
    return longest <= kTabledPositions ? sweep_lines<true>(lines, longest, line, all)
                                       : sweep_lines<false>(lines, longest, line, all);
  }

  /// @brief Ends the current line.
  void end_line() {
    if (small_) log_.end_line(out_);
  }
  /// @brief Counts from here on into `ItemSupport` alone, the log dropped (mid-line too).
  void give_up_log() {
    if (!small_) return;
    small_ = false;
    log_.drop();
    merge_lines_at(lines_at_.size());  // a batch of take_lines may be under way
    for (std::uint32_t idx = 0; idx <= CodeLog::kMaxId; ++idx) {
      if (small_support_[idx] != 0) support_.add_support(idx, small_support_[idx]);
    }
    // The current line's items so far are counted: `count` must not count them again.
    for (std::uint64_t b = line_bits_; b != 0; b &= b - 1) {
      support_.mark_counted(static_cast<std::uint32_t>(__builtin_ctzll(b)), line_);
    }
    if constexpr (kDepths > 0) {
      for (std::size_t d = 0; d < kDepths; ++d) at_[d].set_low(small_at_[d]);
    }
  }
  /// @brief Ends the pass: every count is in `ItemSupport`, the log kept if it still holds.
  void finish() {
    if (!small_) return;
    for (std::uint32_t idx = 0; idx <= CodeLog::kMaxId; ++idx) {
      if (small_support_[idx] != 0) support_.add_support(idx, small_support_[idx]);
    }
    small_support_.fill(0);
    if constexpr (kDepths > 0) {
      for (std::size_t d = 0; d < kDepths; ++d) at_[d].set_low(small_at_[d]);
      small_at_.fill(0);
    }
  }
  /// @brief The indices of the items found at token position `depth`, after `finish`.
  const ItemBits& items_at(std::size_t depth) const { return at_[depth]; }

 private:
  // Out of the reading loop: new items are rare.
  [[gnu::noinline]] std::uint32_t new_item(std::uint32_t item) {
    const std::uint32_t idx = support_.add(item);
    if (item < kSmallItems && idx <= CodeLog::kMaxId) {
      CodeLog::put(&small_key_[kSmallItems + item], idx, false);
      CodeLog::put(&small_key_[kSmallItems - item], idx, true);
    }
    if (idx > CodeLog::kMaxId) {
      give_up_log();
      support_.count(item, line_);
    }
    return idx;
  }
  // The logged form of `code`, whose item is new or beyond the table of small items; when
  // the item is new and one too many, the log is given up (`small_` false), the item counted
  // for line `line_`, and the result is meaningless.
  [[gnu::noinline]] CodeLog::Byte small_key(int code) {
    const std::uint32_t item = static_cast<std::uint32_t>(std::abs(code));
    std::uint32_t idx = support_.find(item) - 1;
    if (idx > CodeLog::kMaxId) idx = new_item(item);
    CodeLog::Byte key{};
    if (small_) CodeLog::put(&key, idx, code < 0);
    return key;
  }
  // take_lines over its batch, whose longest line has `longest` codes: with kTabled, the
  // items per position are gathered in lines_at_.
  template <bool kTabled>
  int sweep_lines(const LineReader::Lines& lines, const std::size_t longest, std::uint64_t line, int all) {
    const std::size_t first = lines.marks[0].tokens;
    const std::size_t n = lines.marks[lines.count].tokens - first;
    const int* const codes = lines.codes + first;
    // The flags are all 0 between calls: only the lines' starts are set, and cleared after.
    if (starts_.size() < n + 1) starts_.resize(n + 1, 0);
    for (std::size_t i = 0; i < lines.count; ++i) starts_[lines.marks[i].tokens - first] = 1;
    starts_[n] = 1;  // the last code ends its line
    std::uint8_t* const starts = starts_.data();
    const auto clear_starts = [&] {
      for (std::size_t i = 0; i < lines.count; ++i) starts[lines.marks[i].tokens - first] = 0;
      starts[n] = 0;
    };
    // Merged into small_at_ at the end.
    if constexpr (kTabled) {
      if (lines_at_.size() < longest) lines_at_.resize(longest, 0);
    }
    std::uint64_t* const at = lines_at_.data();
    CodeLog::Byte* out = log_.room(n);
    std::uint64_t bits = 0;  // the current line's items
    std::size_t depth = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint64_t start = starts[k];
      const std::uint64_t same = start - 1;  // all ones within a line, 0 at its start
      line += start;
      bits &= same;
      depth = (depth + 1) & same;
      const int code = codes[k];
      const std::uint32_t slot = static_cast<std::uint32_t>(code) + kSmallItems;
      CodeLog::Byte key = slot < 2 * kSmallItems ? small_key_[slot] : kUnknown;
      if (key == kUnknown) {
        line_ = line;
        line_bits_ = bits;
        key = small_key(code);
        if (!small_) {
          // The log is given up: the rest of the lines is counted as `take` counts.
          all &= code;
          general(support_.count(static_cast<std::uint32_t>(std::abs(code)), line), depth);
          for (++k; k < n; ++k) {
            const std::uint64_t s = starts[k];
            line += s;
            depth = (depth + 1) & (s - 1);
            all &= codes[k];
            general(support_.count(static_cast<std::uint32_t>(std::abs(codes[k])), line), depth);
          }
          line_ = line;
          clear_starts();
          return all;
        }
      }
      all &= code;
      bits = count_small(static_cast<unsigned>(key) >> 2, bits, kTabled ? at[depth] : small_at(depth));
      *out++ = CodeLog::with_end(key, starts[k + 1]);
    }
    log_.end_lines(out, longest);
    line_ = line;
    clear_starts();
    if constexpr (kTabled) merge_lines_at(longest);
    return all;
  }

  // Moves take_lines' items per position [0, end) into small_at_ (the deeper ones into its
  // last).
  void merge_lines_at(std::size_t end) {
    for (std::size_t d = 0; d < end; ++d) {
      small_at(d) |= lines_at_[d];
      lines_at_[d] = 0;
    }
  }
  std::uint32_t general(std::uint32_t idx, std::size_t depth) {
    if constexpr (kDepths > 0) {
      if (depth < kDepths) at_[depth].set(idx);
    }
    return idx;
  }

  // Codes of items below kSmallItems have their logged form at `small_key_[kSmallItems +
  // code]` while the item's index is at most CodeLog::kMaxId; kUnknown for the others.
  static constexpr std::uint32_t kSmallItems = 1024;
  static constexpr CodeLog::Byte kUnknown = static_cast<CodeLog::Byte>(0xFF);
  // take_lines gathers the items per position in a table for lines of at most this many codes.
  static constexpr std::size_t kTabledPositions = 4096;

  ItemSupport& support_;
  CodeLog& log_;
  bool small_;
  std::uint64_t line_ = 0;
  std::uint64_t line_bits_ = 0;           // the current line's items (small)
  CodeLog::Byte* out_ = nullptr;          // where the line's next code is logged (small)
  std::array<std::uint64_t, CodeLog::kMaxId + 1> small_support_{};
  std::array<std::uint64_t, kDepths + 1> small_at_{};  // per position, items (small); the last for deeper ones
  std::vector<ItemBits> at_;
  std::array<CodeLog::Byte, 2 * kSmallItems> small_key_;
  std::vector<std::uint8_t> starts_;  // take_lines: 1 where a line's codes begin
  std::vector<std::uint64_t> lines_at_;  // take_lines: items per position, 0 between calls
};

}  // namespace quillex
