#include "interpret/clock.h"

#include <cstdint>
#include <cstdlib>

namespace logsum {

time_t clock_now() {
  // Reproducible reports: a fixed "now" dates an archived log and pins the header.
  const char* env = std::getenv("SOURCE_DATE_EPOCH");
  if (env != nullptr && *env != '\0') {
    uint64_t value = 0;
    const char* p = env;
    constexpr uint64_t kLimit = uint64_t{1} << 63;  // time_t must hold it
    for (; *p >= '0' && *p <= '9'; ++p) {
      uint64_t digit = static_cast<uint64_t>(*p - '0');
      if (value > (kLimit - 1 - digit) / 10) break;
      value = value * 10 + digit;
    }
    // A time whose local time the C library cannot work out would leave the header and every
    // stamp without a date: such a value is as unusable as one with a letter in it.
    time_t t = static_cast<time_t>(value);
    struct tm tm;
    if (*p == '\0' && localtime_r(&t, &tm) != nullptr) return t;
  }
  return std::time(nullptr);
}

}  // namespace logsum
