#include "log/scan.h"

#include <limits>

namespace logsum {

namespace {

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool scan_number(std::string_view text, size_t& pos, uint64_t& value) {
  const char* p = text.data() + pos;
  const char* end = text.data() + text.size();
  bool negative = false;
  if (p < end && !is_digit(*p)) {  // most numbers begin at once
    while (p < end && is_space(*p)) ++p;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  }
  const char* digits = p;
  uint64_t v = 0;
  for (; p < end && is_digit(*p); ++p) v = v * 10 + static_cast<uint64_t>(*p - '0');
  if (p == digits) return false;
  pos = static_cast<size_t>(p - text.data());
  if (p - digits > 19) {
    // Nineteen digits always fit; a longer number is read again with overflow checks.
    v = 0;
    for (const char* d = digits; d < p; ++d) {
      if (__builtin_mul_overflow(v, 10, &v) ||
          __builtin_add_overflow(v, static_cast<uint64_t>(*d - '0'), &v)) {
        value = std::numeric_limits<uint64_t>::max();
        return true;
      }
    }
  }
  value = negative ? (~v + 1) : v;
  return true;
}

int scan_fields(std::string_view text, const char* pattern, uint64_t* fields) {
  size_t pos = 0;
  int count = 0;
  for (const char* f = pattern; *f != '\0'; ++f) {
    if (*f == '%') {
      f += (f[1] == 'l') ? 2 : 1;  // "%u" or "%lu"
      if (!scan_number(text, pos, fields[count])) return count;
      ++count;
    } else if (*f == ' ') {
      while (pos < text.size() && is_space(text[pos])) ++pos;
    } else {
      if (pos >= text.size() || text[pos] != *f) return count;
      ++pos;
    }
  }
  return count;
}

}  // namespace logsum
