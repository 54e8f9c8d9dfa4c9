// The bounds of a reporting period: the lines at or after `since` and before `until`, both
// calendar times. They are given on the command line as WHEN (--since, --until).
#pragma once

#include <ctime>
#include <string_view>

namespace logsum {

// Parses WHEN into the calendar time it names, in the local zone (TZ). The forms:
//   YYYY-MM-DD            that day's local midnight
//   YYYY-MM-DD HH:MM      that local time
//   YYYY-MM-DDTHH:MM      the same, as ISO 8601 writes it; ":SS" may follow either form
//   ...Z, ...+HH:MM       with an offset from UTC (also +HHMM, +HH, or '-'): that instant,
//                         whatever the zone; the form the JSON output writes its times in
//   today, yesterday      local midnight of the day of `now`, of the day before
//   this-week, last-week  Monday 00:00 of the week of `now`, of the week before
//   this-month, last-month  00:00 on the 1st of the month of `now`, of the month before
//   -Nd                   local midnight N days before today (-0d is today)
//   -Nw                   Monday 00:00 N weeks before this week's Monday
// WHEN always names an instant, the start of what it names, for --since and --until alike:
// "--until yesterday" ends the period where yesterday begins, so yesterday is not in it.
// Days are counted on the calendar, not in seconds, so a day of 23 or 25 hours (a change of
// daylight-saving time) is one day. A local time the clock skips (a change that jumps over
// midnight, or 02:30 on a spring-forward night) names the first instant after it that
// exists; one the clock shows twice (turned back) names the first time it shows it. In
// general the result is the first instant at which the local clock reads the time named or
// later.
// Returns false, leaving `out` alone, for anything else: other words or spacing, upper case,
// fields out of range, a day the month does not have (2023-02-30), N above 100000, or a time
// the C library cannot convert. Calls only localtime_r, never mktime (whose remembered offset
// the reading of log stamps depends on), so it may run beside a log being read.
bool parse_when(std::string_view text, time_t now, time_t& out);

// The accepted forms of WHEN, for error messages.
extern const char kWhenForms[];

}  // namespace logsum
