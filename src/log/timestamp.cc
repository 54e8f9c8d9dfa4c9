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

time_t log_time(std::string_view line, time_t start_time) {
  if (line.size() < 16 || line[4] != ' ' || line[8] != ' ' || line[11] != ':' || line[14] != ':') {
    return 0;
  }
  struct tm tm;
  if (localtime_r(&start_time, &tm) == nullptr) return 0;
  tm.tm_mon = month_index(line);
  tm.tm_mday = two_digits(line, 2);
  tm.tm_hour = two_digits(line, 9);
  tm.tm_min = two_digits(line, 12);
  tm.tm_sec = two_digits(line, 15);
  time_t r = mktime(&tm);
  if (r > start_time + kYearInferenceSecs) {
    // mktime left the normalised fields, daylight-saving flag included, in tm.
    tm.tm_year -= 1;
    r = mktime(&tm);
  }
  return r;
}

}  // namespace logsum
