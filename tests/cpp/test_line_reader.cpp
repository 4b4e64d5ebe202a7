// LineReader's decoding against TokenCursor's, token by token, on generated files: tokens of
// every kind (signs, leading zeros, the 7/8/9-digit lengths where word-wise decoding hands
// over, out of range, text after digits, NUL bytes), all six blanks, blank and CRLF lines,
// no final newline, and lines that cross 64-byte blocks and the reader's 1 MB chunks; files
// of plain numbers with a rare odd token, whose blocks are decoded without per-token checks.
// Then the first pass's counting over the reader's lines (FirstPassItems) against a plain
// count of the same lines; and arrays read as lines against the text they stand for, a huge
// one stopped part-way.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "quillex/common/code_log.hpp"
#include "quillex/common/file_error.hpp"
#include "quillex/common/first_pass_items.hpp"
#include "quillex/common/item_support.hpp"
#include "quillex/common/line_reader.hpp"
#include "quillex/common/sequence_arrays.hpp"
#include "quillex/common/tokens.hpp"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  }
}

struct Token {
  int code;
  bool ok;
  bool operator==(const Token& o) const { return ok == o.ok && (!ok || code == o.code); }
};
using Lines = std::vector<std::vector<Token>>;

// Per line, what TokenCursor decodes; and the message of the first error a strict reader
// meets ("" when none).
Lines expected(const std::string& text, std::string& strict_error) {
  Lines lines;
  strict_error.clear();
  for (std::size_t b = 0; b < text.size();) {
    std::size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    const std::string_view line(text.data() + b, e - b);
    lines.emplace_back();
    int code;
    bool ok;
    for (quillex::TokenCursor cur(line); cur.next_code(code, ok);) lines.back().push_back({code, ok});
    if (strict_error.empty()) {
      try {
        for (quillex::TokenCursor cur(line); cur.next_code(code);) {
        }
      } catch (const std::exception& ex) {
        strict_error = std::string(typeid(ex).name()) + ex.what();
      }
    }
    b = e + 1;
  }
  return lines;
}

std::string write_file(const std::string& text) {
  char path[] = "/tmp/quillex_line_reader_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  close(fd);
  return path;
}

void compare(const std::string& text, const std::string& what) {
  std::string want_error;
  const Lines want = expected(text, want_error);
  const std::string path = write_file(text);

  // Every seventh line is passed over undecoded, some are looked at whole first, some
  // decoded twice: none of it may change what the other lines decode to.
  Lines got;
  quillex::LineReader reader;
  check(reader.open(path), what + ": open");
  while (reader.next_line()) {
    got.emplace_back();
    if (got.size() % 7 == 0) continue;
    if (got.size() % 3 == 0) check(reader.line().find('\n') == std::string_view::npos, what + ": line()");
    reader.for_each_token([&](int code, bool ok) { got.back().push_back({code, ok}); });
    if (got.size() % 5 == 0) reader.for_each_token([&](int, bool) { check(false, what + ": line decoded twice"); });
  }
  Lines want_seen = want;
  for (std::size_t i = 6; i < want_seen.size(); i += 7) want_seen[i].clear();
  check(got == want_seen, what + ": tokens differ from TokenCursor's");

  // Whole batches where every token is plain, line by line elsewhere.
  Lines batched;
  quillex::LineReader whole;
  whole.open(path);
  while (whole.next_line()) {
    if (whole.batch_plain()) {
      const quillex::LineReader::Lines lines = whole.take_lines();
      for (std::size_t i = 1; i <= lines.count; ++i) {
        batched.emplace_back();
        for (std::size_t k = lines.marks[i - 1].tokens; k != lines.marks[i].tokens; ++k) {
          batched.back().push_back({lines.codes[k], true});
        }
      }
      continue;
    }
    batched.emplace_back();
    whole.for_each_token([&](int code, bool ok) { batched.back().push_back({code, ok}); });
  }
  check(batched == want, what + ": whole batches differ from TokenCursor's");

  std::string got_error;
  try {
    quillex::LineReader strict;
    strict.open(path);
    while (strict.next_line()) strict.for_each_code([](int) {});
  } catch (const std::exception& ex) {
    got_error = std::string(typeid(ex).name()) + ex.what();
  }
  check(got_error == want_error, what + ": strict reading threw '" + got_error + "', want '" + want_error + "'");
  unlink(path.c_str());
}

