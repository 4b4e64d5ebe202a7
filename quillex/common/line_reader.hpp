// Shared by all variants: fast line-by-line reading of sequence files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/common/tokens.hpp"

namespace quillex {

/**
 * @brief Reads a text file line by line through one large buffer, decoding a line's tokens
 * in the same pass that finds its end.
 *
 * A line ends at '\n' (not part of the line); a last line without a newline is read like
 * any other. Usage:
 *
 *     while (reader.next_line()) {
 *       reader.for_each_code([&](int code) { ... });   // and/or reader.line()
 *     }
 *
 * The buffer always holds whole lines up to its last '\n' (a missing final newline is
 * supplied), so decoding stops at that byte without testing for the end of the buffer. A
 * read that fails (a directory, an I/O error) throws FileError naming the path, so a file
 * is never taken for shorter than it is.
 */
class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  /// @brief Opens `path` for reading; false when it cannot be opened.
  bool open(const std::string& path);
  /// @brief Closes the file (also done by the destructor).
  void close();

  /// @brief Moves to the next line, skipping what is left of the current one; false at end
  /// of file. Throws FileError when the file cannot be read.
  bool next_line() {
    if (in_line_) {
      // The usual case: decoding stopped at the line's newline.
      const char* nl = *p_ == '\n' ? p_ : static_cast<const char*>(std::memchr(p_, '\n', lines_end_ - p_));
      since_check_ += static_cast<std::size_t>(nl - line_) + kLineWeight;
      line_ = nl + 1;
    }
    if (line_ == lines_end_ && !refill()) {
      in_line_ = false;
      return false;
    }
    p_ = line_;
    in_line_ = true;
    return true;
  }
  /// @brief True on the first line and then again after at most 64 lines or 16 KB: when a
  /// loader tests its time limit (a clock reading, too dear for every short line).
  bool check_due() {
    if (since_check_ < kCheckEvery) return false;
    since_check_ = 0;
    return true;
  }
  /// @brief The whole current line. Valid until the next call of `next_line`.
  std::string_view line() const {
    const char* nl = static_cast<const char*>(std::memchr(p_, '\n', lines_end_ - p_));
    return std::string_view(line_, static_cast<std::size_t>(nl - line_));
  }

  /// @brief Calls `take(code)` with each remaining token of the current line decoded as
  /// `read_code` does, throwing what it throws.
  template <typename Take>
  void for_each_code(Take&& take);
  /// @brief Calls `take(code, ok)` with each remaining token of the current line decoded as
  /// `try_read_code` does, `ok` telling whether it holds an item code.
  template <typename Take>
  void for_each_token(Take&& take);

 private:
  // Bytes past the data that decoding may load (never use): the rest of the 64-byte block
  // that holds the last newline.
  static constexpr std::size_t kPad = 64;

  static constexpr std::size_t kNoBlock = ~std::size_t{0};

  // Finds the blanks and newlines of the 64-byte block `b` of the buffer.
  inline void load_block(std::size_t b);
  // Calls `emit(value, status)` for each token of the current line from p_ on, leaving p_
  // on the line's '\n'.
  template <typename Emit>
  void decode_line(Emit&& emit);

  // `check_due` weighs a line as its length plus kLineWeight bytes.
  static constexpr std::size_t kCheckEvery = 16384;
  static constexpr std::size_t kLineWeight = kCheckEvery / 64;

  bool refill();

  int fd_ = -1;
  std::string path_;
  std::vector<char> buf_;
  std::size_t end_ = 0;  // one past the last byte read into buf_
  bool eof_ = false;
  bool in_line_ = false;
  std::size_t since_check_ = 0;      // weight of the lines read since check_due was last true
  const char* line_ = nullptr;       // start of the current line
  const char* p_ = nullptr;          // decoding position in the current line
  const char* lines_end_ = nullptr;  // one past the last '\n' in buf_
  // Bit i of blank_ (newline_) tells whether byte i of block blk_, the 64 bytes at offset
  // 64 * blk_ of buf_, is a blank (a '\n').
  std::size_t blk_ = kNoBlock;
  std::uint64_t blank_ = 0;
  std::uint64_t newline_ = 0;
};

namespace detail {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = kOnes * 0x80;
constexpr std::uint64_t kLow = kOnes * 0x7F;

// High bit of each byte of `w` that equals `c`, without carries between bytes.
inline std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
  const std::uint64_t x = w ^ (kOnes * c);
  return ~(((x & kLow) + kLow) | x) & kHigh;
}

// The high bits of the 8 bytes of `m` as 8 bits, byte k to bit k.
inline std::uint64_t gather_high_bits(std::uint64_t m) { return ((m >> 7) * 0x0102040810204080ull) >> 56; }

