// Reads the number fields of a log line the way C's formatted input reads them: literal
// characters must match, a blank matches any run of white space, a field skips white space,
// takes a sign and decimal digits; reading stops at the first mismatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace logsum {

// Applies `pattern` ("%u" and "%lu" read an unsigned number, as unsigned long does here) to
// `text` from its start. Stores the numbers read, in order, into `fields` and returns how many.
// A number too large gives the largest value; a '-' negates modulo 2^64.
int scan_fields(std::string_view text, const char* pattern, uint64_t* fields);

// White space as C's formatted input skips it.
inline bool is_scan_space(char c) {
  // One test of a bit instead of two ranges: the blanks of a pattern match this on every line.
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' && ((uint64_t{1} << ' ' | uint64_t{0x1f} << '\t') >> u & 1) != 0;
}

// The value of a number of more than nineteen digits in `v`; false when it does not fit.
bool long_number(const char* digits, const char* end, uint64_t& v);

// The value of a decimal digit; 10 or more for any other byte.
inline uint32_t digit_value(char c) {
  return static_cast<uint32_t>(static_cast<unsigned char>(c)) - uint32_t{'0'};
}

// scan_number from the first digit on, at `digits`; `p` is past the digits read so far and `v`
// their value.
bool scan_digits(std::string_view text, size_t& pos, uint64_t& value, const char* digits,
                 const char* p, uint64_t v, bool negative);

// scan_digits through copies of `pos` and `value`: a caller's own, whose address is then never
// taken, can stay in registers on the usual path, which makes no call.
[[gnu::always_inline]] inline bool scan_digits_apart(std::string_view text, size_t& pos,
                                                     uint64_t& value, const char* digits,
                                                     const char* p, uint64_t v, bool negative) {
  size_t at = pos;
  uint64_t got = 0;
  const bool ok = scan_digits(text, at, got, digits, p, v, negative);
  pos = at;
  if (ok) value = got;
  return ok;
}

// Reads one "%u" field at `pos` and moves `pos` past it; false when no number is there.
// (Counts and addresses are read on every line: this is in line, and a number that begins at
// once with at most four digits and a byte after them, as most do, is read without a test of
// the text's end per digit; one at the text's end, without a call.)
[[gnu::always_inline]] inline bool scan_number(std::string_view text, size_t& pos,
                                               uint64_t& value) {
  const char* p = text.data() + pos;
  const char* end = text.data() + text.size();
  if (end - p > 4) {
    uint32_t v = digit_value(p[0]);
    if (v < 10) {
      uint32_t d = digit_value(p[1]);
      if (d >= 10) return pos += 1, value = v, true;
      v = v * 10 + d;
      d = digit_value(p[2]);
      if (d >= 10) return pos += 2, value = v, true;
      v = v * 10 + d;
      d = digit_value(p[3]);
      if (d >= 10) return pos += 3, value = v, true;
      v = v * 10 + d;
      d = digit_value(p[4]);
      if (d >= 10) return pos += 4, value = v, true;
      return scan_digits_apart(text, pos, value, p, p + 4, v, false);
    }
  } else if (p < end && digit_value(*p) < 10) {
    // At most four digits, ending the text (a line's last address part): no call either.
    const char* q = p;
    uint64_t v = 0;
    for (uint32_t d; q < end && (d = digit_value(*q)) < 10; ++q) v = v * 10 + d;
    pos = static_cast<size_t>(q - text.data());
    value = v;
    return true;
  }
  bool negative = false;
  if (p < end && digit_value(*p) >= 10) {
    while (p < end && is_scan_space(*p)) ++p;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  }
  return scan_digits_apart(text, pos, value, p, p, 0, negative);
}

