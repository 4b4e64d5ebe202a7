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
  /// @brief Stores the next line in `line`; false at end of file.
  bool next(std::string_view& line) {
    if (!next_line()) return false;
    line = this->line();
    return true;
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
  // Bytes past the data that decoding may load (never use): one 8-byte word read from the
  // last newline.
  static constexpr std::size_t kPad = 16;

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
};

namespace detail {

/**
 * @brief Decodes the token at or after `p` as TokenCursor::next_code does and moves `p` past
 * it; false, with `p` on the newline, when the line has no more tokens. The text must end
 * in '\n' and be readable for 8 bytes past it.
 */
[[gnu::always_inline]] inline bool decode_token(const char*& p, int& value, ParseStatus& status) {
  while (*p != '\n' && is_blank(*p)) ++p;
  if (*p == '\n') return false;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  {
    // The usual token, an optional sign and up to 7 digits followed by a blank, read as
    // one 8-byte little-endian word: no branch per digit, so that numbers of mixed lengths
    // cost the same.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    const bool negative = *p == '-';
    const char* digits = p + (negative || *p == '+');
    std::uint64_t word;
    std::memcpy(&word, digits, 8);
    const std::uint64_t v = word ^ (kOnes * '0');  // a digit byte becomes its value
    // High bit of each byte that is not a digit (above 9), without carries between bytes.
    const std::uint64_t not_digit = (((v & (kOnes * 0x7F)) + kOnes * (0x80 - 10)) | v) & (kOnes * 0x80);
    const unsigned n = static_cast<unsigned>(__builtin_ctzll(not_digit | (std::uint64_t{1} << 63))) / 8;
    if (n != 0 && is_blank(digits[n])) {
      p = digits + n;
      // The n digits to the top of the word, zeros below them; then pairs, quads and
      // octets of digits are combined by multiplication.
      std::uint64_t d = v << (64 - 8 * n);
      d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FFull;
      d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFFull;
      d = (d * 10000 + (d >> 32)) & 0xFFFFFFFFull;
      const int mag = static_cast<int>(d);
      value = negative ? -mag : mag;
      status = ParseStatus::ok;
      return true;
    }
  }
#endif
  // Anything else, decoded as TokenCursor does; the token ends at a blank ('\n' included).
  const char* tok = p;
  while (!is_blank(*p)) ++p;
  status = parse_int_prefix(std::string_view(tok, static_cast<std::size_t>(p - tok)), value);
  return true;
}

}  // namespace detail

template <typename Take>
void LineReader::for_each_code(Take&& take) {
  const char* p = p_;  // in a register for the whole line
  int code;
  ParseStatus status;
  while (detail::decode_token(p, code, status)) {
    if (status != ParseStatus::ok) throw_bad_token(status);
    if (is_bad_code(code)) throw_bad_code(code);
    take(code);
  }
  p_ = p;
}

template <typename Take>
void LineReader::for_each_token(Take&& take) {
  const char* p = p_;
  int code;
  ParseStatus status;
  while (detail::decode_token(p, code, status)) take(code, status == ParseStatus::ok && !is_bad_code(code));
  p_ = p;
}

}  // namespace quillex
