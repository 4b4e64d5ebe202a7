// Shared by all variants: fast line-by-line reading of sequence files.
#include "quillex/common/line_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quillex/common/file_error.hpp"

namespace quillex {
namespace {
constexpr std::size_t kChunk = 1 << 20;
// A batch's tables are kept from batch to batch, and released on closing once one long
// line has grown them past this many entries.
constexpr std::size_t kKeptEntries = 1 << 16;

constexpr std::uint64_t kOnes = 0x0101010101010101ull;

/// Bit i of each mask tells whether byte i of a 64-byte block is of that kind.
struct BlockMasks {
  std::uint64_t blank;    // ' ' and '\t' .. '\r'
  std::uint64_t newline;  // '\n'
  std::uint64_t digit;    // '0' .. '9'
  std::uint64_t sign;     // '-' and '+'
  std::uint64_t minus;    // '-'
};

#if defined(__SSE2__)
inline std::uint64_t bits16(__m128i m, unsigned k) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << (16 * k);
}

inline BlockMasks classify_block(const char* q) {
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i four = _mm_set1_epi8(4);
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  BlockMasks m{0, 0, 0, 0, 0};
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
    // Ranges as x - low <= span, unsigned.
    const __m128i t = _mm_sub_epi8(x, tab);
    const __m128i d = _mm_sub_epi8(x, zero);
    const __m128i minus = _mm_cmpeq_epi8(x, _mm_set1_epi8('-'));
    m.blank |= bits16(_mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(t, four), t), _mm_cmpeq_epi8(x, _mm_set1_epi8(' '))), k);
    m.newline |= bits16(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')), k);
    m.digit |= bits16(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d), k);
    m.sign |= bits16(_mm_or_si128(minus, _mm_cmpeq_epi8(x, _mm_set1_epi8('+'))), k);
    m.minus |= bits16(minus, k);
  }
  return m;
}
#else
constexpr std::uint64_t kHigh = kOnes * 0x80;
constexpr std::uint64_t kLow = kOnes * 0x7F;

// High bit of each byte of `w` that equals `c`, without carries between bytes.
inline std::uint64_t bytes_equal(std::uint64_t w, unsigned char c) {
  const std::uint64_t x = w ^ (kOnes * c);
  return ~(((x & kLow) + kLow) | x) & kHigh;
}

// High bit of each byte of `w` in lo .. hi (both below 0x80).
inline std::uint64_t bytes_in(std::uint64_t w, unsigned char lo, unsigned char hi) {
  const std::uint64_t low = w & kLow;
  return (low + kOnes * (0x80 - lo)) & ~(low + kOnes * (0x7F - hi)) & ~w & kHigh;
}

// The high bits of the 8 bytes of `m` as 8 bits, byte k to bit k.
inline std::uint64_t gather_high_bits(std::uint64_t m) { return ((m >> 7) * 0x0102040810204080ull) >> 56; }

inline BlockMasks classify_block(const char* q) {
  BlockMasks m{0, 0, 0, 0, 0};
  for (unsigned k = 0; k < 8; ++k) {
    std::uint64_t w;
    std::memcpy(&w, q + 8 * k, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);  // byte k of the block to bits 8k .. 8k + 7
#endif
    const std::uint64_t minus = bytes_equal(w, '-');
    m.blank |= gather_high_bits(bytes_equal(w, ' ') | bytes_in(w, '\t', '\r')) << (8 * k);
    m.newline |= gather_high_bits(bytes_equal(w, '\n')) << (8 * k);
    m.digit |= gather_high_bits(bytes_in(w, '0', '9')) << (8 * k);
    m.sign |= gather_high_bits(minus | bytes_equal(w, '+')) << (8 * k);
    m.minus |= gather_high_bits(minus) << (8 * k);
  }
  return m;
}
#endif

// Number of bits set (the POPCNT instruction is not in the x86-64 baseline).
inline unsigned count_bits(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((x * kOnes) >> 56);
}

inline unsigned lowest_bit(std::uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)); }

