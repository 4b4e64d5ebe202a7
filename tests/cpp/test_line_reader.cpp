// LineReader's decoding against TokenCursor's, token by token, on generated files: tokens of
// every kind (signs, leading zeros, the 7/8/9-digit lengths where word-wise decoding hands
// over, out of range, text after digits, NUL bytes), all six blanks, blank and CRLF lines,
// no final newline, and lines that cross 64-byte blocks and the reader's 1 MB chunks.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "quillex/common/line_reader.hpp"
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

}  // namespace

int main() {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) compare(random_text(rng, static_cast<int>(rng() % 300)), "small file " + std::to_string(i));

  // Lines across the 1 MB chunks: many ordinary ones, then one of several MB, then the last
  // line without its newline.
  std::string big;
  while (big.size() < (3u << 20)) big += "-1 23 -456 +7 12abc\t-2147483647 0009\r\n";
  for (int i = 0; i < 400000; ++i) big += std::to_string(static_cast<int>(rng() % 2000000) - 1000000) + ' ';
  big += "\n\n-5 6";
  compare(big, "big file");

  if (failures != 0) {
    std::fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  std::puts("line reader: all checks passed");
  return 0;
}
