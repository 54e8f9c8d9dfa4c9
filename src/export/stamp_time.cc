#include "export/stamp_time.h"

#include <initializer_list>

namespace logsum {

namespace {

bool is_summer(const struct tm& tm) {
  return tm.tm_isdst > 0;
}

}  // namespace

time_t stamp_instant(time_t line_time, time_t start_time) {
  struct tm at, start;
  if (line_time == 0 || localtime_r(&line_time, &at) == nullptr ||
      localtime_r(&start_time, &start) == nullptr || is_summer(at) == is_summer(start)) {
    return line_time;
  }
  // The stamp was read with the start's flag, which the line's season does not have: the C
  // library then takes the offset of the nearest time that has it, looking this far apart on
  // either side, nearest first and earlier before later, up to some eight years away.
  constexpr time_t kStride = 601200;
  constexpr time_t kBound = 536454000 / 2 + kStride;
  for (time_t delta = kStride; delta < kBound; delta += kStride) {
    for (time_t probe : {line_time - delta, line_time + delta}) {
      struct tm there;
      if (localtime_r(&probe, &there) == nullptr || is_summer(there) != is_summer(start)) continue;
      // Read under that offset, the stamp is line_time + that offset on the wall clock, which
      // the clock of the line's season shows at line_time + (that offset - its own).
      return line_time + (there.tm_gmtoff - at.tm_gmtoff);
    }
  }
  return line_time;
}

}  // namespace logsum
