// Shared by all variants: the checks of a database given as arrays.
#include "quillex/common/sequence_arrays.hpp"

#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace quillex {
namespace {

[[noreturn]] void fail(const std::string& what) { throw std::invalid_argument(what); }

// Times of one sequence's itemsets, [begin, end), in order; else the index of the first that
// is earlier than the one before it (or NaN).
template <typename T>
std::size_t first_unordered(const T* t, std::size_t begin, std::size_t end) {
  for (std::size_t k = begin; k < end; ++k) {
    if constexpr (std::is_floating_point_v<T>) {
      // Every comparison with NaN is false, so the order test below would let one through; int64
      // times skip this branch at compile time.
      if (std::isnan(t[k])) return k;
    }
    // The first time has no predecessor within its range, so a new sequence may start earlier than
    // the last one ended. Equal times pass.
    if (k > begin && t[k] < t[k - 1]) return k;
  }
  return end;
}

}  // namespace

void check_sequence_arrays(const SequenceArrays& a) {
  const std::int64_t* o = a.offsets;
  if (o == nullptr) fail("offsets must hold n_sequences + 1 entries, at least one");
  if (o[0] != 0) fail("offsets must start at 0, got " + std::to_string(o[0]));
  // The cast turns a negative end into a huge unsigned number, so the sign is tested separately in
  // case n_codes is just as large. With no sequences, o[0] is also the end and n_codes must be 0.
  if (static_cast<std::uint64_t>(o[a.n_sequences]) != a.n_codes || o[a.n_sequences] < 0) {
    fail("offsets must end at the number of codes (" + std::to_string(a.n_codes) + "), got " +
         std::to_string(o[a.n_sequences]));
  }
  const std::int32_t* c = a.codes;
  std::size_t itemsets = 0;
  for (std::size_t s = 0; s < a.n_sequences; ++s) {
    const std::int64_t begin = o[s];
    const std::int64_t end = o[s + 1];
    if (end < begin) {
      fail("offsets must not decrease: offsets[" + std::to_string(s + 1) + "] = " + std::to_string(end) +
           " is below offsets[" + std::to_string(s) + "] = " + std::to_string(begin));
    }
    // An empty sequence has no first code to test. A leading 0 passes here and is reported by the
    // loop below.
    if (begin != end && c[begin] > 0) {
      fail("sequence " + std::to_string(s) + " starts with the positive code " + std::to_string(c[begin]) +
           ": a sequence opens an itemset (a negative code) first");
    }
    for (std::int64_t i = begin; i < end; ++i) {
      const std::int32_t code = c[i];
      // INT_MIN is refused because its negation does not fit in 32 bits.
      if (code == 0 || code == INT_MIN) {
        fail("codes[" + std::to_string(i) + "] = " + std::to_string(code) +
             " is not an item code (a nonzero 32-bit integer above -2147483648)");
      }
      // Each negative code opens an itemset, so -3 5 -2 adds two.
      itemsets += code < 0;
    }
  }
  if (a.times.data == nullptr) return;
  // Once the totals agree, the ranges built from `at` and `n` below stay inside the times array.
  if (a.times.count != itemsets) {
    fail("times must hold one time per itemset (" + std::to_string(itemsets) + " negative codes), got " +
         std::to_string(a.times.count));
  }
  std::size_t at = 0;  // the first itemset of sequence s
  for (std::size_t s = 0; s < a.n_sequences; ++s) {
    std::size_t n = 0;
    for (std::int64_t i = o[s]; i < o[s + 1]; ++i) n += c[i] < 0;
    // For codes -1 2 -3 | -4 with times 5 7 3, the ranges are [0, 2) and [2, 3), so 3 following 7
    // is accepted.
    const std::size_t bad = a.times.is_float
                                ? first_unordered(static_cast<const double*>(a.times.data), at, at + n)
                                : first_unordered(static_cast<const std::int64_t*>(a.times.data), at, at + n);
    if (bad != at + n) {
      fail("times must not decrease within a sequence (nor be NaN): times[" + std::to_string(bad) +
           "] in sequence " + std::to_string(s));
    }
    at += n;
  }
}

}  // namespace quillex
