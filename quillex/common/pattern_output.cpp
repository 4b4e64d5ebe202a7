// Shared by all variants: the pattern listing on standard output and in the output file.
#include "quillex/common/pattern_output.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>

namespace quillex {

OutputFileError::OutputFileError(const std::string& path, int err)
    : FileError(std::string("cannot write output file '") + path + "': " + std::strerror(err), path, err) {}

PatternWriter::~PatternWriter() { end_quietly(); }

// Ends any call still open first, dropping its write failure, and clears failed_ so that a failure
// in one call does not silence the file in the next.
void PatternWriter::begin(bool to_console, bool flush_console, const std::string& out_file) {
  end_quietly();
  to_console_ = to_console;
  flush_console_ = flush_console;
  out_file_ = out_file;
  failed_ = false;
}

// Closes the file and sets failed_, so later writes skip the file but still reach the console, and
// end() finds nothing left to close.
void PatternWriter::fail(int err) {
  failed_ = true;
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  throw OutputFileError(out_file_, err == 0 ? EIO : err);
}

void PatternWriter::write(const int* codes, std::size_t count, std::uint64_t freq) {
  bool to_file = !out_file_.empty() && !failed_;
  if (!to_console_ && !to_file) return;
  text_.clear();
  // Holds the longest numbers without a check: 11 characters for -2147483648, 20 digits for the
  // largest 64-bit support.
  char num[24];
  for (std::size_t i = 0; i < count; ++i) {
    auto res = std::to_chars(num, num + sizeof num, codes[i]);
    text_.append(num, res.ptr);
    text_.push_back(' ');
  }
  text_.append("\n************** Freq: ");
  auto res = std::to_chars(num, num + sizeof num, freq);
  text_.append(num, res.ptr);
  text_.push_back('\n');

  if (to_console_) {
    std::fwrite(text_.data(), 1, text_.size(), stdout);
    if (flush_console_) std::fflush(stdout);
  }
  if (to_file) {
    if (file_ == nullptr) {
      errno = 0;
      file_ = std::fopen(out_file_.c_str(), "ab");
      if (file_ == nullptr) fail(errno);
    }
    // Cleared so that fail() sees only this write's error; if none is set, it reports EIO.
    errno = 0;
    if (std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size()) fail(errno);
  }
}

void PatternWriter::end() {
  if (to_console_) std::fflush(stdout);
  to_console_ = false;
  if (file_ != nullptr) {
    std::FILE* f = file_;
    // Forgotten before anything can throw, so a later end() or the destructor cannot close it
    // twice.
    file_ = nullptr;
    errno = 0;
    bool ok = std::fflush(f) == 0;
    // Saved before fclose, which runs even after a failed flush and may overwrite errno.
    int err = errno;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
      failed_ = true;
      throw OutputFileError(out_file_, err == 0 ? errno : err);
    }
  }
}

void PatternWriter::end_quietly() noexcept {
  try {
    end();
  } catch (...) {
  }
}

}  // namespace quillex
