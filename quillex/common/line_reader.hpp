// Shared by all variants: fast line-by-line reading of sequence files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quillex/common/release.hpp"
#include "quillex/common/sequence_arrays.hpp"
#include "quillex/common/stop_check.hpp"
#include "quillex/common/tokens.hpp"

/// Marks a lambda that the reading loops call per code: inlined into the loop however
/// often it is used (the slow path of odd tokens calls it too).
#if defined(__GNUC__)
#define QUILLEX_INLINE __attribute__((always_inline))
#else
#define QUILLEX_INLINE
#endif

namespace quillex {

/// @brief What tells a file's contents apart between two reads of it: its identity, size and
/// modification time.
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t mtime_sec = 0, mtime_nsec = 0;
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size && mtime_sec == o.mtime_sec &&
           mtime_nsec == o.mtime_nsec;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
  /// @brief The stamp of the open file `fd`; false when it cannot be had.
  static bool of(int fd, FileStamp& out);
};

/**
 * @brief While it exists, every LineReader of this thread that opens `path` checks that the
 * file still has `stamp`, when it opens it and when it reaches its end, and throws
 * FileChanged otherwise: a loader that reads a file in several passes then never mixes two
 * versions of it. Scopes nest; the innermost one holds.
 */
class FileWatch {
 public:
  FileWatch(const std::string& path, const FileStamp& stamp);
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;
  ~FileWatch();
  /// @brief Throws FileChanged when `fd`, opened as `path`, is watched and differs.
  static void check(const std::string& path, int fd);

 private:
  std::string path_;
  FileStamp stamp_;
  FileWatch* outer_;
};

/**
 * @brief Reads a text file line by line through one large buffer, decoding the tokens of
 * several kilobytes of lines at a time.
 *
 * A line ends at '\n' (not part of the line); a last line without a newline is read like
 * any other. Usage:
 *
 *     while (reader.next_line()) {
 *       reader.for_each_code([&](int code) { ... });   // and/or reader.line()
 *     }
 *
 * A batch of whole lines is decoded in one sweep over 64-byte blocks: bit masks of the
 * blanks and newlines give each token's start and end and each line's end, and each token
 * that is a plain item code (an optional sign and digits, 1 .. 2147483647 in magnitude) is
 * stored as that code. Any other token is stored as 0 and the rest of its line is decoded
 * again by TokenCursor, so that odd tokens keep its rules exactly.
 *
 * A read that fails (a directory, an I/O error) throws FileError naming the path, so a file
 * is never taken for shorter than it is.
 *
 * The lines may also come from elsewhere, through the same interface: from arrays of codes
 * (`open_arrays`: sequence i is line i, its codes read in place, every token plain), or from
 * a source of bytes other than a file (`open_source`, e.g. a decompressor). Which source a
 * reader has is decided once per batch of lines, never per line or per code.
 */
