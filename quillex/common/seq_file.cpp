// Strict reading of signed-format sequence files into arrays, for the engine module.
#include "quillex/common/seq_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "quillex/common/line_reader.hpp"
#include "quillex/common/tokens.hpp"

namespace quillex {

FileError file_error(const std::string& path, int err) {
  return FileError(path + ": " + std::strerror(err), path, err);
}

CorruptFile::CorruptFile(const std::string& path, const char* message)
    : FileError(path + ": " + message, path, EIO), message_(message) {}

namespace {

// How often a wait for a stream looks at the control.
constexpr int kPollMillis = 50;
// A line longer than this is read in parts, so that the buffer stays small and the control
// is looked at every few megabytes.
constexpr std::size_t kLinePart = std::size_t{4} << 20;
constexpr std::size_t kGzInput = std::size_t{1} << 18;

/// The bytes of the file, read through one descriptor: a stream (a pipe, a FIFO, a
/// terminal) is read once, as it comes, and waited for with the control in view.
class FdSource {
 public:
  FdSource(const std::string& path, const RunControl& control) : path_(path), control_(control) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer, out of the control's reach.
    do {
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) throw file_error(path, errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      const int err = errno;
      ::close(fd_);
      throw file_error(path, err);
    }
    regular_ = S_ISREG(st.st_mode);
    size_ = regular_ ? static_cast<std::size_t>(st.st_size) : 0;
    // Only a stream is polled; a file (or a directory, whose read fails) reads blocking.
    if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISSOCK(st.st_mode)) {
      ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
      polled_ = false;
    }
    // The first bytes tell gzip data; they are handed out again by the first reads.
    try {
      while (head_n_ < sizeof head_) {
        const std::size_t got = read_fd(reinterpret_cast<char*>(head_) + head_n_, sizeof head_ - head_n_);
        if (got == 0) break;
        head_n_ += got;
      }
    } catch (...) {
      ::close(fd_);
      throw;
    }
  }
  FdSource(const FdSource&) = delete;
  FdSource& operator=(const FdSource&) = delete;
  ~FdSource() { ::close(fd_); }

  bool gzip() const { return head_n_ == 2 && head_[0] == 0x1f && head_[1] == 0x8b; }
  /// The file's size when it is a regular file, else 0.
  std::size_t size() const { return size_; }
  const std::string& path() const { return path_; }

  /// Up to `n` bytes into `buf`; 0 at the end.
  std::size_t read(char* buf, std::size_t n) {
    if (head_pos_ < head_n_) {
      const std::size_t k = std::min(n, head_n_ - head_pos_);
      std::memcpy(buf, head_ + head_pos_, k);
      head_pos_ += k;
      return k;
    }
    return read_fd(buf, n);
  }

  static std::size_t fill(void* context, char* buf, std::size_t n) {
    return static_cast<FdSource*>(context)->read(buf, n);
  }

 private:
  std::size_t read_fd(char* buf, std::size_t n) {
    for (;;) {
      if (polled_) wait_readable();
      const ssize_t got = ::read(fd_, buf, std::min<std::size_t>(n, 1u << 30));
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR && errno != EAGAIN) throw file_error(path_, errno);
    }
  }

  // Returns once the stream has data or its writers are gone; a stream nobody has opened for
  // writing yet is waited for too (reading it would give an end at once).
  void wait_readable() {
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
      if (control_.cancelled()) throw Cancelled();
      const int r = ::poll(&p, 1, kPollMillis);
      if (r > 0) return;
      if (r < 0 && errno != EINTR) throw file_error(path_, errno);
    }
  }

  std::string path_;
  const RunControl& control_;
  int fd_ = -1;
  bool regular_ = false;
  bool polled_ = true;
  std::size_t size_ = 0;
  unsigned char head_[2] = {0, 0};
  std::size_t head_n_ = 0, head_pos_ = 0;
};

