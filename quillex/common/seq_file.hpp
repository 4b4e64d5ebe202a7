// Strict reading, normalising and writing of signed-format sequence files, for the engine
// module.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "quillex/common/engine_run.hpp"
#include "quillex/common/file_error.hpp"

namespace quillex {

/// @brief The FileError for `path` failing with `err`.
FileError file_error(const std::string& path, int err);

/// @brief Compressed data that is truncated or corrupt.
class CorruptFile : public FileError {
 public:
  static constexpr const char* kCorruptMessage = "truncated or corrupt gzip data";
  explicit CorruptFile(const std::string& path);
};

/// @brief A token that is not an item code; the message names the line and the token.
class TokenError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// @brief What a strict reading of a sequence file found.
struct ScanResult {
  std::uint64_t n_sequences = 0;  ///< non-blank lines
  std::uint64_t n_tokens = 0;
  bool normalized = true;  ///< every itemset increasing without repeats, every line opening one
  std::int64_t max_item = 0;
};

/**
 * @brief Reads `src` strictly (gzip-compressed or plain): every blank-separated token must be
 * wholly a decimal integer, optionally signed, with absolute value 1 .. 2147483647. When
 * `dst` is not empty, writes the normalised file there: each itemset's items sorted and
 * de-duplicated, a leading positive code opening an itemset, blank lines dropped; `dst` is
 * removed when anything fails.
 * @throws TokenError naming the 1-based line of a bad token
 * @throws FileError when a file cannot be opened, read or written
 * @throws Cancelled once `control` asks to stop
 */
ScanResult scan_sequences(const std::string& src, const std::string& dst, const RunControl& control);

/**
 * @brief Writes `n` sequences as a signed-format file: sequence i is
 * codes[offsets[i] .. offsets[i+1]), one line each. `dst` is removed when writing fails.
 * @throws std::invalid_argument for offsets that do not index `codes` in order, or a code
 * that cannot name an item
 * @throws FileError when the file cannot be written whole
 */
void write_sequences(const std::string& dst, const std::int32_t* codes, std::size_t n_codes,
                     const std::int64_t* offsets, std::size_t n_offsets);

/// @brief A run stopped by its control.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("cancelled") {}
};

}  // namespace quillex
