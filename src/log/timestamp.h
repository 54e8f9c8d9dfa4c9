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

}  // namespace logsum
