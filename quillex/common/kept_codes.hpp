// Shared by all variants: the second preprocessing pass's mapping of a line's codes to the
// codes of the kept items.
#pragma once

namespace quillex {

/**
 * @brief Maps the codes of one line through the first pass's renumbering.
 *
 * A dropped item that opened an itemset hands the opening on: the next kept item of the line
 * opens an itemset instead, even where its own code continued one. One object serves one line.
 */
class KeptCodes {
 public:
  /// @param open_first the line's first kept code opens an itemset whatever its sign
  explicit KeptCodes(bool open_first = false) : opens_(open_first) {}

  /// @brief The kept code for input `code` whose item was renumbered to `kept` (-1 when
  /// dropped): `kept` with the sign of `code`, negative when it inherits an opening; 0 when
  /// dropped.
  int map(int code, int kept) {
    if (kept == -1) {
      if (code < 0) opens_ = true;
      return 0;
    }
    int out = code < 0 ? -kept : kept;
    if (opens_ && out > 0) out = -out;
    opens_ = false;
    return out;
  }

 private:
  bool opens_;
};

}  // namespace quillex
