#include "interpret/timestamp.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>

namespace logsum {

static_assert(std::endian::native == std::endian::little, "stamps are read a word at a time");

namespace {
const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
constexpr time_t kYearInferenceSecs = 10368000;  // 120 days

// Whether `t` lies more than 120 days after `start` (nothing does when that limit is beyond
// the range of time_t).
bool beyond_limit(time_t t, time_t start) {
  time_t limit;
  return !__builtin_add_overflow(start, kYearInferenceSecs, &limit) && t > limit;
}

// No zone's wall clock is further than this from UTC.
constexpr int64_t kMaxZoneOffset = 26 * 3600;
}  // namespace

int month_index(std::string_view line) {
  for (int i = 0; i < 12; ++i) {
    if (col(line, 5) == kMonthNames[i][0] && col(line, 6) == kMonthNames[i][1] &&
        col(line, 7) == kMonthNames[i][2]) {
      return i;
    }
  }
  return 0;
}

int two_digits(std::string_view line, size_t column) {
  char text[2] = {col(line, column), col(line, column + 1)};
  if (text[0] == ' ') text[0] = '0';
  int i = 0;
  while (i < 2 && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < 2 && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int value = 0;
  for (; i < 2 && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

namespace {

// Columns 4, 8, 11 and 14 hold the stamp's separators; nothing else of it is checked.
bool well_formed(std::string_view line) {
  return line.size() >= 16 && line[4] == ' ' && line[8] == ' ' && line[11] == ':' &&
         line[14] == ':';
}

// The start time's broken-down local time with the stamp's month, day and time of day.
bool stamp_fields(std::string_view line, time_t start_time, struct tm& tm) {
  if (localtime_r(&start_time, &tm) == nullptr) return false;
  tm.tm_mon = month_index(line);
  tm.tm_mday = two_digits(line, 2);
  tm.tm_hour = two_digits(line, 9);
  tm.tm_min = two_digits(line, 12);
  tm.tm_sec = two_digits(line, 15);
  return true;
}

}  // namespace

namespace {

// mktime starts from a guess of the offset (glibc keeps the one it found last, for the whole
// process) and, of two readings of a wall-clock time that occurs twice under the same
// daylight-saving flag, gives the one the guess leads to. log_time sets the guess before each
// conversion by converting a time that reads so only once. The lock keeps a conversion and
// the setting before it together.
std::mutex mktime_mutex;
struct GuessSetting {  // guarded by mktime_mutex
  bool known = false;  // the fields below belong to the zone named by `tz`
  bool tz_set = false;
  std::string tz;
  bool found = false;  // a time `tm` reads only once was found
  struct tm tm = {};
} guess_setting;

// A time of the zone's first years after 1970 under one rule for two days either side: its
// wall-clock time occurs once, so mktime converts it alike from any guess and leaves its
// offset as the guess.
bool find_single_reading(struct tm& tm) {
  ZoneMap zone;
  constexpr int64_t kAround = 2 * kMaxZoneOffset;
  for (time_t t = 0; t < 1200 * 86400; t += 3 * 86400) {
    const ZoneMap::Stretch* s;
    size_t n;
    if (!zone.cover(t - kAround, t + kAround)) return false;
    zone.stretches(t - kAround, t + kAround, &s, &n);
    if (n == 1 && std::llabs(s->rule.offset) <= kMaxZoneOffset) {
      return localtime_r(&t, &tm) != nullptr;
    }
  }
  return false;
}

// Needs mktime_mutex held.
void set_mktime_guess() {
  const char* tz = std::getenv("TZ");
  GuessSetting& g = guess_setting;
  if (!g.known || g.tz_set != (tz != nullptr) || (tz != nullptr && g.tz != tz)) {
    g.known = true;
    g.tz_set = tz != nullptr;
    g.tz = tz != nullptr ? tz : "";
    g.found = find_single_reading(g.tm);
  }
  if (g.found) {
    struct tm tm = g.tm;
    mktime(&tm);
  }
}

}  // namespace

time_t log_time(std::string_view line, time_t start_time) {
  struct tm tm;
  if (!well_formed(line) || !stamp_fields(line, start_time, tm)) return 0;
  std::lock_guard lock(mktime_mutex);
  set_mktime_guess();
  time_t r = mktime(&tm);
  if (beyond_limit(r, start_time)) {
    if (tm.tm_year == INT_MIN) return -1;  // the year before has no number
    // mktime left the normalised fields, daylight-saving flag included, in tm.
    tm.tm_year -= 1;
    r = mktime(&tm);
  }
  return r;
}

namespace {

// Hours, minutes and seconds written as two plain digits each, within 23:59:59; the
// separators are already checked.
bool plain_time_of_day(std::string_view line, int& seconds) {
  if (line.size() < 17) return false;
  // "HH:MM:SS" as one word: the six digit bytes must be 0x30-0x39.
  uint64_t w;
  std::memcpy(&w, line.data() + 9, sizeof w);
  constexpr uint64_t kDigits = 0xffff00ffff00ffffULL;  // bytes 0, 1, 3, 4, 6, 7
  constexpr uint64_t kHighNibbles = 0xf0f0f0f0f0f0f0f0ULL & kDigits;
  constexpr uint64_t kZeros = 0x3030303030303030ULL & kDigits;
  if ((w & kHighNibbles) != kZeros || ((w + 0x0606060606060606ULL) & kHighNibbles) != kZeros) {
    return false;
  }
  auto digit = [&](int byte) { return static_cast<int>((w >> (8 * byte)) & 0x0f); };
  int hour = digit(0) * 10 + digit(1);
  int minute = digit(3) * 10 + digit(4);
  int second = digit(6) * 10 + digit(7);
  if (hour > 23 || minute > 59 || second > 59) return false;
  seconds = hour * 3600 + minute * 60 + second;
  return true;
}

// glibc's mktime: when the reading it found has a daylight-saving flag other than the one
// asked for, it looks at times kFlagStride apart on either side, nearest first and earlier
// before later, up to kFlagBound, and takes the offset of the first with the flag asked for.
constexpr int64_t kFlagStride = 601200;
constexpr int64_t kFlagBound = 536454000 / 2 + kFlagStride;

// Flags differ when one is set and the other clear; an unknown flag (negative) differs from none.
bool flags_differ(int a, int b) {
  return (a == 0) != (b == 0) && a >= 0 && b >= 0;
}

// What mktime makes of the 86400 wall-clock seconds from `lo` (counted as if the clock were
// UTC), asked for with the daylight-saving flag `flag`.
struct DayReading {
  int64_t offset = 0;    // wall-clock second w converts to w - offset
  bool settled = false;  // the converted times lie under one rule, `rule`, whose wall clock
  LocalRule rule;        // and flag mktime writes back into the fields
};

// True when mktime converts each second of the day to w - offset, from whatever guess it
// starts: under the zone's rules within kMaxZoneOffset of the day, every second of it is shown
// by the wall clock of one stretch of time and by no other (no guess can lead elsewhere, and
// mktime reaches it from any guess in two steps), and the flag asked for, or the first time
// with that flag that mktime looks at, gives one offset for the whole day.
bool read_day(ZoneMap& zone, int64_t lo, int flag, DayReading& out) {
  const int64_t hi = lo + 86399;
  const int64_t from = lo - kMaxZoneOffset, to = hi + kMaxZoneOffset;
  if (!zone.cover(from, to)) return false;
  const ZoneMap::Stretch* s;
  size_t n;
  zone.stretches(from, to, &s, &n);
  if (n > 2) return false;
  const ZoneMap::Stretch* shown = nullptr;
  for (size_t i = 0; i < n; ++i) {
    if (std::llabs(s[i].rule.offset) > kMaxZoneOffset) return false;
    // Outside [from, to] no wall clock shows a second of the day.
    int64_t wall_from = std::max<int64_t>(s[i].begin, from) + s[i].rule.offset;
    int64_t wall_to = (i + 1 < n ? s[i + 1].begin - 1 : to) + s[i].rule.offset;
    if (wall_from <= lo && hi <= wall_to) {
      // Shown whole by two stretches (4 July 1892 in Apia), each second of the day occurs
      // twice: mktime gives one reading for some of them and the other for the rest, as its
      // guess of the offset leads it.
      if (shown != nullptr) return false;
      shown = &s[i];
    } else if (wall_from <= hi && lo <= wall_to) {
      return false;  // shows part of the day: a second of it occurs twice or never
    }
  }
  if (shown == nullptr) return false;
  out.offset = shown->rule.offset;
  if (flags_differ(flag, shown->rule.flag)) {
    const int64_t t_lo = lo - shown->rule.offset, t_hi = hi - shown->rule.offset;
    bool found = false;
    for (int64_t delta = kFlagStride; delta < kFlagBound && !found; delta += kFlagStride) {
      for (int direction = -1; direction <= 1 && !found; direction += 2) {
        const int64_t a = t_lo + direction * delta, b = t_hi + direction * delta;
        if (!zone.cover(a, b)) return false;
        zone.stretches(a, b, &s, &n);
        bool any = false;
        for (size_t i = 0; i < n; ++i) any = any || !flags_differ(flag, s[i].rule.flag);
        if (!any) continue;
        // The flag asked for at some seconds of the day's look and not at others, or under
        // offsets that differ: the day has no single offset.
        if (n != 1) return false;
        out.offset = s->rule.offset;
        found = true;
      }
    }
    if (!found) return false;
  }
  if (!zone.cover(lo - out.offset, hi - out.offset)) return false;
  zone.stretches(lo - out.offset, hi - out.offset, &s, &n);
  out.settled = n == 1;
  out.rule = s->rule;
  return true;
}

// The wall-clock second `w` (counted as if the clock were UTC) with its year one less, as
// mktime counts it: 29 February becomes 1 March.
int64_t year_before(int64_t w) {
  int64_t days = w >= 0 ? w / 86400 : -((-w + 86399) / 86400);
  int64_t year;
  int month, day;
  civil_date(days, year, month, day);
  return civil_days(year - 1, month, day) * 86400 + (w - days * 86400);
}

}  // namespace

bool StampClock::know_start(time_t start_time) {
  if (start_known_ && start_time == start_) return start_usable_;
  start_known_ = true;
  start_ = start_time;
  struct tm tm;
  // Far enough inside the times the zone map can look at for every day of two years and the
  // times mktime looks at for them.
  start_usable_ = start_time > -kZoneMapLimit / 2 && start_time < kZoneMapLimit / 2 &&
                  localtime_r(&start_time, &tm) != nullptr;
  if (start_usable_) {
    start_year_ = int64_t{tm.tm_year} + 1900;
    start_flag_ = tm.tm_isdst;
  }
  return start_usable_;
}

void StampClock::learn_day(std::string_view line, time_t start_time) {
  line.substr(2, kDayColumns).copy(day_, kDayColumns);
  have_day_ = true;
  day_is_linear_ = false;
  year_before_is_linear_ = false;
  if (!know_start(start_time)) return;
  // The stamp's fields as log_time gives them to mktime: the start's year, the line's month
  // and day (a day beyond the month counts on into the next).
  const int64_t lo = civil_days(start_year_, month_index(line) + 1, two_digits(line, 2)) * 86400;
  DayReading day;
  if (!read_day(zone_, lo, start_flag_, day)) return;
  day_is_linear_ = true;
  day_start_ = lo - day.offset;
  if (!beyond_limit(day_start_ + 86399, start_time) || !day.settled) return;
  // Some second of this day lies in the year before. log_time converts it again from the
  // fields mktime normalised: the wall clock and flag of the converted time, a year earlier.
  const int64_t shown = lo + day.rule.offset - day.offset;
  const int64_t before = year_before(shown);
  if (year_before(shown + 86399) - before != 86399) return;  // 29 February lies inside
  DayReading earlier;
  if (!read_day(zone_, before, day.rule.flag, earlier)) return;
  year_before_is_linear_ = true;
  day_start_before_ = before - earlier.offset;
}

time_t StampClock::time_of_new_stamp(std::string_view line, time_t start_time) {
  // time_of() took the lines of the last line's second and minute that it could.
  if (__builtin_add_overflow(start_time, kYearInferenceSecs, &minute_limit_)) {
    minute_limit_ = std::numeric_limits<time_t>::max();
  }
  bool linear = false;
  time_t r = convert(line, start_time, linear);
  if (line.size() >= 2 + kStampColumns)
    remember(line, r, linear ? (line[15] - '0') * 10 + (line[16] - '0') : -1);
  return r;
}

void StampClock::remember(std::string_view line, time_t t, int second) {
  last_ = stamp_of(line);
  last_time_ = t;
  last_second_ = second;
  have_last_ = true;
}

time_t StampClock::convert(std::string_view line, time_t start_time, bool& linear) {
  int seconds;
  if (!well_formed(line) || !plain_time_of_day(line, seconds)) {
    return log_time(line, start_time);
  }
  if (!have_day_ || std::memcmp(line.data() + 2, day_, kDayColumns) != 0) {
    learn_day(line, start_time);
  }
  if (!day_is_linear_) return log_time(line, start_time);
  time_t r = day_start_ + seconds;
  if (!beyond_limit(r, start_time)) {
    linear = true;
    return r;
  }
  if (!year_before_is_linear_) return log_time(line, start_time);
  return day_start_before_ + seconds;
}

}  // namespace logsum