const char* const kPieces[] = {
    " ", "  ", "\t", "\r", "\v", "\f", "\n", "\n", "\n", "-", "+", "0", "-0", "7", "+7", "-12", "007",
    "1234567", "-1234567", "12345678", "-12345678", "123456789", "2147483647", "-2147483647", "2147483648",
    "-2147483648", "99999999999", "00000000000000000005", "12abc", "3.9", "x1", "--1", "+-2", "a",
};

std::string random_text(std::mt19937& rng, int pieces) {
  std::string text;
  const int n = static_cast<int>(sizeof kPieces / sizeof kPieces[0]);
  for (int i = 0; i < pieces; ++i) {
    const int k = static_cast<int>(rng() % (n + 1));
    if (k == n) {
      text.push_back('\0');
    } else {
      text += kPieces[k];
    }
  }
  if (rng() % 2 == 0) text += '\n';
  return text;
}

// Mostly plain numbers of 1 to 12 digits (1 to `short_digits` for most of them), some
// signed, single blanks; now and then an odd piece.
std::string plain_text(std::mt19937& rng, int tokens, unsigned short_digits = 4) {
  std::string text;
  const int n = static_cast<int>(sizeof kPieces / sizeof kPieces[0]);
  for (int i = 0; i < tokens; ++i) {
    const unsigned r = rng() % 1000;
    if (r < 3) {
      text += kPieces[rng() % n];
    } else {
      if (r % 3 == 0) text += '-';
      if (r % 17 == 0) text += '+';
      const int digits = 1 + static_cast<int>(rng() % (r < 100 ? 12 : short_digits));
      for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + (d == 0 ? 1 + rng() % 9 : rng() % 10));
    }
    text += rng() % 5 == 0 ? '\n' : ' ';
  }
  return text;
}

// --- The first pass's counting --------------------------------------------------------------

constexpr std::size_t kDepths = 6;

struct Counted {
  std::vector<std::uint64_t> support;                // per index
  std::vector<std::uint32_t> item;                   // per index
  std::vector<std::vector<std::uint8_t>> log_lines;  // per non-empty line: id << 1 | negative
  bool log_kept = false;
  std::vector<std::vector<bool>> at;  // per depth, per index
  bool operator==(const Counted& o) const {
    return support == o.support && item == o.item && log_kept == o.log_kept && (!log_kept || log_lines == o.log_lines) &&
           at == o.at;
  }
};

// The loaders' way: whole batches while the items are few and every token plain, else line
// by line, the odd part of a line read strictly.
Counted count_with_reader(const std::string& path) {
  quillex::ItemSupport support;
  quillex::CodeLog log;
  log.start();
  quillex::FirstPassItems<kDepths> items(support, log);
  quillex::LineReader reader;
  reader.open(path);
  std::uint64_t n = 0;
  while (reader.next_line()) {
    if (items.small() && reader.batch_plain()) {
      const quillex::LineReader::Lines lines = reader.take_lines();
      items.take_lines(lines, n, -1);
      n += lines.count;
      continue;
    }
    ++n;
    items.begin_line(n, reader.tokens_left());
    const quillex::LineReader::Codes codes = reader.take_plain();
    std::size_t depth = static_cast<std::size_t>(codes.end - codes.begin);
    items.take_all(codes.begin, codes.end, 0, -1);
    if (reader.has_rest()) {
      int code;
      for (quillex::TokenCursor cur(reader.take_rest()); cur.next_code(code);) items.take(code, depth++);
    }
    items.end_line();
  }
  items.finish();
  Counted c;
  for (std::uint32_t i = 0; i < support.size(); ++i) {
    c.support.push_back(support.support(i));
    c.item.push_back(support.item(i));
  }
  c.log_kept = log.on();
  if (c.log_kept) {
    for (quillex::CodeLog::Cursor cur(log); cur.next_line();) {
      c.log_lines.emplace_back();
      cur.for_each_key([&](std::uint32_t key) { c.log_lines.back().push_back(static_cast<std::uint8_t>(key)); });
    }
  }
  c.at.assign(kDepths, std::vector<bool>(support.size()));
  for (std::uint32_t i = 0; i < support.size(); ++i) {
    quillex::ItemBits bit;
    bit.set(i);
    for (std::size_t d = 0; d < kDepths; ++d) c.at[d][i] = items.items_at(d).count_common(bit) == 1;
  }
  return c;
}

