// Shared by all variants: fast line-by-line reading of sequence files.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace quillex {

/**
 * @brief Reads a text file line by line through one large buffer.
 *
 * A line ends at '\n' (not included in the view); a last line without a newline is
 * returned like any other. The view stays valid until the next call of `next`. A read that
 * fails (a directory, an I/O error) throws FileError naming the path, so a file is never
 * taken for shorter than it is.
 */
class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  /// @brief Opens `path` for reading; false when it cannot be opened.
  bool open(const std::string& path);
  /// @brief Stores the next line in `line`; false at end of file. Throws FileError when
  /// the file cannot be read.
  bool next(std::string_view& line) {
    // Inline for the usual case, a whole line in the buffer.
    const void* nl = begin_ < end_ ? std::memchr(buf_.data() + begin_, '\n', end_ - begin_) : nullptr;
    if (nl == nullptr) return next_refilling(line);
    const std::size_t pos = static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data());
    line = std::string_view(buf_.data() + begin_, pos - begin_);
    begin_ = pos + 1;
    return true;
  }
  /// @brief Closes the file (also done by the destructor).
  void close();

 private:
  bool refill();
  bool next_refilling(std::string_view& line);

  int fd_ = -1;
  std::string path_;
  std::vector<char> buf_;
  std::size_t begin_ = 0;  // first unread byte in buf_
  std::size_t end_ = 0;    // one past the last valid byte in buf_
  bool eof_ = false;
};

}  // namespace quillex
