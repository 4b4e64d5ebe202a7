// Strict reading of signed-format sequence files into arrays, for the engine module.
#include "quillex/common/seq_file.hpp"

#include <fcntl.h>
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

CorruptFile::CorruptFile(const std::string& path)
    : FileError(path + ": " + kCorruptMessage, path, EIO) {}

namespace {

constexpr unsigned kGzBuffer = 1u << 20;

/// A gzip stream as LineReader's source of bytes.
struct GzSource {
  gzFile file = nullptr;
  std::string path;

  explicit GzSource(const std::string& p) : path(p) {
    errno = 0;
    file = gzopen(p.c_str(), "rb");
    if (file == nullptr) throw file_error(p, errno == 0 ? ENOMEM : errno);
    gzbuffer(file, kGzBuffer);
  }
  GzSource(const GzSource&) = delete;
  GzSource& operator=(const GzSource&) = delete;
  ~GzSource() { gzclose(file); }

  static std::size_t fill(void* context, char* buf, std::size_t n) {
    GzSource& s = *static_cast<GzSource*>(context);
    const unsigned want = static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30));
    errno = 0;
    const int got = gzread(s.file, buf, want);
    int err = Z_OK;
    if (got < 0) {
      gzerror(s.file, &err);
      if (err == Z_ERRNO) throw file_error(s.path, errno == 0 ? EIO : errno);
      throw CorruptFile(s.path);
    }
    if (got == 0) {
      gzerror(s.file, &err);
      if (err != Z_OK) throw CorruptFile(s.path);  // a compressed stream that ends early
    }
    return static_cast<std::size_t>(got);
  }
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
  /// count) ending at marks[i].tokens.
  void add_lines(const int* codes, const LineReader::LineMark* marks, std::size_t count) {
    const std::size_t first = marks[0].tokens;
    std::vector<std::int32_t>& c = out_.codes;
    const std::size_t base = c.size();
    c.insert(c.end(), codes + first, codes + marks[count].tokens);
    int* const data = c.data();
    std::size_t w = base;  // where the next line goes: lines that shrink move the rest down
    for (std::size_t i = 1; i <= count; ++i) {
      const std::size_t n = marks[i].tokens - marks[i - 1].tokens;
      if (n == 0) continue;
      int* line = data + base + (marks[i - 1].tokens - first);
      // Normalised: a negative first code, and each continuing item above the one before.
      int bad = line[0] > 0;
      int prev = 0;
      for (std::size_t k = 0; k < n; ++k) {
        const int code = line[k];
        const int item = code < 0 ? -code : code;
        bad |= (code > 0) & (item <= prev);
        prev = item;
      }
      std::size_t kept = n;
      if (line != data + w) line = static_cast<int*>(std::memmove(data + w, line, n * sizeof(int)));
      if (bad) kept = normalize_line(line, n);
      w += kept;
      out_.offsets.push_back(w);
    }
    c.resize(w);
  }

  OwnedSequences take() { return std::move(out_); }

 private:
  OwnedSequences out_;
};

}  // namespace

OwnedSequences read_sequence_file(const std::string& path, const RunControl& control) {
  // Opened first to tell gzip data by its first two bytes, and a directory or an unreadable
  // file by the error of reading them.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw file_error(path, errno);
  unsigned char head[2] = {0, 0};
  ssize_t got;
  do {
    got = ::pread(fd, head, 2, 0);
  } while (got < 0 && errno == EINTR);
  const int read_err = errno;
  struct stat st {};
  const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (got < 0) throw file_error(path, read_err);
  const bool gzip = got == 2 && head[0] == 0x1f && head[1] == 0x8b;

  LineReader reader;
  std::unique_ptr<GzSource> gz;
  if (gzip) {
    gz = std::make_unique<GzSource>(path);
    reader.open_source(&GzSource::fill, gz.get(), path);
  } else if (!reader.open(path)) {
    throw file_error(path, errno);
  }
  // A plain file has at most one token per two bytes, and as many non-blank lines.
  Builder out(!gzip && sized ? static_cast<std::size_t>(st.st_size) / 2 + 1 : 0);
  std::uint64_t line_no = 0;  // lines read, blank ones included
  while (reader.next_line()) {
    if (reader.check_due() && control.cancelled()) throw Cancelled();
    if (reader.batch_plain()) {
      const std::string_view head_line = reader.line();
      const LineReader::Lines lines = reader.take_lines();
      const std::string_view last_line = reader.line();
      check_long_zeros(line_no + 1, head_line.data(), last_line.data() + last_line.size());
      out.add_lines(lines.codes, lines.marks, lines.count);
      line_no += lines.count;
      continue;
    }
    ++line_no;
    const std::string_view text = reader.line();
    const LineReader::Codes codes = reader.take_plain();
    if (reader.has_rest()) {
      check_line(line_no, text);  // throws: a token that is not plain is not an item code
      throw TokenError("line " + std::to_string(line_no) + ": unreadable");
    }
    check_long_zeros(line_no, text.data(), text.data() + text.size());
    const LineReader::LineMark marks[2] = {{0, 0}, {static_cast<std::size_t>(codes.end - codes.begin), 0}};
    out.add_lines(codes.begin, marks, 1);
  }
  return out.take();
}

}  // namespace quillex