/// The value of `len` (1 .. 8) decimal digits at `p`, read as one little-endian word: no
/// branch per digit, so that numbers of mixed lengths cost the same. May load 8 bytes.
[[gnu::always_inline]] inline std::uint32_t digits_value(const char* p, std::size_t len) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);
#endif
  // The digits go to the top of the word, the bytes after them shifted out, zeros (leading
  // zero digits) below; then pairs, quads and octets of digits are combined.
  w = (w & (kOnes * 0x0F)) << (64 - 8 * len);
  w = (w * (1 + (10 << 8))) >> 8;
  w = ((w & 0x00FF00FF00FF00FFull) * (1 + (100 << 16))) >> 16;
  w = ((w & 0x0000FFFF0000FFFFull) * (1 + (10000ull << 32))) >> 32;
  return static_cast<std::uint32_t>(w);
}

/// The value of `len` (1 .. kWidth) decimal digits at `p`, read as in digits_value from a
/// word of kWidth (2 or 4) bytes: fewer steps for the short numbers of most files. May load
/// kWidth bytes.
template <unsigned kWidth>
[[gnu::always_inline]] inline std::uint32_t short_digits_value(const char* p, std::size_t len) {
  static_assert(kWidth == 2 || kWidth == 4, "2 or 4 bytes");
  using Word = std::conditional_t<kWidth == 2, std::uint16_t, std::uint32_t>;
  Word bytes;
  std::memcpy(&bytes, p, kWidth);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  if constexpr (kWidth == 2) {
    bytes = __builtin_bswap16(bytes);
  } else {
    bytes = __builtin_bswap32(bytes);
  }
#endif
  std::uint32_t w = (static_cast<std::uint32_t>(bytes) & static_cast<std::uint32_t>(kOnes * 0x0F)) << (8 * (kWidth - len));
  w = (w * (1 + (10 << 8))) >> 8;
  if constexpr (kWidth == 2) return w & 0xFF;
  return ((w & 0x00FF00FFu) * (1 + (100u << 16))) >> 16;
}

/// The item code of `len` (1 or more) decimal digits at `p` with the given sign when it is
/// one (1 .. 2147483647 in magnitude), else 0.
inline int signed_code(const char* p, std::size_t len, bool negative) {
  std::uint64_t mag;
  if (len <= 8) {
    mag = digits_value(p, len);
  } else {
    mag = 0;
    for (std::size_t i = 0; i < len; ++i) {
      mag = mag * 10 + static_cast<unsigned>(p[i] - '0');
      mag = mag < detail::kAboveInt ? mag : detail::kAboveInt;
    }
    if (mag > INT_MAX) return 0;
  }
  const int code = static_cast<int>(mag);
  return negative ? -code : code;
}

/// The codes of the tokens of a clean block (see decode_batch) whose digits begin at the
/// bits of `digits` and end before the bits of `ends`, negative where `negative` has the
/// first digit, into `out`; returns the end of the codes written. With kWidth 2, 4 or 8 no
/// token has more digits than that; with 0 any number of digits.
template <unsigned kWidth>
[[gnu::always_inline]] inline int* decode_clean_block(const char* block, std::uint64_t digits, std::uint64_t ends,
                                                      std::uint64_t negative, int* out) {
  while (ends != 0) {
    const unsigned d = lowest_bit(digits);
    const unsigned e = lowest_bit(ends);
    digits &= digits - 1;
    ends &= ends - 1;
    const bool minus = ((negative >> d) & 1) != 0;
    if constexpr (kWidth == 0) {
      *out++ = signed_code(block + d, e - d, minus);
    } else {
      int code;
      if constexpr (kWidth == 8) {
        code = static_cast<int>(digits_value(block + d, e - d));
      } else {
        code = static_cast<int>(short_digits_value<kWidth>(block + d, e - d));
      }
      *out++ = minus ? -code : code;
    }
  }
  return out;
}

