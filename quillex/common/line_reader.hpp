// Shared by all variants: fast line-by-line reading of sequence files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quillex/common/tokens.hpp"

namespace quillex {

/**
 * @brief Reads a text file line by line through one large buffer, decoding the tokens of
 * several kilobytes of lines at a time.
 *
 * A line ends at '\n' (not part of the line); a last line without a newline is read like
 * any other. Usage:
 *
 *     while (reader.next_line()) {
 *       reader.for_each_code([&](int code) { ... });   // and/or reader.line()
 *     }
 *
 * A batch of whole lines is decoded in one sweep over 64-byte blocks: bit masks of the
 * blanks and newlines give each token's start and end and each line's end, and each token
 * that is a plain item code (an optional sign and digits, 1 .. 2147483647 in magnitude) is
 * stored as that code. Any other token is stored as 0 and the rest of its line is decoded
 * again by TokenCursor, so that odd tokens keep its rules exactly.
 *
 * A read that fails (a directory, an I/O error) throws FileError naming the path, so a file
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
    if (in_line_) since_check_ += marks_[line_no_].next - marks_[line_no_ - 1].next - 1 + kLineWeight;
    if (line_no_ == lines_ && !decode_batch()) {
      in_line_ = false;
      return false;
    }
    ++line_no_;
    tok_ = marks_[line_no_ - 1].tokens;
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
    const std::size_t begin = marks_[line_no_ - 1].next;
    return std::string_view(buf_.data() + begin, marks_[line_no_].next - 1 - begin);
  }

  /// @brief Calls `take(code)` with each remaining token of the current line decoded as
  /// `read_code` does, throwing what it throws.
  template <typename Take>
  void for_each_code(Take&& take) {
    for_each_plain(take, [&](std::string_view rest) {
      int code;
      for (TokenCursor cur(rest); cur.next_code(code);) take(code);
    });
  }
  /// @brief Calls `take(code, ok)` with each remaining token of the current line decoded as
  /// `try_read_code` does, `ok` telling whether it holds an item code.
  template <typename Take>
  void for_each_token(Take&& take) {
    for_each_plain([&](int code) { take(code, true); },
                   [&](std::string_view rest) {
                     int code;
                     bool ok;
                     for (TokenCursor cur(rest); cur.next_code(code, ok);) take(code, ok);
                   });
  }
  /**
   * @brief Calls `take(code)` with each remaining token of the current line up to the first
   * that is not a plain item code; then, if there is one, calls `rest(text)` once with the
   * line from that token on, for the caller to decode by its own rules.
   */
  template <typename Take, typename Rest>
  void for_each_plain(Take&& take, Rest&& rest) {
    const std::size_t first = marks_[line_no_ - 1].tokens;
    const std::size_t end = marks_[line_no_].tokens;
    const int* codes = codes_.data();
    std::size_t k = tok_;
    tok_ = end;  // taken, whatever happens below
    for (; k != end; ++k) {
      const int code = codes[k];
      if (code == 0) {
        rest(rest_from(k - first));
        return;
      }
      take(code);
    }
  }

 private:
  // Bytes past the data that decoding may load (never use): the rest of the 64-byte block
  // that holds the last newline.
  static constexpr std::size_t kPad = 64;
  // Bytes of lines decoded at a time (more when one line is longer): their codes stay in
  // the first-level cache until they are taken.
  static constexpr std::size_t kBatch = 8192;

  // `check_due` weighs a line as its length plus kLineWeight bytes.
  static constexpr std::size_t kCheckEvery = 16384;
  static constexpr std::size_t kLineWeight = kCheckEvery / 64;

  // The end of line i of the batch (i = 1, 2, ...; entry 0 stands for the line before the
  // batch): one past its token codes in codes_ and one past its '\n' in buf_.
  struct LineMark {
    std::size_t tokens;
    std::size_t next;
  };

  bool refill();
  // Decodes the next batch of lines, refilling the buffer when it has none; false at end of
  // file.
  bool decode_batch();
  // The current line from its token `k` (0, 1, ...) on.
  std::string_view rest_from(std::size_t k) const;

  int fd_ = -1;
  std::string path_;
  std::vector<char> buf_;
  std::size_t end_ = 0;  // one past the last byte read into buf_
  bool eof_ = false;
  bool in_line_ = false;
  std::size_t since_check_ = 0;  // weight of the lines read since check_due was last true
  std::size_t scan_ = 0;         // offset in buf_ of the first line not yet decoded
  std::size_t lines_end_ = 0;    // one past the last '\n' in buf_
  std::vector<int> codes_;       // the batch's token codes, 0 where a token is not plain
  std::vector<LineMark> marks_;  // the batch's lines, entry 0 before the first
  std::size_t lines_ = 0;        // lines in the batch
  std::size_t line_no_ = 0;      // the current line, 1 .. lines_ (0 before the first)
  std::size_t tok_ = 0;          // next token of the current line in codes_
};

