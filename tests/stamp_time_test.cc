// The instant a stamp shows, from the time the library gave its line.
#include "export/stamp_time.h"

#include <gtest/gtest.h>

#include <string>

#include "interpret/timestamp.h"
#include "test_util.h"

namespace logsum {
namespace {

time_t utc(int year, int month, int day, int hour, int minute) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return timegm(&tm);
}

// Berlin: CET is UTC+1, CEST UTC+2; the line's own season decides what its stamp means.
TEST(StampInstant, IsWhenTheLocalClockShowedTheStamp) {
  struct Case {
    const char* name;
    const char* stamp;
    time_t start;
    time_t instant;  // when Berlin's clock showed the stamp
  };
  const time_t summer_start = utc(2026, 7, 1, 12, 0);
  const time_t winter_start = utc(2026, 1, 20, 12, 0);
  const Case cases[] = {
      {"winter line, summer start", "+ 10 Jan 10:00:00 SQSH Begin", summer_start,
       utc(2026, 1, 10, 9, 0)},
      {"summer line, winter start", "+ 10 May 10:00:00 SQSH Begin", winter_start,
       utc(2026, 5, 10, 8, 0)},
      {"winter line, winter start", "+ 10 Jan 10:00:00 SQSH Begin", winter_start,
       utc(2026, 1, 10, 9, 0)},
      {"summer line, summer start", "+ 10 May 10:00:00 SQSH Begin", summer_start,
       utc(2026, 5, 10, 8, 0)},
      // Just after midnight: the day is the one the label says.
      {"winter midnight, summer start", "+ 12 Jan 00:30:00 SQSH Begin", summer_start,
       utc(2026, 1, 11, 23, 30)},
  };
  testing::pin_clock("Europe/Berlin", "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    time_t line_time = log_time(c.stamp, c.start);
    EXPECT_EQ(stamp_instant(line_time, c.start), c.instant)
        << "off by " << stamp_instant(line_time, c.start) - c.instant << " s";
  }
  EXPECT_EQ(stamp_instant(0, summer_start), 0);  // no time stays none
  testing::pin_clock();
}

}  // namespace
}  // namespace logsum
