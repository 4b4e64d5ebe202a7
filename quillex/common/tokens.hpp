// Shared by all variants: splitting lines into tokens and decoding item codes.
#pragma once

#include <climits>
#include <string_view>

namespace quillex {

/// @brief Whitespace that separates tokens within a line.
inline bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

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

 private:
  const char* p_;
  const char* end_;
};

/// @brief Outcome of decoding one token as a number.
enum class ParseStatus { ok, invalid, out_of_range };

/**
 * @brief Decodes the leading integer of `tok` as string-to-int conversion does: an optional
 * sign and decimal digits, anything after the digits ignored ("12abc" is 12, "3.9" is 3).
 */
ParseStatus parse_int_prefix(std::string_view tok, int& value);

/// @brief True for the codes that cannot name an item: 0 and the most negative 32-bit value.
inline bool is_bad_code(int code) { return code == 0 || code == INT_MIN; }

/**
 * @brief Decodes an item code for readers that reject bad tokens: throws
 * std::invalid_argument("stoi") for a token that is not a number,
 * std::out_of_range("stoi") for one outside 32 bits and std::invalid_argument naming the
 * code for 0 and -2147483648.
 */
int read_code(std::string_view tok);

/// @brief Decodes an item code for readers that skip bad tokens: false for a token that
/// `read_code` would reject.
bool try_read_code(std::string_view tok, int& code);

/// @brief Throws the std::invalid_argument that `read_code` throws for a bad code (used by
/// inputs that hold codes as integers already).
[[noreturn]] void throw_bad_code(long long code);

}  // namespace quillex
