// Strict reading of signed-format sequence files into arrays, for the engine module.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "quillex/common/engine_run.hpp"
#include "quillex/common/file_error.hpp"
#include "quillex/common/sequence_arrays.hpp"

namespace quillex {

/// @brief The FileError for `path` failing with `err`.
FileError file_error(const std::string& path, int err);

/// @brief Compressed data that is truncated or corrupt, or followed by bytes that are no
/// gzip member.
class CorruptFile : public FileError {
 public:
  static constexpr const char* kCorruptMessage = "truncated or corrupt gzip data";
  static constexpr const char* kTrailingMessage = "data after the gzip data that is not a gzip member";
  explicit CorruptFile(const std::string& path, const char* message = kCorruptMessage);
  const char* message() const { return message_; }

 private:
  const char* message_;
};

/// @brief A token that is not an item code; the message names the line and the token.
class TokenError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/**
 * @brief Reads the sequence file `path` (gzip-compressed or plain, told by its first bytes)
 * strictly, once, into arrays, so that a pipe or other stream works as a file does. Waiting
 * for a stream to open or to give data, and every few megabytes read (a huge line included),
 * it checks `control`. Like Python's gzip module it takes several gzip members one after
 * another and zero bytes after the last one; any other data after a member is an error: every blank-separated token must be wholly a decimal integer,
 * optionally signed, of at most 10 digits, with absolute value 1 .. 2147483647. The sequences
 * come normalised: each itemset's items sorted and de-duplicated, a leading positive code
 * opening an itemset, blank lines dropped (they are not sequences).
 * @throws TokenError naming the 1-based line of the first bad token
 * @throws FileError when the file cannot be opened or read; CorruptFile for bad gzip data
 * or data after it
 * @throws Cancelled once `control` asks to stop
 */
OwnedSequences read_sequence_file(const std::string& path, const RunControl& control);

/// @brief A run stopped by its control.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("cancelled") {}
};

}  // namespace quillex
