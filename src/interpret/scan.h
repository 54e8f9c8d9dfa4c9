// Reads the number fields of a log line the way C's formatted input reads them: literal
// characters must match, a blank matches any run of white space, a field skips white space,
// takes a sign and decimal digits; reading stops at the first mismatch.
#pragma once

#include <cstdint>
#include <string_view>

namespace logsum {

// Applies `pattern` ("%u" and "%lu" read an unsigned number, as unsigned long does here) to
// `text` from its start. Stores the numbers read, in order, into `fields` and returns how many.
// A number too large gives the largest value; a '-' negates modulo 2^64.
int scan_fields(std::string_view text, const char* pattern, uint64_t* fields);

// White space as C's formatted input skips it.
inline bool is_scan_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The value of a number of more than nineteen digits in `v`; false when it does not fit.
bool long_number(const char* digits, const char* end, uint64_t& v);

// Reads one "%u" field at `pos` and moves `pos` past it; false when no number is there.
// (Counts are read on every line: this is in line.)
inline bool scan_number(std::string_view text, size_t& pos, uint64_t& value) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const char* p = text.data() + pos;
  const char* end = text.data() + text.size();
  bool negative = false;
  if (p < end && !is_digit(*p)) {  // most numbers begin at once
    while (p < end && is_scan_space(*p)) ++p;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  }
  const char* digits = p;
  uint64_t v = 0;
  for (; p < end && is_digit(*p); ++p) v = v * 10 + static_cast<uint64_t>(*p - '0');
  if (p == digits) return false;
  pos = static_cast<size_t>(p - text.data());
  if (p - digits > 19 && !long_number(digits, p, v)) {  // nineteen digits always fit
    value = UINT64_MAX;
    return true;
  }
  value = negative ? (~v + 1) : v;
  return true;
}

// Reads one field of an address: the number taken modulo 65536, as a signed 16-bit part.
inline int16_t address_part(uint64_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

}  // namespace logsum