// Decodes token `t` of `len` (1 or more) bytes as TokenCursor does. The usual token, an
// optional sign and at most 8 bytes in all, is read as one little-endian word: no branch per
// digit, so that numbers of mixed lengths cost the same.
[[gnu::always_inline]] inline ParseStatus decode_token(const char* t, std::size_t len, int& value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (len <= 8) {
    std::uint64_t w;
    std::memcpy(&w, t, 8);
    const unsigned first = static_cast<unsigned char>(w);
    const std::uint64_t sign = first == '-' || first == '+';
    // A digit byte becomes its value, the sign a leading zero.
    const std::uint64_t v = (w ^ (kOnes * '0')) & ~(sign * 0xFF);
    // High bit of each byte that is not a digit (above 9).
    const std::uint64_t not_digit = (((v & kLow) + kOnes * (0x80 - 10)) | v) & kHigh;
    // The token's bytes to the top of the word, the rest shifted out.
    const unsigned shift = static_cast<unsigned>(64 - 8 * len);
    if (len > sign && (not_digit << shift) == 0) {
      // Zeros below the digits; then pairs, quads and octets of digits are combined by
      // multiplication.
      std::uint64_t d = v << shift;
      d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFull;
      d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFull;
      d = (d * 10000 + (d >> 32)) & 0xFFFFFFFFull;
      const int mag = static_cast<int>(d);
      value = first == '-' ? -mag : mag;
      return ParseStatus::ok;
    }
  }
#endif
  return parse_int_prefix(std::string_view(t, len), value);
}

}  // namespace detail

inline void LineReader::load_block(std::size_t b) {
  const char* q = buf_.data() + 64 * b;
  std::uint64_t blank = 0;
  std::uint64_t newline = 0;
  for (unsigned k = 0; k < 8; ++k) {
    std::uint64_t w;
    std::memcpy(&w, q + 8 * k, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);  // byte k of the block to bits 8k .. 8k + 7
#endif
    // Blanks: ' ' and '\t' .. '\r' (9 .. 13).
    const std::uint64_t low = w & detail::kLow;
    const std::uint64_t in_9_13 =
        (low + detail::kOnes * (0x80 - 9)) & ~(low + detail::kOnes * (0x80 - 14)) & ~w & detail::kHigh;
    blank |= detail::gather_high_bits(detail::bytes_equal(w, ' ') | in_9_13) << (8 * k);
    newline |= detail::gather_high_bits(detail::bytes_equal(w, '\n')) << (8 * k);
  }
  blank_ = blank;
  newline_ = newline;
  blk_ = b;
}

// Tokens are found from bit masks of whole 64-byte blocks (their starts: a byte that is not
// blank after one that is; their ends: the reverse), so that where the next token begins
// never waits for the decoding of the last one.
template <typename Emit>
void LineReader::decode_line(Emit&& emit) {
  const std::size_t pos = static_cast<std::size_t>(p_ - buf_.data());
  std::size_t b = pos / 64;
  if (b != blk_) load_block(b);
  const char* block = buf_.data() + 64 * b;
  const std::uint64_t from = ~std::uint64_t{0} << (pos % 64);
  // The byte before p_ counts as a blank: p_ is a line's start or its '\n'.
  std::uint64_t after_blank = (blank_ << 1) | (std::uint64_t{1} << (pos % 64));
  std::uint64_t starts = ~blank_ & after_blank & from;
  std::uint64_t ends = blank_ & ~after_blank & from;
  std::uint64_t newlines = newline_ & from;
  const char* token = nullptr;  // a token whose end is still to be found
  // Plain locals, none taken by reference, so that they stay in registers around `emit`.
  for (;;) {
    if (token == nullptr) {
      const std::uint64_t first_start = starts & (0 - starts);
      if ((newlines & (first_start - 1)) != 0) {  // the line ends before another token
        p_ = block + __builtin_ctzll(newlines);
        return;
      }
      if (first_start != 0) {
        token = block + __builtin_ctzll(starts);
        starts &= starts - 1;
      }
    }
    if (token != nullptr && ends != 0) {
      const char* end = block + __builtin_ctzll(ends);
      ends &= ends - 1;
      int value = 0;
      const ParseStatus status = detail::decode_token(token, static_cast<std::size_t>(end - token), value);
      token = nullptr;
      emit(value, status);
      continue;
    }
    // Nothing more in this block: on to the next.
    const std::uint64_t carry = blank_ >> 63;
    load_block(++b);
    block += 64;
    after_blank = (blank_ << 1) | carry;
    starts = ~blank_ & after_blank;
    ends = blank_ & ~after_blank;
    newlines = newline_;
  }
}

template <typename Take>
void LineReader::for_each_code(Take&& take) {
  decode_line([&](int code, ParseStatus status) {
    if (status != ParseStatus::ok) throw_bad_token(status);
    if (is_bad_code(code)) throw_bad_code(code);
    take(code);
  });
}

template <typename Take>
void LineReader::for_each_token(Take&& take) {
  decode_line([&](int code, ParseStatus status) { take(code, status == ParseStatus::ok && !is_bad_code(code)); });
}

}  // namespace quillex
