// Counter arithmetic for the statistics: 64-bit sums that stop at their ceiling instead of
// wrapping, and decrements that stop at zero, so no report ever shows a wrapped count.
#pragma once

#include <cstdint>
#include <limits>

namespace logsum {

constexpr uint64_t kCounterMax = std::numeric_limits<uint64_t>::max();

inline void add_sat(uint64_t& total, uint64_t n) {
  total = (n > kCounterMax - total) ? kCounterMax : total + n;
}

inline void sub_floor(uint64_t& total, uint64_t n) {
  total = (n > total) ? 0 : total - n;
}

// Adds a duration in seconds; a negative one (a clock that went back) lowers the total.
inline void add_duration(uint64_t& total, int64_t secs) {
  if (secs >= 0) {
    add_sat(total, static_cast<uint64_t>(secs));
  } else {
    sub_floor(total, static_cast<uint64_t>(-(secs + 1)) + 1);
  }
}

}  // namespace logsum
