// Strict reading, normalising and writing of signed-format sequence files, for the engine
// module.
#include "quillex/common/seq_file.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "quillex/common/engine_run.hpp"
#include "quillex/common/tokens.hpp"

namespace quillex {

FileError file_error(const std::string& path, int err) {
  return FileError(path + ": " + std::strerror(err), path, err);
}

CorruptFile::CorruptFile(const std::string& path)
    : FileError(path + ": " + kCorruptMessage, path, EIO) {}

namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr std::uint64_t kCheckEvery = 4096;  // lines between checks of the cancel flag

/// Reads lines of a plain or gzip-compressed file.
class GzLines {
 public:
  explicit GzLines(const std::string& path) : path_(path) {
    errno = 0;
    file_ = gzopen(path.c_str(), "rb");
    if (file_ == nullptr) throw file_error(path, errno == 0 ? ENOMEM : errno);
    gzbuffer(file_, kChunk);
    buf_.resize(kChunk);
  }
  GzLines(const GzLines&) = delete;
  GzLines& operator=(const GzLines&) = delete;
  ~GzLines() { gzclose(file_); }

  bool next(std::string_view& line) {
    std::size_t scanned = begin_;
    for (;;) {
      const void* nl = std::memchr(buf_.data() + scanned, '\n', end_ - scanned);
      if (nl != nullptr) {
        const std::size_t pos = static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data());
        line = std::string_view(buf_.data() + begin_, pos - begin_);
        begin_ = pos + 1;
        return true;
      }
      const std::size_t offset = end_ - begin_;
      if (!refill()) {
        if (end_ > begin_) {
          line = std::string_view(buf_.data() + begin_, end_ - begin_);
          begin_ = end_;
          return true;
        }
        return false;
      }
      scanned = begin_ + offset;
    }
  }

 private:
  bool refill() {
    if (eof_) return false;
    const std::size_t tail = end_ - begin_;
    if (begin_ > 0) {
      std::memmove(buf_.data(), buf_.data() + begin_, tail);
      begin_ = 0;
      end_ = tail;
    }
    if (buf_.size() - end_ < kChunk / 2) buf_.resize(buf_.size() * 2);
    const unsigned want = static_cast<unsigned>(std::min<std::size_t>(buf_.size() - end_, 1u << 30));
    errno = 0;
    const int got = gzread(file_, buf_.data() + end_, want);
    if (got < 0) {
      int err = 0;
      gzerror(file_, &err);
      if (err == Z_ERRNO) throw file_error(path_, errno == 0 ? EIO : errno);
      throw CorruptFile(path_);
    }
    if (got == 0) {
      int err = 0;
      gzerror(file_, &err);
      if (err != Z_OK) throw CorruptFile(path_);  // a compressed stream that ends early
      eof_ = true;
      return false;
    }
    end_ += static_cast<std::size_t>(got);
    return true;
  }

  std::string path_;
  gzFile file_ = nullptr;
  std::vector<char> buf_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
};

/// Buffered writer of a new file, removed unless `finish` succeeds.
class OutFile {
 public:
  explicit OutFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw file_error(path, errno);
    buf_.reserve(kChunk + 4096);
  }
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile() {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
  }

  void put(char c) { buf_.push_back(c); }
  void put_int(int v) {
    char num[16];
    const auto end = std::to_chars(num, num + sizeof num, v).ptr;
    buf_.append(num, static_cast<std::size_t>(end - num));
  }
  void end_line() {
    buf_.push_back('\n');
    if (buf_.size() >= kChunk) flush();
  }
  void finish() {
    flush();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      const int err = errno;
      ::unlink(path_.c_str());
      throw file_error(path_, err);
    }
  }

 private:
  void flush() {
    const char* p = buf_.data();
    std::size_t left = buf_.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw file_error(path_, errno);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    buf_.clear();
  }

  std::string path_;
  int fd_ = -1;
  std::string buf_;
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

[[noreturn]] void bad_token(std::uint64_t line_no, std::string_view tok) {
  throw TokenError("line " + std::to_string(line_no) + ": '" + show_token(tok) +
                   "' is not an item code (a whole number from 1 to 2147483647, with its sign)");
}

}  // namespace

ScanResult scan_sequences(const std::string& src, const std::string& dst, const RunControl& control) {
  GzLines in(src);
  std::unique_ptr<OutFile> out;
  if (!dst.empty()) out = std::make_unique<OutFile>(dst);
  ScanResult res;
  std::string_view line, tok;
  std::vector<int> items;          // the line's items, in absolute value
  std::vector<std::size_t> opens;  // where each of its itemsets begins in `items`
  std::uint64_t line_no = 0;
  while (in.next(line)) {
    ++line_no;
    if (line_no % kCheckEvery == 0 && control.cancelled()) throw Cancelled();
    items.clear();
    opens.clear();
    int prev = 0;  // last item of the current itemset
    for (TokenCursor cur(line); cur.next(tok);) {
      const int code = strict_code(tok);
      if (code == 0) bad_token(line_no, tok);
      const int item = code < 0 ? -code : code;
      if (item > res.max_item) res.max_item = item;
      if (code < 0 || items.empty()) {
        if (code > 0) res.normalized = false;  // a line opening with a positive code
        opens.push_back(items.size());
      } else if (item <= prev) {
        res.normalized = false;
      }
      prev = item;
      items.push_back(item);
    }
    if (items.empty()) continue;
    ++res.n_sequences;
    res.n_tokens += items.size();
    if (!out) continue;
    opens.push_back(items.size());
    for (std::size_t k = 0; k + 1 < opens.size(); ++k) {
      auto first = items.begin() + static_cast<std::ptrdiff_t>(opens[k]);
      auto last = items.begin() + static_cast<std::ptrdiff_t>(opens[k + 1]);
      std::sort(first, last);
      last = std::unique(first, last);
      for (auto it = first; it != last; ++it) {
        if (k > 0 || it != first) out->put(' ');
        out->put_int(it == first ? -*it : *it);
      }
    }
    out->end_line();
  }
  if (out) out->finish();
  return res;
}

void write_sequences(const std::string& dst, const std::int32_t* codes, std::size_t n_codes,
                     const std::int64_t* offsets, std::size_t n_offsets) {
  if (n_offsets == 0 || offsets[0] != 0 || static_cast<std::uint64_t>(offsets[n_offsets - 1]) != n_codes) {
    throw std::invalid_argument("offsets must start at 0 and end at the number of codes");
  }
  for (std::size_t i = 1; i < n_offsets; ++i) {
    if (offsets[i] < offsets[i - 1]) throw std::invalid_argument("offsets must not decrease");
  }
  for (std::size_t i = 0; i < n_codes; ++i) {
    if (is_bad_code(codes[i])) throw_bad_code(codes[i]);
  }
  OutFile out(dst);
  for (std::size_t s = 0; s + 1 < n_offsets; ++s) {
    for (auto i = offsets[s]; i < offsets[s + 1]; ++i) {
      if (i > offsets[s]) out.put(' ');
      out.put_int(codes[i]);
    }
    out.end_line();
  }
  out.finish();
}

}  // namespace quillex
