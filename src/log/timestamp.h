// The fixed-column stamp of a tosser line ("+ 10 Jan 21:37:05 SQSH ...") and its conversion to
// calendar time; the year, which the log leaves out, comes from the program's start time.
#pragma once

#include <ctime>
#include <string_view>

namespace logsum {

// The character at `column`, or '\0' past the end of the line.
inline char col(std::string_view line, size_t column) {
  return column < line.size() ? line[column] : '\0';
}

// Month of columns 5-7, 0 for "Jan" .. 11 for "Dec"; 0 when they name no month.
int month_index(std::string_view line);

// The number in the two characters at `column`; a space in the first stands for zero.
int two_digits(std::string_view line, size_t column);

// Calendar time of the line's stamp (line end already removed), placed in the year of
// `start_time` unless that lies more than 120 days after it, then in the year before.
// Returns 0 for a malformed stamp.
time_t log_time(std::string_view line, time_t start_time);

// log_time for one run, with what it learnt from earlier lines: a line of the same second as
// the last costs nothing, and a line of the same day costs an addition, where the day holds
// no change of clock offset. Results equal log_time's. The start time must not change.
// (Each conversion by the C library may look at the zone file again; most lines need none.)
class StampClock {
 public:
  time_t time_of(std::string_view line, time_t start_time);

 private:
  static constexpr size_t kStampColumns = 15;  // columns 2-16: "DD Mon HH:MM:SS"
  static constexpr size_t kDayColumns = 6;     // columns 2-7: "DD Mon"

  time_t convert(std::string_view line, time_t start_time);
  void remember(std::string_view line, time_t t);
  void learn_day(std::string_view line, time_t start_time);

  char last_stamp_[kStampColumns] = {};
  time_t last_time_ = 0;
  bool have_last_ = false;

  char day_[kDayColumns] = {};
  bool have_day_ = false;
  bool day_is_linear_ = false;          // second s of the day is day_start_ + s
  time_t day_start_ = 0;                // 00:00:00 in the start time's year
  bool year_before_is_linear_ = false;  // day_start_before_ known and linear
  time_t day_start_before_ = 0;         // 00:00:00 one year earlier
};
}  // namespace logsum
