/*
 * Matches text against a pattern at run time: scan_fields walks the pattern and leaves each number
 * to scan_number, which falls back on scan_digits for what its short path does not take.
 */
#include "interpret/scan.h"

namespace logsum {

bool long_number(const char* digits, const char* end, uint64_t& v) {
  v = 0;
  for (const char* d = digits; d < end; ++d) {
    if (__builtin_mul_overflow(v, 10, &v) ||
        __builtin_add_overflow(v, static_cast<uint64_t>(*d - '0'), &v)) {
      return false;
    }
  }
  return true;
}

bool scan_digits(std::string_view text, size_t& pos, uint64_t& value, const char* digits,
                 const char* p, uint64_t v, bool negative) {
  const char* end = text.data() + text.size();
  // Past nineteen digits v may wrap here; long_number then works the value out again from the
  // first digit, checking for overflow.
  for (uint32_t d; p < end && (d = digit_value(*p)) < 10; ++p) v = v * 10 + d;
  if (p == digits) return false;
  pos = static_cast<size_t>(p - text.data());
  if (p - digits > 19 && !long_number(digits, p, v)) {  // nineteen digits always fit
    // The sign no longer counts here: a number too large gives the maximum even after a '-'.
    value = UINT64_MAX;
    return true;
  }
  value = negative ? (~v + 1) : v;
  return true;
}

int scan_fields(std::string_view text, const char* pattern, uint64_t* fields) {
  size_t pos = 0;
  int count = 0;
  for (const char* f = pattern; *f != '\0'; ++f) {
    if (*f == '%') {
      // Stops on the conversion's last letter, since the loop's ++f steps past it.
      f += (f[1] == 'l') ? 2 : 1;  // "%u" or "%lu"
      if (!scan_number(text, pos, fields[count])) return count;
      ++count;
    } else if (*f == ' ') {
      while (pos < text.size() && is_scan_space(text[pos])) ++pos;
    } else {
      if (pos >= text.size() || text[pos] != *f) return count;
      ++pos;
    }
  }
  return count;
}

}  // namespace logsum