namespace detail {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = kOnes * 0x80;
constexpr std::uint64_t kLow = kOnes * 0x7F;

/// Bit i of `blank` (`newline`) tells whether byte i of a 64-byte block is a blank (a '\n').
struct BlockMasks {
  std::uint64_t blank;
  std::uint64_t newline;
};

#if defined(__SSE2__)
inline BlockMasks classify_block(const char* q) {
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i four = _mm_set1_epi8(4);
  BlockMasks m{0, 0};
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
    // Blanks: ' ' and '\t' .. '\r' (9 .. 13), the latter as x - 9 <= 4 unsigned.
    const __m128i t = _mm_sub_epi8(x, tab);
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(t, four), t), _mm_cmpeq_epi8(x, space));
    m.blank |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(blank))) << (16 * k);
    m.newline |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, newline))))
                 << (16 * k);
  }
  return m;
}
#else
// High bit of each byte of `w` that equals `c`, without carries between bytes.
inline std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
  const std::uint64_t x = w ^ (kOnes * c);
  return ~(((x & kLow) + kLow) | x) & kHigh;
}

// The high bits of the 8 bytes of `m` as 8 bits, byte k to bit k.
inline std::uint64_t gather_high_bits(std::uint64_t m) { return ((m >> 7) * 0x0102040810204080ull) >> 56; }

inline BlockMasks classify_block(const char* q) {
  BlockMasks m{0, 0};
  for (unsigned k = 0; k < 8; ++k) {
    std::uint64_t w;
    std::memcpy(&w, q + 8 * k, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);  // byte k of the block to bits 8k .. 8k + 7
#endif
    // Blanks: ' ' and '\t' .. '\r' (9 .. 13).
    const std::uint64_t low = w & kLow;
    const std::uint64_t in_9_13 = (low + kOnes * (0x80 - 9)) & ~(low + kOnes * (0x80 - 14)) & ~w & kHigh;
    m.blank |= gather_high_bits(bytes_equal(w, ' ') | in_9_13) << (8 * k);
    m.newline |= gather_high_bits(bytes_equal(w, '\n')) << (8 * k);
  }
  return m;
}
#endif

// Number of bits set (the POPCNT instruction is not in the x86-64 baseline).
inline unsigned count_bits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * kOnes) >> 56);
}

/// The item code of a token of more than 8 bytes, or 0 when it is not a plain item code.
int decode_long_token(const char* t, std::size_t len);

/// @brief The item code of token `t` of `len` (1 or more) bytes when it is a plain item code
/// (an optional sign and decimal digits, nothing else, 1 .. 2147483647 in magnitude), else 0.
/// Up to 8 bytes are read as one little-endian word: no branch per digit, so that numbers of
/// mixed lengths cost the same. May load up to 8 bytes from `t`.
[[gnu::always_inline]] inline int decode_plain_token(const char* t, std::size_t len) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (len <= 8) {
    std::uint64_t w;
    std::memcpy(&w, t, 8);
    const unsigned first = static_cast<unsigned char>(w);
    const unsigned sign = first == '-' || first == '+';
    // A digit byte becomes its value, the sign a leading zero; then the token's bytes go to
    // the top of the word, the bytes after it shifted out and zeros below.
    const unsigned shift = static_cast<unsigned>(64 - 8 * len);
    std::uint64_t d = ((w ^ (kOnes * '0')) & ~(std::uint64_t{sign} * 0xFF)) << shift;
    // High bit of each byte that is not a digit (above 9). A carry out of such a byte can
    // only mark bytes above it, which changes nothing.
    const std::uint64_t not_digit = ((d + kOnes * (0x80 - 10)) | d) & kHigh;
    // Pairs, quads and octets of digits are combined by multiplication.
    d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFull;
    d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFull;
    d = (d * 10000 + (d >> 32)) & 0xFFFFFFFFull;
    const int mag = static_cast<int>(d);
    const bool plain = len > sign && not_digit == 0;
    return plain ? (first == '-' ? -mag : mag) : 0;
  }
#endif
  return decode_long_token(t, len);
}

}  // namespace detail

}  // namespace quillex
