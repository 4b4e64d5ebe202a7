// Shared by all variants: the pattern listing on standard output and in the output file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "quillex/common/file_error.hpp"

namespace quillex {

/// @brief The output file could not be opened or written; carries the path and errno.
class OutputFileError : public FileError {
 public:
  OutputFileError(const std::string& path, int err);
};

/**
 * @brief Prints and appends the patterns of one call.
 *
 * Every pattern is written as its codes, each followed by one blank, a newline, then
 * "************** Freq: ", the support and a newline. The output file is opened in append
 * mode at the first pattern (so it is not created when nothing is found) and kept open
 * until the call ends.
 */
class PatternWriter {
 public:
  PatternWriter() = default;
  PatternWriter(const PatternWriter&) = delete;
  PatternWriter& operator=(const PatternWriter&) = delete;
  ~PatternWriter();

  /// @brief Starts a call. `flush_console` flushes standard output after every pattern.
  void begin(bool to_console, bool flush_console, const std::string& out_file);
  /// @brief Prints and/or appends one pattern; throws OutputFileError when the file fails.
  void write(const int* codes, std::size_t count, std::uint64_t freq);
  void write(const std::vector<int>& seq, std::uint64_t freq) { write(seq.data(), seq.size(), freq); }
  /// @brief Ends the call: flushes standard output and closes the file, throwing
  /// OutputFileError when the last writes fail.
  void end();
  /// @brief Like end() but never throws; for leaving a call that is already failing.
  void end_quietly() noexcept;

 private:
  void fail(int err);

  bool to_console_ = false;
  bool flush_console_ = false;
  std::string out_file_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  std::string text_;
};

/// @brief Closes a writer's call when the scope is left, quietly if by an exception.
class PatternWriterScope {
 public:
  explicit PatternWriterScope(PatternWriter& writer) : writer_(writer) {}
  PatternWriterScope(const PatternWriterScope&) = delete;
  PatternWriterScope& operator=(const PatternWriterScope&) = delete;
  ~PatternWriterScope() { writer_.end_quietly(); }
  /// @brief Ends the call on the normal path, letting a write failure through.
  void end() { writer_.end(); }

 private:
  PatternWriter& writer_;
};

}  // namespace quillex
