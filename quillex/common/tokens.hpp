// Shared by all variants: splitting lines into tokens and decoding item codes.
#pragma once

#include <climits>
#include <cstdint>
#include <string_view>

namespace quillex {

/// @brief Whitespace that separates tokens within a line: ' ', '\t', '\n', '\v', '\f', '\r'.
inline bool is_blank(char c) {
  // One comparison and one bit test instead of six comparisons per byte.
  constexpr std::uint64_t kBlanks = (std::uint64_t{1} << ' ') | (std::uint64_t{1} << '\t') |
                                    (std::uint64_t{1} << '\n') | (std::uint64_t{1} << '\v') |
                                    (std::uint64_t{1} << '\f') | (std::uint64_t{1} << '\r');
  const unsigned u = static_cast<unsigned char>(c);
  return u <= ' ' && ((kBlanks >> u) & 1u) != 0;
}

/// @brief Outcome of decoding one token as a number.
enum class ParseStatus { ok, invalid, out_of_range };

/**
 * @brief Walks the tokens of one line.
 *
 * Usage: `for (TokenCursor cur(line); cur.next(tok);) ...`
 */
class TokenCursor {
 public:
  explicit TokenCursor(std::string_view line) : p_(line.data()), end_(line.data() + line.size()) {}

  /// @brief Stores the next token in `tok`; false when the line has no more.
  bool next(std::string_view& tok) {
    while (p_ != end_ && is_blank(*p_)) ++p_;
    if (p_ == end_) return false;
    const char* b = p_;
    while (p_ != end_ && !is_blank(*p_)) ++p_;
    tok = std::string_view(b, static_cast<std::size_t>(p_ - b));
    return true;
  }

  /// @brief Decodes the next token as `read_code` does (throwing what it throws); false
  /// when the line has no more.
  inline bool next_code(int& code);
  /// @brief Decodes the next token as `try_read_code` does, storing in `ok` whether it holds
  /// an item code; false when the line has no more.
  inline bool next_code(int& code, bool& ok);

 private:
  // Reads the next token and decodes its leading integer in the same pass over its bytes.
  inline bool next_parsed(int& value, ParseStatus& status);

  const char* p_;
  const char* end_;
};

namespace detail {
// Magnitudes saturate here, just above 2^31, so that any number of digits (leading zeros
// too) is read without overflow and without a test per digit.
constexpr std::uint64_t kAboveInt = std::uint64_t{1} << 32;

inline ParseStatus finish_int(std::uint64_t mag, bool negative, int& value) {
  if (mag > (negative ? std::uint64_t{2147483648} : std::uint64_t{INT_MAX})) return ParseStatus::out_of_range;
  value = negative ? static_cast<int>(-static_cast<std::int64_t>(mag)) : static_cast<int>(mag);
  return ParseStatus::ok;
}
}  // namespace detail

/**
 * @brief Decodes the leading integer of `tok` as string-to-int conversion does: an optional
 * sign and decimal digits, anything after the digits ignored ("12abc" is 12, "3.9" is 3).
 */
inline ParseStatus parse_int_prefix(std::string_view tok, int& value) {
  const char* p = tok.data();
  const char* end = p + tok.size();
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end || static_cast<unsigned>(*p - '0') > 9) return ParseStatus::invalid;
  std::uint64_t mag = 0;
  for (unsigned d; p != end && (d = static_cast<unsigned>(*p - '0')) <= 9; ++p) {
    mag = mag * 10 + d;
    mag = mag < detail::kAboveInt ? mag : detail::kAboveInt;
  }
  return detail::finish_int(mag, negative, value);
}

/// @brief True for the codes that cannot name an item: 0 and the most negative 32-bit value.
inline bool is_bad_code(int code) { return code == 0 || code == INT_MIN; }

/**
 * @brief Decodes an item code for readers that reject bad tokens: throws
 * std::invalid_argument("stoi") for a token that is not a number,
 * std::out_of_range("stoi") for one outside 32 bits and std::invalid_argument naming the
 * code for 0 and -2147483648.
 */
inline int read_code(std::string_view tok);

/// @brief Decodes an item code for readers that skip bad tokens: false for a token that
/// `read_code` would reject.
inline bool try_read_code(std::string_view tok, int& code) {
  return parse_int_prefix(tok, code) == ParseStatus::ok && !is_bad_code(code);
}

/// @brief Throws the std::invalid_argument that `read_code` throws for a bad code (used by
/// inputs that hold codes as integers already).
[[noreturn]] void throw_bad_code(long long code);

/// @brief Throws what `read_code` throws for a token that does not decode.
[[noreturn, gnu::cold]] void throw_bad_token(ParseStatus status);

inline int read_code(std::string_view tok) {
  int value = 0;
  const ParseStatus status = parse_int_prefix(tok, value);
  if (status != ParseStatus::ok) throw_bad_token(status);
  if (is_bad_code(value)) throw_bad_code(value);
  return value;
}

inline bool TokenCursor::next_parsed(int& value, ParseStatus& status) {
  while (p_ != end_ && is_blank(*p_)) ++p_;
  if (p_ == end_) return false;
  const char* b = p_;
  const char* p = b;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  const char* digits = p;
  std::uint64_t mag = 0;
  for (unsigned d; p != end_ && (d = static_cast<unsigned>(*p - '0')) <= 9; ++p) {
    mag = mag * 10 + d;
    mag = mag < detail::kAboveInt ? mag : detail::kAboveInt;
  }
  if (p != digits && (p == end_ || is_blank(*p))) {  // the usual token: a number alone
    p_ = p;
    status = detail::finish_int(mag, negative, value);
    return true;
  }
  std::string_view tok;
  next(tok);
  status = parse_int_prefix(tok, value);
  return true;
}

inline bool TokenCursor::next_code(int& code) {
  ParseStatus status;
  if (!next_parsed(code, status)) return false;
  if (status != ParseStatus::ok) throw_bad_token(status);
  if (is_bad_code(code)) throw_bad_code(code);
  return true;
}

inline bool TokenCursor::next_code(int& code, bool& ok) {
  ParseStatus status;
  if (!next_parsed(code, status)) return false;
  ok = status == ParseStatus::ok && !is_bad_code(code);
  return true;
}

}  // namespace quillex
