// The remembering clock must give exactly what a fresh conversion of each stamp gives.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "interpret/timestamp.h"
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

// Lines of one minute: the seconds count on from the line before, unless a second is no plain
// number or crosses the limit of 120 days after the start (20 May 2026 12:00:00 UTC here),
// beyond which a stamp lies in the year before.
TEST(StampClock, SecondsOfOneMinuteCountFromTheLineBefore) {
  testing::pin_clock("UTC", "");
  constexpr time_t kStart = 1768910400;  // 2026-01-20 12:00:00 UTC
  constexpr time_t kLimit = 1779278400;  // 2026-05-20 12:00:00 UTC
  constexpr time_t kYear = 365 * 86400;
  struct Case {
    const char* time;
    time_t expected;
  };
  const Case cases[] = {
      {"11:59:58", kLimit - 2},
      {"11:59:59", kLimit - 1},
      {"12:00:00", kLimit},
      {"12:00:01", kLimit + 1 - kYear},  // beyond the limit: 2025
      {"12:00:00", kLimit},
      {"12:00:59", kLimit + 59 - kYear},
      {"12:00:30", kLimit + 30 - kYear},
  };
  StampClock clock;
  for (const Case& c : cases) {
    std::string line = stamp_line("20", "May", c.time);
    EXPECT_EQ(clock.time_of(line, kStart), c.expected) << line;
  }
  // Seconds that are no plain number, after one that is, within the same minute: each as a
  // fresh conversion reads it.
  const char* odd[] = {"08:15:30", "08:15:60", "08:15:5\xff", "08:15:/0", "08:15:09",
                       "08:15: 7", "08:15:3:", "08:15:00",    "08:15:0"};
  StampClock odd_clock;
  for (const char* time : odd) {
    std::string line = stamp_line("10", "Mar", time);
    EXPECT_EQ(odd_clock.time_of(line, kStart), log_time(line, kStart)) << line;
    line.resize(17);  // the stamp and nothing after it
    EXPECT_EQ(odd_clock.time_of(line, kStart), log_time(line, kStart)) << line;
  }
  testing::pin_clock();
}

// Sets TZ for the life of the object and puts back what was there before.
class ZoneScope {
 public:
  explicit ZoneScope(const std::string& tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    use(tz);
  }
  ~ZoneScope() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  void use(const std::string& tz) {
    setenv("TZ", tz.c_str(), 1);
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

std::string stamp_at(int month, int day, int hour, int minute, int second) {
  char line[64];
  std::snprintf(line, sizeof line, "+ %02d %s %02d:%02d:%02d SQSH Begin, Squish", day,
                kMonths[month], hour, minute, second);
  return line;
}

// 00:00:00 UTC on 1 January of `year`.
time_t new_year_utc(int year) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mday = 1;
  return timegm(&tm);
}

// Where localtime's offset or daylight-saving flag changes within [from, to), to the second.
std::vector<time_t> changes_between(time_t from, time_t to) {
  auto rule = [](time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    return std::pair(tm.tm_gmtoff, tm.tm_isdst);
  };
  std::vector<time_t> changes;
  constexpr time_t kStep = 3 * 3600;  // changes lie weeks apart
  for (time_t t = from; t < to; t += kStep) {
    if (rule(t) == rule(t + kStep)) continue;
    time_t before = t, after = t + kStep;
    while (after - before > 1) {
      time_t mid = before + (after - before) / 2;
      (rule(mid) == rule(before) ? before : after) = mid;
    }
    changes.push_back(after);
  }
  return changes;
}

// One run's stamps: every 30 minutes of every day of the year (each in the start's year or
// the year before), then every minute of the two hours around each change of the zone in the
// start's year and the year before, as the wall clock showed them before and after it.
// Returns the first stamp on which the clock and log_time disagree, with both times; empty
// when they agree on every stamp.
std::string first_disagreement(time_t start, const std::vector<time_t>& changes,
                               std::mt19937& rng) {
  StampClock clock;
  std::string first;
  auto check = [&](const std::string& line) {
    time_t expected = log_time(line, start);
    time_t got = clock.time_of(line, start);
    if (got != expected && first.empty()) {
      first = "start " + std::to_string(start) + ": \"" + line + "\" gives " + std::to_string(got) +
              ", log_time " + std::to_string(expected);
    }
  };
  for (int m = 0; m < 12; ++m) {
    for (int d = 1; d <= 31; ++d) {
      for (int half_hour = 0; half_hour < 48; ++half_hour) {
        check(stamp_at(m, d, half_hour / 2, half_hour % 2 * 30, static_cast<int>(rng() % 60)));
      }
    }
  }
  for (time_t change : changes) {
    for (time_t side : {change - 1, change}) {
      struct tm at;
      localtime_r(&side, &at);
      time_t wall = timegm(&at);
      for (time_t w = wall - 7200; w <= wall + 7200; w += 60) {
        struct tm tm;
        gmtime_r(&w, &tm);
        check(stamp_at(tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, static_cast<int>(rng() % 60)));
      }
    }
  }
  return first;
}

// Zones whose rules do what a plain change of daylight-saving time does not: the flag changes
// while the offset stays (Ciudad Juarez, autumn 2022), or the offset changes with no flag, so
// that an hour of the evening repeats (Rio Branco, November 2013; Khartoum, November 2017).
// Each start lies early in the year after, so that the change is reached by the year-before
// inference, or in the year of the change itself.
TEST(StampClock, AgreesWithFreshConversionWhereTheFlagOrTheOffsetChangesAlone) {
  struct Case {
    const char* zone;
    int year;  // of the change
  };
  const Case cases[] = {
      {"America/Ciudad_Juarez", 2022},
      {"America/Rio_Branco", 2013},
      {"Africa/Khartoum", 2017},
  };
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    std::string path = "/usr/share/zoneinfo/" + std::string(c.zone);
    ASSERT_TRUE(std::filesystem::exists(path)) << "the time-zone database lacks " << path;
    ZoneScope scope(":" + path);
    std::vector<time_t> changes = changes_between(new_year_utc(c.year), new_year_utc(c.year + 1));
    ASSERT_FALSE(changes.empty()) << c.zone;
    for (time_t start : {new_year_utc(c.year + 1) + 19 * 86400, new_year_utc(c.year) + 19 * 86400,
                         changes[0] - 3600, changes[0] + 3600}) {
      EXPECT_EQ(first_disagreement(start, changes, rng), "") << c.zone;
    }
  }
}

