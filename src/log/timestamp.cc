#include "log/timestamp.h"

#include <cstring>

namespace logsum {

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

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Minutes and seconds written as two plain digits each, within 0-59.
bool plain_minute_second(std::string_view line, int& seconds) {
  char m1 = col(line, 12), m2 = col(line, 13), s1 = col(line, 15), s2 = col(line, 16);
  if (!is_digit(m1) || !is_digit(m2) || !is_digit(s1) || !is_digit(s2)) return false;
  int minute = (m1 - '0') * 10 + (m2 - '0');
  int second = (s1 - '0') * 10 + (s2 - '0');
  if (minute > 59 || second > 59) return false;
  seconds = minute * 60 + second;
  return true;
}

// Converts `tm` at hh:00:00 and hh:59:59; true when the two are 3599 seconds apart, that is
// when no change of clock offset falls inside the hour. `tm` is left normalised at hh:00:00.
bool convert_hour(struct tm& tm, time_t& start) {
  struct tm end = tm;
  end.tm_min = 59;
  end.tm_sec = 59;
  start = mktime(&tm);
  return mktime(&end) - start == 3599;
}

}  // namespace

time_t StampClock::same_second(std::string_view line, time_t start_time) {
  char stamp[kStampColumns];
  for (size_t i = 0; i < kStampColumns; ++i) stamp[i] = col(line, 2 + i);
  if (have_last_ && std::memcmp(stamp, last_stamp_, kStampColumns) == 0) return last_time_;
  std::memcpy(last_stamp_, stamp, kStampColumns);
  last_time_ = log_time(line, start_time);
  have_last_ = true;
  return last_time_;
}

void StampClock::learn_hour(std::string_view line, time_t start_time) {
  line.substr(2, kHourColumns).copy(hour_, kHourColumns);
  have_hour_ = true;
  year_before_is_linear_ = false;
  struct tm tm;
  if (!stamp_fields(line, start_time, tm)) {
    hour_is_linear_ = false;
    return;
  }
  tm.tm_min = 0;
  tm.tm_sec = 0;
  hour_is_linear_ = convert_hour(tm, hour_start_);
  if (hour_is_linear_ && hour_start_ + 3599 > start_time + kYearInferenceSecs) {
    // Some second of this hour lies in the year before: convert the hour there too, from the
    // normalised fields, as log_time does for the single stamp.
    tm.tm_year -= 1;
    year_before_is_linear_ = convert_hour(tm, hour_start_before_);
  }
}

time_t StampClock::time_of(std::string_view line, time_t start_time) {
  int seconds;
  if (!well_formed(line) || !plain_minute_second(line, seconds)) {
    return same_second(line, start_time);
  }
  if (!have_hour_ || std::memcmp(line.data() + 2, hour_, kHourColumns) != 0) {
    learn_hour(line, start_time);
  }
  if (!hour_is_linear_) return same_second(line, start_time);
  time_t r = hour_start_ + seconds;
  if (r <= start_time + kYearInferenceSecs) return r;
  if (!year_before_is_linear_) return same_second(line, start_time);
  return hour_start_before_ + seconds;
}

}  // namespace logsum
