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
  buf_.resize(kChunk + kPad);
  end_ = 0;
  eof_ = false;
  in_line_ = false;
  since_check_ = kCheckEvery;
  line_ = lines_end_ = p_ = buf_.data();
  return true;
}

void LineReader::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// Called when every whole line in the buffer has been read: moves the unfinished line to the
// front and reads on until the buffer holds at least one more whole line, growing it when one
// line fills it. False at end of file.
bool LineReader::refill() {
  const std::size_t begin = static_cast<std::size_t>(lines_end_ - buf_.data());
  std::size_t tail = end_ - begin;
  std::memmove(buf_.data(), buf_.data() + begin, tail);
  end_ = tail;
  while (!eof_ && fd_ >= 0) {
    if (buf_.size() - kPad - end_ < kChunk / 2) buf_.resize((buf_.size() - kPad) * 2 + kPad);
    ssize_t got;
    do {
      got = ::read(fd_, buf_.data() + end_, buf_.size() - kPad - end_);
    } while (got < 0 && errno == EINTR);  // the interpreter runs signal handlers after the call
    if (got < 0) {
      const int err = errno;
      close();
      throw FileError("cannot read '" + path_ + "': " + std::strerror(err), path_, err);
    }
    if (got == 0) {
      eof_ = true;
      break;
    }
    const std::size_t from = end_;
    end_ += static_cast<std::size_t>(got);
    if (std::memchr(buf_.data() + from, '\n', end_ - from) != nullptr) break;
  }
  // A last line without a newline gets one, so that every line ends the same way.
  if (eof_ && end_ > 0 && buf_[end_ - 1] != '\n') buf_[end_++] = '\n';
  std::size_t last = end_;
  while (last > 0 && buf_[last - 1] != '\n') --last;
  line_ = buf_.data();
  lines_end_ = buf_.data() + last;
  blk_ = kNoBlock;
  return last > 0;
}

}  // namespace quillex
