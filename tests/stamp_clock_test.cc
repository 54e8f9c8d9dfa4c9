// The remembering clock must give exactly what a fresh conversion of each stamp gives.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Where localtime's offset or daylight-saving flag changes within [from, to), to the second,
// looking every `step` seconds: the zones' changes lie weeks apart.
std::vector<time_t> changes_between(time_t from, time_t to, time_t step = 3 * 3600) {
  auto rule = [](time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    return std::pair(tm.tm_gmtoff, tm.tm_isdst);
  };
  std::vector<time_t> changes;
  for (time_t t = from; t < to; t += step) {
    if (rule(t) == rule(t + step)) continue;
    time_t before = t, after = t + step;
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

// The zones of the system's time-zone database, each distinct file once.
std::vector<std::string> database_zones() {
  const std::filesystem::path root = "/usr/share/zoneinfo";
  std::vector<std::string> zones;
  if (!std::filesystem::is_directory(root)) return zones;
  std::set<std::string> seen;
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
  return zones;
}

#if defined(__SANITIZE_ADDRESS__)
// Instrumented builds take a spread of the zones; the plain build takes them all.
constexpr size_t kEveryZone = 16;
#else
constexpr size_t kEveryZone = 1;
#endif

// Runs `first_in_zone` in each zone of the database (every kEveryZone-th) and fails for each
// zone where it reports a disagreement. Each zone is tried in a child process of its own: the C
// library keeps every zone name it has read in one list that it searches on each conversion,
// and would slow down zone by zone. Two children run at a time.
void expect_agreement_in_every_zone(const std::function<std::string()>& first_in_zone) {
  std::vector<std::string> zones = database_zones();
  ASSERT_GE(zones.size(), 200u) << "the time-zone database at /usr/share/zoneinfo is incomplete";
  struct Child {
    pid_t pid;
    int fd;
    std::string zone;
  };
  int wrong_zones = 0;
  // The report is short, well within what a pipe holds, so the child never waits on its reader.
  auto finish = [&](const Child& c) {
    int status = 0;
    waitpid(c.pid, &status, 0);
    std::string first;
    char buf[512];
    for (ssize_t n; (n = read(c.fd, buf, sizeof buf)) > 0;) first.append(buf, n);
    close(c.fd);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !first.empty()) {
      ++wrong_zones;
      ADD_FAILURE() << c.zone << ": " << (first.empty() ? "the child failed" : first);
    }
  };
  constexpr size_t kAtOnce = 2;
  std::deque<Child> running;
  for (size_t i = 0; i < zones.size(); i += kEveryZone) {
    if (running.size() == kAtOnce) {
      finish(running.front());
      running.pop_front();
    }
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      ZoneScope scope(":" + zones[i]);
      std::string first = first_in_zone().substr(0, 1000);
      ssize_t written = write(report[1], first.data(), first.size());
      _exit(written == static_cast<ssize_t>(first.size()) ? 0 : 2);
    }
    close(report[1]);
    running.push_back({child, report[0], zones[i]});
  }
  for (const Child& c : running) finish(c);
  EXPECT_EQ(wrong_zones, 0);
}

// Every zone of the system's time-zone database, with starts in 2014 and 2023 (stamps of
// 2013-2014 and of 2022-2023): early in the year, and an hour either side of each change of
// the zone in that year.
TEST(StampClock, AgreesWithFreshConversionInEveryZoneOfTheDatabase) {
  expect_agreement_in_every_zone([] {
    std::mt19937 rng(5);
    std::string first;
    for (int year : {2014, 2023}) {
      std::vector<time_t> starts = {new_year_utc(year) + 19 * 86400 + 43200};
      std::vector<time_t> changes = changes_between(new_year_utc(year - 1), new_year_utc(year + 1));
      for (time_t change : changes) {
        if (change < new_year_utc(year)) continue;
        starts.push_back(change - 3600);
        starts.push_back(change + 3600);
      }
      for (time_t start : starts) {
        if (first.empty()) first = first_disagreement(start, changes, rng);
      }
    }
    return first;
  });
}

// The wall clock at `t`, its seconds counted as if it were UTC.
time_t wall_at(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  return timegm(&tm);
}

int year_of_wall(time_t wall) {
  struct tm tm;
  gmtime_r(&wall, &tm);
  return tm.tm_year + 1900;
}

