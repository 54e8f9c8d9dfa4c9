// The remembering clock must give exactly what a fresh conversion of each stamp gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "log/timestamp.h"
#include "test_util.h"

namespace logsum {
namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string stamp_line(const char* day, const char* month, const char* time) {
  char line[64];
  std::snprintf(line, sizeof line, "+ %s %s %s SQSH Begin, Squish", day, month, time);
  return line;
}

struct Zone {
  std::string tz;
  time_t start;  // the run's "now"
};

std::string big_endian(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A zone file whose standard offset goes from +01 to +02 at noon local time on 10 Feb 2026,
// a change in the middle of a day that no rule of a TZ string can make.
std::string noon_change_zone() {
  std::string z = "TZif";
  z += std::string(16, '\0');  // version 1, reserved
  for (uint32_t count : {0u, 0u, 0u, 1u, 2u, 8u}) z += big_endian(count);
  z += big_endian(1770721200);  // 2026-02-10 11:00:00 UTC
  z += '\1';
  z += big_endian(3600) + std::string("\0\0", 2);
  z += big_endian(7200) + std::string("\0\4", 2);
  z += std::string("AAA\0BBB\0", 8);
  return z;
}

TEST(StampClock, AgreesWithFreshConversionAcrossZonesYearEndsAndOffsetChanges) {
  testing::TempFile noon_change(noon_change_zone());
  const Zone zones[] = {
      {"UTC", 1768910400},                                   // 2026-01-20 12:00 UTC
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1768910400},            // winter start, summer stamps
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1783000000},            // summer start
      {"EST5EDT,M3.2.0,M11.1.0", 1767225600},                // a start at new year
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", 1780000000},  // half-hour shift
      {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", 1768910400},       // changes at midnight
      {"<+00>0<+01>,M3.5.0/23,M10.5.0/23", 1768910400},      // changes in the last hour
      {":" + noon_change.path(), 1768910400},
  };
  for (const Zone& zone : zones) {
    SCOPED_TRACE(zone.tz);
    testing::pin_clock(zone.tz.c_str(), "");
    StampClock clock;
    std::mt19937 rng(7);
    auto check = [&](const std::string& line) {
      ASSERT_EQ(clock.time_of(line, zone.start), log_time(line, zone.start)) << line;
    };
    // Every minute of every day of the year, in order, with a few seconds each.
    for (int m = 0; m < 12; ++m) {
      for (int d = 1; d <= 31; ++d) {
        for (int h = 0; h < 24; ++h) {
          for (int min = 0; min < 60; min += 7) {
            char day[3], time[9];
            std::snprintf(day, sizeof day, "%02d", d);
            std::snprintf(time, sizeof time, "%02d:%02d:%02d", h, min,
                          static_cast<int>(rng() % 60));
            check(stamp_line(day, kMonths[m], time));
          }
        }
      }
    }
    // Odd stamps: out-of-range fields, blanks, letters, in random order.
    const char* days[] = {"00", " 5", "31", "29", "99", "x1"};
    const char* times[] = {"24:00:00", "23:59:59", "12:60:00", "12:00:60", " 1:02:03", "1a:00:00",
                           "02:30:00", "03:00:00", "00:00:00", "99:99:99",
                           // bytes just below '0', just above '9', and high ones
                           "1/:00:00", "12:0::00", "0\xfa:00:00", "12:34:5\xff"};
    // Some cut short, inside the stamp or just after it.
    for (int i = 0; i < 3000; ++i) {
      std::string line =
          stamp_line(days[rng() % 6], kMonths[rng() % 12], times[rng() % std::size(times)]);
      if (rng() % 4 == 0) line.resize(rng() % 20);
      check(line);
    }
  }
  testing::pin_clock();
}

}  // namespace
}  // namespace logsum