Counted count_plainly(const std::string& text) {
  Counted c;
  c.at.assign(kDepths, {});
  std::vector<std::uint64_t> last;
  std::vector<std::uint32_t> index(1u << 16, 0);  // the tests' items are small
  std::uint64_t n = 0;
  for (std::size_t b = 0; b < text.size();) {
    std::size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    ++n;
    std::vector<std::uint8_t> logged;
    std::size_t depth = 0;
    int code;
    for (quillex::TokenCursor cur(std::string_view(text.data() + b, e - b)); cur.next_code(code); ++depth) {
      const std::uint32_t item = static_cast<std::uint32_t>(std::abs(code));
      if (index[item] == 0) {
        c.item.push_back(item);
        c.support.push_back(0);
        last.push_back(0);
        for (auto& at : c.at) at.push_back(false);
        index[item] = static_cast<std::uint32_t>(c.item.size());
      }
      const std::uint32_t idx = index[item] - 1;
      if (last[idx] != n) ++c.support[idx];
      last[idx] = n;
      if (depth < kDepths) c.at[depth][idx] = true;
      logged.push_back(static_cast<std::uint8_t>(idx << 1 | (code < 0)));
    }
    if (!logged.empty()) c.log_lines.push_back(logged);
    b = e + 1;
  }
  c.log_kept = c.item.size() <= quillex::CodeLog::kMaxId + 1;
  return c;
}

// Lines of codes from `alphabet` items (numbers below 65536), and after `more_from` lines
// items up to `more`: the new items arrive mid-line, mid-batch.
std::string item_lines(std::mt19937& rng, int lines, const std::vector<std::uint32_t>& alphabet, int more_from,
                       std::uint32_t more, const char* odd) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const int len = static_cast<int>(rng() % 9);
    for (int k = 0; k < len; ++k) {
      std::uint32_t item = alphabet[rng() % alphabet.size()];
      if (i >= more_from && rng() % 4 == 0) item = 1 + rng() % more;
      if (k != 0 || rng() % 2 == 0) text += '-';
      text += std::to_string(item) + ' ';
    }
    if (odd != nullptr && i % 500 == 250) text += odd;
    text += '\n';
  }
  return text;
}

void compare_counts(const std::string& text, const std::string& what) {
  const std::string path = write_file(text);
  const Counted want = count_plainly(text);
  const Counted got = count_with_reader(path);
  check(got == want, what + ": first pass counts differ from a plain count");
  unlink(path.c_str());
}

