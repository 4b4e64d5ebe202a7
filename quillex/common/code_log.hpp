// Shared by the loaders that read a file twice: the first pass's codes, kept for the second
// when they take one byte each.
#pragma once

#include <cstdint>
#include <vector>

namespace quillex {

/**
 * @brief The codes of a file's lines as small ids (0 .. 63) with their signs, one byte per
 * code, so that a second pass over a file of few distinct items reads them instead of
 * reading and decoding the file again.
 *
 * Recording gives up, releasing what it holds, at the first id above 63: a file of many
 * items is read again instead, as the bytes kept for it would weigh on the structure built
 * from it. Lines without codes are not kept.
 */
class CodeLog {
 public:
  static constexpr std::uint32_t kMaxId = 63;

  /// @brief Starts recording afresh.
  void start() {
    bytes_.clear();
    line_begin_ = 0;
    on_ = true;
  }
  /// @brief Stops recording and releases the codes.
  void drop() {
    std::vector<std::uint8_t>().swap(bytes_);
    line_begin_ = 0;
    on_ = false;
  }
  /// @brief True while recording, or once recorded, while the codes are kept.
  bool on() const { return on_; }

  /// @brief Adds a code to the current line (nothing once given up).
  void add(std::uint32_t id, bool negative) {
    if (!on_) return;
    if (id > kMaxId) {
      drop();
      return;
    }
    bytes_.push_back(static_cast<std::uint8_t>(id << 2 | static_cast<unsigned>(negative) << 1));
  }
  /// @brief Ends the current line.
  void end_line() {
    if (!on_ || bytes_.size() == line_begin_) return;
    bytes_.back() |= 1;
    line_begin_ = bytes_.size();
  }

  /// @brief Walks the recorded lines.
  class Cursor {
   public:
    explicit Cursor(const CodeLog& log) : p_(log.bytes_.data()), end_(p_ + log.bytes_.size()) {}
    /// @brief Moves to the next line; false after the last.
    bool next_line() {
      ++lines_;
      return p_ != end_;
    }
    /// @brief True on the first line and then every 64 lines: when a loader tests its time
    /// limit.
    bool check_due() const { return (lines_ & 63) == 1; }
    /// @brief Calls `take(id, negative)` with each code of the current line; once per line.
    template <typename Take>
    void for_each_code(Take&& take) {
      std::uint8_t b;
      do {
        b = *p_++;
        take(static_cast<std::uint32_t>(b >> 2), (b & 2) != 0);
      } while ((b & 1) == 0);
    }

   private:
    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::uint64_t lines_ = 0;
  };

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t line_begin_ = 0;
  bool on_ = false;
};

}  // namespace quillex