/// gzip data from an FdSource as LineReader's source of bytes: members one after another,
/// then only zero bytes, as Python's gzip module reads them.
class GzSource {
 public:
  explicit GzSource(FdSource& in) : in_(in), input_(kGzInput) {
    if (inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
    inflateGetHeader(&zs_, &header_);
  }
  GzSource(const GzSource&) = delete;
  GzSource& operator=(const GzSource&) = delete;
  ~GzSource() { inflateEnd(&zs_); }

  static std::size_t fill(void* context, char* buf, std::size_t n) {
    return static_cast<GzSource*>(context)->inflate_into(buf, n);
  }

 private:
  std::size_t inflate_into(char* buf, std::size_t n) {
    const uInt want = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    zs_.next_out = reinterpret_cast<Bytef*>(buf);
    zs_.avail_out = want;
    while (zs_.avail_out == want && !done_) {
      if (zs_.avail_in == 0) {
        const std::size_t got = in_.read(reinterpret_cast<char*>(input_.data()), input_.size());
        if (got == 0) {
          // The input ends: well between members, else in the middle of one.
          if (!between_) throw CorruptFile(in_.path(), header_.done != 1 && members_ > 0 ? CorruptFile::kTrailingMessage
                                                                                         : CorruptFile::kCorruptMessage);
          done_ = true;
          break;
        }
        zs_.next_in = input_.data();
        zs_.avail_in = static_cast<uInt>(got);
      }
      if (between_) {
        while (zs_.avail_in != 0 && *zs_.next_in == 0) {
          ++zs_.next_in;
          --zs_.avail_in;
        }
        if (zs_.avail_in == 0) continue;
        inflateReset(&zs_);
        header_ = gz_header{};
        inflateGetHeader(&zs_, &header_);
        between_ = false;
      }
      const int r = inflate(&zs_, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        between_ = true;
        ++members_;
      } else if (r == Z_MEM_ERROR) {
        throw std::bad_alloc();
      } else if (r == Z_DATA_ERROR || r == Z_NEED_DICT || r == Z_STREAM_ERROR) {
        throw CorruptFile(in_.path(), header_.done != 1 && members_ > 0 ? CorruptFile::kTrailingMessage
                                                                         : CorruptFile::kCorruptMessage);
      }
    }
    return want - zs_.avail_out;
  }

  FdSource& in_;
  z_stream zs_{};
  gz_header header_{};
  std::vector<Bytef> input_;
  bool between_ = false;  // a member has ended and no other has begun
  bool done_ = false;
  std::uint64_t members_ = 0;
};

/// Shows a token in a message: printable characters as they are, others as \xNN, cut short.
std::string show_token(std::string_view tok) {
  std::string out;
  const std::size_t shown = std::min<std::size_t>(tok.size(), 40);
  for (std::size_t i = 0; i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(tok[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '\'') {
      out.push_back(static_cast<char>(c));
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    }
  }
  if (tok.size() > shown) out += "...";
  return out;
}

/// The code of a token that must be wholly an item code, or 0 when it is not one.
int strict_code(std::string_view tok) {
  std::size_t i = 0;
  bool negative = false;
  if (tok[0] == '+' || tok[0] == '-') {
    negative = tok[0] == '-';
    i = 1;
  }
  if (i == tok.size() || tok.size() - i > 10) return 0;
  long long v = 0;
  for (; i < tok.size(); ++i) {
    const char c = tok[i];
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  if (v < 1 || v > 2147483647LL) return 0;
  return static_cast<int>(negative ? -v : v);
}

/// Throws the TokenError for the first token of `line` (line `line_no`) that is not an item
/// code; returns when there is none.
void check_line(std::uint64_t line_no, std::string_view line) {
  std::string_view tok;
  for (TokenCursor cur(line); cur.next(tok);) {
    if (strict_code(tok) == 0) {
      throw TokenError("line " + std::to_string(line_no) + ": '" + show_token(tok) +
                       "' is not an item code (a whole number from 1 to 2147483647, with its sign)");
    }
  }
}

inline bool is_digit(char c) { return static_cast<unsigned>(c - '0') <= 9; }

/**
 * Checks lines [text, end) of the reader's buffer, the first being line `first_line`, for the
 * one kind of token that the reader decodes as a plain code and the strict rules refuse: more
 * than 10 digits, which for a number that fits means leading zeros. Such a run of digits
 * begins with '0', which is rare enough in numbers to look for alone.
 */
void check_long_zeros(std::uint64_t first_line, const char* text, const char* end) {
  const char* q = text;
  while ((q = static_cast<const char*>(std::memchr(q, '0', static_cast<std::size_t>(end - q)))) != nullptr) {
    if (q != text && is_digit(q[-1])) {
      ++q;
      continue;
    }
    const char* e = q;
    while (e != end && is_digit(*e)) ++e;
    if (e - q > 10) {
      const char* b = q;
      while (b != text && b[-1] != '\n') --b;
      const char* nl = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q)));
      const std::uint64_t line_no = first_line + static_cast<std::uint64_t>(std::count(text, b, '\n'));
      check_line(line_no, std::string_view(b, static_cast<std::size_t>((nl == nullptr ? end : nl) - b)));
    }
    q = e;
    if (q == end) break;
  }
}