// The stamp of wall-clock second `wall`.
std::string stamp_of_wall(time_t wall) {
  struct tm tm;
  gmtime_r(&wall, &tm);
  return stamp_at(tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// `t` rounded down to a multiple of `unit`, before 1970 as after.
time_t floor_to(time_t t, time_t unit) {
  return t - ((t % unit) + unit) % unit;
}

// The stamps around a change of the zone's rules at `change`: every `grid` seconds from a day
// before the earlier of the wall-clock times either side of it to a day after the later (so a
// whole day skipped or shown twice is covered), every `near` seconds within two hours of each,
// the first and last second of each day, and the seconds on either edge of the change; all in
// order, each but the last two kinds at a random second of its minute.
std::vector<std::string> stamps_around(time_t change, time_t grid, time_t near, std::mt19937& rng) {
  const time_t before = wall_at(change - 1), after = wall_at(change);
  const time_t lo = std::min(before, after) - 86400, hi = std::max(before, after) + 86400;
  auto some_second = [&](time_t w) { return floor_to(w, 60) + static_cast<time_t>(rng() % 60); };
  std::vector<time_t> walls;
  for (time_t w = lo; w <= hi; w += grid) walls.push_back(some_second(w));
  for (time_t side : {before, after}) {
    for (time_t w = side - 7200; w <= side + 7200; w += near) walls.push_back(some_second(w));
  }
  for (time_t day = floor_to(lo, 86400); day <= hi; day += 86400) {
    walls.push_back(day);
    walls.push_back(day + 86399);
  }
  for (time_t edge : {before, before + 1, after - 1, after}) walls.push_back(edge);
  std::sort(walls.begin(), walls.end());
  std::vector<std::string> lines;
  for (time_t w : walls) lines.push_back(stamp_of_wall(w));
  return lines;
}

// The run's "now" for the stamps around a change at `change`, placed so that they take every
// path that leads to it: 127 days before the month of the earliest stamp, in that stamp's year
// (the change's stamps are read in its year, lie beyond the 120 days and move to the year
// before), unless that leaves the year (then early in the year, read where they are); the same
// a year later (stamps of the next year move back onto the change); 20 January after a change
// near a year's end (December's stamps move back onto it, January's stay); an hour either side
// of it (read with either daylight-saving flag); and 120 days before it (the limit falls on
// the change: the stamps before it stay, those after it move).
std::vector<time_t> starts_around(time_t change) {
  const time_t before = wall_at(change - 1), after = wall_at(change);
  const time_t lo = std::min(before, after) - 86400, hi = std::max(before, after) + 86400;
  // A start whose wall clock reads about `wall`; the offset at the change stands in for the
  // one at the start, which differs by a day at most.
  auto start_at_wall = [&](time_t wall) { return change - (before - wall); };
  std::vector<time_t> starts = {change - 3600, change + 3600, change - 120 * 86400};
  struct tm month;
  gmtime_r(&lo, &month);
  const int year = month.tm_year + 1900;
  month.tm_mday = 1;
  month.tm_hour = 12;
  month.tm_min = month.tm_sec = 0;
  const time_t early = start_at_wall(new_year_utc(year) + 86400 + 43200);
  const time_t moved = start_at_wall(timegm(&month) - 127 * 86400);
  if (year_of_wall(wall_at(moved)) == year) {
    starts.push_back(moved);
    struct tm next;
    gmtime_r(&moved, &next);
    next.tm_year += 1;
    starts.push_back(timegm(&next));
  } else {
    starts.push_back(early);
  }
  const int later = year_of_wall(hi + 7 * 86400);
  if (year_of_wall(lo - 7 * 86400) != later) {
    starts.push_back(start_at_wall(new_year_utc(later) + 19 * 86400 + 43200));
  }
  return starts;
}

// The first of `lines` on which a fresh clock and log_time disagree for a run started at
// `start`, read in order and then again in a shuffled order; empty when they agree on all.
std::string first_disagreement_in(const std::vector<std::string>& lines, time_t start,
                                  std::mt19937& rng) {
  StampClock clock;
  std::vector<size_t> order(lines.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<time_t> expected(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) expected[i] = log_time(lines[i], start);
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) std::shuffle(order.begin(), order.end(), rng);
    for (size_t i : order) {
      time_t got = clock.time_of(lines[i], start);
      if (got != expected[i]) {
        return "start " + std::to_string(start) + (pass == 0 ? "" : " (shuffled)") + ": \"" +
               lines[i] + "\" gives " + std::to_string(got) + ", log_time " +
               std::to_string(expected[i]);
      }
    }
  }
  return "";
}

// What makes a change of the zone's rules at `change` what it is: the offsets and
// daylight-saving flags either side, and the month and time of day its wall clock shows.
std::vector<int64_t> kind_of_change(time_t change) {
  struct tm before, after;
  time_t last = change - 1;
  localtime_r(&last, &before);
  localtime_r(&change, &after);
  const int64_t second_of_day = before.tm_hour * 3600 + before.tm_min * 60 + before.tm_sec;
  return {before.tm_gmtoff, before.tm_isdst, after.tm_gmtoff,
          after.tm_isdst,   before.tm_mon,   second_of_day};
}

// The changes of every zone of the database before 2038 (the first are in 1844), with the
// stamps around each read from starts that lead to it directly and through the move to the
// year before. Of the changes a rule repeats year after year, each kind (offsets and flags
// either side, month and time of day) is tried once between each pair of kinds of change
// before and after it: such a change meets the same rules at the same distances each year,
// give or take the few days by which the calendar shifts them, and trying every year's would
// take minutes.
TEST(StampClock, AgreesWithFreshConversionAroundTheChangesOfEveryZone) {
  expect_agreement_in_every_zone([] {
    std::mt19937 rng(13);
    std::vector<time_t> changes = changes_between(new_year_utc(1800), new_year_utc(2038), 86400);
    // The kinds of each change and of those either side; none before the first or after the
    // last.
    std::vector<std::vector<int64_t>> kinds = {{}};
    for (time_t change : changes) kinds.push_back(kind_of_change(change));
    kinds.push_back({});
    std::set<std::vector<std::vector<int64_t>>> tried;
    for (size_t i = 0; i < changes.size(); ++i) {
      if (!tried.insert({kinds[i], kinds[i + 1], kinds[i + 2]}).second) continue;
      std::vector<std::string> lines = stamps_around(changes[i], 20 * 60, 180, rng);
      for (time_t start : starts_around(changes[i])) {
        std::string first = first_disagreement_in(lines, start, rng);
        if (!first.empty()) return first;
      }
    }
    return std::string();
  });
}

// Changes that skip a whole day of the calendar or show a day's length twice, each found as the
// change of its year that moves the wall clock by `hours`. The stamps around each, every ten
// minutes and every minute near the change, are read from starts that put the 120-day limit
// before, inside and after them, in the change's year and a year later; from every few days of
// the January after (the stamps of the year's end, or of its last months, move back onto the
// change while January's stay); and from a day and an hour either side of it.
TEST(StampClock, AgreesWithFreshConversionAroundWholeDaysSkippedOrShownTwice) {
  struct Case {
    const char* zone;
    int year;
    int hours;  // the wall clock's jump: the offset after the change less the one before
  };
  const Case cases[] = {
      {"Pacific/Apia", 2011, 24},        // from 29 December to 31 December, with summer time
      {"Pacific/Kwajalein", 1993, 24},   // from 20 August to 22 August
      {"Pacific/Kiritimati", 1994, 24},  // from 30 December to 1 January: no 31 December
      {"Asia/Manila", 1844, 24},         // the same, half a century before 1900
      {"Pacific/Kwajalein", 1969, -23},  // 30 September from 01:00 on, twice
      {"America/Sitka", 1867, -24},      // 18 October 15:30 to 19 October 15:30, twice
      {"Pacific/Apia", 1892, -24},       // 4 July, twice
      {"Pacific/Rarotonga", 1899, -24},  // 25 December, twice
  };
  constexpr time_t kDay = 86400;
  std::mt19937 rng(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.year));
    std::string path = "/usr/share/zoneinfo/" + std::string(c.zone);
    ASSERT_TRUE(std::filesystem::exists(path)) << "the time-zone database lacks " << path;
    ZoneScope scope(":" + path);
    std::vector<time_t> found;
    for (time_t t : changes_between(new_year_utc(c.year), new_year_utc(c.year + 1), kDay)) {
      if (wall_at(t) - wall_at(t - 1) - 1 == c.hours * 3600) found.push_back(t);
    }
    ASSERT_EQ(found.size(), 1u) << "no single change of " << c.hours << " hours in the database";
    const time_t change = found[0];

    std::vector<std::string> lines = stamps_around(change, 600, 60, rng);
    std::vector<time_t> starts = {change - kDay, change - 3600, change + 3600, change + kDay};
    for (time_t year_on : {time_t{0}, 365 * kDay}) {
      for (time_t ahead = 130 * kDay; ahead >= 110 * kDay; ahead -= 8 * 3600) {
        starts.push_back(change + year_on - ahead);
      }
    }
    const time_t january =
        new_year_utc(year_of_wall(std::min(wall_at(change - 1), wall_at(change)) - kDay) + 1);
    for (time_t day = 0; day < 31; day += 3) starts.push_back(january + day * kDay + 43200);
    for (time_t start : starts) {
      std::string first = first_disagreement_in(lines, start, rng);
      EXPECT_EQ(first, "");
      if (!first.empty()) break;  // the rest of the zone's starts would mostly say the same
    }
  }
}

}  // namespace
}  // namespace logsum
