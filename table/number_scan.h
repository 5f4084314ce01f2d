// The field-text-to-number conversion for a text that arrives in pieces and
// may be of any length: a delimited value is read whole, however long, and
// only the state of the number is kept, never the text.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/value.h"

namespace pm::table {

// The number from the parts a reading of its text gathers: the digits as an
// integer (or as a double once they no longer fit 64 bits), how many of them
// follow the point, and the sign; a whole number without decimals stays an
// integer.
Number NumberFromDigits(bool negative, bool point, std::int64_t integer, bool as_double, double floating,
                        std::int64_t fraction_digits, int decimals);

// Gives the number FieldTextToNumber(whole text, decimals) gives, for the
// whole text fed piece by piece: leading blanks, tabs, CR and LF, one sign,
// digits with at most one point; the first other character ends the number
// and everything after it is passed over.
class NumberScan final {
 public:
  void Feed(std::string_view piece) {
    for (const char c : piece) {
      if (!Feed(c)) return;
    }
  }
  // False once the number has ended (what follows changes nothing).
  bool Feed(char c);
  Number Value(int decimals) const;

 private:
  enum class Phase { kLeading, kNumber, kEnded };
  Phase phase_ = Phase::kLeading;
  bool negative_ = false;
  bool point_ = false;
  bool as_double_ = false;
  std::int64_t digits_ = 0;
  std::int64_t fraction_digits_ = 0;
  std::int64_t integer_ = 0;
  double floating_ = 0.0;
};

}  // namespace pm::table
