#include "log/timestamp.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace logsum {

static_assert(std::endian::native == std::endian::little, "stamps are read a word at a time");

namespace {
const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
constexpr time_t kYearInferenceSecs = 10368000;  // 120 days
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

time_t log_time(std::string_view line, time_t start_time) {
  struct tm tm;
  if (!well_formed(line) || !stamp_fields(line, start_time, tm)) return 0;
  time_t r = mktime(&tm);
  if (r > start_time + kYearInferenceSecs) {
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

// Converts `tm` at 00:00:00 and 23:59:59; true when the two are 86399 seconds apart, that is
// when no change of clock offset falls inside the day. `tm` is left normalised at 00:00:00.
bool convert_day(struct tm& tm, time_t& start) {
  struct tm end = tm;
  end.tm_hour = 23;
  end.tm_min = 59;
  end.tm_sec = 59;
  start = mktime(&tm);
  return mktime(&end) - start == 86399;
}

}  // namespace

void StampClock::learn_day(std::string_view line, time_t start_time) {
  line.substr(2, kDayColumns).copy(day_, kDayColumns);
  have_day_ = true;
  year_before_is_linear_ = false;
  struct tm tm;
  if (!stamp_fields(line, start_time, tm)) {
    day_is_linear_ = false;
    return;
  }
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  day_is_linear_ = convert_day(tm, day_start_);
  if (day_is_linear_ && day_start_ + 86399 > start_time + kYearInferenceSecs) {
    // Some second of this day lies in the year before: convert the day there too, from the
    // normalised fields, as log_time does for the single stamp.
    tm.tm_year -= 1;
    year_before_is_linear_ = convert_day(tm, day_start_before_);
  }
}

time_t StampClock::time_of(std::string_view line, time_t start_time) {
  // Lines come in bursts of one second; a line that holds the whole stamp is settled by it.
  if (have_last_ && line.size() >= 2 + kStampColumns &&
      std::memcmp(line.data() + 2, last_stamp_, kStampColumns) == 0) {
    return last_time_;
  }
  time_t r = convert(line, start_time);
  if (line.size() >= 2 + kStampColumns) remember(line, r);
  return r;
}

void StampClock::remember(std::string_view line, time_t t) {
  std::memcpy(last_stamp_, line.data() + 2, kStampColumns);
  last_time_ = t;
  have_last_ = true;
}

time_t StampClock::convert(std::string_view line, time_t start_time) {
  int seconds;
  if (!well_formed(line) || !plain_time_of_day(line, seconds)) {
    return log_time(line, start_time);
  }
  if (!have_day_ || std::memcmp(line.data() + 2, day_, kDayColumns) != 0) {
    learn_day(line, start_time);
  }
  if (!day_is_linear_) return log_time(line, start_time);
  time_t r = day_start_ + seconds;
  if (r <= start_time + kYearInferenceSecs) return r;
  if (!year_before_is_linear_) return log_time(line, start_time);
  return day_start_before_ + seconds;
}

}  // namespace logsum
