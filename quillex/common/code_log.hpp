// Shared by the loaders that read a file twice: the first pass's codes, kept for the second
// when they take one byte each.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace quillex {

/**
 * @brief The codes of a file's lines as small ids (0 .. 63) with their signs, one byte per
 * code, so that a second pass over a file of few distinct items reads them instead of
 * reading and decoding the file again.
 *
 * Recording gives up, releasing what it holds, at the first id above 63: a file of many
 * items is read again instead, as the bytes kept for it would weigh on the structure built
 * from it. Lines without codes are not kept.
 *
 * A line is written through a pointer: `room(n)` for its at most n codes, `put` per code,
 * `end_line` with the pointer past the last.
 */
class CodeLog {
 public:
  static constexpr std::uint32_t kMaxId = 63;
  /// A logged code. Not a character type: its stores cannot alias the loaders' other
  /// variables, which then stay in registers.
  enum class Byte : std::uint8_t {};

  CodeLog() = default;
  CodeLog(const CodeLog&) = delete;
  CodeLog& operator=(const CodeLog&) = delete;
  ~CodeLog() { std::free(bytes_); }

  /// @brief Starts recording afresh.
  void start() {
    size_ = 0;
    longest_ = 0;
    on_ = true;
  }
  /// @brief Stops recording and releases the codes.
  void drop() {
    std::free(bytes_);
    bytes_ = nullptr;
    size_ = capacity_ = 0;
    longest_ = 0;
    on_ = false;
  }
  /// @brief True while recording, or once recorded, while the codes are kept.
  bool on() const { return on_; }
  /// @brief The most codes kept for one line.
  std::size_t longest_line() const { return longest_; }

  /// @brief Where the current line's next `n` codes go (while recording).
  Byte* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return bytes_ + size_;
  }
  /// @brief Writes code `id` (at most kMaxId) with its sign at `at`; returns the next place.
  static Byte* put(Byte* at, std::uint32_t id, bool negative) {
    *at = static_cast<Byte>(id << 2 | static_cast<unsigned>(negative) << 1);
    return at + 1;
  }
  /// @brief Ends the current line, whose codes were written up to `end`.
  void end_line(Byte* end) {
    const std::size_t n = static_cast<std::size_t>(end - (bytes_ + size_));
    if (n == 0) return;
    end[-1] = static_cast<Byte>(static_cast<unsigned>(end[-1]) | 1);
    size_ += n;
    if (n > longest_) longest_ = n;
  }

  /// @brief Ends several lines whose codes were written up to `end`, each line's last code
  /// marked already (`with_end`); `longest` is the most codes among them.
  void end_lines(Byte* end, std::size_t longest) {
    size_ = static_cast<std::size_t>(end - bytes_);
    if (longest > longest_) longest_ = longest;
  }
  /// @brief Appends the lines of `other`, each id `id` written as `id_of[id]` (at most
  /// kMaxId).
  void append(const CodeLog& other, const std::uint32_t* id_of) {
    Byte* const out = room(other.size_);
    for (std::size_t i = 0; i < other.size_; ++i) {
      const unsigned b = static_cast<unsigned>(other.bytes_[i]);
      out[i] = static_cast<Byte>(id_of[b >> 2] << 2 | (b & 3));
    }
    size_ += other.size_;
    longest_ = std::max(longest_, other.longest_);
  }
  /// @brief A logged code `key` (as `put` writes it), marked as its line's last when `last`.
  static Byte with_end(Byte key, unsigned last) { return static_cast<Byte>(static_cast<unsigned>(key) | last); }

  /// @brief Walks the recorded lines.
  class Cursor {
   public:
    explicit Cursor(const CodeLog& log) : p_(log.bytes_), end_(p_ + log.size_) {}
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
      unsigned b;
      do {
        b = static_cast<unsigned>(*p_++);
        take(static_cast<std::uint32_t>(b >> 2), (b & 2) != 0);
      } while ((b & 1) == 0);
    }
    /// @brief Calls `take(key)` with each code of the current line as `id << 1 | negative`
    /// (0 .. 127); once per line.
    template <typename Take>
    void for_each_key(Take&& take) {
      unsigned b;
      do {
        b = static_cast<unsigned>(*p_++);
        take(static_cast<std::uint32_t>(b >> 1));
      } while ((b & 1) == 0);
    }

   private:
    const Byte* p_;
    const Byte* end_;
    std::uint64_t lines_ = 0;
  };

 private:
  // Grown by realloc: a large block is moved by remapping its pages, not by copying them.
  void grow(std::size_t n) {
    std::size_t cap = capacity_ < 4096 ? 4096 : capacity_ * 2;
    while (cap - size_ < n) cap *= 2;
    void* p = std::realloc(bytes_, cap);
    if (p == nullptr) throw std::bad_alloc();
    bytes_ = static_cast<Byte*>(p);
    capacity_ = cap;
  }

  Byte* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t longest_ = 0;
  bool on_ = false;
};

}  // namespace quillex