class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  /// @brief Opens `path` for reading; false when it cannot be opened.
  bool open(const std::string& path);
  /// @brief Reads the sequences of `arrays` as lines, their codes as the tokens, read where
  /// they are: `arrays` must outlive the reading. `line()` and `take_rest` have nothing to
  /// give (every token is plain), and `check_due` weighs a code as 4 bytes. With
  /// `release_read`, the pages of the arrays behind the reader are handed back as it goes
  /// (see ReadRelease): for a last pass over arrays that nothing reads afterwards.
  void open_arrays(const SequenceArrays& arrays, bool release_read = false);
  /// @brief Reads text from `fill(context, buf, n)`, which stores up to `n` bytes at `buf` and
  /// returns how many (0 at the end; it throws what it must); `name` is for messages.
  using Fill = std::size_t (*)(void* context, char* buf, std::size_t n);
  void open_source(Fill fill, void* context, const std::string& name);
  /// @brief Closes the file (also done by the destructor).
  void close();
  /// @brief From now on a line longer than about `bytes` comes in parts, each ending at a
  /// blank (`line_continues` tells which), so that a huge line never sits in the buffer whole
  /// and `check_due` comes due within it. 0 (the default) reads every line whole.
  void split_long_lines(std::size_t bytes) { split_at_ = bytes; }
  /// @brief From now on the codes of a line are taken in stretches of kCodesPerStopCheck, and
  /// once `control` (may be null) is stopped the rest of the line is skipped: a loader's
  /// checks come between lines, and one line of arrays may hold all of them.
  void stop_when(const RunControl* control) { stop_ = control; }
  /// @brief True when the current line is a part of a longer one that the next line goes on
  /// with (see split_long_lines).
  bool line_continues() const { return soft_end_ && line_no_ == lines_ && scan_ == lines_end_; }

  /// @brief Moves to the next line, skipping what is left of the current one; false at end
  /// of file. Throws FileError when the file cannot be read.
  bool next_line() {
    if (in_line_) since_check_ += marks_[line_no_].next - marks_[line_no_ - 1].next - 1 + kLineWeight;
    if (line_no_ == lines_ && !decode_batch()) {
      in_line_ = false;
      return false;
    }
    ++line_no_;
    tok_ = marks_[line_no_ - 1].tokens;
    in_line_ = true;
    return true;
  }
  /// @brief True on the first line and then again after at most 64 lines or 16 KB: when a
  /// loader tests its time limit (a clock reading, too dear for every short line).
  bool check_due() {
    if (since_check_ < kCheckEvery) return false;
    since_check_ = 0;
    return true;
  }
  /// @brief The whole current line. Valid until the next call of `next_line`.
  std::string_view line() const {
    const std::size_t begin = marks_[line_no_ - 1].next;
    return std::string_view(buf_.data() + begin, marks_[line_no_].next - 1 - begin);
  }

  /// @brief Number of tokens left in the current line: at most that many codes are taken.
  std::size_t tokens_left() const { return marks_[line_no_].tokens - tok_; }

  /// @brief Calls `take(code)` with each remaining token of the current line decoded as
  /// `read_code` does, throwing what it throws.
  template <typename Take>
  [[gnu::always_inline]] void for_each_code(Take&& take) {
    for_each_plain(take, [&](std::string_view rest) {
      int code;
      for (TokenCursor cur(rest); cur.next_code(code);) take(code);
    });
  }
  /// @brief Calls `take(code, ok)` with each remaining token of the current line decoded as
  /// `try_read_code` does, `ok` telling whether it holds an item code.
  template <typename Take>
  [[gnu::always_inline]] void for_each_token(Take&& take) {
    for_each_plain([&](int code) { take(code, true); },
                   [&](std::string_view rest) {
                     int code;
                     bool ok;
                     for (TokenCursor cur(rest); cur.next_code(code, ok);) take(code, ok);
                   });
  }
  /**
   * @brief Calls `take(code)` with each remaining token of the current line up to the first
   * that is not a plain item code; then, if there is one, calls `rest(text)` once with the
   * line from that token on, for the caller to decode by its own rules.
   */
  template <typename Take, typename Rest>
  [[gnu::always_inline]] void for_each_plain(Take&& take, Rest&& rest) {
    // All of the line is taken first, whatever `take` or `rest` throw.
    const Codes codes = take_plain();
    const bool odd = has_rest();
    const std::string_view text = odd ? take_rest() : std::string_view();
    if (stop_ != nullptr && static_cast<std::size_t>(codes.end - codes.begin) > kCodesPerStopCheck) {
      for (const int* p = codes.begin; p != codes.end;) {
        const int* const upto = p + std::min<std::size_t>(kCodesPerStopCheck, static_cast<std::size_t>(codes.end - p));
        for (; p != upto; ++p) take(*p);
        if (p != codes.end && stop_->cancelled()) return;
      }
    } else {
      for (const int* p = codes.begin; p != codes.end; ++p) take(*p);
    }
    if (odd) rest(text);
  }

  /// @brief The end of a line of a batch: one past its token codes in the batch's table and
  /// one past its '\n' in the buffer.
  struct LineMark {
    std::size_t tokens;
    std::size_t next;
  };
  /// @brief Lines of a batch: line i (1 .. count) has the codes [marks[i - 1].tokens,
  /// marks[i].tokens) of `codes`.
  struct Lines {
    const int* codes;
    const LineMark* marks;
    std::size_t count;
  };
  /// @brief True when every token of the current batch of lines is a plain item code.
  bool batch_plain() const { return !odd_in_batch_; }
  /// @brief Takes the current line, none of its tokens taken yet, and the lines after it in
  /// its batch, for a reader that counts many lines in one sweep: `next_line` then moves to
  /// the line after them. Valid until the next call of `next_line`.
  Lines take_lines() {
    const std::size_t first = line_no_;
    since_check_ += marks_[lines_ - 1].next - marks_[first - 1].next + (lines_ - first) * kLineWeight;
    line_no_ = lines_;
    tok_ = marks_[lines_].tokens;
    return {batch_codes_, marks_.data() + first - 1, lines_ - first + 1};
  }

  /// @brief Codes in the batch's table, [begin, end).
  struct Codes {
    const int* begin;
    const int* end;
  };
  /// @brief The codes of the current line's remaining tokens up to the first that is not a
  /// plain item code, which are taken. Valid until the next call of `next_line`.
  Codes take_plain() {
    const int* const codes = batch_codes_;
    const int* const begin = codes + tok_;
    const int* end = codes + marks_[line_no_].tokens;
    if (odd_in_batch_) {
      const int* p = begin;
      while (p != end && *p != 0) ++p;
      end = p;
    }
    tok_ = static_cast<std::size_t>(end - codes);
    return {begin, end};
  }
  /// @brief True when the current line has tokens left (after `take_plain`: one that is not
  /// a plain item code, and what follows it).
  bool has_rest() const { return tok_ != marks_[line_no_].tokens; }
  /// @brief The current line from its next token on, which is taken with the rest of the line.
  std::string_view take_rest() {
    const std::string_view rest = rest_from(tok_ - marks_[line_no_ - 1].tokens);
    tok_ = marks_[line_no_].tokens;
    return rest;
  }

 private:
  // Bytes past the data that decoding may load (never use): the rest of the 64-byte block
  // that holds the last newline.
  static constexpr std::size_t kPad = 64;
  // Bytes of lines decoded at a time (more when one line is longer): their codes stay in
  // the first-level cache until they are taken.
  static constexpr std::size_t kBatch = 8192;

  // `check_due` weighs a line as its length plus kLineWeight bytes.
  static constexpr std::size_t kCheckEvery = 16384;
  static constexpr std::size_t kLineWeight = kCheckEvery / 64;

  bool refill();
  // Decodes the next batch of lines, refilling the buffer when it has none; false at end of
  // file.
  bool decode_batch();
  // decode_batch from arrays: marks the next run of sequences as the batch.
  bool array_batch();
  void reset();
  // The current line from its token `k` (0, 1, ...) on.
  std::string_view rest_from(std::size_t k) const;

  int fd_ = -1;
  Fill fill_ = nullptr;  // the source when it is not a file
  void* fill_context_ = nullptr;
  const SequenceArrays* arrays_ = nullptr;  // the source when it is arrays
  std::size_t next_seq_ = 0;                // arrays: the first sequence not yet in a batch
  bool release_read_ = false;               // arrays: hand back what has been read
  ReadRelease codes_read_, offsets_read_;
  std::string path_;
  std::vector<char> buf_;
  std::size_t end_ = 0;  // one past the last byte read into buf_
  bool eof_ = false;
  bool in_line_ = false;
  std::size_t since_check_ = 0;  // weight of the lines read since check_due was last true
  std::size_t scan_ = 0;         // offset in buf_ of the first line not yet decoded
  std::size_t lines_end_ = 0;    // one past the last '\n' in buf_
  std::vector<int> codes_;       // the batch's token codes, 0 where a token is not plain
  const int* batch_codes_ = nullptr;  // codes_, or the arrays' codes (marks index them)
  std::vector<LineMark> marks_;  // the batch's lines, entry 0 before the first
  std::size_t lines_ = 0;        // lines in the batch
  std::size_t line_no_ = 0;      // the current line, 1 .. lines_ (0 before the first)
  std::size_t tok_ = 0;          // next token of the current line in codes_
  bool odd_in_batch_ = false;    // some token of the batch is not a plain item code
  std::size_t split_at_ = 0;     // see split_long_lines
  bool soft_end_ = false;        // the buffer's last line was cut at a blank
  const RunControl* stop_ = nullptr;  // see stop_when
};

}  // namespace quillex
