// Shared by all variants: fast line-by-line reading of sequence files.
#include "quillex/common/line_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "quillex/common/file_error.hpp"

namespace quillex {
namespace {
constexpr std::size_t kChunk = 1 << 20;
// A batch's tables are kept from batch to batch, and released on closing once one long
// line has grown them past this many entries.
constexpr std::size_t kKeptEntries = 1 << 16;
}  // namespace

int detail::decode_long_token(const char* t, std::size_t len) {
  const std::string_view tok(t, len);
  int value = 0;
  if (parse_int_prefix(tok, value) != ParseStatus::ok || is_bad_code(value)) return 0;
  for (std::size_t i = tok[0] == '-' || tok[0] == '+'; i < len; ++i) {
    if (static_cast<unsigned>(tok[i] - '0') > 9) return 0;  // text after the digits
  }
  return value;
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
  scan_ = lines_end_ = 0;
  lines_ = line_no_ = tok_ = 0;
  return true;
}

void LineReader::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (codes_.size() > kKeptEntries) std::vector<int>().swap(codes_);
  if (marks_.size() > kKeptEntries) std::vector<LineMark>().swap(marks_);
}

// Called when every whole line in the buffer has been decoded: moves the unfinished line to
// the front and reads on until the buffer holds at least one more whole line, growing it
// when one line fills it. False at end of file.
bool LineReader::refill() {
  const std::size_t tail = end_ - lines_end_;
  std::memmove(buf_.data(), buf_.data() + lines_end_, tail);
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
  scan_ = 0;
  lines_end_ = last;
  return last > 0;
}

// Tokens are found from bit masks of whole 64-byte blocks (their starts: a byte that is not
// blank after one that is; their ends: the reverse), so that where the next token begins
// never waits for the decoding of the last one, and a line's token count is the number of
// token ends up to its newline.
bool LineReader::decode_batch() {
  if (scan_ == lines_end_ && !refill()) return false;
  const char* const base = buf_.data();
  std::size_t stop = lines_end_;
  if (lines_end_ - scan_ > kBatch) {
    const char* nl = static_cast<const char*>(std::memchr(base + scan_ + kBatch - 1, '\n', lines_end_ - scan_ - kBatch + 1));
    stop = static_cast<std::size_t>(nl - base) + 1;
  }
  const std::size_t first_block = scan_ / 64;
  const std::size_t last_block = (stop - 1) / 64;
  marks_.resize(std::max<std::size_t>(marks_.size(), 65));
  codes_.resize(std::max<std::size_t>(codes_.size(), 33));
  marks_[0] = {0, scan_};
  std::size_t lines = 0;
  std::size_t n = 0;              // tokens decoded
  const char* pending = nullptr;  // a token whose end lies in a later block
  std::uint64_t carry = 1;        // the byte before the batch ends a line
  for (std::size_t b = first_block; b <= last_block; ++b) {
    // At most 64 lines and 32 token ends in a block.
    if (marks_.size() < lines + 65) marks_.resize(2 * marks_.size());
    if (codes_.size() < n + 33) codes_.resize(2 * codes_.size());
    const char* block = base + 64 * b;
    const detail::BlockMasks m = detail::classify_block(block);
    std::uint64_t keep = ~std::uint64_t{0};
    if (b == first_block) keep <<= scan_ % 64;
    if (b == last_block && stop % 64 != 0) keep &= (std::uint64_t{1} << (stop % 64)) - 1;
    const std::uint64_t after_blank = (m.blank << 1) | carry;
    carry = m.blank >> 63;
    std::uint64_t starts = ~m.blank & after_blank & keep;
    std::uint64_t ends = m.blank & ~after_blank & keep;
    for (std::uint64_t nls = m.newline & keep; nls != 0; nls &= nls - 1) {
      const unsigned p = static_cast<unsigned>(__builtin_ctzll(nls));
      const std::uint64_t upto = (std::uint64_t{2} << p) - 1;  // bits 0 .. p (all when p is 63)
      ++lines;
      marks_[lines] = {n + detail::count_bits(ends & upto), 64 * b + p + 1};
    }
    int* out = codes_.data() + n;
    if (pending != nullptr && ends != 0) {
      const char* e = block + __builtin_ctzll(ends);
      ends &= ends - 1;
      *out++ = detail::decode_plain_token(pending, static_cast<std::size_t>(e - pending));
      pending = nullptr;
    }
    while (ends != 0) {
      const char* s = block + __builtin_ctzll(starts);
      const char* e = block + __builtin_ctzll(ends);
      starts &= starts - 1;
      ends &= ends - 1;
      *out++ = detail::decode_plain_token(s, static_cast<std::size_t>(e - s));
    }
    if (starts != 0) pending = block + __builtin_ctzll(starts);
    n = static_cast<std::size_t>(out - codes_.data());
  }
  scan_ = stop;
  lines_ = lines;
  line_no_ = 0;
  return true;
}

std::string_view LineReader::rest_from(std::size_t k) const {
  const std::string_view whole = line();
  TokenCursor cur(whole);
  std::string_view tok;
  for (std::size_t i = 0; i <= k; ++i) cur.next(tok);
  return std::string_view(tok.data(), static_cast<std::size_t>(whole.data() + whole.size() - tok.data()));
}

}  // namespace quillex
