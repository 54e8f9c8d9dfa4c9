// Reads the number fields of a log line the way C's formatted input reads them: literal
// characters must match, a blank matches any run of white space, a field skips white space,
// takes a sign and decimal digits; reading stops at the first mismatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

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

// A pattern for scan_fields known when the program is compiled.
template <size_t N>
struct ScanPattern {
  char text[N];
  // Not explicit: a string literal names the pattern, scan_fields<"(mem=%lu)">.
  consteval ScanPattern(const char (&pattern)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = pattern[i];
  }
};

namespace detail {
// Step I of scan_fields<P>: what character I of the pattern asks of the text. False when the
// text does not match, which ends the scan. The letters of "%u" and "%lu" ask nothing: the '%'
// reads the number.
template <ScanPattern P, size_t I>
inline bool scan_step(std::string_view text, size_t& pos, uint64_t* fields, int& count) {
  constexpr char c = P.text[I];
  if constexpr (c == '%') {
    if (!scan_number(text, pos, fields[count])) return false;
    ++count;
    return true;
  } else if constexpr (I >= 1 && P.text[I - 1] == '%') {
    static_assert(c == 'u' || c == 'l', "only %u and %lu");
    return true;
  } else if constexpr (I >= 2 && P.text[I - 2] == '%' && P.text[I - 1] == 'l') {
    static_assert(c == 'u', "only %u and %lu");
    return true;
  } else if constexpr (c == ' ') {
    while (pos < text.size() && is_scan_space(text[pos])) ++pos;
    return true;
  } else {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
  }
}
}  // namespace detail

// scan_fields(text, P.text, fields), with the pattern's steps laid out when compiling instead
// of read at run time: the counts and addresses of every line are read so.
template <ScanPattern P>
int scan_fields(std::string_view text, uint64_t* fields) {
  size_t pos = 0;
  int count = 0;
  [&]<size_t... I>(std::index_sequence<I...>) {
    (detail::scan_step<P, I>(text, pos, fields, count) && ...);
  }
  (std::make_index_sequence<sizeof P.text - 1>{});
  return count;
}

}  // namespace logsum