/// Sorts and de-duplicates each itemset of the line of `n` codes at `p` in place, the first
/// code opening an itemset whatever its sign; returns the codes left.
std::size_t normalize_line(int* p, std::size_t n) {
  std::size_t out = 0;
  for (std::size_t s = 0; s < n;) {
    std::size_t e = s + 1;
    while (e < n && p[e] > 0) ++e;
    for (std::size_t k = s; k < e; ++k) p[k] = p[k] < 0 ? -p[k] : p[k];
    std::sort(p + s, p + e);
    const std::size_t kept = static_cast<std::size_t>(std::unique(p + s, p + e) - (p + s));
    for (std::size_t k = 0; k < kept; ++k) p[out + k] = k == 0 ? -p[s] : p[s + k];
    out += kept;
    s = e;
  }
  return out;
}

/// Builds the arrays from the reader's lines.
class Builder {
 public:
  explicit Builder(std::size_t bound) {
    // Room that is never written costs no memory, so a bound from the file's size is cheap;
    // when even the room cannot be had, the arrays grow as lines come. Either array gets
    // room for more than 32 MiB: glibc serves a block that large from its own mapping, and
    // freeing a smaller mapped block would raise the size from which it maps blocks to that
    // block's, so that the structures a load then builds (growing by doubling) would leave
    // their old blocks behind in the heap instead of unmapping them.
    constexpr std::size_t kMappedBytes = (std::size_t{32} << 20) + 4096;
    try {
      out_.codes.reserve(std::max(bound, kMappedBytes / sizeof(std::int32_t)));
      out_.offsets.reserve(std::max(bound + 1, kMappedBytes / sizeof(std::size_t)));
    } catch (const std::bad_alloc&) {
    }
    out_.offsets.push_back(0);
  }

