#include "export/period.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace logsum {

const char kWhenForms[] =
    "YYYY-MM-DD, \"YYYY-MM-DD HH:MM\", YYYY-MM-DDTHH:MM[:SS][Z|+HH:MM] (as the JSON writes "
    "times), today, yesterday, this-week, last-week, this-month, last-month, -Nd (local midnight "
    "N days before today), -Nw (Monday 00:00 N weeks before this week's)";

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kHour = 3600;
constexpr int64_t kMaxCount = 100000;

// Days from 1970-01-01 to a date of the Gregorian calendar (extended backwards); `month` 1-12,
// `day` 1-31. Pure arithmetic: no zone, no state shared with the C library.
int64_t days_from_civil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

int days_in_month(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// A reading of the local clock, as the seconds since 1970 it would be were the zone UTC:
// readings then compare and subtract like calendar times.
using Wall = int64_t;

bool wall_at(int64_t t, Wall& wall) {
  if (t < std::numeric_limits<time_t>::min() || t > std::numeric_limits<time_t>::max()) {
    return false;
  }
  const time_t instant = static_cast<time_t>(t);
  struct tm tm;
  if (localtime_r(&instant, &tm) == nullptr) return false;
  wall = days_from_civil(int64_t{tm.tm_year} + 1900, tm.tm_mon + 1, tm.tm_mday) * kDay +
         tm.tm_hour * kHour + tm.tm_min * 60 + tm.tm_sec;
  return true;
}

// The first instant at which the local clock reads `want` or later. That is the one instant
// showing `want` on an ordinary day, the first of two when the clock is turned back over it,
// and the moment the clock jumps when it is put forward over it. mktime would pick one of two
// readings by the offset it used last, and its remembered offset is not ours to move.
bool first_instant(Wall want, time_t& out) {
  // No zone is 27 hours ahead of UTC: this early, the clock read less than `want`.
  int64_t t = want - 27 * kHour;
  Wall wall;
  if (!wall_at(t, wall) || wall >= want) return false;
  // Each step goes to where the clock would read `want` if the offset stayed. Up to there it
  // reads less, unless it is put forward in between; a clock turned back on the way still
  // reads less there, and the next step starts from it. Zones change their offset at most a
  // few times a day.
  for (int step = 0; step < 8; ++step) {
    const int64_t next = t + (want - wall);
    Wall next_wall;
    if (!wall_at(next, next_wall)) return false;
    if (next_wall == want) {
      out = static_cast<time_t>(next);
      return true;
    }
    if (next_wall > want) {
      // Put forward past `want` in (t, next]: find the jump.
      int64_t lo = t, hi = next;  // the clock reads less than `want` at lo, no less at hi
      while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        Wall mid_wall;
        if (!wall_at(mid, mid_wall)) return false;
        (mid_wall >= want ? hi : lo) = mid;
      }
      out = static_cast<time_t>(hi);
      return true;
    }
    t = next;
    wall = next_wall;
  }
  return false;
}

// The `n` decimal digits of `text` from `pos`, when all of them are digits.
bool digits(std::string_view text, size_t pos, size_t n, int& value) {
  value = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// A date and time: "YYYY-MM-DD", then optionally " HH:MM" or "THH:MM", then optionally ":SS",
// then, after a time, optionally an offset from UTC: "Z", "+HH:MM", "+HHMM" or "+HH" (or '-').
// The reading is a wall-clock one; `offset` (seconds east of UTC) is set when one was given.
bool parse_date(std::string_view text, Wall& want, std::optional<int64_t>& offset) {
  if (text.size() < 10) return false;
  int year, month, day, hour = 0, minute = 0, second = 0;
  if (!digits(text, 0, 4, year) || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-' ||
      !digits(text, 8, 2, day)) {
    return false;
  }
  size_t at = 10;
  if (at < text.size()) {
    if (text.size() < 16 || (text[10] != ' ' && text[10] != 'T') || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute)) {
      return false;
    }
    at = 16;
    if (at < text.size() && text[at] == ':') {
      if (text.size() < 19 || !digits(text, 17, 2, second)) return false;
      at = 19;
    }
  }
  if (at < text.size()) {
    int sign = text[at] == '+' ? 1 : text[at] == '-' ? -1 : 0;
    int off_hours = 0, off_minutes = 0;
    std::string_view rest = text.substr(at);
    if (rest == "Z") {
      offset = 0;
    } else if (sign != 0 && (rest.size() == 3 || rest.size() == 5 || rest.size() == 6) &&
               digits(rest, 1, 2, off_hours)) {
      if (rest.size() == 5 && !digits(rest, 3, 2, off_minutes)) return false;
      if (rest.size() == 6 && (rest[3] != ':' || !digits(rest, 4, 2, off_minutes))) return false;
      if (off_hours > 23 || off_minutes > 59) return false;
      offset = sign * (off_hours * kHour + off_minutes * 60);
    } else {
      return false;
    }
  }
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return false;
  }
  want = days_from_civil(year, month, day) * kDay + hour * kHour + minute * 60 + second;
  return true;
}

// "-Nd" or "-Nw": N (0 to 100000) and the unit.
bool parse_count(std::string_view text, int64_t& count, char& unit) {
  if (text.size() < 3 || text.front() != '-') return false;
  unit = text.back();
  if (unit != 'd' && unit != 'w') return false;
  count = 0;
  for (char c : text.substr(1, text.size() - 2)) {
    if (c < '0' || c > '9') return false;
    count = count * 10 + (c - '0');
    if (count > kMaxCount) return false;
  }
  return true;
}

}  // namespace

bool parse_when(std::string_view text, time_t now, time_t& out) {
  Wall want;
  if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    std::optional<int64_t> offset;
    if (!parse_date(text, want, offset)) return false;
    if (!offset) return first_instant(want, out);
    // An offset names the instant itself, whatever the zone.
    const int64_t t = want - *offset;
    if (t < std::numeric_limits<time_t>::min() || t > std::numeric_limits<time_t>::max()) {
      return false;
    }
    out = static_cast<time_t>(t);
    return true;
  }

  // The relative forms count days on the calendar of `now`'s local date.
  struct tm tm;
  if (localtime_r(&now, &tm) == nullptr) return false;
  const int64_t year = int64_t{tm.tm_year} + 1900;
  const int month = tm.tm_mon + 1;
  const int64_t today = days_from_civil(year, month, tm.tm_mday);
  const int64_t monday = today - (tm.tm_wday + 6) % 7;  // tm_wday counts from Sunday
  int64_t day;
  int64_t count;
  char unit;
  if (text == "today") {
    day = today;
  } else if (text == "yesterday") {
    day = today - 1;
  } else if (text == "this-week") {
    day = monday;
  } else if (text == "last-week") {
    day = monday - 7;
  } else if (text == "this-month") {
    day = days_from_civil(year, month, 1);
  } else if (text == "last-month") {
    day = month == 1 ? days_from_civil(year - 1, 12, 1) : days_from_civil(year, month - 1, 1);
  } else if (parse_count(text, count, unit)) {
    day = unit == 'd' ? today - count : monday - 7 * count;
  } else {
    return false;
  }
  return first_instant(day * kDay, out);
}

}  // namespace logsum