// Reads one field of an address: the number taken modulo 65536, as a signed 16-bit part.
inline int16_t address_part(uint64_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// Reads the fields of a line in their usual form only: each step answers false on anything
// else, and the caller then takes scan_fields, which reads the usual form to the same values.
// On most lines it costs a fraction of the general scan, which matches blanks to runs of white
// space and numbers to signs and digits of any length.
class PlainFields {
 public:
  explicit PlainFields(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool at_end() const { return p_ == end_; }
  const char* position() const { return p_; }  // of the next byte to read
  // The bytes of `s`, which is short and known when compiling.
  [[gnu::always_inline]] bool literal(std::string_view s) {
    if (static_cast<size_t>(end_ - p_) < s.size() || std::memcmp(p_, s.data(), s.size()) != 0) {
      return false;
    }
    p_ += s.size();
    return true;
  }
  // One to kMost decimal digits (at most 19), not followed by another. With more than kMost
  // bytes left, as mostly, the digits are read without a test of the end.
  template <int kMost>
  [[gnu::always_inline]] bool digits(uint64_t& value) {
    static_assert(kMost >= 1 && kMost <= 19);
    const char* q = p_;
    uint64_t v = digit_value(q != end_ ? *q : ' ');
    if (v > 9) return false;
    int n = 1;
    if (end_ - q > kMost) {
      for (uint32_t d; n < kMost && (d = digit_value(q[n])) < 10; ++n) v = v * 10 + d;
      if (n == kMost && digit_value(q[n]) < 10) return false;
    } else {
      // No more than kMost bytes are left: the end comes before a digit too many could.
      for (uint32_t d; q + n != end_ && (d = digit_value(q[n])) < 10; ++n) v = v * 10 + d;
    }
    p_ = q + n;
    value = v;
    return true;
  }
  // An address of three or four parts ("2:250/10", "2:250/10.1") of up to five digits each, as
  // "%u:%u/%u.%u" reads it: the parts in parts[0..3], `point` set when it has the fourth.
  [[gnu::always_inline]] bool address(uint64_t* parts, bool& point) {
    if (!digits<5>(parts[0]) || !literal(":") || !digits<5>(parts[1]) || !literal("/") ||
        !digits<5>(parts[2])) {
      return false;
    }
    point = p_ != end_ && *p_ == '.';
    if (!point) return true;
    ++p_;
    return digits<5>(parts[3]);
  }

 private:
  const char* p_;
  const char* end_;
};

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
// Whether character I of P is a literal one, which the text must match: not a blank, not part
// of "%u" or "%lu".
template <ScanPattern P>
consteval bool is_literal(size_t i) {
  if (i >= sizeof P.text - 1) return false;
  const char c = P.text[i];
  if (c == '%' || c == ' ') return false;
  if (i >= 1 && P.text[i - 1] == '%') return false;
  return !(i >= 2 && P.text[i - 2] == '%' && P.text[i - 1] == 'l');
}

// How many literal characters of P begin at I.
template <ScanPattern P>
consteval size_t literal_run(size_t i) {
  size_t n = 0;
  while (i + n < sizeof P.text - 1 && is_literal<P>(i + n)) ++n;
  return n;
}

// Whether the text at p holds the literal characters I.. of P (K: their offsets).
template <ScanPattern P, size_t I, size_t... K>
[[gnu::always_inline]] inline bool literals_match(const char* p, std::index_sequence<K...>) {
  return ((p[K] == P.text[I + K]) && ...);
}

// Step I of scan_fields<P>: what character I of the pattern asks of the text. False when the
// text does not match, which ends the scan. The letters of "%u" and "%lu" ask nothing: the '%'
// reads the number.
template <ScanPattern P, size_t I>
[[gnu::always_inline]] inline bool scan_step(std::string_view text, size_t& pos, uint64_t* fields,
                                             int& count) {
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
  } else if constexpr (is_literal<P>(I - 1)) {  // I - 1 wraps for I = 0: no literal
    return true;  // matched with the run of literal characters it belongs to
  } else {
    // A run of literal characters matches whole or ends the scan: where in it the text first
    // differs changes nothing, so its length is tested once instead of per character.
    constexpr size_t n = literal_run<P>(I);
    if (text.size() - pos < n ||
        !literals_match<P, I>(text.data() + pos, std::make_index_sequence<n>{})) {
      return false;
    }
    pos += n;
    return true;
  }
}

// The steps of P in order, until one fails.
template <ScanPattern P, size_t... I>
[[gnu::always_inline]] inline void scan_steps(std::string_view text, size_t& pos, uint64_t* fields,
                                              int& count, std::index_sequence<I...>) {
  (scan_step<P, I>(text, pos, fields, count) && ...);
}
}  // namespace detail

// scan_fields(text, P.text, fields), with the pattern's steps laid out when compiling instead
// of read at run time: the counts and addresses of every line are read so.
template <ScanPattern P>
int scan_fields(std::string_view text, uint64_t* fields) {
  size_t pos = 0;
  int count = 0;
  detail::scan_steps<P>(text, pos, fields, count, std::make_index_sequence<sizeof P.text - 1>{});
  return count;
}

}  // namespace logsum