// Every zone of the system's time-zone database (each distinct file once), with starts in
// 2014 and 2023 (stamps of 2013-2014 and of 2022-2023): early in the year, and an hour either
// side of each change of the zone in that year.
TEST(StampClock, AgreesWithFreshConversionInEveryZoneOfTheDatabase) {
  const std::filesystem::path root = "/usr/share/zoneinfo";
  ASSERT_TRUE(std::filesystem::is_directory(root)) << "no time-zone database at " << root;
  std::set<std::string> seen;
  std::vector<std::string> zones;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    std::string name = it->path().lexically_relative(root).string();
    if (it->is_directory() && (name == "posix" || name == "right")) {
      it.disable_recursion_pending();  // the same zones again, and with leap seconds
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.compare(0, 4, "TZif") != 0 || !seen.insert(bytes).second) continue;
    zones.push_back(it->path().string());
  }
  ASSERT_GE(zones.size(), 200u) << "the time-zone database at " << root << " is incomplete";
#if defined(__SANITIZE_ADDRESS__)
  // Instrumented builds take a spread of the zones; the plain build takes them all.
  const size_t every = 16;
#else
  const size_t every = 1;
#endif
  // Each zone is tried in a child process of its own: the C library keeps every zone name it
  // has read in one list that it searches on each conversion, and would slow down zone by zone.
  int wrong_zones = 0;
  for (size_t i = 0; i < zones.size(); i += every) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      ZoneScope scope(":" + zones[i]);
      std::mt19937 rng(5);
      std::string first;
      for (int year : {2014, 2023}) {
        std::vector<time_t> starts = {new_year_utc(year) + 19 * 86400 + 43200};
        std::vector<time_t> changes =
            changes_between(new_year_utc(year - 1), new_year_utc(year + 1));
        for (time_t change : changes) {
          if (change < new_year_utc(year)) continue;
          starts.push_back(change - 3600);
          starts.push_back(change + 3600);
        }
        for (time_t start : starts) {
          if (first.empty()) first = first_disagreement(start, changes, rng);
        }
      }
      ssize_t written = write(report[1], first.data(), first.size());
      _exit(written == static_cast<ssize_t>(first.size()) ? 0 : 2);
    }
    close(report[1]);
    std::string first;
    char buf[512];
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) first.append(buf, n);
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !first.empty()) {
      ++wrong_zones;
      ADD_FAILURE() << zones[i] << ": " << (first.empty() ? "the child failed" : first);
    }
  }
  EXPECT_EQ(wrong_zones, 0);
}

}  // namespace
}  // namespace logsum
