// Shared by all variants: fast line-by-line reading of sequence files.
#include "quillex/common/line_reader.hpp"

#include <cstring>

namespace quillex {
namespace {
constexpr std::size_t kChunk = 1 << 20;
}

LineReader::~LineReader() { close(); }

bool LineReader::open(const std::string& path) {
  close();
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return false;
  buf_.resize(kChunk);
  begin_ = end_ = 0;
  eof_ = false;
  return true;
}

void LineReader::close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

// Moves the unread tail to the front of the buffer and appends the next chunk of the file,
// growing the buffer when one line fills it. False when nothing more could be read.
bool LineReader::refill() {
  if (eof_ || file_ == nullptr) return false;
  std::size_t tail = end_ - begin_;
  if (begin_ > 0) {
    std::memmove(buf_.data(), buf_.data() + begin_, tail);
    begin_ = 0;
    end_ = tail;
  }
  if (buf_.size() - end_ < kChunk / 2) buf_.resize(buf_.size() * 2);
  std::size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
  end_ += got;
  if (got == 0) eof_ = true;
  return got > 0;
}

bool LineReader::next(std::string_view& line) {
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