#if defined(__SSE2__)
/// The codes of the tokens of a clean block whose digits run at most 2 long, ending before
/// the bits of `ends`, into `out`; returns the end of the codes written. Every byte of the
/// block is decoded at once as the last digit of a number (at most 99 in magnitude, so one
/// signed byte), and each token then takes the byte of its last digit. A token that begins
/// before the block is not taken here: the bytes before the block read as nothing.
inline int* decode_short_numbers(const char* block, std::uint64_t ends, int* out) {
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i minus = _mm_set1_epi8('-');
  // by_end[e]: the code of a number whose last digit is byte e - 1.
  std::int8_t by_end[65 + 15];
  __m128i before = _mm_setzero_si128();  // the 16 bytes before these
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    const __m128i x1 = _mm_or_si128(_mm_slli_si128(x, 1), _mm_srli_si128(before, 15));  // the byte before
    const __m128i x2 = _mm_or_si128(_mm_slli_si128(x, 2), _mm_srli_si128(before, 14));  // two before
    before = x;
    const __m128i d = _mm_sub_epi8(x, zero);
    const __m128i d1 = _mm_sub_epi8(x1, zero);
    const __m128i tens = _mm_cmpeq_epi8(_mm_min_epu8(d1, nine), d1);  // the byte before is a digit
    const __m128i twice = _mm_add_epi8(d1, d1);
    const __m128i eight_times = _mm_add_epi8(_mm_add_epi8(twice, twice), _mm_add_epi8(twice, twice));
    const __m128i value = _mm_add_epi8(d, _mm_and_si128(tens, _mm_add_epi8(eight_times, twice)));
    const __m128i sign = _mm_or_si128(_mm_and_si128(tens, x2), _mm_andnot_si128(tens, x1));
    const __m128i negative = _mm_cmpeq_epi8(sign, minus);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(by_end + 1 + 16 * k),
                     _mm_sub_epi8(_mm_xor_si128(value, negative), negative));
  }
  for (; ends != 0; ends &= ends - 1) *out++ = by_end[lowest_bit(ends)];
  return out;
}
#endif

/// The item code of token `t` of `len` (1 or more) bytes when it is a plain item code (an
/// optional sign and decimal digits, nothing else, 1 .. 2147483647 in magnitude), else 0.
int decode_plain_token(const char* t, std::size_t len) {
  const bool sign = *t == '-' || *t == '+';
  for (std::size_t i = sign; i < len; ++i) {
    if (static_cast<unsigned>(t[i] - '0') > 9) return 0;
  }
  return len > sign ? signed_code(t + sign, len - sign, *t == '-') : 0;
}

/// True when one of the `n` codes at `codes` is 0.
bool any_zero(const int* codes, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128i zero = _mm_setzero_si128();
  __m128i found = zero;
  for (; i + 4 <= n; i += 4) {
    found = _mm_or_si128(found, _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + i)), zero));
  }
  if (_mm_movemask_epi8(found) != 0) return true;
#endif
  for (; i < n; ++i) {
    if (codes[i] == 0) return true;
  }
  return false;
}

thread_local FileWatch* innermost_watch = nullptr;

}  // namespace

bool FileStamp::of(int fd, FileStamp& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  out.mtime_nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return true;
}

FileWatch::FileWatch(const std::string& path, const FileStamp& stamp)
    : path_(path), stamp_(stamp), outer_(innermost_watch) {
  innermost_watch = this;
}

FileWatch::~FileWatch() { innermost_watch = outer_; }

void FileWatch::check(const std::string& path, int fd) {
  const FileWatch* w = innermost_watch;
  if (w == nullptr || path != w->path_) return;
  FileStamp now;
  if (FileStamp::of(fd, now) && now == w->stamp_) return;
  throw FileChanged(path);
}

LineReader::~LineReader() { close(); }

bool LineReader::open(const std::string& path) {
  close();
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return false;
  path_ = path;
  reset();
  try {
    FileWatch::check(path_, fd_);
  } catch (...) {
    close();
    throw;
  }
  return true;
}

void LineReader::open_source(Fill fill, void* context, const std::string& name) {
  close();
  fill_ = fill;
  fill_context_ = context;
  path_ = name;
  reset();
}

void LineReader::open_arrays(const SequenceArrays& arrays, bool release_read) {
  close();
  arrays_ = &arrays;
  next_seq_ = 0;
  release_read_ = release_read;
  codes_read_ = offsets_read_ = ReadRelease();
  path_.clear();
  reset();
}

