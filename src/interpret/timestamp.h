// The fixed-column stamp of a tosser line ("+ 10 Jan 21:37:05 SQSH ...") and its conversion to
// calendar time; the year, which the log leaves out, comes from the program's start time.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include "interpret/zone_map.h"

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
// Returns 0 for a malformed stamp, and -1 when the C library cannot convert it.
// The result depends on nothing but the line, the start time and the zone (TZ): mktime's guess
// of the offset, which decides how it reads a wall-clock time that occurs twice, is set afresh
// before each conversion. Calls from several threads are serialised; nothing else in the
// program may call mktime.
time_t log_time(std::string_view line, time_t start_time);

// log_time for one run, with what it learnt from earlier lines: a line of the same second as
// the last costs nothing, one of the same minute as a last line read by its day's rule costs a
// subtraction and an addition, and a line of the same day costs an addition where what mktime would
// make of every second of that day is known to be one offset (looked up in the zone's rules:
// every wall-clock time of the day occurs once, and the daylight-saving flag asked for
// settles to one offset); other lines go to log_time. Results equal log_time's for every line,
// in any order. The start time and the zone must not change during the clock's life.
class StampClock {
 public:
  // Inline for a line of the same second as the last, which most lines are, and of the same
  // minute of a day read by its rule, which most of the others are: the seconds count on from
  // the last line's.
  time_t time_of(std::string_view line, time_t start_time) {
    if (line.size() >= 2 + kStampColumns) {
      const Stamp stamp = stamp_of(line);
      if (stamp.head == last_.head && have_last_) {
        if (stamp.tail == last_.tail) return last_time_;
        if (last_second_ >= 0 && ((stamp.tail ^ last_.tail) & kTailMinute) == 0) {
          unsigned tens = static_cast<unsigned char>(line[15]) - unsigned{'0'};
          unsigned ones = static_cast<unsigned char>(line[16]) - unsigned{'0'};
          if (tens <= 5 && ones <= 9) {
            int second = static_cast<int>(tens * 10 + ones);
            time_t r = last_time_ - last_second_ + second;
            if (r <= minute_limit_) {
              last_.tail = stamp.tail;
              last_time_ = r;
              last_second_ = second;
              return r;
            }
          }
        }
      }
    }
    return time_of_new_stamp(line, start_time);
  }

 private:
  static constexpr size_t kStampColumns = 15;  // columns 2-16: "DD Mon HH:MM:SS"
  static constexpr size_t kDayColumns = 6;     // columns 2-7: "DD Mon"

  // Columns 2-16 as two words that overlap in column 9: head 2-9, tail 9-16. The minute,
  // columns 2-14, is the head and the tail's low six bytes.
  struct Stamp {
    uint64_t head;
    uint64_t tail;
  };
  static constexpr uint64_t kTailMinute = 0x0000ffffffffffffULL;
  static Stamp stamp_of(std::string_view line) {  // line.size() >= 17
    Stamp s;
    std::memcpy(&s.head, line.data() + 2, sizeof s.head);
    std::memcpy(&s.tail, line.data() + 9, sizeof s.tail);
    return s;
  }

  time_t time_of_new_stamp(std::string_view line, time_t start_time);
  // `linear`: set when the result is the day's start plus the line's second of the day.
  time_t convert(std::string_view line, time_t start_time, bool& linear);
  void remember(std::string_view line, time_t t, int second);
  void learn_day(std::string_view line, time_t start_time);
  bool know_start(time_t start_time);

  Stamp last_ = {};
  time_t last_time_ = 0;
  bool have_last_ = false;
  int last_second_ = -1;     // the last line's second of the minute, when read by its day's rule
  time_t minute_limit_ = 0;  // the latest time that is not moved to the year before

  char day_[kDayColumns] = {};
  bool have_day_ = false;
  bool day_is_linear_ = false;          // second s of the day is day_start_ + s
  time_t day_start_ = 0;                // 00:00:00 in the start time's year
  bool year_before_is_linear_ = false;  // second s of the day, moved to the year before, is
  time_t day_start_before_ = 0;         // day_start_before_ + s

  bool start_known_ = false;  // the fields below belong to start_
  time_t start_ = 0;
  bool start_usable_ = false;  // within the times the zone map can look at
  int64_t start_year_ = 0;
  int start_flag_ = 0;  // the daylight-saving flag every stamp is read with
  ZoneMap zone_;
};
}  // namespace logsum