// Arrays read as lines: the same codes, line by line and in whole batches, as the file they
// would be written as (an empty sequence a blank line), and check_due due as often as there.
void compare_arrays(std::mt19937& rng, int sequences, int longest, const std::string& what) {
  std::vector<std::int32_t> codes;
  std::vector<std::int64_t> offsets{0};
  std::string text;
  for (int s = 0; s < sequences; ++s) {
    const int n = rng() % 4 == 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(longest)) + 1;
    for (int k = 0; k < n; ++k) {
      const std::int32_t item = static_cast<std::int32_t>(rng() % 2147483647u) + 1;
      const std::int32_t code = k == 0 || rng() % 2 == 0 ? -item : item;
      codes.push_back(code);
      text += std::to_string(code) + (k + 1 < n ? " " : "");
    }
    text += '\n';
    offsets.push_back(static_cast<std::int64_t>(codes.size()));
  }
  quillex::SequenceArrays arrays;
  arrays.codes = codes.data();
  arrays.n_codes = codes.size();
  arrays.offsets = offsets.data();
  arrays.n_sequences = offsets.size() - 1;

  std::string unused;
  const Lines want = expected(text, unused);
  Lines got;
  quillex::LineReader reader;
  reader.open_arrays(arrays);
  std::size_t due = 0;
  while (reader.next_line()) {
    due += reader.check_due();
    got.emplace_back();
    check(reader.batch_plain(), what + ": an array batch is plain");
    reader.for_each_token([&](int code, bool ok) { got.back().push_back({code, ok}); });
  }
  check(got == want, what + ": lines differ from the text's");
  check((due >= 1 || sequences == 0) && due <= 1 + codes.size() / 1024 + offsets.size() / 64, what + ": check_due");

  Lines batched;
  reader.open_arrays(arrays);
  while (reader.next_line()) {
    const quillex::LineReader::Lines lines = reader.take_lines();
    for (std::size_t i = 1; i <= lines.count; ++i) {
      batched.emplace_back();
      for (std::size_t k = lines.marks[i - 1].tokens; k != lines.marks[i].tokens; ++k) {
        check(&lines.codes[k] == &codes[k], what + ": codes read in place");
        batched.back().push_back({lines.codes[k], true});
      }
    }
  }
  check(batched == want, what + ": whole batches differ from the text's");
}

// One sequence of arrays longer than a stretch between two looks at the stop request: read
// whole while the run goes on; once it is stopped, only its first stretch is taken.
void check_stop_inside_a_sequence() {
  const std::size_t n = 3 * quillex::kCodesPerStopCheck + 5;
  std::vector<int> codes(n, -1);
  const std::vector<std::int64_t> offsets{0, static_cast<std::int64_t>(n)};
  quillex::SequenceArrays arrays;
  arrays.codes = codes.data();
  arrays.n_codes = n;
  arrays.offsets = offsets.data();
  arrays.n_sequences = 1;
  for (const bool stopped : {false, true}) {
    quillex::RunControl control;
    if (stopped) control.cancel();
    quillex::LineReader reader;
    reader.open_arrays(arrays);
    reader.stop_when(&control);
    std::size_t taken = 0;
    check(reader.next_line(), "stop: the sequence is a line");
    reader.for_each_code([&](int) { ++taken; });
    check(taken == (stopped ? quillex::kCodesPerStopCheck : n), "stop: codes taken of a huge sequence");
    check(!reader.next_line(), "stop: one line");
  }
}

}  // namespace

// A file watched while it is read: a pass that opens it after it changed, or reaches its end
// after it grew, throws FileChanged; an unchanged file reads as ever, and other files are
// not watched.
void check_watch() {
  const std::string path = write_file("-1 2\n-3\n");
  auto read_all = [&](const std::function<void()>& midway) {
    quillex::LineReader reader;
    if (!reader.open(path)) throw std::runtime_error("cannot open " + path);
    reader.split_long_lines(0);
    int lines = 0;
    while (reader.next_line()) {
      if (lines++ == 0) midway();
    }
    return lines;
  };
  auto changes = [&](const std::function<void()>& midway) {
    try {
      read_all(midway);
    } catch (const quillex::FileChanged& e) {
      return std::string(e.what()).find(path) != std::string::npos;
    }
    return false;
  };
  auto append = [&] {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    std::fputs("-4 5\n", f);
    std::fclose(f);
  };
  const int fd = ::open(path.c_str(), O_RDONLY);
  quillex::FileStamp stamp;
  check(quillex::FileStamp::of(fd, stamp), "stamp of an open file");
  ::close(fd);
  {
    quillex::FileWatch watch(path, stamp);
    check(read_all([] {}) == 2 && read_all([] {}) == 2, "an unchanged watched file reads whole, twice");
    check(changes(append), "a file that grows while it is read");
    check(changes([] {}), "a file changed between two passes");
  }
  check(read_all([] {}) == 3, "a file no longer watched");
  std::remove(path.c_str());
}