void LineReader::reset() {
  if (arrays_ == nullptr) buf_.resize(kChunk + kPad);
  end_ = 0;
  eof_ = false;
  soft_end_ = false;
  in_line_ = false;
  since_check_ = kCheckEvery;
  scan_ = lines_end_ = 0;
  lines_ = line_no_ = tok_ = 0;
}

void LineReader::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  fill_ = nullptr;
  fill_context_ = nullptr;
  arrays_ = nullptr;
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
  soft_end_ = false;
  while (!eof_ && (fd_ >= 0 || fill_ != nullptr)) {
    if (split_at_ != 0 && end_ >= split_at_) {
      // A long line so far: its part up to the last blank becomes a line of its own. (One
      // token this long is no item code; it grows the buffer until it ends.)
      std::size_t cut = end_;
      while (cut > 0 && !is_blank(buf_[cut - 1])) --cut;
      if (cut > 0) {
        buf_[cut - 1] = '\n';
        soft_end_ = true;
        break;
      }
    }
    if (buf_.size() - kPad - end_ < kChunk / 2) buf_.resize((buf_.size() - kPad) * 2 + kPad);
    ssize_t got;
    if (fill_ != nullptr) {
      got = static_cast<ssize_t>(fill_(fill_context_, buf_.data() + end_, buf_.size() - kPad - end_));
    } else {
      do {
        got = ::read(fd_, buf_.data() + end_, buf_.size() - kPad - end_);
      } while (got < 0 && errno == EINTR);  // the interpreter runs signal handlers after the call
    }
    if (got < 0) {
      const int err = errno;
      close();
      throw FileError("cannot read '" + path_ + "': " + std::strerror(err), path_, err);
    }
    if (got == 0) {
      eof_ = true;
      if (fd_ >= 0) FileWatch::check(path_, fd_);  // the end of a file that grew or changed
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
// token ends up to its newline. In a block whose bytes are all blanks, digits and signs
// opening a token followed by a digit, every token is a number: its digits are decoded without
// looking at its bytes again. A block with any other byte has each token checked.
bool LineReader::decode_batch() {
  if (arrays_ != nullptr) return array_batch();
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
  const char* pending_digits = nullptr;  // its first byte after a sign
  bool pending_negative = false;
  bool pending_clean = false;  // the blocks it lies in so far are clean
  std::uint64_t carry = 1;        // the byte before the batch ends a line
  for (std::size_t b = first_block; b <= last_block; ++b) {
    // At most 64 lines and 32 token ends in a block.
    if (marks_.size() < lines + 65) marks_.resize(2 * marks_.size());
    if (codes_.size() < n + 33) codes_.resize(2 * codes_.size());
    const char* block = base + 64 * b;
    const BlockMasks m = classify_block(block);
    std::uint64_t keep = ~std::uint64_t{0};
    if (b == first_block) keep <<= scan_ % 64;
    if (b == last_block && stop % 64 != 0) keep &= (std::uint64_t{1} << (stop % 64)) - 1;
    const std::uint64_t after_blank = (m.blank << 1) | carry;
    carry = m.blank >> 63;
    std::uint64_t starts = ~m.blank & after_blank & keep;
    std::uint64_t ends = m.blank & ~after_blank & keep;
    for (std::uint64_t nls = m.newline & keep; nls != 0; nls &= nls - 1) {
      const unsigned p = lowest_bit(nls);
      const std::uint64_t upto = (std::uint64_t{2} << p) - 1;  // bits 0 .. p (all when p is 63)
      ++lines;
      marks_[lines] = {n + count_bits(ends & upto), 64 * b + p + 1};
    }
    const std::uint64_t signed_starts = m.sign & starts;
    // Sign bytes that do not open a token, a sign alone and any byte but blanks, digits and
    // signs. (A token that runs past the block is decoded apart.)
    const std::uint64_t odd = (~(m.blank | m.digit) & ~signed_starts) | (signed_starts & (m.blank >> 1));
    const bool clean = (odd & keep) == 0;
    int* out = codes_.data() + n;
    // A token that runs past its block is decoded with the block that ends it: word-wise
    // when all the blocks it lies in are clean, else checked byte by byte.
    if (pending != nullptr) {
      if (ends != 0) {
        const char* e = block + lowest_bit(ends);
        ends &= ends - 1;
        const std::size_t len = static_cast<std::size_t>(e - pending_digits);
        *out++ = pending_clean && clean && len - 1 < 8 ? signed_code(pending_digits, len, pending_negative)
                                                        : decode_plain_token(pending, static_cast<std::size_t>(e - pending));
        pending = nullptr;
      } else {
        pending_clean &= clean;
      }
    }
    // The loops below never reach the start of a token that runs past the block, as they
    // take one start per end.
    if (starts != 0) {
      const unsigned last_start = 63 - static_cast<unsigned>(__builtin_clzll(starts));
      if (ends == 0 || last_start > 63 - static_cast<unsigned>(__builtin_clzll(ends))) {
        pending = block + last_start;
        pending_digits = pending + ((signed_starts >> last_start) & 1);
        pending_negative = ((m.minus >> last_start) & 1) != 0;
        pending_clean = clean;
      }
    }
    if (clean) {
      const std::uint64_t digits = (starts & ~signed_starts) | (signed_starts << 1);
      const std::uint64_t negative = (m.minus & starts) << 1;  // at the first digit
      // The longest run of digits in the block sets how wide a word each number is read
      // from (a run of the block's last token counts though it is decoded later).
      const std::uint64_t run3 = m.digit & (m.digit >> 1) & (m.digit >> 2);
      const std::uint64_t run5 = run3 & (m.digit >> 3) & (m.digit >> 4);
      const std::uint64_t run9 = run5 & (run5 >> 4);
      if (run3 == 0) {
#if defined(__SSE2__)
        out = decode_short_numbers(block, ends, out);
#else
        out = decode_clean_block<2>(block, digits, ends, negative, out);
#endif
      } else if (run5 == 0) {
        out = decode_clean_block<4>(block, digits, ends, negative, out);
      } else if (run9 == 0) {
        out = decode_clean_block<8>(block, digits, ends, negative, out);
      } else {
        out = decode_clean_block<0>(block, digits, ends, negative, out);
      }
    } else {
      while (ends != 0) {
        const char* s = block + lowest_bit(starts);
        const char* e = block + lowest_bit(ends);
        starts &= starts - 1;
        ends &= ends - 1;
        *out++ = decode_plain_token(s, static_cast<std::size_t>(e - s));
      }
    }
    n = static_cast<std::size_t>(out - codes_.data());
  }
  odd_in_batch_ = any_zero(codes_.data(), n);
  batch_codes_ = codes_.data();
  scan_ = stop;
  lines_ = lines;
  line_no_ = 0;
  return true;
}

// A batch is a run of whole sequences of about as many codes as a text batch holds bytes
// (one sequence at least). The marks index the arrays' codes, and weigh each code as 4 bytes
// for check_due.
bool LineReader::array_batch() {
  const SequenceArrays& a = *arrays_;
  if (next_seq_ == a.n_sequences) return false;
  constexpr std::size_t kMaxCodes = kBatch / 4;
  constexpr std::size_t kMaxLines = kBatch / 4;
  const std::int64_t* const o = a.offsets;
  std::size_t s = next_seq_;
  if (release_read_) {  // the lines of the batches before are done with
    codes_read_.advance(a.codes, a.codes + o[s]);
    offsets_read_.advance(o, o + s);
  }
  const std::size_t limit = static_cast<std::size_t>(o[s]) + kMaxCodes;
  const std::size_t last = std::min(a.n_sequences, s + kMaxLines);
  marks_.resize(std::max<std::size_t>(marks_.size(), kMaxLines + 1));
  const auto mark = [&](std::size_t k) {
    const std::size_t at = static_cast<std::size_t>(o[k]);
    return LineMark{at, 4 * at + k};
  };
  marks_[0] = mark(s);
  std::size_t lines = 0;
  do {
    ++s;
    marks_[++lines] = mark(s);
  } while (s < last && static_cast<std::size_t>(o[s + 1]) <= limit);
  batch_codes_ = a.codes;
  odd_in_batch_ = false;
  next_seq_ = s;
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
