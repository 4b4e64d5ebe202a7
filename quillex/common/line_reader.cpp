// Shared by all variants: fast line-by-line reading of sequence files.
#include "quillex/common/line_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "quillex/common/file_error.hpp"

namespace quillex {
namespace {
constexpr std::size_t kChunk = 1 << 20;
}

LineReader::~LineReader() { close(); }

bool LineReader::open(const std::string& path) {
  close();
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return false;
  path_ = path;
  buf_.resize(kChunk);
  begin_ = end_ = 0;
  eof_ = false;
  return true;
}

void LineReader::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// Moves the unread tail to the front of the buffer and appends the next chunk of the file,
// growing the buffer when one line fills it. False at end of file.
bool LineReader::refill() {
  if (eof_ || fd_ < 0) return false;
  std::size_t tail = end_ - begin_;
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, tail);
    begin_ = 0;
    end_ = tail;
  }
  if (buf_.size() - end_ < kChunk / 2) buf_.resize(buf_.size() * 2);
  ssize_t got;
  do {
    got = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
  } while (got < 0 && errno == EINTR);  // the interpreter runs signal handlers after the call
  if (got < 0) {
    const int err = errno;
    close();
    throw FileError("cannot read '" + path_ + "': " + std::strerror(err), path_, err);
  }
  end_ += static_cast<std::size_t>(got);
  if (got == 0) eof_ = true;
  return got > 0;
}

bool LineReader::next_refilling(std::string_view& line) {
  std::size_t scanned = begin_;
  for (;;) {
    const char* from = buf_.data() + scanned;
    const void* nl = std::memchr(from, '\n', end_ - scanned);
    if (nl != nullptr) {
      std::size_t pos = static_cast<const char*>(nl) - buf_.data();
      line = std::string_view(buf_.data() + begin_, pos - begin_);
      begin_ = pos + 1;
      return true;
    }
    std::size_t offset = end_ - begin_;
    if (!refill()) {
      if (end_ > begin_) {  // last line without a newline
        line = std::string_view(buf_.data() + begin_, end_ - begin_);
        begin_ = end_;
        return true;
      }
      return false;
    }
    scanned = begin_ + offset;
  }
}

}  // namespace quillex
