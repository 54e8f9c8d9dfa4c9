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

// Reads one "%u" field at `pos` and moves `pos` past it; false when no number is there.
bool scan_number(std::string_view text, size_t& pos, uint64_t& value);

// Reads one field of an address: the number taken modulo 65536, as a signed 16-bit part.
inline int16_t address_part(uint64_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

}  // namespace logsum
