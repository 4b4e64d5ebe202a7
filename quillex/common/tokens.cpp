// Shared by all variants: splitting lines into tokens and decoding item codes.
#include "quillex/common/tokens.hpp"

#include <stdexcept>
#include <string>

namespace quillex {

void throw_bad_code(long long code) {
  throw std::invalid_argument("invalid item code " + std::to_string(code) +
                              ": item numbers run from 1 to 2147483647");
}

void throw_bad_token(ParseStatus status) {
  if (status == ParseStatus::out_of_range) throw std::out_of_range("stoi");
  throw std::invalid_argument("stoi");
}

}  // namespace quillex