  /// Appends `count` lines whose codes lie one after another from `codes`, line i (1 ..
  /// count) ending at marks[i].tokens. When `last_goes_on`, the last line is part of a line
  /// that the next call goes on with; a part continues the line left open.
  void add_lines(const int* codes, const LineReader::LineMark* marks, std::size_t count, bool last_goes_on) {
    const std::size_t first = marks[0].tokens;
    std::vector<std::int32_t>& c = out_.codes;
    const std::size_t base = c.size();
    append(codes + first, marks[count].tokens - first);
    int* const data = c.data();
    std::size_t w = base;  // where the next line goes: lines that shrink move the rest down
    if (open_) w = open_end_;
    for (std::size_t i = 1; i <= count; ++i) {
      const std::size_t n = marks[i].tokens - marks[i - 1].tokens;
      int* const from = data + base + (marks[i - 1].tokens - first);
      if (n != 0 && from != data + w) std::memmove(data + w, from, n * sizeof(int));
      const std::size_t begin = open_ ? open_from_ : w;
      w += n;
      if (i == count && last_goes_on) {
        if (!open_) open_from_ = begin;
        open_ = true;
        break;
      }
      open_ = false;
      if (w == begin) continue;
      int* const line = data + begin;
      const std::size_t len = w - begin;
      // Normalised: a negative first code, and each continuing item above the one before.
      int bad = line[0] > 0;
      int prev = 0;
      for (std::size_t k = 0; k < len; ++k) {
        const int code = line[k];
        const int item = code < 0 ? -code : code;
        bad |= (code > 0) & (item <= prev);
        prev = item;
      }
      if (bad) w = begin + normalize_line(line, len);
      out_.offsets.push_back(w);
    }
    open_end_ = w;
    c.resize(w);
  }

  OwnedSequences take() { return std::move(out_); }

 private:
  // Appends `n` codes, growing the storage by half when it is full (not doubling it): with
  // no bound known ahead, a large input then needs less room at its peak.
  void append(const int* codes, std::size_t n) {
    std::vector<std::int32_t>& c = out_.codes;
    if (c.capacity() - c.size() < n) c.reserve(std::max(c.size() + n, c.capacity() + c.capacity() / 2));
    c.insert(c.end(), codes, codes + n);
  }

  OwnedSequences out_;
  bool open_ = false;          // the last line added goes on in the next call
  std::size_t open_from_ = 0;  // where that line begins in the codes
  std::size_t open_end_ = 0;   // where it ends so far
};

}  // namespace

OwnedSequences read_sequence_file(const std::string& path, const RunControl& control) {
  // Opened once, so that a stream is read once: its first bytes tell gzip data, and a read
  // error (a directory's) names the path.
  FdSource file(path, control);
  LineReader reader;
  std::unique_ptr<GzSource> gz;
  if (file.gzip()) {
    gz = std::make_unique<GzSource>(file);
    reader.open_source(&GzSource::fill, gz.get(), path);
  } else {
    reader.open_source(&FdSource::fill, &file, path);
  }
  reader.split_long_lines(kLinePart);
  // A plain file has at most one token per two bytes, and as many non-blank lines.
  const std::size_t bound = file.gzip() ? 0 : file.size();
  Builder out(bound != 0 ? bound / 2 + 1 : 0);
  std::uint64_t line_no = 0;  // lines read, blank ones included
  while (reader.next_line()) {
    if (reader.check_due() && control.cancelled()) throw Cancelled();
    if (reader.batch_plain()) {
      const std::string_view head_line = reader.line();
      const LineReader::Lines lines = reader.take_lines();
      const std::string_view last_line = reader.line();
      const bool goes_on = reader.line_continues();
      check_long_zeros(line_no + 1, head_line.data(), last_line.data() + last_line.size());
      out.add_lines(lines.codes, lines.marks, lines.count, goes_on);
      line_no += lines.count - goes_on;
      continue;
    }
    const bool goes_on = reader.line_continues();
    const std::string_view text = reader.line();
    const LineReader::Codes codes = reader.take_plain();
    if (reader.has_rest()) {
      check_line(line_no + 1, text);  // throws: a token that is not plain is not an item code
      throw TokenError("line " + std::to_string(line_no + 1) + ": unreadable");
    }
    check_long_zeros(line_no + 1, text.data(), text.data() + text.size());
    const LineReader::LineMark marks[2] = {{0, 0}, {static_cast<std::size_t>(codes.end - codes.begin), 0}};
    out.add_lines(codes.begin, marks, 1, goes_on);
    line_no += !goes_on;
  }
  return out.take();
}

}  // namespace quillex
