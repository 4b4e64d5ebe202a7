// Shared by all variants: splitting lines into tokens and decoding item codes.
#include "quillex/common/tokens.hpp"

#include <stdexcept>
#include <string>

namespace quillex {

ParseStatus parse_int_prefix(std::string_view tok, int& value) {
  const char* p = tok.data();
  const char* end = p + tok.size();
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end || *p < '0' || *p > '9') return ParseStatus::invalid;
  // Accumulate as a negative number so that INT_MIN itself fits.
  long long acc = 0;
  bool overflow = false;
  for (; p != end && *p >= '0' && *p <= '9'; ++p) {
    if (!overflow) {
      acc = acc * 10 - (*p - '0');
      if (acc < -2147483648LL) overflow = true;
    }
  }
  if (!negative) acc = -acc;
  if (overflow || acc > INT_MAX || acc < INT_MIN) return ParseStatus::out_of_range;
  value = static_cast<int>(acc);
  return ParseStatus::ok;
}

void throw_bad_code(long long code) {
  throw std::invalid_argument("invalid item code " + std::to_string(code) +
                              ": item numbers run from 1 to 2147483647");
}

int read_code(std::string_view tok) {
  int value = 0;
  switch (parse_int_prefix(tok, value)) {
    case ParseStatus::invalid:
      throw std::invalid_argument("stoi");
    case ParseStatus::out_of_range:
      throw std::out_of_range("stoi");
    case ParseStatus::ok:
      break;
  }
  if (is_bad_code(value)) throw_bad_code(value);
  return value;
}

bool try_read_code(std::string_view tok, int& code) {
  return parse_int_prefix(tok, code) == ParseStatus::ok && !is_bad_code(code);
}

}  // namespace quillex