int main() {
  std::mt19937 rng(7);
  check_watch();
  for (int i = 0; i < 2000; ++i) compare(random_text(rng, static_cast<int>(rng() % 300)), "small file " + std::to_string(i));

  // Lines across the 1 MB chunks: many ordinary ones, then one of several MB, then the last
  // line without its newline.
  std::string big;
  while (big.size() < (3u << 20)) big += "-1 23 -456 +7 12abc\t-2147483647 0009\r\n";
  for (int i = 0; i < 400000; ++i) big += std::to_string(static_cast<int>(rng() % 2000000) - 1000000) + ' ';
  big += "\n\n-5 6";
  compare(big, "big file");

  for (int i = 0; i < 200; ++i) compare(plain_text(rng, static_cast<int>(rng() % 3000)), "plain file " + std::to_string(i));
  // Numbers are read from narrower words in blocks whose digits run short: blocks of one- and
  // two-digit numbers, of up to four, and such blocks next to longer numbers.
  for (unsigned short_digits : {1u, 2u, 3u}) {
    for (int i = 0; i < 100; ++i) {
      compare(plain_text(rng, static_cast<int>(rng() % 3000), short_digits),
              "short numbers " + std::to_string(short_digits) + ", file " + std::to_string(i));
    }
  }

  // Few items; exactly 64; then a 65th and more arriving mid-file; item numbers beyond the
  // small table; an odd token now and then (a line read strictly after it).
  std::vector<std::uint32_t> few{1, 2, 3, 17}, sixty_four, large{5000, 1023, 1024, 1025, 65535, 3};
  for (std::uint32_t i = 1; i <= 64; ++i) sixty_four.push_back(i * 3);
  compare_counts(item_lines(rng, 20000, few, 1 << 30, 0, nullptr), "few items");
  compare_counts(item_lines(rng, 20000, sixty_four, 1 << 30, 0, nullptr), "64 items");
  compare_counts(item_lines(rng, 20000, sixty_four, 9000, 200, nullptr), "65 items and more");
  compare_counts(item_lines(rng, 20000, few, 15000, 70, nullptr), "more items late");
  compare_counts(item_lines(rng, 20000, large, 1 << 30, 0, nullptr), "large item numbers");
  compare_counts(item_lines(rng, 20000, few, 1 << 30, 0, "+0012"), "odd tokens, few items");
  compare_counts(item_lines(rng, 20000, few, 12000, 100, "0012x"), "odd tokens, more items");
  // Lines longer than the first pass's table of positions, among short ones; their items
  // occur nowhere else, so each position's items tell whether they were placed right.
  std::string long_lines = item_lines(rng, 3000, few, 1 << 30, 0, nullptr);
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 6000 + 1000 * i; ++k) long_lines += std::to_string(40 + rng() % 3) + ' ';
    long_lines += '\n' + item_lines(rng, 50, few, 1 << 30, 0, nullptr);
  }
  compare_counts(long_lines, "long lines, few items");
  compare_counts("", "empty file");
  compare_counts("\n\n\n", "blank lines");

  compare_arrays(rng, 0, 1, "no sequences");
  compare_arrays(rng, 20000, 12, "short sequences");
  compare_arrays(rng, 300, 5000, "sequences longer than a batch");
  check_stop_inside_a_sequence();

  if (failures != 0) {
    std::fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  std::puts("line reader: all checks passed");
  return 0;
}
